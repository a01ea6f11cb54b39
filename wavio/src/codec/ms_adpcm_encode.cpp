// Microsoft ADPCM: encoding blocks.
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

// The adaptation factor of a code depends on its magnitude alone (0 to 8).
constexpr std::array<std::int32_t, 9> adaptation_by_magnitude = [] {
  std::array<std::int32_t, 9> table{};
  for (std::int32_t m = 0; m <= 8; ++m) {
    table[static_cast<std::size_t>(m)] =
        ms_adpcm_adaptation_table[static_cast<std::size_t>(-m) & 0x0F];
  }
  return table;
}();
static_assert(adaptation_by_magnitude[7] == ms_adpcm_adaptation_table[7]);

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
  const std::int32_t delta = s->delta;
  // The rounded quotient |error| / delta, at most 8 below zero and 7 above. Both operands are
  // positive, so an unsigned division rounds as intended, and it is the shortest path.
  const auto rounded = static_cast<std::uint32_t>(std::abs(error) + (delta >> 1)) /
                       static_cast<std::uint32_t>(delta);
  const std::int32_t negative = error >> 31;  // 0 or -1
  std::int32_t magnitude =
      static_cast<std::int32_t>(std::min(rounded, static_cast<std::uint32_t>(7 - negative)));
  std::int32_t next = adaptation_by_magnitude[static_cast<std::size_t>(magnitude)] * delta >> 8;
  if (next > max_encoded_delta) [[unlikely]] {
    // Magnitudes of 3 or less shrink the delta, so this ends.
    do {
      --magnitude;
      next = adaptation_by_magnitude[static_cast<std::size_t>(magnitude)] * delta >> 8;
    } while (next > max_encoded_delta);
  }
  const std::int32_t code = (magnitude ^ negative) - negative;
  s->sample2 = s->sample1;
  s->sample1 = std::clamp(predicted + code * delta, -32768, 32767);
  s->delta = std::max(next, ms_adpcm_min_delta);
  return static_cast<unsigned>(code) & 0x0F;
}

// The starting delta: a quarter of the mean prediction error over the first few frames, so
// that the first codes land near the middle of their range.
std::int32_t initial_delta(const std::int16_t* x, std::size_t samples_per_block,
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

#if defined(__SSE2__)
// prediction_errors for N pairs of at most 4096 in magnitude, where every product and partial
// sum fits 32 bits, eight samples at a time: each pair of samples before meets (c1, c2) in one
// multiply-add. Adds to errors[0..N) and returns the first sample it left out.
template <std::size_t N>
std::size_t narrow_prediction_errors(const std::int16_t* x, std::size_t count,
                                     const MsAdpcmCoefficients* pairs, std::int64_t* errors) {
  __m128i packed[N];
  for (std::size_t p = 0; p < N; ++p) {
    packed[p] = _mm_set1_epi32(static_cast<std::int32_t>(
        static_cast<std::uint16_t>(pairs[p].coef1) |
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(pairs[p].coef2)) << 16)));
  }
  std::size_t f = 2;
  while (f + 8 <= count) {
    // Lanes stay below 2^31 for 2048 samples: each error is below 2^21.
    __m128i sums[N];
    for (__m128i& sum : sums) sum = _mm_setzero_si128();
    for (const std::size_t end = std::min(count, f + 2048); f + 8 <= end; f += 8) {
      const __m128i before1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + f - 1));
      const __m128i before2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + f - 2));
      const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + f));
      const __m128i history_lo = _mm_unpacklo_epi16(before1, before2);
      const __m128i history_hi = _mm_unpackhi_epi16(before1, before2);
      const __m128i now_lo = _mm_srai_epi32(_mm_unpacklo_epi16(now, now), 16);
      const __m128i now_hi = _mm_srai_epi32(_mm_unpackhi_epi16(now, now), 16);
#pragma GCC unroll 8
      for (std::size_t p = 0; p < N; ++p) {
        const __m128i d_lo =
            _mm_sub_epi32(now_lo, _mm_srai_epi32(_mm_madd_epi16(history_lo, packed[p]), 8));
        const __m128i d_hi =
            _mm_sub_epi32(now_hi, _mm_srai_epi32(_mm_madd_epi16(history_hi, packed[p]), 8));
        const __m128i sign_lo = _mm_srai_epi32(d_lo, 31);
        const __m128i sign_hi = _mm_srai_epi32(d_hi, 31);
        sums[p] = _mm_add_epi32(sums[p], _mm_sub_epi32(_mm_xor_si128(d_lo, sign_lo), sign_lo));
        sums[p] = _mm_add_epi32(sums[p], _mm_sub_epi32(_mm_xor_si128(d_hi, sign_hi), sign_hi));
      }
    }
    for (std::size_t p = 0; p < N; ++p) {
      alignas(16) std::array<std::int32_t, 4> lanes;
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), sums[p]);
      errors[p] += std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    }
  }
  return f;
}
#endif

// For each of the n pairs: the sum over f from 2 to count - 1 of
// |x[f] - ((x[f - 1] c1 + x[f - 2] c2) >> 8)|, into errors[0..n).
void prediction_errors(const std::int16_t* x, std::size_t count, const MsAdpcmCoefficients* pairs,
                       std::size_t n, std::int64_t* errors) {
  for (std::size_t p = 0; p < n;) {
    std::size_t group = 1;
    std::size_t done = 2;
    errors[p] = 0;
#if defined(__SSE2__)
    // The standard table in one pass; others in passes of up to seven pairs.
    const auto narrow = [](MsAdpcmCoefficients c) {
      return std::abs(c.coef1) <= 4096 && std::abs(c.coef2) <= 4096;
    };
    std::size_t narrow_run = 0;
    while (p + narrow_run < n && narrow_run < 7 && narrow(pairs[p + narrow_run])) ++narrow_run;
    group = narrow_run == 7 ? 7 : narrow_run >= 4 ? 4 : 1;
    std::fill_n(errors + p, group, 0);
    if (narrow_run == 7) {
      done = narrow_prediction_errors<7>(x, count, pairs + p, errors + p);
    } else if (narrow_run >= 4) {
      done = narrow_prediction_errors<4>(x, count, pairs + p, errors + p);
    } else if (narrow_run > 0) {
      done = narrow_prediction_errors<1>(x, count, pairs + p, errors + p);
    }
#endif
    for (std::size_t q = p; q < p + group; ++q) {
      for (std::size_t f = done; f < count; ++f) {
        errors[q] += std::abs(x[f] - ms_adpcm_predict(x[f - 1], x[f - 2], pairs[q]));
      }
    }
    p += group;
  }
}

// The predictor whose prediction from the input itself is off by the least summed magnitude
// over the block (the first of equals). Trying each pair through the coder gains next to
// nothing over this on speech and music and costs several times as much.
std::size_t choose_predictor(const std::int16_t* x, const MsAdpcmLayout& layout,
                             std::size_t samples_per_block) {
  std::array<std::int64_t, ms_adpcm_max_coefficients> errors;
  const std::size_t count = std::min(layout.coefficients.size(), ms_adpcm_max_coefficients);
  prediction_errors(x, samples_per_block, layout.coefficients.data(), count, errors.data());
  return static_cast<std::size_t>(
      std::min_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(count)) -
      errors.begin());
}

// One channel of one block: its samples on their own, the coder, and where its codes go.
struct Lane {
  CoderState state;
  const std::int16_t* x;
  std::uint8_t* nibbles;  // the lane's codes, one a byte, at the index of their frame
};

// Codes the lanes in step, frame by frame: their coders do not wait on each other, so they
// overlap. Each code goes to a byte of its own, a store that nothing waits on; pack_codes
// gathers them into the block afterwards.
template <std::size_t N>
void code_lanes(const Lane* lanes, std::size_t samples_per_block) {
  // Each lane's state in locals of its own, which the unrolled loop keeps in registers as far
  // as they go.
  std::array<CoderState, N> state;
  std::array<const std::int16_t*, N> x;
  std::array<std::uint8_t*, N> nibbles;
  for (std::size_t i = 0; i < N; ++i) {
    state[i] = lanes[i].state;
    x[i] = lanes[i].x;
    nibbles[i] = lanes[i].nibbles;
  }
  for (std::size_t f = 2; f < samples_per_block; ++f) {
#pragma GCC unroll 4
    for (std::size_t i = 0; i < N; ++i) {
      nibbles[i][f] = static_cast<std::uint8_t>(encode_sample(&state[i], x[i][f]));
    }
  }
}

// Puts the codes of one block's lanes (one per channel, in order) into its code bytes: frame by
// frame, channel by channel, high nibble first.
void pack_codes(const Lane* lanes, std::size_t channels, std::size_t samples_per_block,
                std::uint8_t* codes) {
  if (channels == 2) {
    const std::uint8_t* left = lanes[0].nibbles;
    const std::uint8_t* right = lanes[1].nibbles;
    for (std::size_t f = 2; f < samples_per_block; ++f) {
      codes[f - 2] = static_cast<std::uint8_t>(left[f] << 4 | right[f]);
    }
    return;
  }
  for (std::size_t c = 0; c < channels; ++c) {
    const std::uint8_t* nibbles = lanes[c].nibbles;
    for (std::size_t f = 2; f < samples_per_block; ++f) {
      const std::size_t n = (f - 2) * channels + c;
      codes[n / 2] |= static_cast<std::uint8_t>(nibbles[f] << (n % 2 == 0 ? 4 : 0));
    }
  }
}

// Codes the lanes four at a time, and those left over in a pair and alone.
void code_all_lanes(const std::vector<Lane>& lanes, std::size_t samples_per_block) {
  std::size_t i = 0;
  for (; i + 4 <= lanes.size(); i += 4) code_lanes<4>(&lanes[i], samples_per_block);
  for (; i + 2 <= lanes.size(); i += 2) code_lanes<2>(&lanes[i], samples_per_block);
  if (i < lanes.size()) code_lanes<1>(&lanes[i], samples_per_block);
}

// Copies each channel c of `frames` interleaved frames out on its own, to x + c * count,
// repeating the last frame up to `count`.
void split_channels(const std::int16_t* interleaved, std::size_t frames, std::size_t channels,
                    std::size_t count, std::int16_t* x) {
  const std::size_t whole = std::min(frames, count);
  std::size_t f = 0;
#if defined(__SSE2__)
  if (channels == 2) {
    // Eight frames at a time: the left samples are the low halves of 32-bit lanes.
    for (; f + 8 <= whole; f += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(interleaved + 2 * f));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(interleaved + 2 * f + 8));
      const __m128i left = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                           _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
      const __m128i right = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(x + f), left);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(x + count + f), right);
    }
  }
#endif
  for (; f < whole; ++f) {
    for (std::size_t c = 0; c < channels; ++c) x[c * count + f] = interleaved[f * channels + c];
  }
  for (std::size_t c = 0; c < channels; ++c) {
    std::fill(x + c * count + whole, x + (c + 1) * count, interleaved[(frames - 1) * channels + c]);
  }
}

// Encodes `blocks` blocks: block b from `frames[b]` interleaved frames at `inputs[b]`, into
// `outputs[b]`.
void encode_blocks(const MsAdpcmLayout& layout, std::size_t blocks,
                   const std::int16_t* const* inputs, const std::size_t* frames,
                   std::uint8_t* const* outputs) {
  const std::size_t channels = layout.channels;
  // A layout that claims more frames than its blocks hold still writes within the block.
  const std::size_t samples_per_block =
      std::min(layout.samples_per_block, ms_adpcm_samples_per_block(layout.block_align, channels));
  thread_local std::vector<std::int16_t> samples;
  thread_local std::vector<std::uint8_t> nibbles;
  thread_local std::vector<Lane> lanes;
  thread_local std::vector<std::uint8_t*> coded;  // the code bytes of each block with lanes
  samples.resize(blocks * channels * samples_per_block);
  nibbles.resize(blocks * channels * samples_per_block);
  lanes.clear();
  coded.clear();
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint8_t* out = outputs[b];
    std::memset(out, 0, layout.block_align);
    if (frames[b] == 0 || channels == 0 || layout.coefficients.empty() || samples_per_block < 2) {
      continue;
    }
    // One whole channel is coded from where it lies.
    const std::int16_t* block_samples = inputs[b];
    if (channels > 1 || frames[b] < samples_per_block) {
      std::int16_t* split = samples.data() + b * channels * samples_per_block;
      split_channels(inputs[b], frames[b], channels, samples_per_block, split);
      block_samples = split;
    }
    for (std::size_t c = 0; c < channels; ++c) {
      const std::int16_t* x = block_samples + c * samples_per_block;
      const std::size_t predictor = choose_predictor(x, layout, samples_per_block);
      const MsAdpcmCoefficients pair = layout.coefficients[predictor];
      const CoderState state{pair, initial_delta(x, samples_per_block, pair), x[1], x[0]};
      out[c] = static_cast<std::uint8_t>(predictor);
      store_u16(out + channels + 2 * c, static_cast<std::uint16_t>(state.delta));
      store_u16(out + 3 * channels + 2 * c, static_cast<std::uint16_t>(state.sample1));
      store_u16(out + 5 * channels + 2 * c, static_cast<std::uint16_t>(state.sample2));
      lanes.push_back({state, x, nibbles.data() + lanes.size() * samples_per_block});
    }
    coded.push_back(out + 7 * channels);
  }
  code_all_lanes(lanes, samples_per_block);
  for (std::size_t b = 0; b < coded.size(); ++b) {
    pack_codes(&lanes[b * channels], channels, samples_per_block, coded[b]);
  }
}

}  // namespace

void ms_adpcm_encode_block(const MsAdpcmLayout& layout, const std::int16_t* interleaved,
                           std::size_t frames, std::uint8_t* out) {
  encode_blocks(layout, 1, &interleaved, &frames, &out);
}

void ms_adpcm_encode_blocks(const MsAdpcmLayout& layout, const std::int16_t* interleaved,
                            std::size_t blocks, std::uint8_t* out) {
  constexpr std::size_t group = 8;
  std::array<const std::int16_t*, group> inputs;
  std::array<std::size_t, group> frames;
  std::array<std::uint8_t*, group> outputs;
  for (std::size_t first = 0; first < blocks; first += group) {
    const std::size_t n = std::min(group, blocks - first);
    for (std::size_t b = 0; b < n; ++b) {
      inputs[b] = interleaved + (first + b) * layout.samples_per_block * layout.channels;
      frames[b] = layout.samples_per_block;
      outputs[b] = out + (first + b) * layout.block_align;
    }
    encode_blocks(layout, n, inputs.data(), frames.data(), outputs.data());
  }
}

}  // namespace wavio::detail
