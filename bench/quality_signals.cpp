#include "quality_signals.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quality {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Raised-cosine fade in over the first `fade` seconds of [0, seconds] and out over the last.
double fades(double t, double seconds, double fade) {
  if (t < 0.0 || t > seconds) return 0.0;
  const double edge = std::min(t, seconds - t);
  if (edge >= fade) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade);
}

// 1 below 0.93 of the Nyquist frequency, 0 above 0.97, a raised cosine between: what is left
// of a component at `frequency` after an ideal band limit.
double band_limit(double frequency) {
  const double lo = 0.93 * kNyquist;
  const double hi = 0.97 * kNyquist;
  if (frequency <= lo) return 1.0;
  if (frequency >= hi) return 0.0;
  return 0.5 + 0.5 * std::cos(std::numbers::pi * (frequency - lo) / (hi - lo));
}

std::size_t output_frames(double seconds, double duration) {
  return static_cast<std::size_t>(std::llround(seconds * kRate * duration));
}

}  // namespace

std::size_t frames_of(double seconds) {
  return output_frames(seconds, 1.0);
}

std::vector<double> sweep(double pitch, double duration) {
  std::vector<double> out(output_frames(Sweep::kSeconds, duration));
  const double slope = (Sweep::kEnd - Sweep::kStart) / Sweep::kSeconds;
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double t = static_cast<double>(n) / kRate / duration;  // input time
    // The output's phase is pitch * duration * phase_in(t): its derivative on the output's
    // time axis is pitch * frequency(t).
    const double phase = kTwoPi * (Sweep::kStart * t + 0.5 * slope * t * t);
    out[n] = Sweep::kAmplitude * fades(t, Sweep::kSeconds, Sweep::kFade) *
             band_limit(pitch * Sweep::frequency(t)) * std::sin(pitch * duration * phase);
  }
  return out;
}

std::vector<double> tone(double pitch, double duration, double seconds) {
  std::vector<double> out(output_frames(seconds, duration));
  const double last = static_cast<double>(out.size()) - 1.0;
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double u = (static_cast<double>(n) - last) / kRate;  // 0 at the last sample
    out[n] = Tone::kAmplitude * std::cos(kTwoPi * pitch * Tone::kFrequency * u);
  }
  return out;
}

std::vector<double> chord(double pitch, double duration) {
  std::vector<double> out(output_frames(Chord::kSeconds, duration));
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double u = static_cast<double>(n) / kRate;
    double sum = 0.0;
    for (double f : Chord::kFrequencies) sum += std::sin(kTwoPi * pitch * f * u);
    out[n] = Chord::kAmplitude * fades(u / duration, Chord::kSeconds, Chord::kFade) * sum;
  }
  return out;
}

}  // namespace quality
