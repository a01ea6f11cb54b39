// The segment scan that both G.711 encoders share.
#pragma once

#include <array>

namespace wavio::detail {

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
