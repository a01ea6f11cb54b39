// WAVE format tags as the RIFF registry numbers them.
#pragma once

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

}  // namespace wavio::detail::format_tag
