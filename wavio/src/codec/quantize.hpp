#pragma once

#include <cstdint>

namespace wavio::detail {

// quantize_sample at 8 or 16 bits, for the coders' inner loops.
//
// Rounding is floor(x + 0.5) of the exact sum, and here the rounded sum truncates to the same
// integer: s + 1 is a multiple of 2^-53 whenever it is not negative (exact by Sterbenz below
// 0.5, a double of at least 0.5 otherwise), so x is a multiple of 2^(Bits - 54) below 2^Bits.
// x + 0.5 is therefore exact except in [2^(Bits-1), 2^(Bits-1) + 0.5), where rounding cannot
// reach an integer. This avoids a floor() call per sample and lets the loops vectorise.
template <int Bits>
inline int quantize(double s) {
  static_assert(Bits == 8 || Bits == 16, "the argument above holds for 8 and 16 bits");
  constexpr double full = static_cast<double>(1L << Bits);
  double x = ((s + 1) * 0.5) * full;
  x = x > full - 1 ? full - 1 : x;
  x = x >= 0 ? x : 0.0;  // negative or NaN
  return static_cast<int>(x + 0.5);
}

// What a signed 16-bit value is divided by to give a sample: exact, v / 32768 == v * 2^-15.
inline constexpr double kS16Scale = 1.0 / 32768.0;

// The signed 16-bit value that every 16-bit coder starts from.
inline std::int16_t quantize_s16(double s) {
  return static_cast<std::int16_t>(quantize<16>(s) - 32768);
}

}  // namespace wavio::detail
