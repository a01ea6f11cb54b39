// Time stretching by pitch-period splicing.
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

// Whether an input of `length` samples at `sample_rate` can be stretched at `stretch_rate`;
// the failure says why, as stretch_time does, without a file name.
wavio::Status check_stretch(std::int32_t sample_rate, std::int64_t length, double stretch_rate);

// One splice of period p at x, the first `room` (at most 2p) of its samples: y[n] = x[n], then
// the cross-fade y[p + n] = (n * x[n]) / p + ((p - n) * x[p + n]) / p, for n < p. Reads x[0] to
// x[2p - 1].
void write_splice(const double* x, std::int32_t p, double* y, std::int64_t room,
                  VectorPath path = best_vector_path());

// Makes `input` last 1 / stretch_rate times as long without changing its pitch. Repeatedly finds
// the period p (the lag from 5 to 20 ms whose autocorrelation over a 10 ms template is the
// largest and positive, the smallest such lag on ties, the shortest when none is positive),
// writes that period, then a cross-fade from the next period into it, then the input that
// follows up to q = p * r / (1 - r) samples, and advances by q. It stops once fewer than two
// longest periods of input remain; the rest of the output stays 0.0.
//
// `stretched` gets the input's rate and width, and length input length / stretch_rate
// truncated, plus 1. Writes that would fall past its end are dropped, so any rate in (0, 1) is
// safe; at 0.5 none ever does. On failure `stretched` is left empty and the message says what is
// wrong with the record or the rate, without a file name (the caller knows the file): a sample
// rate below kMinSampleRate, a length the samples do not hold, a rate outside (0, 1) or so small
// that a period would not advance the input, a stretched length past 32 bits, no memory.
// `input` and `stretched` must be different records.
wavio::Status stretch_time(const wavio::MonoSignal* input, double stretch_rate,
                           wavio::MonoSignal* stretched);

}  // namespace pshift
