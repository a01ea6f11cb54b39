#include "lag_search.hpp"

#include <cstring>

namespace pshift {
namespace {

// Two doubles side by side; SSE2, which every x86-64 processor has, does the arithmetic on
// both at once, lane by lane, with the same rounding as on one.
typedef double Pair __attribute__((vector_size(16)));

// Lags whose sums advance together through the template, in six pairs: as many as stay in
// registers.
constexpr std::int32_t kLagBlock = 12;

Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The kLagBlock sums for the lags starting at segment - x.
void correlate_block(const double* x, const double* segment, std::int32_t template_length,
                     double* correlations) {
  Pair s0 = {}, s1 = {}, s2 = {}, s3 = {}, s4 = {}, s5 = {};
  for (std::int32_t n = 0; n < template_length; ++n) {
    const Pair t = {x[n], x[n]};
    const double* y = segment + n;
    s0 = s0 + t * load_pair(y);
    s1 = s1 + t * load_pair(y + 2);
    s2 = s2 + t * load_pair(y + 4);
    s3 = s3 + t * load_pair(y + 6);
    s4 = s4 + t * load_pair(y + 8);
    s5 = s5 + t * load_pair(y + 10);
  }
  const Pair sums[] = {s0, s1, s2, s3, s4, s5};
  std::memcpy(correlations, sums, sizeof sums);
}

}  // namespace

// The sums of different lags are independent, so a block of them runs side by side through the
// template while each sum still adds its products one at a time in ascending order.
void correlate(const double* x, std::int32_t template_length, std::int32_t first_lag,
               std::int32_t lags, double* correlations) {
  std::int32_t k = 0;
  for (; k + kLagBlock <= lags; k += kLagBlock) {
    correlate_block(x, x + first_lag + k, template_length, correlations + k);
  }
  if (k < lags && lags >= kLagBlock) {
    // The last lags as one more block that overlaps the one before: the sums it repeats come
    // out the same, and a single sum runs no faster than one addition per latency.
    k = lags - kLagBlock;
    correlate_block(x, x + first_lag + k, template_length, correlations + k);
    k = lags;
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
