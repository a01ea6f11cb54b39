// A-law on vectors: the segment, step and sign of 16 samples at a time, by the same rule as
// alaw_code and alaw_value, with small tables in byte shuffles in place of the segment search.
#include "codec/alaw_vector.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define WAVIO_ALAW_AVX2 1
#endif

namespace wavio::detail {

#if defined(WAVIO_ALAW_AVX2)
namespace {

bool has_avx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

// A 16-entry byte table in both 128-bit halves, as the byte shuffle wants it.
[[gnu::target("avx2")]] inline __m256i byte_table(const std::uint8_t (&table)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

[[gnu::target("avx2")]] std::size_t decode_avx2(const std::uint8_t* in, std::size_t count,
                                                std::int16_t* out) {
  // A code's value is (16 * step + 8 + (segment > 0 ? 256 : 0)) << max(segment - 1, 0); the
  // shift is a product, 2^(segment - 1) from a table.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0xD5));
  const __m128i seven = _mm_set1_epi8(7);
  const __m128i high_nibble = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i eight = _mm_set1_epi8(8);
  const __m128i one = _mm_set1_epi8(1);
  const __m128i scale = _mm_setr_epi8(1, 1, 2, 4, 8, 16, 32, 64, 0, 0, 0, 0, 0, 0, 0, 0);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i inner =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), flip);
    const __m128i segment = _mm_and_si128(_mm_srli_epi16(inner, 4), seven);
    const __m128i low = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(inner, 4), high_nibble), eight);
    const __m128i high = _mm_min_epu8(segment, one);
    const __m256i base = _mm256_or_si256(_mm256_cvtepu8_epi16(low),
                                         _mm256_slli_epi16(_mm256_cvtepu8_epi16(high), 8));
    const __m256i magnitude =
        _mm256_mullo_epi16(base, _mm256_cvtepu8_epi16(_mm_shuffle_epi8(scale, segment)));
    // The sign bit set means negative: all ones in the words whose code byte is below zero.
    const __m256i negative = _mm256_cvtepi8_epi16(inner);
    const __m256i sign = _mm256_srai_epi16(negative, 15);
    const __m256i value = _mm256_sub_epi16(_mm256_xor_si256(magnitude, sign), sign);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), value);
  }
  return i;
}

[[gnu::target("avx2")]] std::size_t encode_avx2(const std::int16_t* in, std::size_t count,
                                                std::uint8_t* out) {
  // The segment is the bit width of the magnitude's high byte (at most 127), from one table for
  // each nibble. The step is (magnitude >> shift) & 15 with a shift of 4 in segments 0 and 1 and
  // segment + 3 above; it is taken as the high half of magnitude * 2^(16 - shift), a product
  // whose factor comes from two tables, one for each of its bytes.
  const __m256i low_nibble = _mm256_set1_epi16(0x0F);
  static constexpr std::uint8_t kWidthLow[16] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
  static constexpr std::uint8_t kWidthHigh[16] = {0, 5, 6, 6, 7, 7, 7, 7};  // up to 7: v < 2^15
  static constexpr std::uint8_t kFactorLow[16] = {0, 0, 0, 0, 0, 0, 0x80, 0x40};
  static constexpr std::uint8_t kFactorHigh[16] = {0x10, 0x10, 0x08, 0x04, 0x02, 0x01};
  const __m256i width_low = byte_table(kWidthLow);
  const __m256i width_high = byte_table(kWidthHigh);
  const __m256i factor_low = byte_table(kFactorLow);
  const __m256i factor_high = byte_table(kFactorHigh);
  const __m256i sign_bit = _mm256_set1_epi16(0x80);
  const __m256i flip = _mm256_set1_epi16(0xD5);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i negative = _mm256_srai_epi16(v, 15);
    // |v|, with -32768 saturating to 32767 as the rule clips it.
    const __m256i magnitude = _mm256_subs_epi16(_mm256_xor_si256(v, negative), negative);
    // The low byte of each word indexes the tables; the high byte is 0 and finds a 0 there.
    const __m256i segment = _mm256_max_epu8(
        _mm256_shuffle_epi8(width_low,
                            _mm256_and_si256(_mm256_srli_epi16(magnitude, 8), low_nibble)),
        _mm256_shuffle_epi8(width_high, _mm256_srli_epi16(magnitude, 12)));
    const __m256i factor =
        _mm256_or_si256(_mm256_shuffle_epi8(factor_low, segment),
                        _mm256_slli_epi16(_mm256_shuffle_epi8(factor_high, segment), 8));
    const __m256i step = _mm256_and_si256(_mm256_mulhi_epu16(magnitude, factor), low_nibble);
    const __m256i code =
        _mm256_xor_si256(_mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(segment, 4), step),
                                         _mm256_and_si256(negative, sign_bit)),
                         flip);
    // Words to bytes: the pack works within each 128-bit half, so the halves' low quarters are
    // then brought together.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(code, code), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
  }
  return i;
}

}  // namespace

std::size_t alaw_decode_vector(const std::uint8_t* in, std::size_t count, std::int16_t* out) {
  return has_avx2() ? decode_avx2(in, count, out) : 0;
}

std::size_t alaw_encode_vector(const std::int16_t* in, std::size_t count, std::uint8_t* out) {
  return has_avx2() ? encode_avx2(in, count, out) : 0;
}

#else

std::size_t alaw_decode_vector(const std::uint8_t*, std::size_t, std::int16_t*) {
  return 0;
}
std::size_t alaw_encode_vector(const std::int16_t*, std::size_t, std::uint8_t*) {
  return 0;
}

#endif

}  // namespace wavio::detail
