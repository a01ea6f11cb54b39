/*
 * Converts the body of a `bext` chunk into a BroadcastExtension and back. Parsing reads the fields
 * at constant offsets, while building appends them one after another, so the order and widths of
 * the appends have to reproduce those offsets. A failed parse returns its message as text, and an
 * empty string means success.
 */
#include "meta/chunk_bytes.hpp"
#include "meta/meta_codecs.hpp"

namespace wavio::detail {
namespace {

// Where the fields of a `bext` body lie; the coding history follows the fixed part.
constexpr std::size_t kDescription = 0;
constexpr std::size_t kOriginator = 256;
constexpr std::size_t kOriginatorReference = 288;
constexpr std::size_t kOriginationDate = 320;
constexpr std::size_t kOriginationTime = 330;
constexpr std::size_t kTimeReference = 338;
constexpr std::size_t kVersion = 346;
constexpr std::size_t kUmid = 348;
constexpr std::size_t kLoudness = 412;
constexpr std::size_t kReservedBytes = 180;
constexpr std::size_t kFixedPart = kLoudness + 10 + kReservedBytes;  // 602

}  // namespace

std::string parse_bext(const std::vector<std::uint8_t>& body, BroadcastExtension* out) {
  // Checked before any field is read, since the fixed fields reach up to byte 602; a body of
  // exactly that size passes with no coding history.
  if (body.size() < kFixedPart) {
    return "bext chunk of " + std::to_string(body.size()) + " bytes, " +
           std::to_string(kFixedPart) + " needed";
  }
  const std::uint8_t* p = body.data();
  // Filled apart and moved out last, so an exception midway leaves `*out` as it was.
  BroadcastExtension b;
  b.description = stored_text(p + kDescription, 256);
  b.originator = stored_text(p + kOriginator, 32);
  b.originator_reference = stored_text(p + kOriginatorReference, 32);
  b.origination_date = stored_text(p + kOriginationDate, 10);
  b.origination_time = stored_text(p + kOriginationTime, 8);
  b.time_reference = load_u32(p + kTimeReference) |
                     (static_cast<std::uint64_t>(load_u32(p + kTimeReference + 4)) << 32);
  b.version = load_u16(p + kVersion);
  std::memcpy(b.umid.data(), p + kUmid, b.umid.size());
  b.loudness_value = load_s16(p + kLoudness);
  b.loudness_range = load_s16(p + kLoudness + 2);
  b.max_true_peak_level = load_s16(p + kLoudness + 4);
  b.max_momentary_loudness = load_s16(p + kLoudness + 6);
  b.max_short_term_loudness = load_s16(p + kLoudness + 8);
  b.coding_history = stored_text(p + kFixedPart, body.size() - kFixedPart);
  *out = std::move(b);
  return {};
}

std::vector<std::uint8_t> bext_body(const BroadcastExtension& b) {
  BodyBuilder out;
  out.fixed_text(b.description, 256);
  out.fixed_text(b.originator, 32);
  out.fixed_text(b.originator_reference, 32);
  out.fixed_text(b.origination_date, 10);
  out.fixed_text(b.origination_time, 8);
  out.u32(static_cast<std::uint32_t>(b.time_reference));
  out.u32(static_cast<std::uint32_t>(b.time_reference >> 32));
  out.u16(b.version);
  // The array has to hold 64 bytes, the gap from 348 to 412, or the loudness values would land
  // where parse_bext does not look.
  out.bytes(b.umid.data(), b.umid.size());
  for (const std::int16_t v : {b.loudness_value, b.loudness_range, b.max_true_peak_level,
                               b.max_momentary_loudness, b.max_short_term_loudness}) {
    out.u16(static_cast<std::uint16_t>(v));
  }
  out.fixed_text({}, kReservedBytes);
  // Without a history the body ends with the fixed part, which parse_bext accepts.
  if (!b.coding_history.empty()) out.terminated_text(b.coding_history);
  return out.take();
}

}  // namespace wavio::detail
