// Whole arrays of samples to and from the bytes of the encodings that code every sample on its
// own: linear PCM, IEEE float and G.711. Pure functions: no files, no state.
//
// The four sample types a caller may use: a double or float stands for itself on the scale where
// full scale runs from -1 up to (excluding) +1; a 16-bit or 32-bit integer v stands for
// v * 2^-15 or v * 2^-31. Integers narrow by keeping their top bits and widen by shifting up; an
// integer becomes a float or double exactly (a 32-bit one into a float rounds once); a float or
// double becomes an integer code by quantize_sample's rule at the code's width.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace wavio::detail {

// The sample type whose values, as they lie in memory, are the coded bytes themselves, so that
// blocks of it move without conversion.
enum class SameBytes : std::uint8_t { none, s16, s32, f32, f64 };

template <class Sample>
constexpr SameBytes same_bytes_of() {
  if constexpr (std::is_same_v<Sample, std::int16_t>) return SameBytes::s16;
  if constexpr (std::is_same_v<Sample, std::int32_t>) return SameBytes::s32;
  if constexpr (std::is_same_v<Sample, float>) return SameBytes::f32;
  if constexpr (std::is_same_v<Sample, double>) return SameBytes::f64;
  return SameBytes::none;
}

// On a big-endian host no sample type has the bytes of a little-endian file.
constexpr SameBytes host_same_bytes(SameBytes type) {
  return std::endian::native == std::endian::little ? type : SameBytes::none;
}

struct SampleCodec {
  std::size_t bytes_per_sample;
  void (*decode_double)(const std::uint8_t* in, std::size_t count, double* out);
  void (*decode_s16)(const std::uint8_t* in, std::size_t count, std::int16_t* out);
  // A double is quantised at the encoding's own width, never through a 16-bit value first,
  // so that a double and its 16-bit value always give the same code.
  void (*encode_double)(const double* in, std::size_t count, std::uint8_t* out);
  void (*encode_s16)(const std::int16_t* in, std::size_t count, std::uint8_t* out);
  SameBytes same_bytes;
  void (*decode_s32)(const std::uint8_t* in, std::size_t count, std::int32_t* out);
  void (*decode_float)(const std::uint8_t* in, std::size_t count, float* out);
  void (*encode_s32)(const std::int32_t* in, std::size_t count, std::uint8_t* out);
  void (*encode_float)(const float* in, std::size_t count, std::uint8_t* out);
};

extern const SampleCodec pcm16_codec;    // signed, little-endian
extern const SampleCodec pcm8_codec;     // unsigned, 128 is silence
extern const SampleCodec pcm24_codec;    // signed, little-endian, three bytes
extern const SampleCodec pcm32_codec;    // signed, little-endian
extern const SampleCodec float32_codec;  // IEEE 754 single, little-endian
extern const SampleCodec float64_codec;  // IEEE 754 double, little-endian
extern const SampleCodec alaw_codec;
extern const SampleCodec mulaw_codec;

// Codes floats as the doubles they are, through a small buffer: for the encodings whose
// double path is the rule.
template <void (*encode_double)(const double*, std::size_t, std::uint8_t*), std::size_t kBytes>
void encode_float_as_double(const float* in, std::size_t count, std::uint8_t* out) {
  double wide[256];
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = count - done < 256 ? count - done : 256;
    for (std::size_t i = 0; i < n; ++i) wide[i] = in[done + i];
    encode_double(wide, n, out + done * kBytes);
    done += n;
  }
}

}  // namespace wavio::detail
