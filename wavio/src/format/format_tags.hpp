// WAVE format tags as the RIFF registry numbers them.
#pragma once

#include <array>
#include <cstdint>

namespace wavio::detail::format_tag {

inline constexpr std::uint16_t pcm = 0x0001;
inline constexpr std::uint16_t ms_adpcm = 0x0002;
inline constexpr std::uint16_t ieee_float = 0x0003;
inline constexpr std::uint16_t alaw = 0x0006;
inline constexpr std::uint16_t mulaw = 0x0007;
inline constexpr std::uint16_t ima_adpcm = 0x0011;
inline constexpr std::uint16_t gsm610 = 0x0031;
inline constexpr std::uint16_t mpeg_layer3 = 0x0055;
inline constexpr std::uint16_t extensible = 0xFFFE;

// The 14 bytes that follow the tag in every sub-format GUID of WAVE_FORMAT_EXTENSIBLE: the GUID
// is the tag as a 32-bit number, then 0000-0010-8000-00AA00389B71.
inline constexpr std::array<std::uint8_t, 14> kGuidTail = {
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace wavio::detail::format_tag
