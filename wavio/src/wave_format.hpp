// The one place that decides whether a parsed file holds the encoding a reader decodes.
#pragma once

#include <cstdint>

#include "riff_reader.hpp"

namespace wavio::detail {

struct Encoding {
  const char* name;  // for messages: "16-bit PCM", "A-law"
  std::uint16_t format_tag;
  std::uint16_t channels;
  std::uint16_t bits_per_sample;
  std::uint16_t block_align;  // 0: the reader checks it itself (IMA ADPCM)
};

inline constexpr Encoding kPcm16Mono{"16-bit PCM", 0x0001, 1, 16, 2};
inline constexpr Encoding kPcm16Stereo{"16-bit PCM", 0x0001, 2, 16, 4};
inline constexpr Encoding kPcm8Mono{"8-bit PCM", 0x0001, 1, 8, 1};
inline constexpr Encoding kPcm8Stereo{"8-bit PCM", 0x0001, 2, 8, 2};
inline constexpr Encoding kAlawMono{"A-law", 0x0006, 1, 8, 1};
inline constexpr Encoding kMulawMono{"mu-law", 0x0007, 1, 8, 1};
inline constexpr Encoding kImaAdpcmMono{"IMA ADPCM", 0x0011, 1, 4, 0};

// Format tag, bits per sample, channel count, block align and sample rate, in that order;
// the first mismatch is reported with what the file holds.
Status check_encoding(const WaveInfo& info, const Encoding& expected, const char* path);

}  // namespace wavio::detail
