// Whole arrays of samples to and from the bytes of the encodings that code every sample on its
// own: linear PCM and G.711. Pure functions: no files, no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wavio::detail {

struct SampleCodec {
  std::size_t bytes_per_sample;
  void (*decode_double)(const std::uint8_t* in, std::size_t count, double* out);
  void (*decode_s16)(const std::uint8_t* in, std::size_t count, std::int16_t* out);
  // A double is quantised at the encoding's own width, never through a 16-bit value first,
  // so that a double and its 16-bit value always give the same code.
  void (*encode_double)(const double* in, std::size_t count, std::uint8_t* out);
  void (*encode_s16)(const std::int16_t* in, std::size_t count, std::uint8_t* out);
  // The bytes are the 16-bit values as they lie in memory, so they can move without conversion.
  bool s16_is_copy;
};

extern const SampleCodec pcm16_codec;  // signed, little-endian
extern const SampleCodec pcm8_codec;   // unsigned, 128 is silence
extern const SampleCodec alaw_codec;
extern const SampleCodec mulaw_codec;

}  // namespace wavio::detail
