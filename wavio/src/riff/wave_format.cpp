/*
 * Matches the fields of a parsed header against a fixed table of formats. decide_format() picks a
 * one-channel candidate from the format tag, exchanges it for the two-channel one where linear PCM
 * calls for it, and hands the result to check_encoding() for the remaining fields.
 * check_encoding() can also be used alone, when the caller already knows which format it expects.
 */
#include "riff/wave_format.hpp"

#include <limits>

#include "riff/format_tags.hpp"
#include "status.hpp"

namespace wavio::detail {
namespace {

constexpr const FormatSpec* kFormats[] = {&kPcm16Mono, &kPcm16Stereo, &kPcm8Mono,    &kPcm8Stereo,
                                          &kMulawMono, &kAlawMono,    &kImaAdpcmMono};

}  // namespace

const FormatSpec* find_format(Encoding encoding, int channels) {
  for (const FormatSpec* f : kFormats) {
    if (f->encoding == encoding && f->channels == channels) return f;
  }
  return nullptr;
}

Status check_encoding(const WaveInfo& info, const FormatSpec& expected, const char* path) {
  const bool linear = expected.format_tag == format_tag::pcm;
  // For linear PCM the width is part of the format's identity, so 24-bit PCM against kPcm16Mono is
  // a wrong format. For the others it is a separate fault: A-law with 16 bits passes here and
  // fails below as wrong_bits.
  if (info.format_tag != expected.format_tag ||
      (linear && info.bits_per_sample != expected.bits_per_sample)) {
    return failure(path, Problem::wrong_format,
                   {.text = expected.name, .a = info.bits_per_sample, .b = info.format_tag});
  }
  if (info.bits_per_sample != expected.bits_per_sample) {
    return failure(path, Problem::wrong_bits,
                   {.a = expected.bits_per_sample, .b = info.bits_per_sample});
  }
  if (info.channels != expected.channels) {
    return failure(path, Problem::wrong_channels, {.a = expected.channels, .b = info.channels});
  }
  if (expected.block_align != 0 && info.block_align != expected.block_align) {
    return failure(path, Problem::wrong_block_align,
                   {.a = expected.block_align, .b = info.block_align});
  }
  // The rate must lie in 1 to 2^31 - 1, so that it also fits a signed 32-bit integer.
  if (info.sample_rate == 0 ||
      info.sample_rate > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return failure(path, Problem::bad_sample_rate, {.a = info.sample_rate});
  }
  return {};
}

// The format tag (and for linear PCM the width) picks the encoding; linear PCM then takes its
// channel count from the file when it is 1 or 2. Everything else is checked against that choice.
Status decide_format(const WaveInfo& info, const char* path, const FormatSpec** format) {
  *format = nullptr;
  // Stays null for an unlisted tag and for PCM of a width other than 8 or 16; both end in the
  // wrong_format failure below.
  const FormatSpec* mono = nullptr;
  switch (info.format_tag) {
    case format_tag::pcm:
      if (info.bits_per_sample == 16) mono = &kPcm16Mono;
      if (info.bits_per_sample == 8) mono = &kPcm8Mono;
      break;
    case format_tag::alaw:
      mono = &kAlawMono;
      break;
    case format_tag::mulaw:
      mono = &kMulawMono;
      break;
    case format_tag::ima_adpcm:
      mono = &kImaAdpcmMono;
      break;
    default:
      break;
  }
  if (mono == nullptr) {
    return failure(path, Problem::wrong_format,
                   {.text = "16-bit or 8-bit PCM, mu-law, A-law or IMA ADPCM",
                    .a = info.bits_per_sample,
                    .b = info.format_tag});
  }
  const FormatSpec* chosen = mono;
  if (mono->format_tag == format_tag::pcm && info.channels == 2) {
    // Cannot be null: kFormats has a two-channel row for both PCM widths.
    chosen = find_format(mono->encoding, 2);
  } else if (mono->format_tag == format_tag::pcm && info.channels != 1) {
    // Linear PCM with 0 or more than 2 channels stops here. A-law with 2 channels goes on to
    // check_encoding(), which reports 1 expected and 2 found.
    return failure(path, Problem::wrong_channels_pcm, {.b = info.channels});
  }
  // `*format` is set only after this check, so a caller sees null after a failure.
  if (Status s = check_encoding(info, *chosen, path); !s) return s;
  *format = chosen;
  return {};
}

}  // namespace wavio::detail
