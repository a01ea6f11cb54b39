// G.711 A-law and mu-law: one signed 16-bit value to one code byte and back. Inline, so that
// the array coders run without a call per sample.
#pragma once

#include <bit>
#include <cstdint>

namespace wavio::detail {

struct SignMagnitude {
  int sign;       // 0x80 for a negative value, else 0
  int magnitude;  // up to 32768, for -32768
};

inline SignMagnitude sign_magnitude(std::int16_t linear) {
  if (linear < 0) return {0x80, -linear};
  return {0, linear};
}

// The segment of a magnitude of at most 32767: segment j ends at 2^(j+8) - 1, so it is the
// number of bits above the eighth.
inline int g711_segment(int magnitude) {
  const int bits = std::bit_width(static_cast<unsigned>(magnitude));
  return bits > 8 ? bits - 8 : 0;
}

// A-law: sign and magnitude without bias, so that the codes of c and -c differ in the sign bit
// alone; -32768 takes the code of -32767. Segments 0 and 1 share the step width 16.
inline std::uint8_t alaw_code(std::int16_t linear) {
  auto [sign, magnitude] = sign_magnitude(linear);
  if (magnitude > 32767) magnitude = 32767;
  const int segment = g711_segment(magnitude);
  const int step = (magnitude >> (segment == 0 ? 4 : segment + 3)) & 0x0F;
  return static_cast<std::uint8_t>(((segment << 4) | sign | step) ^ 0xD5);
}

// The middle of the code's decision interval; no A-law code decodes to zero.
inline std::int16_t alaw_value(std::uint8_t code) {
  const int inner = code ^ 0xD5;
  const int segment = (inner >> 4) & 7;
  const int step = inner & 0x0F;
  const int magnitude = segment == 0 ? 16 * step + 8 : (16 * step + 264) << (segment - 1);
  return static_cast<std::int16_t>((inner & 0x80) != 0 ? -magnitude : magnitude);
}

inline constexpr int kMulawBias = 132;

// Mu-law: sign and magnitude; the bias is added before the clip, so the last step of segment 7
// is wider than the others. -32768 takes the code of -32767.
inline std::uint8_t mulaw_code(std::int16_t linear) {
  auto [sign, magnitude] = sign_magnitude(linear);
  magnitude += kMulawBias;
  if (magnitude > 32767) magnitude = 32767;
  const int segment = g711_segment(magnitude);
  const int step = (magnitude >> (segment + 3)) & 0x0F;
  return static_cast<std::uint8_t>(~((segment << 4) | sign | step));
}

// Codes 0xFF and 0x7F both decode to zero.
inline std::int16_t mulaw_value(std::uint8_t code) {
  const int inner = ~code & 0xFF;
  const int segment = (inner >> 4) & 7;
  const int step = inner & 0x0F;
  const int magnitude = ((8 * step + kMulawBias) << segment) - kMulawBias;
  return static_cast<std::int16_t>((inner & 0x80) != 0 ? -magnitude : magnitude);
}

}  // namespace wavio::detail
