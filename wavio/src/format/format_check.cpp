/*
 * Tests a parsed header against one encoding and channel count, either given by the caller or
 * derived from the header itself. decide_format looks the encoding up in the registry, bounds the
 * channel count and hands the pair to check_encoding, so both routes end in the same tests. Both
 * work from the WaveInfo alone; the path only goes into failures.
 */
#include "format/format_check.hpp"

#include <limits>

#include "format/format_tags.hpp"
#include "status.hpp"

namespace wavio::detail {

namespace {

Status unknown_sub_format(const char* path) {
  return failure(path, Problem::unknown_sub_format);
}

}  // namespace

Status check_encoding(const WaveInfo& info, const FileFormat& expected, const char* path) {
  if (info.unknown_sub_format) return unknown_sub_format(path);
  const FormatDescriptor& format = *expected.format;
  // Width is part of a linear format's identity: 24-bit PCM where 16-bit is expected fails here,
  // while mu-law claiming 16 bits passes on to wrong_bits.
  if (info.format_tag != format.format_tag ||
      (format.linear && info.bits_per_sample != format.bits)) {
    return failure(path, Problem::wrong_format,
                   {.text = format.name, .a = info.bits_per_sample, .b = info.format_tag});
  }
  if (info.bits_per_sample != format.bits) {
    return failure(path, Problem::wrong_bits, {.a = format.bits, .b = info.bits_per_sample});
  }
  if (info.channels != expected.channels) {
    return failure(path, Problem::wrong_channels, {.a = expected.channels, .b = info.channels});
  }
  // The block codecs check their block layout on their own.
  const std::uint16_t align = block_align(format, expected.channels);
  // The channel counts are equal by now, so stereo 24-bit PCM must state 3 * 2 = 6.
  if (format.frames_per_block == 1 && info.block_align != align) {
    return failure(path, Problem::wrong_block_align, {.a = align, .b = info.block_align});
  }
  if (info.sample_rate == 0 ||
      info.sample_rate > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return failure(path, Problem::bad_sample_rate, {.a = info.sample_rate});
  }
  return {};
}

// The format tag (and for linear PCM the width) picks the encoding; the file's channel count is
// taken where the format allows it. Everything else is checked against that choice.
Status decide_format(const WaveInfo& info, const char* path, FileFormat* chosen) {
  *chosen = {};
  if (info.unknown_sub_format) return unknown_sub_format(path);
  const FormatDescriptor* format = format_for_tag(info.format_tag, info.bits_per_sample);
  if (format == nullptr) {
    return failure(path, Problem::undecodable_format,
                   {.text = kDecodedFormats, .a = info.bits_per_sample, .b = info.format_tag});
  }
  // This bound also keeps block_align within 16 bits: at most 1024 * 8 = 8192 for float64.
  if (info.channels < 1 || info.channels > format->max_channels) {
    return failure(path, Problem::wrong_channels_range,
                   {.a = format->max_channels, .b = info.channels});
  }
  const int channels = info.channels;
  const FileFormat candidate{format, channels};
  // On failure *chosen stays empty, with a null format.
  if (Status s = check_encoding(info, candidate, path); !s) return s;
  *chosen = candidate;
  return {};
}

}  // namespace wavio::detail
