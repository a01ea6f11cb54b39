// The autocorrelation search for the pitch period at one input position.
#pragma once

#include <cstdint>
#include <vector>

#include "mid_correlation.hpp"
#include "vector_kernels.hpp"
#include "vector_path.hpp"

namespace pshift {

// correlations[k] = x[0] * x[first_lag + k] + ... + x[n - 1] * x[first_lag + k + n - 1] with
// n = template_length, for k = 0 to lags - 1: each a plain sum of products, added in ascending
// order into a double that starts at 0.0. Reads x[0] to x[first_lag + lags + n - 2].
void correlate(const double* x, std::int32_t template_length, std::int32_t first_lag,
               std::int32_t lags, double* correlations);
void correlate(const double* x, std::int32_t template_length, std::int32_t first_lag,
               std::int32_t lags, double* correlations, VectorPath path);

// The same sums for 16-bit samples, exactly, as integers: a[n] stands for a[n] / 32768, so
// every product is an integer times 2^-30 and so is every partial sum. While
// template_length <= kExactTemplateLength those are below 2^53 times 2^-30, a double holds
// each of them exactly, and correlations[k] * 2^-30 is exactly what correlate() gives for the
// doubles a[n] / 32768. Reads a[0] to a[first_lag + lags + template_length - 2].
inline constexpr std::int32_t kExactTemplateLength = 1 << 23;
void correlate_s16(const std::int16_t* a, std::int32_t template_length, std::int32_t first_lag,
                   std::int32_t lags, std::int64_t* correlations,
                   VectorPath path = best_vector_path());

// The period at x: among the lags shortest to longest, the smallest whose correlation is the
// largest and above 0.0; the shortest when none is above 0.0. `correlations` is scratch room for
// longest - shortest + 1 sums.
std::int32_t find_period(const double* x, std::int32_t template_length, std::int32_t shortest,
                         std::int32_t longest, double* correlations);

// find_period with its scratch room held, for one set of lengths. Where every sample that the
// search reads is a 16-bit value k / 32768 (and the template is no longer than
// kExactTemplateLength) it searches on the integers, which gives the same sums, ties included,
// several times faster; elsewhere it adds the doubles. The mean of several 16-bit channels has a
// search of its own, on their integer sums (see MidCorrelator).
class PeriodFinder {
 public:
  // `channels` is the frame width that period_of_mean() takes. Throws std::bad_alloc when the
  // scratch room cannot be had.
  PeriodFinder(std::int32_t template_length, std::int32_t shortest, std::int32_t longest,
               VectorPath path = best_vector_path(), std::int32_t channels = 2);

  // The period at x, as find_period gives it. Reads x[0] to x[longest + template_length - 1].
  std::int32_t period(const double* x);
  // The period at the samples a[n] / 32768; reads the same range.
  std::int32_t period(const std::int16_t* a);
  // The period at the mean of the channels of interleaved 16-bit frames, frames 0 to
  // longest + template_length - 1. While exact_channel_sums(channels, template_length) holds it
  // is the period of the exact mean, found on the integer sums of the frames; beyond, that of the
  // mean formed in doubles, (((a0 / 32768 + a1 / 32768) + a2 / 32768) + ...) / channels, as
  // period() finds it. For two channels both are the mid (l / 32768 + r / 32768) / 2, exactly.
  std::int32_t period_of_mean(const std::int16_t* frames);
  // period_of_mean() of a finder for two channels.
  std::int32_t period_of_mid(const std::int16_t* frames) { return period_of_mean(frames); }

 private:
  std::int32_t search_s16(const std::int16_t* a);
  std::int32_t search_doubles(const double* x);

  std::int32_t template_length_;
  std::int32_t shortest_;
  std::int32_t longest_;
  const VectorKernels* kernels_;
  std::int32_t channels_;
  bool exact_mean_;  // whether period_of_mean() searches on the integer sums
  std::vector<std::int32_t> template_pairs_;
  std::vector<std::int32_t> segment_pairs_;
  std::vector<std::int64_t> sums_;
  std::vector<std::int16_t> samples_s16_;
  std::vector<double> samples_;
  std::vector<double> correlations_;
  MidCorrelator mid_;
};

}  // namespace pshift
