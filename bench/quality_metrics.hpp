// The quality benchmark's figures, each computed from one output file and the setting that
// made it. The definitions are in bench/README.md and at the top of pshift_quality.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace quality {

// What a setting does to the signal: every frequency times `pitch`, the duration times
// `duration` (a tempo of +25 % is duration 0.8; a rate of +25 % is pitch 1.25, duration 0.8).
struct Setting {
  double pitch = 1.0;
  double duration = 1.0;
};

// Figures on the shifted sweep, in dB; empty where the setting has no such frames.
struct SweepFigures {
  std::optional<double> alias_or_image;  // worst frame, relative to the sweep's level
  std::optional<double> spurious;        // median frame, relative to the frame's total
};

SweepFigures measure_sweep(const std::vector<double>& out, Setting setting);

// Median over the steady frames of the energy farther than the margin from every expected
// frequency (the input's times `pitch`), relative to the frame's total, in dB.
std::optional<double> measure_spurious(const std::vector<double>& out, Setting setting,
                                       const std::vector<double>& input_frequencies,
                                       double input_seconds);

struct EndFigures {
  double final_step = 0.0;      // largest step in the silent tail and the 50 ms before it,
                                // over the largest in the middle half
  double silent_tail_ms = 0.0;  // 1 ms blocks at the end more than 40 dB below the middle
  double length_ratio = 0.0;    // frames / the input's frames times `duration`
};

EndFigures measure_end(const std::vector<double>& out, Setting setting, std::size_t input_frames);

// RMS of `out` relative to the RMS of `input`, in dB; empty for an empty output.
std::optional<double> relative_rms_db(const std::vector<double>& out,
                                      const std::vector<double>& input);

}  // namespace quality
