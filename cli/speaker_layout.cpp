/*
 * Puts a speaker mask into words, either as the name of a whole layout or as a list of its single
 * positions.
 */
#include "speaker_layout.hpp"

namespace wavio_cli {
namespace {

// The 18 speaker positions of the mask, bit 0 first.
constexpr const char* kSpeakers[] = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                     "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

}  // namespace

// Matches the whole mask, so one extra bit gives nullptr. 0x3F (back pair) is "5.1", while 0x60F
// (side pair, bits 9 and 10) is "5.1(side)".
const char* layout_name(std::uint32_t mask) {
  switch (mask) {
    case 0x4:
      return "mono";
    case 0x3:
      return "stereo";
    case 0x7:
      return "3.0";
    case 0x33:
      return "quad";
    case 0x107:
      return "4.0";
    case 0x37:
      return "5.0";
    case 0x607:
      return "5.0(side)";
    case 0x3F:
      return "5.1";
    case 0x60F:
      return "5.1(side)";
    case 0x13F:
      return "6.1";
    case 0x63F:
      return "7.1";
    case 0xFF:
      return "7.1(wide)";
    default:
      return nullptr;
  }
}

std::string speaker_names(std::uint32_t mask) {
  std::string text;
  for (int bit = 0; bit < 32; ++bit) {
    if ((mask & (std::uint32_t{1} << bit)) == 0) continue;
    if (!text.empty()) text += ' ';
    // Bits past the table's 18 entries are shown by number, as "bit18", which also keeps the index
    // in range.
    text += bit < 18 ? kSpeakers[bit] : "bit" + std::to_string(bit);
  }
  return text;
}

}  // namespace wavio_cli
