// What the A-law and mu-law encoders share: sign and magnitude, and the segment scan.
#pragma once

#include <array>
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

// The last magnitude of each of the eight segments: 2^(j+8) - 1.
inline constexpr std::array<int, 8> kG711SegmentEnds = {255,  511,  1023,  2047,
                                                        4095, 8191, 16383, 32767};

// The first segment whose end the magnitude does not pass; the magnitude is at most 32767.
inline int g711_segment(int magnitude) {
  int j = 0;
  while (magnitude > kG711SegmentEnds[j]) ++j;
  return j;
}

}  // namespace wavio::detail
