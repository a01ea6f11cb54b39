/*
 * Evaluates the windowed kernel afresh for each output sample, with no state carried between
 * samples.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include "pshift_reference.hpp"

namespace pshift_reference {

double sinc(double x) {
  // The division would be 0 / 0 here, a NaN.
  if (x == 0.0) return 1.0;
  return std::sin(x) / x;
}

std::vector<double> resample_sinc(const double* source, std::int32_t source_length, double speed,
                                  std::int32_t kernel_size, std::int32_t output_length) {
  // A negative length gives an empty result rather than a huge unsigned size.
  std::vector<double> output(output_length > 0 ? output_length : 0, 0.0);
  const auto at = [source](std::int64_t m) { return source[m]; };
  for (std::int32_t n = 0; n < output_length; ++n) {
    output[n] = resampled_at(at, source_length, n * speed, kernel_size);
  }
  return output;
}

}  // namespace pshift_reference
