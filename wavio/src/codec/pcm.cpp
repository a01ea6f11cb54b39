// Linear PCM arrays: 16-bit signed little-endian and 8-bit unsigned samples. The loops have an
// SSE2 form (every x86-64 processor has it) that gives the same values as the plain form, which
// serves other processors and the last few samples.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/quantize.hpp"
#include "codec/sample_codec.hpp"
#include "little_endian.hpp"

namespace wavio::detail {
namespace {

// Where this holds, 16-bit samples in memory already have the file's byte order and whole arrays
// can be copied.
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

#if defined(__SSE2__)
// Four 32-bit integers to four doubles times `scale`, stored at `out`.
inline void store_scaled(__m128i v, __m128d scale, double* out) {
  _mm_storeu_pd(out, _mm_mul_pd(_mm_cvtepi32_pd(v), scale));
  // The conversion reads only the low two integers, so the shuffle swaps the halves to bring the
  // upper two down.
  _mm_storeu_pd(out + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0x4E)), scale));
}

// Four doubles quantised at `Bits` bits, as four 32-bit codes.
template <int Bits>
inline __m128i quantize_four(const double* in) {
  // Each pair's codes sit in the low 64 bits of its register; joining those halves keeps the input
  // order.
  return _mm_unpacklo_epi64(quantize_pair<Bits>(in), quantize_pair<Bits>(in + 2));
}
#endif

void s16_to_double(const std::uint8_t* in, std::size_t count, double* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d scale = _mm_set1_pd(kS16Scale);
  for (; i + 4 <= count; i += 4) {
    // Loads exactly eight bytes, the four samples of this step, so nothing past the input is read.
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 2 * i));
    // Doubling each sample puts it in the upper half of a 32-bit lane, and the arithmetic shift
    // brings it down with its sign: 0x8000 becomes 0x80008000, then -32768.
    store_scaled(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16), scale, out + i);
  }
#endif
  for (; i < count; ++i) out[i] = load_s16(in + 2 * i) * kS16Scale;
}

void s16_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out) {
  if constexpr (kLittleEndianHost) {
    std::memcpy(out, in, 2 * count);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = load_s16(in + 2 * i);
  }
}

void double_to_s16(const double* in, std::size_t count, std::uint8_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Codes count up from 0, so 32768 comes off before the signed pack, which would otherwise clamp
  // every code above 32767.
  const __m128i offset = _mm_set1_epi32(32768);
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_sub_epi32(quantize_four<16>(in + i), offset);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(v, v));
  }
#endif
  for (; i < count; ++i) store_u16(out + 2 * i, static_cast<std::uint16_t>(quantize_s16(in[i])));
}

void s16_to_s16_bytes(const std::int16_t* in, std::size_t count, std::uint8_t* out) {
  if constexpr (kLittleEndianHost) {
    std::memcpy(out, in, 2 * count);
  } else {
    for (std::size_t i = 0; i < count; ++i)
      store_u16(out + 2 * i, static_cast<std::uint16_t>(in[i]));
  }
}

void u8_to_double(const std::uint8_t* in, std::size_t count, double* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d scale = _mm_set1_pd(1.0 / 128.0);
  const __m128i zero = _mm_setzero_si128();
  const __m128i offset = _mm_set1_epi32(128);
  for (; i + 4 <= count; i += 4) {
    // Goes through an integer so that exactly four bytes are read, at any alignment.
    std::int32_t four;
    std::memcpy(&four, in + i, 4);
    // Interleaving with zero twice widens the unsigned bytes to 32 bits; only then is 128 taken
    // off, so byte 0 gives -128 and in the end -1.0.
    const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
    store_scaled(_mm_sub_epi32(v, offset), scale, out + i);
  }
#endif
  for (; i < count; ++i) out[i] = (in[i] - 128) * (1.0 / 128.0);  // exact
}

void u8_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out) {
  // Byte 0 gives -32768 and byte 255 gives 127 * 256 = 32512, so the product stays within 16 bits.
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>((in[i] - 128) * 256);
}

void double_to_u8(const double* in, std::size_t count, std::uint8_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) {
    const __m128i v = quantize_four<8>(in + i);
    // Narrows in two steps, 32 to 16 to 8 bits. Codes of 8 bits lie within both packs' ranges, so
    // neither changes a value, and the four wanted bytes end up lowest.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    const std::int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(out + i, &four, 4);
  }
#endif
  for (; i < count; ++i) out[i] = static_cast<std::uint8_t>(quantize<8>(in[i]));
}

// quantize_sample(v / 32768, 8) in integers: x = (v + 32768) / 256 exactly, so
// floor(x + 0.5) = (v + 32896) >> 8, and x passes 255 only where that gives 256.
void s16_to_u8(const std::int16_t* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    // The sum is formed in int, so it cannot wrap: 32767 gives 65663 >> 8 = 256, held to 255,
    // while -32768 gives 128 >> 8 = 0.
    out[i] = static_cast<std::uint8_t>(std::min((in[i] + 32896) >> 8, 255));
  }
}

void s16_to_s32(const std::uint8_t* in, std::size_t count, std::int32_t* out) {
  // The sample becomes the upper half of the result; -32768 * 65536 is exactly the lowest 32-bit
  // value, so nothing overflows.
  for (std::size_t i = 0; i < count; ++i) out[i] = load_s16(in + 2 * i) * 65536;
}

void s16_to_float(const std::uint8_t* in, std::size_t count, float* out) {
  // Exact, since a float's 24-bit significand holds any 16-bit sample.
  for (std::size_t i = 0; i < count; ++i) out[i] = load_s16(in + 2 * i) * (1.0f / 32768.0f);
}

// Keeps the upper 16 bits without rounding, so there is no overflow at the top, and small negative
// values go to -1 rather than 0. It undoes s16_to_s32 exactly.
void s32_to_s16_bytes(const std::int32_t* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i)
    store_u16(out + 2 * i, static_cast<std::uint16_t>(in[i] >> 16));
}

void u8_to_s32(const std::uint8_t* in, std::size_t count, std::int32_t* out) {
  // The extremes are -128 * 2^24 = -2^31 and 127 * 2^24, both within 32 bits.
  for (std::size_t i = 0; i < count; ++i) out[i] = (in[i] - 128) * (1 << 24);
}

void u8_to_float(const std::uint8_t* in, std::size_t count, float* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = (in[i] - 128) * (1.0f / 128.0f);
}

void s32_to_u8(const std::int32_t* in, std::size_t count, std::uint8_t* out) {
  // The shift leaves -128 to 127, and the offset turns that into 0 to 255; an input of -1 gives
  // 127, not 128.
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>((in[i] >> 24) + 128);
}

}  // namespace

// Entries go by position, starting with the bytes per sample. The last one builds the float
// encoder on double_to_s16 with the same sample size, which must stay in step with the first
// entry.
const SampleCodec pcm16_codec = {2,
                                 s16_to_double,
                                 s16_to_s16,
                                 double_to_s16,
                                 s16_to_s16_bytes,
                                 host_same_bytes(SameBytes::s16),
                                 s16_to_s32,
                                 s16_to_float,
                                 s32_to_s16_bytes,
                                 encode_float_as_double<double_to_s16, 2>};
// Unsigned bytes offset by 128 match none of the sample arrays handled here, hence
// SameBytes::none.
const SampleCodec pcm8_codec = {1,         u8_to_double,
                                u8_to_s16, double_to_u8,
                                s16_to_u8, SameBytes::none,
                                u8_to_s32, u8_to_float,
                                s32_to_u8, encode_float_as_double<double_to_u8, 1>};

}  // namespace wavio::detail
