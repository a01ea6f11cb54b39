// Microsoft ADPCM: encoding one block.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/ms_adpcm_codec.hpp"
#include "little_endian.hpp"

namespace wavio::detail {
namespace {

// The encoder keeps every delta within 16 bits: decoders that hold it in 16 bits wrap it past
// 32767, and then no longer agree with the others.
constexpr std::int32_t max_encoded_delta = 32767;

// One channel of a block, on its own and in full: the last frame repeated past the input.
using ChannelSamples = std::vector<std::int32_t>;

void gather_channel(const std::int16_t* interleaved, std::size_t frames, std::size_t channels,
                    std::size_t channel, std::size_t count, ChannelSamples* x,
                    std::vector<std::int16_t>* x16) {
  x->resize(count);
  x16->resize(count);
  for (std::size_t f = 0; f < count; ++f) {
    const std::int16_t v = interleaved[std::min(f, frames - 1) * channels + channel];
    (*x)[f] = v;
    (*x16)[f] = v;
  }
}

struct CoderState {
  MsAdpcmCoefficients coefficients;
  std::int32_t delta;
  std::int32_t sample1;
  std::int32_t sample2;
};

// Chooses the code nearest to `target` (halves away from zero), advances the state as the
// decoder will, and returns the code's 4-bit pattern.
// Inlined into each loop, so that the coder state stays in registers.
[[gnu::always_inline]] inline unsigned encode_sample(CoderState* s, std::int32_t target) {
  const std::int32_t predicted = ms_adpcm_predict(s->sample1, s->sample2, s->coefficients);
  const std::int32_t error = target - predicted;
  // The rounded quotient |error| / delta, up to 8: how many of delta, 2 delta, ... 8 delta the
  // rounded magnitude reaches. The eight comparisons do not wait on each other, where a
  // division would be the slowest step of every sample.
  const std::int32_t delta = s->delta;
  const std::int32_t rest = std::abs(error) + delta / 2;
  const std::int32_t magnitude = (rest >= delta) + (rest >= 2 * delta) + (rest >= 3 * delta) +
                                 (rest >= 4 * delta) + (rest >= 5 * delta) + (rest >= 6 * delta) +
                                 (rest >= 7 * delta) + (rest >= 8 * delta);
  std::int32_t code = error < 0 ? -magnitude : std::min(magnitude, 7);
  std::int32_t next = ms_adpcm_adaptation_table[static_cast<unsigned>(code) & 0x0F] * delta >> 8;
  if (next > max_encoded_delta) {
    // Codes of magnitude 3 or less shrink the delta, so this ends.
    do {
      code += code < 0 ? 1 : -1;
      next = ms_adpcm_adaptation_table[static_cast<unsigned>(code) & 0x0F] * delta >> 8;
    } while (next > max_encoded_delta);
  }
  const unsigned nibble = static_cast<unsigned>(code) & 0x0F;
  s->sample2 = s->sample1;
  s->sample1 = ms_adpcm_clamp(std::int64_t{predicted} + std::int64_t{code} * delta);
  s->delta = std::max(next, ms_adpcm_min_delta);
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

// Sum over f from 2 to count - 1 of |x[f] - ((x[f - 1] c1 + x[f - 2] c2) >> 8)|, for a pair
// of at most 4096 in magnitude, where every product and partial sum fits 32 bits.
std::int64_t prediction_error(const std::int16_t* x, std::size_t count, MsAdpcmCoefficients c) {
  std::int64_t error = 0;
  std::size_t f = 2;
#if defined(__SSE2__)
  // Eight samples at a time: each pair of samples before meets (c1, c2) in one multiply-add.
  const __m128i pair = _mm_set1_epi32(static_cast<std::int32_t>(
      static_cast<std::uint16_t>(c.coef1) |
      (static_cast<std::uint32_t>(static_cast<std::uint16_t>(c.coef2)) << 16)));
  while (f + 8 <= count) {
    // Lanes stay below 2^31 for 2048 samples: each error is below 2^21.
    __m128i sum = _mm_setzero_si128();
    for (std::size_t end = std::min(count, f + 2048); f + 8 <= end; f += 8) {
      const __m128i before1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + f - 1));
      const __m128i before2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + f - 2));
      const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + f));
      const __m128i predicted_lo =
          _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(before1, before2), pair), 8);
      const __m128i predicted_hi =
          _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(before1, before2), pair), 8);
      const __m128i now_lo = _mm_srai_epi32(_mm_unpacklo_epi16(now, now), 16);
      const __m128i now_hi = _mm_srai_epi32(_mm_unpackhi_epi16(now, now), 16);
      for (const __m128i d :
           {_mm_sub_epi32(now_lo, predicted_lo), _mm_sub_epi32(now_hi, predicted_hi)}) {
        const __m128i sign = _mm_srai_epi32(d, 31);
        sum = _mm_add_epi32(sum, _mm_sub_epi32(_mm_xor_si128(d, sign), sign));
      }
    }
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    error += std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  }
#endif
  for (; f < count; ++f) {
    const std::int32_t predicted = (x[f - 1] * c.coef1 + x[f - 2] * c.coef2) >> 8;
    error += std::abs(x[f] - predicted);
  }
  return error;
}

// The predictor whose prediction from the input itself is off by the least summed magnitude
// over the block. Trying each pair through the coder gains next to nothing over this on
// speech and music and costs several times as much.
std::size_t choose_predictor(const ChannelSamples& x, const std::int16_t* x16,
                             const MsAdpcmLayout& layout, std::size_t samples_per_block) {
  const std::size_t count = std::min(layout.coefficients.size(), ms_adpcm_max_coefficients);
  std::size_t best = 0;
  std::int64_t best_error = 0;
  for (std::size_t p = 0; p < count; ++p) {
    const MsAdpcmCoefficients c = layout.coefficients[p];
    std::int64_t error = 0;
    if (std::abs(c.coef1) <= 4096 && std::abs(c.coef2) <= 4096) {
      error = prediction_error(x16, samples_per_block, c);
    } else {
      for (std::size_t f = 2; f < samples_per_block; ++f) {
        error += std::abs(x[f] - ms_adpcm_predict(x[f - 1], x[f - 2], c));
      }
    }
    if (p == 0 || error < best_error) {
      best = p;
      best_error = error;
    }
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
  thread_local std::vector<ChannelSamples> samples;
  thread_local std::vector<CoderState> states;
  thread_local std::vector<std::int16_t> x16;
  samples.resize(channels);
  states.resize(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    ChannelSamples& x = samples[c];
    gather_channel(interleaved, frames, channels, c, samples_per_block, &x, &x16);
    const std::size_t predictor = choose_predictor(x, x16.data(), layout, samples_per_block);
    CoderState& s = states[c];
    s = {layout.coefficients[predictor],
         initial_delta(x, samples_per_block, layout.coefficients[predictor]), x[1], x[0]};
    out[c] = static_cast<std::uint8_t>(predictor);
    store_u16(out + channels + 2 * c, static_cast<std::uint16_t>(s.delta));
    store_u16(out + 3 * channels + 2 * c, static_cast<std::uint16_t>(s.sample1));
    store_u16(out + 5 * channels + 2 * c, static_cast<std::uint16_t>(s.sample2));
  }
  // Frame by frame, so that the channels' coders, which do not wait on each other, overlap; one
  // and two channels keep their coders' state in registers.
  std::uint8_t* codes = out + 7 * channels;
  if (channels == 1) {
    CoderState s = states[0];
    const std::int32_t* x = samples[0].data();
    for (std::size_t f = 2; f < samples_per_block; ++f) {
      const unsigned nibble = encode_sample(&s, x[f]);
      const std::size_t n = f - 2;
      codes[n / 2] |= static_cast<std::uint8_t>(n % 2 == 0 ? nibble << 4 : nibble);
    }
    return;
  }
  if (channels == 2) {
    CoderState left = states[0];
    CoderState right = states[1];
    const std::int32_t* l = samples[0].data();
    const std::int32_t* r = samples[1].data();
    for (std::size_t f = 2; f < samples_per_block; ++f) {
      const unsigned high = encode_sample(&left, l[f]);
      const unsigned low = encode_sample(&right, r[f]);
      codes[f - 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return;
  }
  std::size_t n = 0;
  for (std::size_t f = 2; f < samples_per_block; ++f) {
    for (std::size_t c = 0; c < channels; ++c, ++n) {
      const unsigned nibble = encode_sample(&states[c], samples[c][f]);
      codes[n / 2] |= static_cast<std::uint8_t>(n % 2 == 0 ? nibble << 4 : nibble);
    }
  }
}

}  // namespace wavio::detail
