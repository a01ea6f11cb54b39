// Microsoft ADPCM: encoding one block.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/ms_adpcm_codec.hpp"
#include "little_endian.hpp"

namespace wavio::detail {
namespace {

// The encoder keeps every delta within 16 bits: decoders that hold it in 16 bits wrap it past
// 32767, and then no longer agree with the others.
constexpr std::int32_t max_encoded_delta = 32767;

// One channel of a block: sample f of the channel, the last frame repeated past the input.
struct ChannelSamples {
  const std::int16_t* interleaved;
  std::size_t frames;
  std::size_t channels;
  std::size_t channel;
  std::int32_t operator[](std::size_t f) const {
    return interleaved[std::min(f, frames - 1) * channels + channel];
  }
};

struct CoderState {
  MsAdpcmCoefficients coefficients;
  std::int32_t delta;
  std::int32_t sample1;
  std::int32_t sample2;
};

// Chooses the code nearest to `target` (halves away from zero), advances the state as the
// decoder will, and returns the code's 4-bit pattern.
inline unsigned encode_sample(CoderState* s, std::int32_t target) {
  const std::int32_t predicted = ms_adpcm_predict(s->sample1, s->sample2, s->coefficients);
  const std::int32_t error = target - predicted;
  // The rounded quotient |error| / delta, up to 8, by comparisons that do not wait on each
  // other (a division here would be the slowest step of every sample).
  const std::int32_t rounded = std::abs(error) + s->delta / 2;
  std::int32_t magnitude = 0;
  for (std::int32_t k = 1; k <= 8; ++k) magnitude += rounded >= k * s->delta ? 1 : 0;
  std::int32_t code = error < 0 ? -magnitude : std::min(magnitude, 7);
  // Codes of magnitude 3 or less shrink the delta, so this ends.
  while ((ms_adpcm_adaptation_table[static_cast<unsigned>(code) & 0x0F] * s->delta >> 8) >
         max_encoded_delta) {
    code += code < 0 ? 1 : -1;
  }
  const unsigned nibble = static_cast<unsigned>(code) & 0x0F;
  s->sample2 = s->sample1;
  s->sample1 = ms_adpcm_clamp(std::int64_t{predicted} + std::int64_t{code} * s->delta);
  s->delta = ms_adpcm_next_delta(s->delta, nibble);
  return nibble;
}

// The starting delta: a quarter of the mean prediction error over the first few frames, so
// that the first codes land near the middle of their range.
std::int32_t initial_delta(const ChannelSamples& x, std::size_t samples_per_block,
                           MsAdpcmCoefficients c) {
  constexpr std::size_t count = 8;
  const std::size_t end = std::min(samples_per_block, 2 + count);
  if (end <= 2) return ms_adpcm_min_delta;
  std::int64_t sum = 0;
  for (std::size_t f = 2; f < end; ++f) {
    sum += std::abs(x[f] - ms_adpcm_predict(x[f - 1], x[f - 2], c));
  }
  const auto used = static_cast<std::int64_t>(end - 2);
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(sum / (4 * used), ms_adpcm_min_delta, max_encoded_delta));
}

// The predictor whose prediction from the input itself is off by the least summed magnitude
// over the block. Trying each pair through the coder gains next to nothing over this on
// speech and music and costs several times as much.
std::size_t choose_predictor(const ChannelSamples& x, const MsAdpcmLayout& layout,
                             std::size_t samples_per_block) {
  const std::size_t count = std::min(layout.coefficients.size(), ms_adpcm_max_coefficients);
  // One pass over the samples feeds every pair's sum.
  std::array<std::int64_t, ms_adpcm_max_coefficients> error{};
  std::int32_t before2 = x[0];
  std::int32_t before1 = x[1];
  for (std::size_t f = 2; f < samples_per_block; ++f) {
    const std::int32_t now = x[f];
    for (std::size_t p = 0; p < count; ++p) {
      error[p] += std::abs(now - ms_adpcm_predict(before1, before2, layout.coefficients[p]));
    }
    before2 = before1;
    before1 = now;
  }
  std::size_t best = 0;
  for (std::size_t p = 1; p < count; ++p) {
    if (error[p] < error[best]) best = p;
  }
  return best;
}

}  // namespace

void ms_adpcm_encode_block(const MsAdpcmLayout& layout, const std::int16_t* interleaved,
                           std::size_t frames, std::uint8_t* out) {
  const std::size_t channels = layout.channels;
  std::memset(out, 0, layout.block_align);
  if (frames == 0 || channels == 0 || layout.coefficients.empty()) return;
  // A layout that claims more frames than its blocks hold still writes within the block.
  const std::size_t samples_per_block =
      std::min(layout.samples_per_block, ms_adpcm_samples_per_block(layout.block_align, channels));
  if (samples_per_block < 2) return;
  std::uint8_t* codes = out + 7 * channels;
  for (std::size_t c = 0; c < channels; ++c) {
    const ChannelSamples x{interleaved, frames, channels, c};
    const std::size_t predictor = choose_predictor(x, layout, samples_per_block);
    CoderState s{layout.coefficients[predictor],
                 initial_delta(x, samples_per_block, layout.coefficients[predictor]), x[1], x[0]};
    out[c] = static_cast<std::uint8_t>(predictor);
    store_u16(out + channels + 2 * c, static_cast<std::uint16_t>(s.delta));
    store_u16(out + 3 * channels + 2 * c, static_cast<std::uint16_t>(s.sample1));
    store_u16(out + 5 * channels + 2 * c, static_cast<std::uint16_t>(s.sample2));
    for (std::size_t f = 2; f < samples_per_block; ++f) {
      const std::size_t n = (f - 2) * channels + c;
      const unsigned nibble = encode_sample(&s, x[f]);
      codes[n / 2] |= static_cast<std::uint8_t>(n % 2 == 0 ? nibble << 4 : nibble);
    }
  }
}

}  // namespace wavio::detail
