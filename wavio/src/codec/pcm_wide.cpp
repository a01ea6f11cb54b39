// The wide sample formats: 24-bit and 32-bit signed linear PCM, and 32-bit and 64-bit IEEE float,
// all little-endian. Every integer goes to a double exactly; a float sample is read as it is,
// never clipped.
#include <bit>
#include <cstring>

#include "codec/quantize.hpp"
#include "codec/sample_codec.hpp"
#include "little_endian.hpp"

namespace wavio::detail {
namespace {

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// A little-endian value of T at `p`: one load on a little-endian host.
template <class T, class Bits>
inline T load_le(const std::uint8_t* p) {
  // T and Bits must have the same size, or the bit_cast does not compile. The copy into a local
  // also lets p have any alignment, which a cast pointer would not.
  Bits bits;
  if constexpr (kLittleEndianHost) {
    std::memcpy(&bits, p, sizeof bits);
  } else {
    bits = 0;
    // Byte i carries bits 8 * i and up, so the value comes out the same whatever the host's byte
    // order.
    for (std::size_t i = 0; i < sizeof bits; ++i) bits |= static_cast<Bits>(Bits{p[i]} << (8 * i));
  }
  return std::bit_cast<T>(bits);
}

// The inverse of load_le, with the same demands on T and Bits; the bit pattern is stored
// unchanged, so a NaN or a negative zero in a float format keeps its bits.
template <class T, class Bits>
inline void store_le(std::uint8_t* p, T value) {
  const auto bits = std::bit_cast<Bits>(value);
  if constexpr (kLittleEndianHost) {
    std::memcpy(p, &bits, sizeof bits);
  } else {
    for (std::size_t i = 0; i < sizeof bits; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

// Both scales are powers of two, so multiplying an integer sample by them in double loses nothing.
constexpr double kS24Scale = 1.0 / 8388608.0;     // 2^-23
constexpr double kS32Scale = 1.0 / 2147483648.0;  // 2^-31

// --- 24-bit PCM ------------------------------------------------------------------------------

inline std::int32_t load_s24(const std::uint8_t* p) {
  // The three bytes go to the top of the word so that the shift back by 8 copies the sign down: FF
  // FF FF becomes 0xFFFFFF00, then -1.
  const std::uint32_t bits =
      (std::uint32_t{p[0]} << 8) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 24);
  return static_cast<std::int32_t>(bits) >> 8;
}

// Writes only the low 24 bits, lowest byte first. The caller must keep v within -8388608 to
// 8388607, since anything larger loses its upper bits here without notice.
inline void store_s24(std::uint8_t* p, std::int32_t v) {
  const auto bits = static_cast<std::uint32_t>(v);
  p[0] = static_cast<std::uint8_t>(bits);
  p[1] = static_cast<std::uint8_t>(bits >> 8);
  p[2] = static_cast<std::uint8_t>(bits >> 16);
}

void s24_to_double(const std::uint8_t* in, std::size_t count, double* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = load_s24(in + 3 * i) * kS24Scale;
}
// Drops the low byte by an arithmetic shift, which rounds down: 255 gives 0 and -1 stays -1. With
// no rounding up, the result always fits 16 bits.
void s24_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out) {
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<std::int16_t>(load_s24(in + 3 * i) >> 8);
}
// The lowest sample, -8388608, times 256 is -2^31, so the full 24-bit range fits.
void s24_to_s32(const std::uint8_t* in, std::size_t count, std::int32_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = load_s24(in + 3 * i) * 256;
}
void s24_to_float(const std::uint8_t* in, std::size_t count, float* out) {
  for (std::size_t i = 0; i < count; ++i) {
    // A signed 24-bit sample fits a float's significand, so neither the cast nor the scaling
    // rounds.
    out[i] = static_cast<float>(load_s24(in + 3 * i)) * (1.0f / 8388608.0f);
  }
}
void double_to_s24(const double* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    // quantize_wide counts its codes from 0, so half the range comes off to give signed samples:
    // code 0 becomes -8388608 and code 8388608 becomes silence.
    store_s24(out + 3 * i, static_cast<std::int32_t>(quantize_wide<24>(in[i]) - 8388608));
  }
}
void s16_to_s24(const std::int16_t* in, std::size_t count, std::uint8_t* out) {
  // Fills the low byte with zero, so s24_to_s16 gives the same sample back.
  for (std::size_t i = 0; i < count; ++i) store_s24(out + 3 * i, in[i] * 256);
}
// Truncates like s24_to_s16 does: the low byte is dropped and the value rounds down, never out of
// 24-bit range.
void s32_to_s24(const std::int32_t* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) store_s24(out + 3 * i, in[i] >> 8);
}

// --- 32-bit PCM ------------------------------------------------------------------------------

inline std::int32_t load_s32(const std::uint8_t* p) {
  return load_le<std::int32_t, std::uint32_t>(p);
}

inline void store_s32(std::uint8_t* p, std::int32_t v) {
  store_le<std::int32_t, std::uint32_t>(p, v);
}

// Exact, as a double's 53-bit significand holds any 32-bit integer.
void s32_to_double(const std::uint8_t* in, std::size_t count, double* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = load_s32(in + 4 * i) * kS32Scale;
}
// Takes the upper half of each sample, rounding down, unlike the path through double, which
// quantises.
void s32_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out) {
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<std::int16_t>(load_s32(in + 4 * i) >> 16);
}
// Loads value by value, so the result is right on a host of either byte order.
void s32_to_s32(const std::uint8_t* in, std::size_t count, std::int32_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = load_s32(in + 4 * i);
}
// Rounded once, from the exact double.
void s32_to_float(const std::uint8_t* in, std::size_t count, float* out) {
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<float>(load_s32(in + 4 * i) * kS32Scale);
}
void double_to_s32(const double* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    // The offset is a 64-bit constant because codes run up to 4294967295, beyond a signed 32-bit
    // integer; only after the subtraction does the value fit the cast.
    store_s32(out + 4 * i, static_cast<std::int32_t>(quantize_wide<32>(in[i]) - 2147483648LL));
  }
}
void s16_to_s32_bytes(const std::int16_t* in, std::size_t count, std::uint8_t* out) {
  // The sample lands in the upper half with zeros below, so s32_to_s16 returns it unchanged.
  for (std::size_t i = 0; i < count; ++i) store_s32(out + 4 * i, in[i] * 65536);
}
void s32_to_s32_bytes(const std::int32_t* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) store_s32(out + 4 * i, in[i]);
}

// --- IEEE float ------------------------------------------------------------------------------

inline float load_f32(const std::uint8_t* p) {
  return load_le<float, std::uint32_t>(p);
}

inline void store_f32(std::uint8_t* p, float v) {
  store_le<float, std::uint32_t>(p, v);
}

inline double load_f64(const std::uint8_t* p) {
  return load_le<double, std::uint64_t>(p);
}

inline void store_f64(std::uint8_t* p, double v) {
  store_le<double, std::uint64_t>(p, v);
}

// A float sample into an integer: quantize_sample's rule at the integer's width.
inline std::int16_t float_to_s16_value(double v) {
  return quantize_s16(v);
}
// The same arithmetic as in double_to_s32, so a float sample read as an integer gets the value
// that writing it to 32-bit PCM would store.
inline std::int32_t float_to_s32_value(double v) {
  return static_cast<std::int32_t>(quantize_wide<32>(v) - 2147483648LL);
}

// In these four templates load reads one sample and kBytes is the step between samples. Nothing
// checks one against the other, so they must be given as a matching pair: load_f32 with 4,
// load_f64 with 8.
template <auto load, std::size_t kBytes>
void float_to_double(const std::uint8_t* in, std::size_t count, double* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = load(in + kBytes * i);
}
// From load_f32 the value passes straight through; from load_f64 the cast rounds it to the nearest
// float.
template <auto load, std::size_t kBytes>
void float_to_float(const std::uint8_t* in, std::size_t count, float* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(load(in + kBytes * i));
}
// A 32-bit sample widens to double without loss first, so both float widths go through one
// quantising rule.
template <auto load, std::size_t kBytes>
void float_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = float_to_s16_value(load(in + kBytes * i));
}
template <auto load, std::size_t kBytes>
void float_to_s32(const std::uint8_t* in, std::size_t count, std::int32_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = float_to_s32_value(load(in + kBytes * i));
}

void double_to_f32(const double* in, std::size_t count, std::uint8_t* out) {
  // No clamp is applied: a sample of 1.5 is stored as 1.5, and the cast only rounds away the
  // digits a float lacks.
  for (std::size_t i = 0; i < count; ++i) store_f32(out + 4 * i, static_cast<float>(in[i]));
}
void float_to_f32(const float* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) store_f32(out + 4 * i, in[i]);
}
void s16_to_f32(const std::int16_t* in, std::size_t count, std::uint8_t* out) {
  // Exact in float, as 16 bits fit the significand and the scale is a power of two.
  for (std::size_t i = 0; i < count; ++i) store_f32(out + 4 * i, in[i] * (1.0f / 32768.0f));
}
void s32_to_f32(const std::int32_t* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i)
    store_f32(out + 4 * i, static_cast<float>(in[i] * kS32Scale));
}

void double_to_f64(const double* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) store_f64(out + 8 * i, in[i]);
}
void float_to_f64(const float* in, std::size_t count, std::uint8_t* out) {
  // The widening to double is implicit and exact, so reading the value back as float returns the
  // original.
  for (std::size_t i = 0; i < count; ++i) store_f64(out + 8 * i, in[i]);
}
void s16_to_f64(const std::int16_t* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) store_f64(out + 8 * i, in[i] * kS16Scale);
}
void s32_to_f64(const std::int32_t* in, std::size_t count, std::uint8_t* out) {
  // Exact, so unlike s32_to_f32 no 32-bit sample is rounded.
  for (std::size_t i = 0; i < count; ++i) store_f64(out + 8 * i, in[i] * kS32Scale);
}

}  // namespace

// No sample array here has three-byte elements, so samples always need converting, hence
// SameBytes::none.
const SampleCodec pcm24_codec = {3,          s24_to_double,
                                 s24_to_s16, double_to_s24,
                                 s16_to_s24, SameBytes::none,
                                 s24_to_s32, s24_to_float,
                                 s32_to_s24, encode_float_as_double<double_to_s24, 3>};
// The SameBytes entry names the one array type whose elements have this layout, and
// host_same_bytes makes it depend on the host.
const SampleCodec pcm32_codec = {4,
                                 s32_to_double,
                                 s32_to_s16,
                                 double_to_s32,
                                 s16_to_s32_bytes,
                                 host_same_bytes(SameBytes::s32),
                                 s32_to_s32,
                                 s32_to_float,
                                 s32_to_s32_bytes,
                                 encode_float_as_double<double_to_s32, 4>};
// Unlike the integer formats, float input has an encoder of its own here, which stores the values
// without a detour through double.
const SampleCodec float32_codec = {4,
                                   float_to_double<load_f32, 4>,
                                   float_to_s16<load_f32, 4>,
                                   double_to_f32,
                                   s16_to_f32,
                                   host_same_bytes(SameBytes::f32),
                                   float_to_s32<load_f32, 4>,
                                   float_to_float<load_f32, 4>,
                                   s32_to_f32,
                                   float_to_f32};
// Each load_f64 must be paired with 8, the same size as the first entry.
const SampleCodec float64_codec = {8,
                                   float_to_double<load_f64, 8>,
                                   float_to_s16<load_f64, 8>,
                                   double_to_f64,
                                   s16_to_f64,
                                   host_same_bytes(SameBytes::f64),
                                   float_to_s32<load_f64, 8>,
                                   float_to_float<load_f64, 8>,
                                   s32_to_f64,
                                   float_to_f64};

}  // namespace wavio::detail
