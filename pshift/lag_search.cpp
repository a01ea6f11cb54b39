#include "lag_search.hpp"

#include <algorithm>

namespace pshift {
namespace {

// Lags whose sums advance side by side through the template.
constexpr std::int32_t kLagBlock = 16;

}  // namespace

// The sums of different lags are independent, so a block of them runs side by side through the
// template (and the compiler can vectorise across the block) while each sum still adds its
// products one at a time in ascending order.
void correlate(const double* x, std::int32_t template_length, std::int32_t first_lag,
               std::int32_t lags, double* correlations) {
  std::int32_t k = 0;
  for (; k + kLagBlock <= lags; k += kLagBlock) {
    const double* segment = x + first_lag + k;
    double sums[kLagBlock] = {};
    for (std::int32_t n = 0; n < template_length; ++n) {
      const double t = x[n];
      for (std::int32_t i = 0; i < kLagBlock; ++i) sums[i] = sums[i] + t * segment[n + i];
    }
    std::copy(sums, sums + kLagBlock, correlations + k);
  }
  for (; k < lags; ++k) {
    const double* segment = x + first_lag + k;
    double sum = 0.0;
    for (std::int32_t n = 0; n < template_length; ++n) sum = sum + x[n] * segment[n];
    correlations[k] = sum;
  }
}

std::int32_t find_period(const double* x, std::int32_t template_length, std::int32_t shortest,
                         std::int32_t longest, double* correlations) {
  const std::int32_t lags = longest - shortest + 1;
  correlate(x, template_length, shortest, lags, correlations);
  double best = 0.0;
  std::int32_t period = shortest;
  for (std::int32_t k = 0; k < lags; ++k) {
    if (correlations[k] > best) {
      best = correlations[k];
      period = shortest + k;
    }
  }
  return period;
}

}  // namespace pshift
