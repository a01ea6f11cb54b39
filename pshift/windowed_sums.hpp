#pragma once

#include <cstdint>

namespace pshift {

// Four outputs of one tabulated kernel: out[i] is the sum over j of w[j] (s[j] x[i][j]), each
// adding its taps one at a time in ascending j. The four sums are independent, so running them
// side by side hides the latency of each addition without changing any of them.
inline void four_windowed_sums(const double* const x[4], const double* s, const double* w,
                               std::int64_t taps, double out[4]) {
  double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0, sum3 = 0.0;
  for (std::int64_t j = 0; j < taps; ++j) {
    sum0 = w[j] * (s[j] * x[0][j]) + sum0;
    sum1 = w[j] * (s[j] * x[1][j]) + sum1;
    sum2 = w[j] * (s[j] * x[2][j]) + sum2;
    sum3 = w[j] * (s[j] * x[3][j]) + sum3;
  }
  out[0] = sum0;
  out[1] = sum1;
  out[2] = sum2;
  out[3] = sum3;
}

}  // namespace pshift
