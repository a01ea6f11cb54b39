// Linear PCM arrays: 16-bit signed little-endian and 8-bit unsigned samples.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/quantize.hpp"
#include "codec/sample_codec.hpp"
#include "little_endian.hpp"

namespace wavio::detail {
namespace {

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

std::int16_t load_sample(const std::uint8_t* p) {
  if constexpr (kLittleEndianHost) {
    std::int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else {
    return load_s16(p);
  }
}

void store_sample(std::uint8_t* p, std::int16_t v) {
  if constexpr (kLittleEndianHost) {
    std::memcpy(p, &v, 2);
  } else {
    store_u16(p, static_cast<std::uint16_t>(v));
  }
}

void s16_to_double(const std::uint8_t* in, std::size_t count, double* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = load_sample(in + 2 * i) * kS16Scale;
}

void s16_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out) {
  if constexpr (kLittleEndianHost) {
    std::memcpy(out, in, 2 * count);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = load_s16(in + 2 * i);
  }
}

void double_to_s16(const double* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) store_sample(out + 2 * i, quantize_s16(in[i]));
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
  for (std::size_t i = 0; i < count; ++i) out[i] = (in[i] - 128) * (1.0 / 128.0);  // exact
}

void u8_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>((in[i] - 128) * 256);
}

void double_to_u8(const double* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(quantize<8>(in[i]));
}

// quantize_sample(v / 32768, 8) in integers: x = (v + 32768) / 256 exactly, so
// floor(x + 0.5) = (v + 32896) >> 8, and x passes 255 only where that gives 256.
void s16_to_u8(const std::int16_t* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<std::uint8_t>(std::min((in[i] + 32896) >> 8, 255));
  }
}

}  // namespace

const SampleCodec pcm16_codec = {2, s16_to_double, s16_to_s16, double_to_s16, s16_to_s16_bytes};
const SampleCodec pcm8_codec = {1, u8_to_double, u8_to_s16, double_to_u8, s16_to_u8};

}  // namespace wavio::detail
