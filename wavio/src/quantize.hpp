#pragma once

#include <cmath>
#include <cstdint>

namespace wavio::detail {

// quantize_sample with the width fixed at compile time, for the writers' inner loops.
template <int Bits>
inline int quantize(double s) {
  constexpr double full = static_cast<double>(1L << Bits);
  double x = ((s + 1) * 0.5) * full;
  if (x > full - 1) {
    x = full - 1;
  } else if (!(x >= 0)) {  // negative or NaN
    x = 0;
  }
  // floor(x + 0.5) of the exact sum: x - floor(x) is exact, so no rounding happens before
  // the comparison with one half.
  const double whole = std::floor(x);
  return static_cast<int>(whole) + (x - whole >= 0.5 ? 1 : 0);
}

// What a signed 16-bit value is divided by to give a sample: exact, v / 32768 == v * 2^-15.
inline constexpr double kS16Scale = 1.0 / 32768.0;

// The signed 16-bit value that every 16-bit coder starts from.
inline std::int16_t quantize_s16(double s) {
  return static_cast<std::int16_t>(quantize<16>(s) - 32768);
}

}  // namespace wavio::detail
