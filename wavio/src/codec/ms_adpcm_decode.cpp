// Microsoft ADPCM: decoding one block.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/ms_adpcm_codec.hpp"
#include "little_endian.hpp"

namespace wavio::detail {

// Decodes one channel at a time, each striding through the shared code bytes and writing every
// channels-th output sample. The result's frame count covers all channels.
MsAdpcmBlockDecode ms_adpcm_decode_block(const MsAdpcmLayout& layout, const std::uint8_t* bytes,
                                         std::size_t size, std::size_t max_frames,
                                         std::int16_t* interleaved_out) {
  MsAdpcmBlockDecode result;
  const std::size_t channels = layout.channels;
  // Bytes past one block are ignored, while a shorter, cut-off block decodes as far as its codes
  // reach.
  size = std::min(size, layout.block_align);
  if (channels == 0 || size < 7 * channels || max_frames == 0) return result;
  for (std::size_t c = 0; c < channels; ++c) {
    // All predictor indices are checked before the first sample is written, so a bad one leaves
    // the output untouched.
    if (bytes[c] >= layout.coefficients.size()) {
      result.bad_predictor = true;
      return result;
    }
  }
  // Each byte after the headers holds two codes; a frame needs one code of every channel.
  const std::size_t held = 2 + 2 * (size - 7 * channels) / channels;
  // For example, 512 bytes of stereo hold 2 + 2 * (512 - 14) / 2 = 500 frames.
  const std::size_t frames = std::min({held, layout.samples_per_block, max_frames});
  const std::uint8_t* codes = bytes + 7 * channels;
  for (std::size_t c = 0; c < channels; ++c) {
    const MsAdpcmCoefficients coefficients = layout.coefficients[bytes[c]];
    // The header's delta is signed, as the decoders in use read it.
    std::int32_t delta = load_s16(bytes + channels + 2 * c);
    std::int32_t sample1 = load_s16(bytes + 3 * channels + 2 * c);
    std::int32_t sample2 = load_s16(bytes + 5 * channels + 2 * c);
    // sample2 is the older of the two header samples, so it comes out first.
    interleaved_out[c] = static_cast<std::int16_t>(sample2);
    if (frames > 1) interleaved_out[channels + c] = static_cast<std::int16_t>(sample1);
    for (std::size_t f = 2; f < frames; ++f) {
      // In stereo, frame 3 of channel 1 has n = 3: the low nibble of codes[1].
      const std::size_t n = (f - 2) * channels + c;
      const unsigned nibble = n % 2 == 0 ? codes[n / 2] >> 4 : codes[n / 2] & 0x0F;
      const std::int32_t code =
          nibble >= 8 ? static_cast<std::int32_t>(nibble) - 16 : static_cast<std::int32_t>(nibble);
      const std::int32_t predicted = ms_adpcm_predict(sample1, sample2, coefficients);
      const std::int32_t sample =
          ms_adpcm_clamp(std::int64_t{predicted} + std::int64_t{code} * delta);
      // The new delta applies from the next frame on; this sample had to use the old one.
      delta = ms_adpcm_next_delta(delta, nibble);
      sample2 = sample1;
      sample1 = sample;
      interleaved_out[f * channels + c] = static_cast<std::int16_t>(sample);
    }
  }
  result.frames = frames;
  return result;
}

}  // namespace wavio::detail
