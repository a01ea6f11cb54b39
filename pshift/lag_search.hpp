// The autocorrelation search for the pitch period at one input position.
#pragma once

#include <cstdint>

namespace pshift {

// correlations[k] = x[0] * x[first_lag + k] + ... + x[n - 1] * x[first_lag + k + n - 1] with
// n = template_length, for k = 0 to lags - 1: each a plain sum of products, added in ascending
// order into a double that starts at 0.0. Reads x[0] to x[first_lag + lags + n - 2].
void correlate(const double* x, std::int32_t template_length, std::int32_t first_lag,
               std::int32_t lags, double* correlations);

// The period at x: among the lags shortest to longest, the smallest whose correlation is the
// largest and above 0.0; the shortest when none is above 0.0. `correlations` is scratch room for
// longest - shortest + 1 sums.
std::int32_t find_period(const double* x, std::int32_t template_length, std::int32_t shortest,
                         std::int32_t longest, double* correlations);

}  // namespace pshift
