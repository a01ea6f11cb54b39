#include "quality_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame_power.hpp"
#include "quality_signals.hpp"

namespace quality {

namespace {

constexpr std::size_t kFrame = 8192;
constexpr std::size_t kHop = 1024;
constexpr double kBinHz = static_cast<double>(kRate) / kFrame;
// Hz either side of an expected frequency that still count as the signal: the window's main
// lobe is about +-35 Hz.
constexpr double kMargin = 50.0;
// Seconds of input time either side of a frame's span that its expected frequencies may come
// from: tolerates a tool's latency and a splicer's jitter.
constexpr double kTimeSlack = 0.05;
// Seconds kept clear of an input's start and end (fades, abrupt starts).
constexpr double kGuard = 0.1;
// Energy ratios below this are printed as its dB value (-300 dB).
constexpr double kFloor = 1e-30;

double to_db(double ratio) {
  return 10.0 * std::log10(std::max(ratio, kFloor));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// The input-time span [lo, hi] that frame `first` of the output may show.
struct Span {
  double lo;
  double hi;
};

Span input_span(std::size_t first, Setting s) {
  const double start = static_cast<double>(first) / kRate / s.duration;
  const double end = static_cast<double>(first + kFrame) / kRate / s.duration;
  return {start - kTimeSlack, end + kTimeSlack};
}

double bin_hz(std::size_t k) {
  return static_cast<double>(k) * kBinHz;
}

}  // namespace

// Frames whose input span lies inside the sweep (clear of its fades) are sorted by where
// the sweep's expected output band [pitch * f(lo) - margin, pitch * f(hi) + margin] lies:
// - inside the passband (below 0.9 of the lower of the output's Nyquist frequency and pitch
//   times the input's): they set the sweep's level (median frame energy), give the spurious
//   ratio, and for a down-shift the image energy (everything at or above pitch times the
//   input's Nyquist frequency, where an ideal resampler leaves nothing);
// - wholly above the output's Nyquist frequency on an up-shift: their whole energy is aliasing.
// Frames in between (the band limit's transition) are not measured.
SweepFigures measure_sweep(const std::vector<double>& out, Setting s) {
  PowerSpectrum spectrum(kFrame);
  const double image_edge = s.pitch * kNyquist;
  const double passband_top = 0.9 * std::min(kNyquist, image_edge);
  std::vector<double> levels;
  std::vector<double> spurious;
  double worst_image = 0.0;
  double worst_alias = 0.0;
  bool has_alias_frames = false;
  for (std::size_t first = 0; first + kFrame <= out.size(); first += kHop) {
    const Span span = input_span(first, s);
    if (span.lo < Sweep::kFade + kGuard || span.hi > Sweep::kSeconds - Sweep::kFade - kGuard) {
      continue;
    }
    const double band_lo = s.pitch * Sweep::frequency(span.lo) - kMargin;
    const double band_hi = s.pitch * Sweep::frequency(span.hi) + kMargin;
    const bool in_passband = band_hi <= passband_top;
    const bool above_nyquist = s.pitch > 1.0 && band_lo > kNyquist;
    if (!in_passband && !above_nyquist) continue;
    const std::vector<double>& power = spectrum.of(out, first);
    double total = 0.0;
    double outside = 0.0;
    double image = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
      const double f = bin_hz(k);
      total += power[k];
      if (f < band_lo || f > band_hi) outside += power[k];
      if (f >= image_edge) image += power[k];
    }
    if (above_nyquist) {
      has_alias_frames = true;
      worst_alias = std::max(worst_alias, total);
      continue;
    }
    levels.push_back(total);
    spurious.push_back(total > 0.0 ? outside / total : 1.0);
    worst_image = std::max(worst_image, image);
  }
  SweepFigures figures;
  if (levels.empty()) return figures;
  const double level = median(levels);
  figures.spurious = to_db(median(spurious));
  if (level <= 0.0) return figures;
  if (s.pitch > 1.0 && has_alias_frames) figures.alias_or_image = to_db(worst_alias / level);
  if (s.pitch < 1.0) figures.alias_or_image = to_db(worst_image / level);
  return figures;
}

// Frames whose input span lies clear of the input's first and last 0.1 s.
std::optional<double> measure_spurious(const std::vector<double>& out, Setting s,
                                       const std::vector<double>& input_frequencies,
                                       double input_seconds) {
  PowerSpectrum spectrum(kFrame);
  std::vector<double> ratios;
  for (std::size_t first = 0; first + kFrame <= out.size(); first += kHop) {
    const Span span = input_span(first, s);
    if (span.lo < kGuard || span.hi > input_seconds - kGuard) continue;
    const std::vector<double>& power = spectrum.of(out, first);
    double total = 0.0;
    double outside = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
      total += power[k];
      bool near = false;
      for (double f : input_frequencies) {
        near = near || std::abs(bin_hz(k) - s.pitch * f) <= kMargin;
      }
      if (!near) outside += power[k];
    }
    ratios.push_back(total > 0.0 ? outside / total : 1.0);
  }
  if (ratios.empty()) return std::nullopt;
  return to_db(median(ratios));
}

EndFigures measure_end(const std::vector<double>& out, Setting s, std::size_t input_frames) {
  EndFigures figures;
  const double expected = std::round(static_cast<double>(input_frames) * s.duration);
  figures.length_ratio = static_cast<double>(out.size()) / expected;
  if (out.size() < 8) return figures;
  const std::size_t n = out.size();
  auto largest_step = [&out](std::size_t from, std::size_t to) {
    double step = 0.0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
      step = std::max(step, std::abs(out[i] - out[i - 1]));
    }
    return step;
  };
  double middle_energy = 0.0;
  for (std::size_t i = n / 4; i < 3 * n / 4; ++i) middle_energy += out[i] * out[i];
  const double middle_ms = middle_energy / static_cast<double>(3 * n / 4 - n / 4);
  // 1 ms blocks from the end while their mean square is 40 dB (10^-4) below the middle's.
  const std::size_t block = kRate / 1000;
  std::size_t silent = 0;
  for (std::size_t end = n; end >= block; end -= block) {
    double energy = 0.0;
    for (std::size_t i = end - block; i < end; ++i) energy += out[i] * out[i];
    if (energy / static_cast<double>(block) >= 1e-4 * middle_ms) break;
    silent += block;
  }
  // The end's steps: the silent tail and the 50 ms before it, so that a cut to zero counts
  // however long the silence after it.
  const std::size_t end_start = n - silent - std::min<std::size_t>(n - silent, kRate / 20);
  const double middle_step = largest_step(n / 4, 3 * n / 4);
  figures.final_step = middle_step > 0.0 ? largest_step(end_start, n) / middle_step
                                         : std::numeric_limits<double>::infinity();
  figures.silent_tail_ms = 1000.0 * static_cast<double>(silent) / kRate;
  return figures;
}

std::optional<double> relative_rms_db(const std::vector<double>& out,
                                      const std::vector<double>& input) {
  if (out.empty() || input.empty()) return std::nullopt;
  auto mean_square = [](const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) sum += v * v;
    return sum / static_cast<double>(x.size());
  };
  return to_db(mean_square(out) / mean_square(input));
}

}  // namespace quality
