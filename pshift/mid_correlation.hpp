// The lag search's correlations for the mid signal of two 16-bit channels, exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "vector_path.hpp"

namespace pshift {

// The sum s = l + r of two 16-bit samples is an integer with |s| <= 65536, and the mid
// (l / 32768 + r / 32768) / 2 is s * 2^-16 exactly. A product of two mids is an integer of at
// most 2^32 times 2^-32, so while the template holds at most kExactMidTemplateLength samples,
// every partial sum that correlate() forms on the mids is an integer of at most 2^53 times 2^-32:
// none rounds, and each correlation of the mids is exactly 2^-32 times the integer sum of the
// products of the s, in any order. The sums of the s are formed in doubles, which hold those
// integers exactly, in the order (and with the fused multiply-adds) that runs fastest.
inline constexpr std::int32_t kExactMidTemplateLength = 1 << 21;

// correlations[k] = s[0] * s[first_lag + k] + ... + s[n - 1] * s[first_lag + k + n - 1] with
// n = template_length <= kExactMidTemplateLength and s[i] = frames[2 i] + frames[2 i + 1], for
// k = 0 to lags - 1: 2^32 times what correlate() gives for the mids. Reads frames 0 to
// first_lag + lags + template_length - 2.
void correlate_mid_s16(const std::int16_t* frames, std::int32_t template_length,
                       std::int32_t first_lag, std::int32_t lags, double* correlations,
                       VectorPath path = best_vector_path());

// correlate_mid_s16 with its room held, for one set of lengths.
class MidCorrelator {
 public:
  // Throws std::bad_alloc when the room cannot be had.
  MidCorrelator(std::int32_t template_length, std::int32_t first_lag, std::int32_t lags,
                VectorPath path = best_vector_path());

  // Writes the `lags` correlations at `frames` to `correlations`.
  void correlate(const std::int16_t* frames, double* correlations);

 private:
  std::int32_t template_length_;
  std::int32_t first_lag_;
  std::int32_t lags_;
  VectorPath path_;
  std::vector<double> sums_;      // s from frame 0 on, then zeros
  std::vector<double> template_;  // zeros, s[0] to s[n - 1], zeros
};

}  // namespace pshift
