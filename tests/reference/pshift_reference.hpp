// The pitch shifter's algorithms in their direct form: the reference that the streaming stages
// are checked against (bit for bit where they say so) and that the benchmark times them beside.
// Plain loops with 32-bit positions, as the algorithms are described: the period searched afresh
// at every splice, the kernel evaluated afresh at every tap. Nothing here is tuned.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "wavio/wavio.hpp"

namespace pshift_reference {

// sin(x) / x, and exactly 1.0 for x == 0.0 of either sign.
double sinc(double x);

// The output of the Hann-windowed sinc kernel of size J = kernel_size at source position t: the
// sum, over the source positions m with 0 <= m < source_length and |t - m| <= J / 2, of
// (0.5 cos(2 pi d / (2J + 1)) + 0.5) * (sinc(pi d) * source(m)), d = t - m, in ascending m.
// `source(m)` gives the sample at m; positions are 64-bit, so that t may lie past 2^31.
template <class Source>
double resampled_at(const Source& source, std::int64_t source_length, double t,
                    std::int32_t kernel_size) {
  const double pi = 3.141592653589793;
  const double two_pi = 6.283185307179586;
  const std::int32_t J = kernel_size;
  const std::int64_t h = J / 2;
  const auto ta = static_cast<std::int64_t>(t);
  const std::int64_t tb = static_cast<double>(ta) == t ? ta : ta + 1;
  double out = 0.0;
  for (std::int64_t m = tb - h; m <= ta + h; ++m) {
    if (m < 0 || m >= source_length) continue;
    const double d = t - static_cast<double>(m);
    const double a = sinc(pi * d) * source(m);
    const double w = 0.5 * std::cos(two_pi * d / (2 * J + 1)) + 0.5;
    out = w * a + out;
  }
  return out;
}

// Reads the first `source_length` samples of `source` at `speed` source samples per output
// sample: output n is resampled_at(t = n * speed).
std::vector<double> resample_sinc(const double* source, std::int32_t source_length, double speed,
                                  std::int32_t kernel_size, std::int32_t output_length);

// The time scale of x at sample rate fs (200 or more) to 1 / rate times its duration, for rate in
// (0, 4]. At each input position ip it takes the period p, the lag from 5 to 20 ms whose
// correlation over a 10 ms template is the largest and positive (the smallest such lag on ties,
// the shortest when none is positive). Below 1 it writes that period, then the cross-fade from
// the next period into it, then the input after the period up to the advance q, and moves on by
// q; above 1 it writes the cross-fade out of the period into the next one, then the input after
// the next period, and moves on by p + q; at 1 it copies. It stops once fewer than two longest
// periods of input remain. The result has length / rate truncated, plus 1, samples; writes past
// that end are dropped, and `overran` (if given) says whether there were any.
std::vector<double> time_scale(const std::vector<double>& x, std::int32_t fs, double rate,
                               bool* overran = nullptr);

// The linked time scale of channels of the same length: each splice's period found once, on
// their mean formed in doubles, (((x0 + x1) + x2) + ...) / channels, every channel spliced with
// it as time_scale splices one.
std::vector<std::vector<double>> time_scale_mean(const std::vector<std::vector<double>>& x,
                                                 std::int32_t fs, double rate);
// The same for channels of 16-bit values k / 32768, with the period of their exact mean: the
// correlation of the sums of the k, in integers.
std::vector<std::vector<double>> time_scale_exact_mean(const std::vector<std::vector<double>>& x,
                                                       std::int32_t fs, double rate);

// The octave of no option: the time scale at 0.5, read back at speed 2 through the kernel of
// size 128, for as many samples as x has.
std::vector<double> pitch_shift(const std::vector<double>& x, std::int32_t fs);

// The pitch shift with frequency factor `pitch`, tempo factor `tempo` and tape factor `rate`:
// the time scale at tempo / pitch, read back at speed pitch * rate for L / (tempo * rate)
// rounded samples (L itself when tempo * rate is 1).
std::vector<double> pitch_shift(const std::vector<double>& x, std::int32_t fs, double pitch,
                                double tempo, double rate);

// The octave of several channels: a linked time scale at 0.5 (of the exact mean or of the mean in
// doubles), each channel read back at speed 2.
std::vector<std::vector<double>> pitch_shift_channels(const std::vector<std::vector<double>>& x,
                                                      std::int32_t fs, bool exact_mean);

// time_scale over a record. `scaled` gets the input's rate and width; on failure it is left empty
// and the message says what is wrong, without a file name: what pshift::check_time_scale
// refuses, or a length the samples do not hold. stretch_time is the same for the rates that
// stretch, refusing what pshift::check_stretch refuses.
wavio::Status time_scale(const wavio::MonoSignal* input, double rate, wavio::MonoSignal* scaled);
wavio::Status stretch_time(const wavio::MonoSignal* input, double rate,
                           wavio::MonoSignal* stretched);

}  // namespace pshift_reference
