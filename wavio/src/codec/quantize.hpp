#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wavio::detail {

// quantize_sample at 8 or 16 bits, for the coders' inner loops.
//
// Rounding is floor(x + 0.5) of the exact sum, and here the rounded sum truncates to the same
// integer: s + 1 is a multiple of 2^-53 whenever it is not negative (exact by Sterbenz below
// 0.5, a double of at least 0.5 otherwise), so x is a multiple of 2^(Bits - 54) below 2^Bits.
// x + 0.5 is therefore exact except in [2^(Bits-1), 2^(Bits-1) + 0.5), where rounding cannot
// reach an integer. This avoids a floor() call per sample and lets the loops vectorise.
template <int Bits>
inline int quantize(double s) {
  static_assert(Bits == 8 || Bits == 16, "the argument above holds for 8 and 16 bits");
  constexpr double full = static_cast<double>(1L << Bits);
  double x = ((s + 1) * 0.5) * full;
  x = x > full - 1 ? full - 1 : x;
  x = x >= 0 ? x : 0.0;  // negative or NaN
  return static_cast<int>(x + 0.5);
}

#if defined(__SSE2__)
// quantize<Bits> of the two doubles at `in`, as two 32-bit codes in the low half. MINPD passes
// its second operand on when one is NaN and MAXPD likewise, so NaN ends at 0 as above.
template <int Bits>
inline __m128i quantize_pair(const double* in) {
  constexpr double full = static_cast<double>(1L << Bits);
  __m128d x = _mm_loadu_pd(in);
  x = _mm_mul_pd(_mm_mul_pd(_mm_add_pd(x, _mm_set1_pd(1.0)), _mm_set1_pd(0.5)), _mm_set1_pd(full));
  x = _mm_min_pd(_mm_set1_pd(full - 1), x);  // above the top, or NaN kept
  x = _mm_max_pd(x, _mm_setzero_pd());       // negative or NaN: 0
  return _mm_cvttpd_epi32(_mm_add_pd(x, _mm_set1_pd(0.5)));
}
#endif

// quantize<Bits> of `count` doubles into 32-bit codes.
template <int Bits>
inline void quantize_array(const double* in, std::size_t count, std::int32_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 2 <= count; i += 2) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), quantize_pair<Bits>(in + i));
  }
#endif
  for (; i < count; ++i) out[i] = quantize<Bits>(in[i]);
}

// quantize_sample at 24 or 32 bits, as a 64-bit code. The argument above holds at any width up
// to 52 bits: x + 0.5 truncates to floor of the exact sum.
template <int Bits>
inline std::int64_t quantize_wide(double s) {
  static_assert(Bits > 16 && Bits <= 32);
  constexpr double full = static_cast<double>(std::int64_t{1} << Bits);
  double x = ((s + 1) * 0.5) * full;
  x = x > full - 1 ? full - 1 : x;
  x = x >= 0 ? x : 0.0;  // negative or NaN
  return static_cast<std::int64_t>(x + 0.5);
}

// What a signed 16-bit value is divided by to give a sample: exact, v / 32768 == v * 2^-15.
inline constexpr double kS16Scale = 1.0 / 32768.0;

// The signed 16-bit value that every 16-bit coder starts from.
inline std::int16_t quantize_s16(double s) {
  return static_cast<std::int16_t>(quantize<16>(s) - 32768);
}

// quantize_s16 of `count` doubles.
inline void quantize_s16_array(const double* in, std::size_t count, std::int16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i offset = _mm_set1_epi32(32768);
  for (; i + 4 <= count; i += 4) {
    const __m128i four = _mm_sub_epi32(
        _mm_unpacklo_epi64(quantize_pair<16>(in + i), quantize_pair<16>(in + i + 2)), offset);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(four, four));
  }
#endif
  for (; i < count; ++i) out[i] = quantize_s16(in[i]);
}

}  // namespace wavio::detail
