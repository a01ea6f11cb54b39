// The whole pitch shift: stretch (or compress) in time, then read back at another speed.
#pragma once

#include <cstdint>

#include "wavio/wavio.hpp"

namespace pshift {

inline constexpr double kStretchRate = 0.5;
inline constexpr std::int32_t kKernelSize = 128;

// What a shift does, as factors: `pitch` multiplies every frequency and keeps the duration,
// `tempo` makes the sound that many times faster and keeps the pitch, `rate` does both as a tape
// played that many times faster. The default is one octave up, as the original program has it.
// `band_limited` reads the time-scaled signal through a kernel whose cutoff follows the speed, and
// `clean_end` keeps the input's last frames and ends without a step; resolve_shift sets both for
// every explicit setting.
struct ShiftSettings {
  double pitch = 2.0;
  double tempo = 1.0;
  double rate = 1.0;
  bool band_limited = false;
  bool clean_end = false;
};

// The pitch and rate factors may lie in [kMinFactor, kMaxFactor], two octaves either way; the
// tempo factor in [kMinTempo, kMaxFactor].
inline constexpr double kMinFactor = 0.25;
inline constexpr double kMaxFactor = 4.0;
inline constexpr double kMinTempo = 0.2;

// The time scale of the first stage (input duration over its output's): tempo / pitch, 0.5 by
// default.
double stretch_rate(const ShiftSettings& settings);
// The speed at which the second stage reads the first's output: pitch * rate, 2.0 by default.
double resample_speed(const ShiftSettings& settings);
// The output length for `length` input samples: length / (tempo * rate) rounded, and `length`
// itself when tempo * rate is 1.
std::int64_t shifted_length(std::int64_t length, const ShiftSettings& settings);
// Whether every factor is a number in its range; the failure names the first that is not.
wavio::Status check_settings(const ShiftSettings& settings);

// Fills `output` with `input` one octave higher: the input's rate, width and length. Fails as
// stretch_time does (the message names no file), or when memory runs out. `input` and
// `output` must be different records.
wavio::Status pitch_shift(const wavio::MonoSignal* input, wavio::MonoSignal* output);

// The same for any settings, in direct form: time_scale at stretch_rate(), then resample_sinc
// at resample_speed() for shifted_length() samples, over the whole time-scaled record.
wavio::Status pitch_shift(const wavio::MonoSignal* input, const ShiftSettings& settings,
                          wavio::MonoSignal* output);

}  // namespace pshift
