// The lag search's correlations for the mean of several 16-bit channels, exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "vector_kernels.hpp"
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

// The same holds for the sum s of c channels, |s| <= c * 2^15, while c^2 * 2^30 times the template
// length stays within 2^53. The mean of c channels is s * 2^-15 / c, so the correlations of the
// sums are those of the exact mean times c^2 * 2^30: the same order, ties and signs.
// kMaxExactSumChannels is the most channels for which that holds at the longest template the
// program uses (7680 samples, 10 ms at 768 kHz), so that there the choice depends on the channel
// count alone: 33^2 * 2^30 * 7680 < 2^53 <= 34^2 * 2^30 * 7680.
inline constexpr std::int32_t kMaxExactSumChannels = 33;

// Whether the sums of `channels` 16-bit channels correlate exactly over `template_length`.
constexpr bool exact_channel_sums(std::int32_t channels, std::int32_t template_length) {
  return channels >= 1 && channels <= kMaxExactSumChannels &&
         static_cast<std::int64_t>(channels) * channels * template_length <=
             (std::int64_t{1} << 23);
}
static_assert(exact_channel_sums(kMaxExactSumChannels, 7680));
static_assert(!exact_channel_sums(kMaxExactSumChannels + 1, 7680) &&
              std::int64_t{kMaxExactSumChannels + 1} * (kMaxExactSumChannels + 1) * 7680 >
                  (std::int64_t{1} << 23));
static_assert(exact_channel_sums(2, kExactMidTemplateLength) &&
              !exact_channel_sums(2, kExactMidTemplateLength + 1));

// correlations[k] = s[0] * s[first_lag + k] + ... + s[n - 1] * s[first_lag + k + n - 1] with
// n = template_length <= kExactMidTemplateLength and s[i] = frames[2 i] + frames[2 i + 1], for
// k = 0 to lags - 1: 2^32 times what correlate() gives for the mids. Reads frames 0 to
// first_lag + lags + template_length - 2.
void correlate_mid_s16(const std::int16_t* frames, std::int32_t template_length,
                       std::int32_t first_lag, std::int32_t lags, double* correlations,
                       VectorPath path = best_vector_path());

// correlate_mid_s16 with its room held, for one set of lengths, and for frames of any number of
// channels: s[i] is then the sum of frame i's samples, added as integers, and the correlations
// are exact while exact_channel_sums(channels, template_length).
class MidCorrelator {
 public:
  // Throws std::bad_alloc when the room cannot be had.
  MidCorrelator(std::int32_t template_length, std::int32_t first_lag, std::int32_t lags,
                VectorPath path = best_vector_path(), std::int32_t channels = 2);

  // Writes the `lags` correlations at `frames` to `correlations`.
  void correlate(const std::int16_t* frames, double* correlations);

 private:
  std::int32_t template_length_;
  std::int32_t first_lag_;
  std::int32_t lags_;
  const VectorKernels* kernels_;
  std::int32_t channels_;
  std::vector<double> sums_;      // s from frame 0 on, then zeros
  std::vector<double> template_;  // zeros, s[0] to s[n - 1], zeros
};

}  // namespace pshift
