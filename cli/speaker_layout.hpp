// WAVE_FORMAT_EXTENSIBLE's speaker mask in words.
#pragma once

#include <cstdint>
#include <string>

namespace wavio_cli {

// The speakers of `mask` by their usual abbreviations in channel order ("FL FR FC LFE BL BR");
// empty for a mask of 0.
std::string speaker_names(std::uint32_t mask);

// The common name of the layout ("stereo", "5.1", "7.1"); nullptr where it has none.
const char* layout_name(std::uint32_t mask);

}  // namespace wavio_cli
