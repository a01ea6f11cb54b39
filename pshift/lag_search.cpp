#include "lag_search.hpp"

#include "double_vector.hpp"

#if PSHIFT_X86_VECTORS
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

namespace pshift {
namespace {

// ----- Sums of doubles ------------------------------------------------------------------------

// Vectors of W lanes run the sums of W neighbouring lags side by side, lane by lane, with the
// same rounding as one sum at a time; the compiler turns the generic vectors into the
// instructions of the function they are inlined into.
constexpr int kDoubleVectors = 6;  // as many sums as stay in registers beside their operands

// The kDoubleVectors * W sums for the lags starting at segment - x.
template <int W>
[[gnu::always_inline]] inline void correlate_block(const double* x, const double* segment,
                                                   std::int32_t template_length,
                                                   double* correlations) {
  using V = typename detail::DoubleVector<W>::type;
  V sums[kDoubleVectors] = {};
  for (std::int32_t n = 0; n < template_length; ++n) {
    const double t = x[n];
    const double* y = segment + n;
#pragma GCC unroll 8
    for (int r = 0; r < kDoubleVectors; ++r) {
      V v;
      std::memcpy(&v, y + r * W, sizeof v);
      sums[r] = sums[r] + t * v;
    }
  }
  std::memcpy(correlations, sums, sizeof sums);
}

// The sums of different lags are independent, so a block of them runs side by side through the
// template while each sum still adds its products one at a time in ascending order.
template <int W>
[[gnu::always_inline]] inline void correlate_doubles(const double* x, std::int32_t template_length,
                                                     std::int32_t first_lag, std::int32_t lags,
                                                     double* correlations) {
  constexpr std::int32_t block = kDoubleVectors * W;
  std::int32_t k = 0;
  for (; k + block <= lags; k += block) {
    correlate_block<W>(x, x + first_lag + k, template_length, correlations + k);
  }
  if (k < lags && lags >= block) {
    // The last lags as one more block that overlaps the one before: the sums it repeats come
    // out the same, and a single sum runs no faster than one addition per latency.
    k = lags - block;
    correlate_block<W>(x, x + first_lag + k, template_length, correlations + k);
    k = lags;
  }
  for (; k < lags; ++k) {
    const double* segment = x + first_lag + k;
    double sum = 0.0;
    for (std::int32_t n = 0; n < template_length; ++n) sum = sum + x[n] * segment[n];
    correlations[k] = sum;
  }
}

}  // namespace

namespace kernels {

// Generic 128-bit vectors: SSE2 on x86-64, and the plain path on every processor.
void correlate_doubles_sse2(const double* x, std::int32_t n, std::int32_t first_lag,
                            std::int32_t lags, double* correlations) {
  correlate_doubles<2>(x, n, first_lag, lags, correlations);
}

#if PSHIFT_X86_VECTORS
[[gnu::target("avx2")]] void correlate_doubles_avx2(const double* x, std::int32_t n,
                                                    std::int32_t first_lag, std::int32_t lags,
                                                    double* correlations) {
  correlate_doubles<4>(x, n, first_lag, lags, correlations);
}

[[gnu::target("avx512f")]] void correlate_doubles_avx512(const double* x, std::int32_t n,
                                                         std::int32_t first_lag, std::int32_t lags,
                                                         double* correlations) {
  correlate_doubles<8>(x, n, first_lag, lags, correlations);
}
#endif

}  // namespace kernels

namespace {

// ----- Exact sums of 16-bit samples -----------------------------------------------------------
//
// The samples go in pairs: one 32-bit word holds a[i] in its low half and a[i + 1] in its high
// half. A multiply-add of 16-bit halves (PMADDWD) turns a template pair and a segment pair into
// a[n] * b[n] + a[n + 1] * b[n + 1], and the segment pairs of neighbouring lags are neighbouring
// words, so one instruction gives that pair sum for as many lags as the vector has words.
//
// A pair sum lies in [-2^31 + 2^16, 2^31]: only -32768 * -32768 twice reaches 2^31, which the
// signed 32-bit result holds as -2^31. Adding kBias makes every pair sum a number in
// [0, 2^32 - 2^16], right as an unsigned 32-bit word, the top case included. Two such words
// side by side are one 64-bit word hi * 2^32 + lo: 64-bit sums of those words and of the
// words shifted down by 32 (the hi halves alone) give both halves' sums exactly. A lag's sum
// is then its half's sum less steps * kBias.
constexpr std::uint32_t kBias = 0x7FFF0000u;  // 2^31 - 2^16

std::int32_t pair(std::int16_t lo, std::int16_t hi) {
  return static_cast<std::int32_t>(static_cast<std::uint16_t>(lo) |
                                   static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi))
                                       << 16);
}

std::int64_t pair_product(std::int32_t t, std::int32_t y) {
  const auto lo = [](std::int32_t v) {
    return static_cast<std::int64_t>(static_cast<std::int16_t>(v));
  };
  const auto hi = [](std::int32_t v) { return static_cast<std::int64_t>(v >> 16); };
  return lo(t) * lo(y) + hi(t) * hi(y);
}

#if PSHIFT_X86_VECTORS
// Turns the 64-bit sums of one vector (`words` of the biased pair sums and `highs` of their
// high halves; lanes64 of each) into the sums of the 2 * lanes64 lags they stand for.
void finish_sums(const std::uint64_t* words, const std::uint64_t* highs, int lanes64,
                 std::int32_t steps, std::int64_t* sums) {
  const std::uint64_t bias = static_cast<std::uint64_t>(steps) * kBias;
  for (int i = 0; i < lanes64; ++i) {
    const std::uint64_t low_sum = words[i] - (highs[i] << 32);
    sums[2 * i] = static_cast<std::int64_t>(low_sum - bias);
    sums[2 * i + 1] = static_cast<std::int64_t>(highs[i] - bias);
  }
}

// G vectors of lags at once (the template pair is loaded once for all of them). Each function
// gives the sums of G * lanes lags: sums[k] from segment pairs seg[k + 2 s], s < steps.
template <int G>
void pair_sums_sse2(const std::int32_t* tpl, std::int32_t steps, const std::int32_t* seg,
                    std::int64_t* sums) {
  constexpr int kLanes = 4;
  const __m128i bias = _mm_set1_epi32(static_cast<int>(kBias));
  __m128i words[G], highs[G];
  for (int g = 0; g < G; ++g) words[g] = highs[g] = _mm_setzero_si128();
  for (std::int32_t s = 0; s < steps; ++s) {
    const __m128i t = _mm_set1_epi32(tpl[s]);
    const std::int32_t* y = seg + 2 * s;
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + kLanes * g));
      const __m128i u = _mm_add_epi32(_mm_madd_epi16(t, v), bias);
      words[g] = _mm_add_epi64(words[g], u);
      highs[g] = _mm_add_epi64(highs[g], _mm_srli_epi64(u, 32));
    }
  }
  for (int g = 0; g < G; ++g) {
    std::uint64_t w[kLanes / 2], h[kLanes / 2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), words[g]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), highs[g]);
    finish_sums(w, h, kLanes / 2, steps, sums + kLanes * g);
  }
}

template <int G>
[[gnu::target("avx2")]] void pair_sums_avx2(const std::int32_t* tpl, std::int32_t steps,
                                            const std::int32_t* seg, std::int64_t* sums) {
  constexpr int kLanes = 8;
  const __m256i bias = _mm256_set1_epi32(static_cast<int>(kBias));
  __m256i words[G], highs[G];
  for (int g = 0; g < G; ++g) words[g] = highs[g] = _mm256_setzero_si256();
  for (std::int32_t s = 0; s < steps; ++s) {
    const __m256i t = _mm256_set1_epi32(tpl[s]);
    const std::int32_t* y = seg + 2 * s;
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + kLanes * g));
      const __m256i u = _mm256_add_epi32(_mm256_madd_epi16(t, v), bias);
      words[g] = _mm256_add_epi64(words[g], u);
      highs[g] = _mm256_add_epi64(highs[g], _mm256_srli_epi64(u, 32));
    }
  }
  for (int g = 0; g < G; ++g) {
    std::uint64_t w[kLanes / 2], h[kLanes / 2];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), words[g]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(h), highs[g]);
    finish_sums(w, h, kLanes / 2, steps, sums + kLanes * g);
  }
}

typedef std::uint64_t Words512 __attribute__((vector_size(64)));

template <int G>
[[gnu::target("avx512f,avx512bw")]] void pair_sums_avx512(const std::int32_t* tpl,
                                                          std::int32_t steps,
                                                          const std::int32_t* seg,
                                                          std::int64_t* sums) {
  constexpr int kLanes = 16;
  const __m512i bias = _mm512_set1_epi32(static_cast<int>(kBias));
  __m512i words[G], highs[G];
  for (int g = 0; g < G; ++g) words[g] = highs[g] = _mm512_setzero_si512();
  for (std::int32_t s = 0; s < steps; ++s) {
    const __m512i t = _mm512_set1_epi32(tpl[s]);
    const std::int32_t* y = seg + 2 * s;
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      const __m512i v = _mm512_loadu_si512(y + kLanes * g);
      const __m512i u = _mm512_add_epi32(_mm512_madd_epi16(t, v), bias);
      words[g] = _mm512_add_epi64(words[g], u);
      // The generic shift is the same VPSRLQ; the intrinsic trips a false warning in GCC 12.
      highs[g] = _mm512_add_epi64(highs[g],
                                  reinterpret_cast<__m512i>(reinterpret_cast<Words512>(u) >> 32));
    }
  }
  for (int g = 0; g < G; ++g) {
    std::uint64_t w[kLanes / 2], h[kLanes / 2];
    _mm512_storeu_si512(w, words[g]);
    _mm512_storeu_si512(h, highs[g]);
    finish_sums(w, h, kLanes / 2, steps, sums + kLanes * g);
  }
}

#endif

}  // namespace

#if PSHIFT_X86_VECTORS
namespace kernels {

void pair_sums_group_sse2(const std::int32_t* tpl, std::int32_t steps, const std::int32_t* seg,
                          std::int64_t* sums) {
  pair_sums_sse2<kPairGroup>(tpl, steps, seg, sums);
}

void pair_sums_single_sse2(const std::int32_t* tpl, std::int32_t steps, const std::int32_t* seg,
                           std::int64_t* sums) {
  pair_sums_sse2<1>(tpl, steps, seg, sums);
}

[[gnu::target("avx2")]] void pair_sums_group_avx2(const std::int32_t* tpl, std::int32_t steps,
                                                  const std::int32_t* seg, std::int64_t* sums) {
  pair_sums_avx2<kPairGroup>(tpl, steps, seg, sums);
}

[[gnu::target("avx2")]] void pair_sums_single_avx2(const std::int32_t* tpl, std::int32_t steps,
                                                   const std::int32_t* seg, std::int64_t* sums) {
  pair_sums_avx2<1>(tpl, steps, seg, sums);
}

[[gnu::target("avx512f,avx512bw")]] void pair_sums_group_avx512(const std::int32_t* tpl,
                                                                std::int32_t steps,
                                                                const std::int32_t* seg,
                                                                std::int64_t* sums) {
  pair_sums_avx512<kPairGroup>(tpl, steps, seg, sums);
}

[[gnu::target("avx512f,avx512bw")]] void pair_sums_single_avx512(const std::int32_t* tpl,
                                                                 std::int32_t steps,
                                                                 const std::int32_t* seg,
                                                                 std::int64_t* sums) {
  pair_sums_avx512<1>(tpl, steps, seg, sums);
}

}  // namespace kernels
#endif

namespace {

// sums[k] = sum over s < steps of the pair product of tpl[s] and seg[k + 2 s], k < lags.
// Integer sums do not depend on their order, so the last lags may come as a vector that
// overlaps the one before.
void pair_sums(const std::int32_t* tpl, std::int32_t steps, const std::int32_t* seg,
               std::int32_t lags, std::int64_t* sums, const VectorKernels& kernels) {
  std::int32_t k = 0;
  if (const int lanes = kernels.pair_lanes; lanes > 0) {
    for (; k + kPairGroup * lanes <= lags; k += kPairGroup * lanes) {
      kernels.pair_sums_group(tpl, steps, seg + k, sums + k);
    }
    for (; k + lanes <= lags; k += lanes) kernels.pair_sums_single(tpl, steps, seg + k, sums + k);
    if (k < lags && lags >= lanes) {
      kernels.pair_sums_single(tpl, steps, seg + lags - lanes, sums + lags - lanes);
      k = lags;
    }
  }
  for (; k < lags; ++k) {
    std::int64_t sum = 0;
    for (std::int32_t s = 0; s < steps; ++s) sum += pair_product(tpl[s], seg[k + 2 * s]);
    sums[k] = sum;
  }
}

// The pairs that pair_sums() reads for these lengths: steps template pairs and the segment
// pairs from the first lag on. An odd template ends in a pair whose high half is 0, so the
// segment's high half beside it counts for nothing and is not read past the range.
std::int32_t template_steps(std::int32_t template_length) {
  return (template_length + 1) / 2;
}

std::int32_t segment_pair_count(std::int32_t template_length, std::int32_t lags) {
  return template_length > 0 && lags > 0 ? lags + 2 * template_steps(template_length) - 2 : 0;
}

void make_pairs(const std::int16_t* a, std::int32_t template_length, std::int32_t first_lag,
                std::int32_t lags, std::int32_t* tpl, std::int32_t* seg) {
  if constexpr (std::endian::native == std::endian::little) {
    // Little-endian words of two samples are the template pairs as they stand.
    if (template_length > 0) {
      std::memcpy(tpl, a, sizeof(std::int16_t) * static_cast<std::size_t>(template_length));
    }
  } else {
    // A big-endian word would hold the first sample in its high half: build each pair.
    for (std::int32_t s = 0; s < template_length / 2; ++s) tpl[s] = pair(a[2 * s], a[2 * s + 1]);
  }
  if (template_length % 2 != 0) tpl[template_length / 2] = pair(a[template_length - 1], 0);
  const std::int32_t count = segment_pair_count(template_length, lags);
  if (count <= 0) return;
  // Each pair takes its sample and the next: interleaving the samples with themselves one
  // further on gives eight pairs per two loads.
  const std::int16_t* y = a + first_lag;
  std::int32_t i = 0;
#if PSHIFT_X86_VECTORS
  for (; i + 8 < count; i += 8) {
    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i + 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(seg + i), _mm_unpacklo_epi16(now, next));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(seg + i + 4), _mm_unpackhi_epi16(now, next));
  }
#endif
  const std::int32_t last = lags + template_length - 2;  // the last index of y read
  for (; i < count; ++i) seg[i] = pair(y[i], i + 1 <= last ? y[i + 1] : std::int16_t{0});
}

// The smallest index of the largest value above 0, or -1. Four running maxima first, so that no
// comparison waits for the one before, then the first index that holds the largest.
template <class T>
std::int32_t best_index(const T* values, std::int32_t count) {
  const auto larger = [](T a, T b) { return b > a ? b : a; };
  T best0 = 0, best1 = 0, best2 = 0, best3 = 0;
  std::int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    best0 = larger(best0, values[k]);
    best1 = larger(best1, values[k + 1]);
    best2 = larger(best2, values[k + 2]);
    best3 = larger(best3, values[k + 3]);
  }
  for (; k < count; ++k) best0 = larger(best0, values[k]);
  const T largest = larger(larger(best0, best1), larger(best2, best3));
  if (!(largest > 0)) return -1;
  for (k = 0; k < count; ++k) {
    if (values[k] == largest) return k;
  }
  return -1;
}

// Whether x holds only values k / 32768 with k a 16-bit integer; if so, their k in a.
bool to_s16(const double* x, std::int32_t count, std::int16_t* a) {
  for (std::int32_t i = 0; i < count; ++i) {
    const double k = x[i] * 32768.0;  // exact: a power of two, and no overflow below 2^1009
    if (!(k >= -32768.0 && k <= 32767.0)) return false;  // also NaN
    const auto v = static_cast<std::int16_t>(k);
    if (static_cast<double>(v) != k) return false;
    a[i] = v;
  }
  return true;
}

}  // namespace

void correlate(const double* x, std::int32_t template_length, std::int32_t first_lag,
               std::int32_t lags, double* correlations, VectorPath path) {
  kernels_for(path).correlate_doubles(x, template_length, first_lag, lags, correlations);
}

void correlate(const double* x, std::int32_t template_length, std::int32_t first_lag,
               std::int32_t lags, double* correlations) {
  correlate(x, template_length, first_lag, lags, correlations, best_vector_path());
}

void correlate_s16(const std::int16_t* a, std::int32_t template_length, std::int32_t first_lag,
                   std::int32_t lags, std::int64_t* correlations, VectorPath path) {
  if (lags <= 0) return;
  std::vector<std::int32_t> tpl(static_cast<std::size_t>(template_steps(template_length)));
  std::vector<std::int32_t> seg(
      static_cast<std::size_t>(segment_pair_count(template_length, lags)));
  make_pairs(a, template_length, first_lag, lags, tpl.data(), seg.data());
  pair_sums(tpl.data(), template_steps(template_length), seg.data(), lags, correlations,
            kernels_for(path));
}

std::int32_t find_period(const double* x, std::int32_t template_length, std::int32_t shortest,
                         std::int32_t longest, double* correlations) {
  const std::int32_t lags = longest - shortest + 1;
  correlate(x, template_length, shortest, lags, correlations);
  const std::int32_t k = best_index(correlations, lags);
  return k < 0 ? shortest : shortest + k;
}

PeriodFinder::PeriodFinder(std::int32_t template_length, std::int32_t shortest,
                           std::int32_t longest, VectorPath path, std::int32_t channels)
    : template_length_(std::max(template_length, 0)),
      shortest_(shortest),
      longest_(longest),
      kernels_(&kernels_for(path)),
      channels_(std::max(channels, 1)),
      exact_mean_(exact_channel_sums(channels_, template_length_)),
      mid_(template_length_, shortest, exact_mean_ ? std::max(longest - shortest + 1, 0) : 0, path,
           channels_) {
  const std::int32_t lags = std::max(longest - shortest + 1, 0);
  const auto reach = static_cast<std::size_t>(std::max(longest + template_length_, 0));
  template_pairs_.resize(static_cast<std::size_t>(template_steps(template_length_)));
  segment_pairs_.resize(static_cast<std::size_t>(segment_pair_count(template_length_, lags)));
  sums_.resize(static_cast<std::size_t>(lags));
  samples_s16_.resize(reach);
  // Doubles for the searches that the integers cannot take.
  if (!exact_mean_ || template_length_ > kExactTemplateLength) samples_.resize(reach);
  correlations_.resize(static_cast<std::size_t>(lags));
}

std::int32_t PeriodFinder::search_s16(const std::int16_t* a) {
  const std::int32_t lags = longest_ - shortest_ + 1;
  if (lags <= 0) return shortest_;
  make_pairs(a, template_length_, shortest_, lags, template_pairs_.data(), segment_pairs_.data());
  pair_sums(template_pairs_.data(), template_steps(template_length_), segment_pairs_.data(), lags,
            sums_.data(), *kernels_);
  const std::int32_t k = best_index(sums_.data(), lags);
  return k < 0 ? shortest_ : shortest_ + k;
}

std::int32_t PeriodFinder::search_doubles(const double* x) {
  const std::int32_t lags = longest_ - shortest_ + 1;
  if (lags <= 0) return shortest_;
  kernels_->correlate_doubles(x, template_length_, shortest_, lags, correlations_.data());
  const std::int32_t k = best_index(correlations_.data(), lags);
  return k < 0 ? shortest_ : shortest_ + k;
}

std::int32_t PeriodFinder::period(const double* x) {
  const auto reach = static_cast<std::int32_t>(samples_s16_.size());
  if (template_length_ <= kExactTemplateLength && to_s16(x, reach, samples_s16_.data())) {
    return search_s16(samples_s16_.data());
  }
  return search_doubles(x);
}

std::int32_t PeriodFinder::period(const std::int16_t* a) {
  if (template_length_ <= kExactTemplateLength) return search_s16(a);
  for (std::size_t i = 0; i < samples_.size(); ++i) samples_[i] = a[i] / 32768.0;
  return search_doubles(samples_.data());
}

std::int32_t PeriodFinder::period_of_mean(const std::int16_t* frames) {
  if (!exact_mean_) {
    const auto c = static_cast<std::size_t>(channels_);
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      const std::int16_t* frame = frames + i * c;
      double sum = frame[0] / 32768.0;
      for (std::size_t ch = 1; ch < c; ++ch) sum = sum + frame[ch] / 32768.0;
      samples_[i] = sum / channels_;
    }
    return period(samples_.data());
  }
  const std::int32_t lags = longest_ - shortest_ + 1;
  if (lags <= 0) return shortest_;
  // c^2 * 2^30 times the sums of the exact mean: the same order, ties and signs.
  mid_.correlate(frames, correlations_.data());
  const std::int32_t k = best_index(correlations_.data(), lags);
  return k < 0 ? shortest_ : shortest_ + k;
}

}  // namespace pshift
