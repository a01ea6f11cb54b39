// Windowed-sinc resampling: reads a signal out at a constant speed.
#pragma once

#include <cstdint>
#include <vector>

namespace pshift {

// The doubles nearest to pi and to two pi.
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;

// sin(x) / x, and exactly 1.0 for x == 0.0 of either sign.
double sinc(double x);

// Reads the first `source_length` samples of `source` at `speed` source samples per output
// sample. Output sample n is the sum, over the source positions m with |t - m| <= J / 2 (t = n *
// speed, J = kernel_size, integer division), of hann(t - m) * (sinc(pi * (t - m)) * source[m]),
// added in ascending m, where hann(d) = 0.5 * cos(2 pi d / (2J + 1)) + 0.5. Positions outside
// the source are left out; nothing is mirrored or renormalised. Returns `output_length` samples,
// none when it is 0 or less; a source_length of 0 or less gives silence. Throws std::bad_alloc
// when the output cannot be allocated.
std::vector<double> resample_sinc(const double* source, std::int32_t source_length, double speed,
                                  std::int32_t kernel_size, std::int32_t output_length);

}  // namespace pshift
