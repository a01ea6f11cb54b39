#include "mid_correlation.hpp"

#if PSHIFT_X86_VECTORS
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "double_vector.hpp"
#include "lag_search.hpp"

namespace pshift {
namespace {

// The sums run in groups of A blocks of W neighbouring lags: lane i of block r adds
// t[n] * y[n + W r + i] over the template samples n, y being the signal from the group's first
// lag on. Taken by segment position p = n + W r instead of by n, one vector y[p .. p + W - 1]
// serves every block, each with its template sample t[p - W r], where by n each block would load
// an unaligned vector of its own. And the U vectors at p, p + W, ... share those samples:
// t[p - W r] is also t[(p + W u) - W (r + u)], so one broadcast serves up to U blocks. Block r
// takes the positions W r to W r + n - 1; the first and the last chunk of positions leave out
// the blocks they cannot reach, and the other products outside a block's positions take the
// zeros that pad the template on both sides. Each block keeps U sums, so that no addition waits
// for the one before; the order does not matter, since none rounds.
constexpr std::int32_t kPadding = 48;  // at least W A - 1 for every group below

#if PSHIFT_X86_VECTORS
template <int W>
using DoubleV = typename detail::DoubleVector<W>::type;

// sum + a * v in one rounding instead of two: the same value, since neither the product nor
// the sum rounds. Inlined into the function of its path, as the generic vectors are; by
// reference, so that no vector is passed the way a function of another path would pass it.
[[gnu::target("avx2,fma")]] inline void multiply_add(double a, const DoubleV<4>& v,
                                                     DoubleV<4>& sum) {
  sum = _mm256_fmadd_pd(_mm256_set1_pd(a), v, sum);
}

[[gnu::target("avx512f")]] inline void multiply_add(double a, const DoubleV<8>& v,
                                                    DoubleV<8>& sum) {
  sum = _mm512_fmadd_pd(_mm512_set1_pd(a), v, sum);
}

// The products of the U vectors at p, p + W, ... and the W positions after each, for the blocks
// r = u - m with m from kLowest to kHighest: all of them in the middle of the template, and in
// the first and last chunks only those that can fall inside it.
template <int W, int A, int U, int kLowest, int kHighest>
[[gnu::always_inline]] inline void chunk(const double* t, const double* y, std::int32_t p,
                                         DoubleV<W> (&sums)[A][U]) {
  for (int j = 0; j < W; ++j) {
    DoubleV<W> v[U];
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) std::memcpy(&v[u], y + p + j + W * u, sizeof v[u]);
#pragma GCC unroll 16
    for (int m = kLowest; m <= kHighest; ++m) {
      const double b = t[p + j + W * m];
#pragma GCC unroll 8
      for (int u = 0; u < U; ++u) {
        const int r = u - m;
        if (r >= 0 && r < A) multiply_add(b, v[u], sums[r][u]);
      }
    }
  }
}

// The products of the W positions from p on, for every block.
template <int W, int A, int U>
[[gnu::always_inline]] inline void step(const double* t, const double* y, std::int32_t p,
                                        DoubleV<W> (&sums)[A][U]) {
#pragma GCC unroll 16
  for (int j = 0; j < W; ++j) {
    DoubleV<W> v;
    std::memcpy(&v, y + p + j, sizeof v);
#pragma GCC unroll 16
    for (int r = 0; r < A; ++r) multiply_add(t[p + j - W * r], v, sums[r][j % U]);
  }
}

template <int W, int A, int U>
[[gnu::always_inline]] inline void group(const double* t, const double* y,
                                         std::int32_t template_length, double* out) {
  constexpr std::int32_t kChunk = W * U;
  DoubleV<W> sums[A][U] = {};
  // The positions of every block, up to a whole number of steps.
  const std::int32_t end = (template_length + W * (A - 1) + W - 1) / W * W;
  std::int32_t p = 0;
  if (end >= 2 * kChunk) {
    // Block r starts at position W r, and at the last chunk's position W u only blocks
    // from u + A - U on have not passed their end.
    chunk<W, A, U, 0, U - 1>(t, y, 0, sums);
    for (p = kChunk; p + 2 * kChunk <= end; p += kChunk)
      chunk<W, A, U, 1 - A, U - 1>(t, y, p, sums);
    for (; p < end - kChunk; p += W) step<W, A, U>(t, y, p, sums);
    chunk<W, A, U, 1 - A, U - A>(t, y, end - kChunk, sums);
  } else {
    for (; p + kChunk <= end; p += kChunk) chunk<W, A, U, 1 - A, U - 1>(t, y, p, sums);
    for (; p < end; p += W) step<W, A, U>(t, y, p, sums);
  }
  for (int r = 0; r < A; ++r) {
    DoubleV<W> total = sums[r][0];
    for (int u = 1; u < U; ++u) total = total + sums[r][u];
    std::memcpy(out + W * r, &total, sizeof total);
  }
}

#endif

}  // namespace

#if PSHIFT_X86_VECTORS
namespace kernels {

[[gnu::target("avx2,fma")]] void mid_group_avx2(const double* t, const double* y,
                                                std::int32_t template_length, double* out) {
  group<4, 6, 2>(t, y, template_length, out);
}

[[gnu::target("avx512f")]] void mid_group_avx512(const double* t, const double* y,
                                                 std::int32_t template_length, double* out) {
  group<8, 6, 4>(t, y, template_length, out);
}

}  // namespace kernels
#endif

namespace {

// The correlations of the template t with the sums s: kPadding zeros on either side of t, and
// after s.
void correlate_sums(const double* t, const double* s, std::int32_t template_length,
                    std::int32_t first_lag, std::int32_t lags, double* correlations,
                    const VectorKernels& kernels) {
  const std::int32_t group = kernels.mid_group_lags;
  if (group == 0 || lags < group) {
    // Without a fused multiply-add, the plain blocks of lags side by side are as fast.
    kernels.correlate_doubles(s, template_length, first_lag, lags, correlations);
    return;
  }
  std::int32_t k = 0;
  for (; k + group <= lags; k += group) {
    kernels.mid_group(t, s + first_lag + k, template_length, correlations + k);
  }
  if (k < lags) {
    // The last lags as one more group that overlaps the one before.
    k = lags - group;
    kernels.mid_group(t, s + first_lag + k, template_length, correlations + k);
  }
}

// s[i] = frames[2 i] + frames[2 i + 1] for i < count.
void stereo_sums(const std::int16_t* frames, std::int32_t count, double* s) {
  std::int32_t i = 0;
#if PSHIFT_X86_VECTORS
  const __m128i ones = _mm_set1_epi16(1);
  for (; i + 4 <= count; i += 4) {
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * i));
    const __m128i sums = _mm_madd_epi16(f, ones);  // l * 1 + r * 1 of four frames, exact
    _mm_storeu_pd(s + i, _mm_cvtepi32_pd(sums));
    _mm_storeu_pd(s + i + 2, _mm_cvtepi32_pd(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < count; ++i) s[i] = frames[2 * i] + frames[2 * i + 1];
}

// s[i] = the sum of the `channels` samples of frame i, for i < count. Integer sums of up to 2^16
// samples of 16 bits cannot overflow 32 bits.
void frame_sums(const std::int16_t* frames, std::int32_t count, std::int32_t channels, double* s) {
  if (channels == 2) return stereo_sums(frames, count, s);
  const auto c = static_cast<std::size_t>(channels);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int16_t* frame = frames + static_cast<std::size_t>(i) * c;
    std::int32_t sum = 0;
    for (std::size_t ch = 0; ch < c; ++ch) sum += frame[ch];
    s[i] = sum;
  }
}

}  // namespace

MidCorrelator::MidCorrelator(std::int32_t template_length, std::int32_t first_lag,
                             std::int32_t lags, VectorPath path, std::int32_t channels)
    : template_length_(std::max(template_length, 0)),
      first_lag_(first_lag),
      lags_(std::max(lags, 0)),
      kernels_(&kernels_for(path)),
      channels_(std::max(channels, 1)) {
  if (lags_ == 0) return;
  sums_.assign(static_cast<std::size_t>(first_lag_ + lags_ + template_length_ - 1 + kPadding), 0.0);
  template_.assign(static_cast<std::size_t>(template_length_ + 2 * kPadding), 0.0);
}

void MidCorrelator::correlate(const std::int16_t* frames, double* correlations) {
  if (lags_ <= 0) return;
  if (template_length_ == 0) {
    std::fill(correlations, correlations + lags_, 0.0);
    return;
  }
  frame_sums(frames, first_lag_ + lags_ + template_length_ - 1, channels_, sums_.data());
  double* t = template_.data() + kPadding;
  std::memcpy(t, sums_.data(), sizeof(double) * static_cast<std::size_t>(template_length_));
  correlate_sums(t, sums_.data(), template_length_, first_lag_, lags_, correlations, *kernels_);
}

void correlate_mid_s16(const std::int16_t* frames, std::int32_t template_length,
                       std::int32_t first_lag, std::int32_t lags, double* correlations,
                       VectorPath path) {
  MidCorrelator(template_length, first_lag, lags, path).correlate(frames, correlations);
}

}  // namespace pshift
