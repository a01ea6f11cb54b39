// The one place that decides what a parsed file holds and whether the library can decode it.
#pragma once

#include <cstdint>

#include "riff/riff_reader.hpp"

namespace wavio::detail {

// One of the seven formats, as its header fields say it.
struct FormatSpec {
  Encoding encoding;
  const char* name;  // for messages: "16-bit PCM", "A-law"
  std::uint16_t format_tag;
  std::uint16_t channels;
  std::uint16_t bits_per_sample;
  std::uint16_t block_align;  // 0: the block layout is checked on its own (IMA ADPCM)
};

inline constexpr FormatSpec kPcm16Mono{Encoding::pcm16, "16-bit PCM", 0x0001, 1, 16, 2};
inline constexpr FormatSpec kPcm16Stereo{Encoding::pcm16, "16-bit PCM", 0x0001, 2, 16, 4};
inline constexpr FormatSpec kPcm8Mono{Encoding::pcm8, "8-bit PCM", 0x0001, 1, 8, 1};
inline constexpr FormatSpec kPcm8Stereo{Encoding::pcm8, "8-bit PCM", 0x0001, 2, 8, 2};
inline constexpr FormatSpec kAlawMono{Encoding::alaw, "A-law", 0x0006, 1, 8, 1};
inline constexpr FormatSpec kMulawMono{Encoding::mulaw, "mu-law", 0x0007, 1, 8, 1};
inline constexpr FormatSpec kImaAdpcmMono{Encoding::ima_adpcm, "IMA ADPCM", 0x0011, 1, 4, 0};

// The format of `encoding` with `channels` channels; nullptr when there is none.
const FormatSpec* find_format(Encoding encoding, int channels);

// Format tag, bits per sample, channel count, block align and sample rate, in that order;
// the first mismatch is reported with what the file holds.
Status check_encoding(const WaveInfo& info, const FormatSpec& expected, const char* path);

// Which of the seven formats the file holds, checked as check_encoding checks it.
Status decide_format(const WaveInfo& info, const char* path, const FormatSpec** format);

}  // namespace wavio::detail
