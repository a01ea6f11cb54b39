// The example inputs, built in code: the programs' demo writes them to files, and the tests and
// the benchmark use the same signals.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "wavio/wavio.hpp"

namespace examples {

// Exactly 500 Hz at 8000 samples per second: one 16-sample period, repeated, so that every
// period holds the same values.
inline std::vector<double> sine_500hz(std::int32_t length, double amplitude = 0.5) {
  constexpr int kPeriod = 16;
  double period[kPeriod];
  for (int k = 0; k < kPeriod; ++k)
    period[k] = amplitude * std::sin(2.0 * std::numbers::pi * k / kPeriod);
  std::vector<double> tone(static_cast<std::size_t>(std::max(length, 0)));
  for (std::size_t n = 0; n < tone.size(); ++n) tone[n] = period[n % kPeriod];
  return tone;
}

// One period of a glottal flow pulse (Rosenberg's shape) at phase 0 <= phase < 1: it opens over
// 40% of the period, closes over 16% and stays closed for the rest.
inline double glottal_flow(double phase) {
  constexpr double kOpening = 0.40;
  constexpr double kClosing = 0.16;
  if (phase < kOpening) return 0.5 * (1.0 - std::cos(std::numbers::pi * phase / kOpening));
  if (phase < kOpening + kClosing)
    return std::cos(0.5 * std::numbers::pi * (phase - kOpening) / kClosing);
  return 0.0;
}

// A sustained "ah": glottal pulses whose pitch glides from f_start to f_end Hz (geometrically),
// radiated at the lips (a first difference) and shaped by three formant resonances, faded in and
// out over 20 ms and scaled to a peak of `peak`.
inline std::vector<double> voiced(std::int32_t sample_rate, double seconds, double f_start,
                                  double f_end, double peak = 0.5) {
  const auto length = static_cast<std::size_t>(std::max(0.0, sample_rate * seconds));
  std::vector<double> out(length);
  double phase = 0.0;
  double previous_flow = 0.0;
  for (std::size_t n = 0; n < length; ++n) {
    const double progress = length > 1 ? static_cast<double>(n) / (length - 1) : 0.0;
    const double f0 = f_start * std::pow(f_end / f_start, progress);
    const double flow = glottal_flow(phase);
    out[n] = flow - previous_flow;
    previous_flow = flow;
    phase += f0 / sample_rate;
    phase -= std::floor(phase);
  }

  struct Formant {
    double frequency;
    double bandwidth;
  };
  for (const Formant f : {Formant{730, 90}, Formant{1090, 110}, Formant{2440, 170}}) {
    if (2 * f.frequency >= sample_rate) continue;
    // Two-pole resonator with unit gain at its centre frequency.
    const double r = std::exp(-std::numbers::pi * f.bandwidth / sample_rate);
    const double theta = 2.0 * std::numbers::pi * f.frequency / sample_rate;
    const double a1 = 2.0 * r * std::cos(theta);
    const double a2 = -r * r;
    const double gain = (1.0 - r) * std::sqrt(1.0 - 2.0 * r * std::cos(2.0 * theta) + r * r);
    double y1 = 0.0;
    double y2 = 0.0;
    for (double& v : out) {
      const double y = gain * v + a1 * y1 + a2 * y2;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }

  const auto fade = std::min(length / 2, static_cast<std::size_t>(sample_rate * 0.02));
  for (std::size_t n = 0; n < fade; ++n) {
    const double ramp = static_cast<double>(n) / fade;
    out[n] *= ramp;
    out[length - 1 - n] *= ramp;
  }
  double largest = 0.0;
  for (double v : out) largest = std::max(largest, std::abs(v));
  if (largest > 0.0) {
    for (double& v : out) v *= peak / largest;
  }
  return out;
}

// The signal as a 16-bit file holds it: each sample rounded to a multiple of 1 / 32768.
inline std::vector<double> as_16bit(std::vector<double> signal) {
  for (double& v : signal) v = (wavio::quantize_sample(v, 16) - 32768) / 32768.0;
  return signal;
}

}  // namespace examples
