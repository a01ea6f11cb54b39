// Time scaling by pitch-period splicing: the pieces the splice stage is made of, and the rules of
// what it takes. A splice at input position ip finds the period p (the lag from 5 to 20 ms whose
// autocorrelation over a 10 ms template is the largest and positive, the smallest such lag on
// ties, the shortest when none is positive); stretching writes that period, then a cross-fade
// from the next period into it, then the input that follows up to the advance q; compressing
// writes the cross-fade out of the period into the next one, then the input after the next
// period. The splicing stops once fewer than two longest periods of input remain.
#pragma once

#include <cstdint>

#include "vector_path.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

// Below this rate the shortest period searched is 0 samples, and a splice could never advance.
inline constexpr std::int32_t kMinSampleRate = 200;

// The lengths the splicer works with at sample rate fs, each fs times a duration in seconds,
// truncated: the template (10 ms), and the shortest (5 ms) and longest (20 ms) period searched.
struct SpliceLengths {
  std::int32_t template_length;
  std::int32_t shortest_period;
  std::int32_t longest_period;
};
SpliceLengths splice_lengths(std::int32_t sample_rate);

// Whether an input of `length` samples at `sample_rate` can be stretched at `stretch_rate` into a
// record, whose length is 32 bits; the failure says why, without a file name: a sample rate below
// kMinSampleRate, a negative length, a rate outside (0, 1) or so small that a period would not
// advance the input, a stretched length past 32 bits.
wavio::Status check_stretch(std::int32_t sample_rate, std::int64_t length, double stretch_rate);

// One splice of period p at x, the first `room` (at most 2p) of its samples: y[n] = x[n], then
// the cross-fade y[p + n] = (n * x[n]) / p + ((p - n) * x[p + n]) / p, for n < p. Reads x[0] to
// x[2p - 1].
void write_splice(const double* x, std::int32_t p, double* y, std::int64_t room,
                  VectorPath path = best_vector_path());

// The mirror of a splice, the first `room` (at most p) of its samples: the cross-fade out of the
// period at x into the next one, y[n] = (n * x[p + n]) / p + ((p - n) * x[n]) / p for n < p.
// Reads x[0] to x[2p - 1].
void write_drop(const double* x, std::int32_t p, double* y, std::int64_t room);

// The input advance q of a splice of period p at input position ip and output position op when
// stretching at `rate` in (0, 1): the whole number nearest to the q after which the output
// position op + p + q is (ip + q) / rate, so that the output keeps pace with the input without
// drifting. While op * rate == ip (always at rate 0.5) it is p * rate / (1 - rate) rounded, and
// exactly p at rate 0.5. At least 1; `length` (the input length) stands for any q beyond it.
std::int64_t stretch_advance(std::int32_t p, std::int64_t ip, std::int64_t op, double rate,
                             std::int64_t length);
// The same for compressing at `rate` above 1, where a step consumes p + q input samples and
// writes q: the q after which op + q is (ip + p + q) / rate, p / (rate - 1) while in pace.
std::int64_t compress_advance(std::int32_t p, std::int64_t ip, std::int64_t op, double rate,
                              std::int64_t length);

// The largest rate the splicing compresses at: a period dropped for every third one kept.
inline constexpr double kMaxCompressRate = 4.0;

// Whether an input can be brought to 1 / rate times its duration into a record: what
// check_stretch says for rates below 1, and for 1 and above the sample rate, the length and a
// rate of at most kMaxCompressRate.
wavio::Status check_time_scale(std::int32_t sample_rate, std::int64_t length, double rate);

// The streaming stages count in 64 bits and take lengths below this: 2^53, up to which every
// position converts to a double and back exactly.
inline constexpr std::int64_t kMaxStreamLength = std::int64_t{1} << 53;

// The length of the time-scaled signal of an input of `length` samples at `rate`: length / rate
// truncated, plus 1.
std::int64_t time_scaled_length(std::int64_t length, double rate);

// check_time_scale for the streaming stages: the same rules of sample rate and rate, with the
// stretched length below kMaxStreamLength rather than 32 bits.
wavio::Status check_streamed_time_scale(std::int32_t sample_rate, std::int64_t length, double rate);

}  // namespace pshift
