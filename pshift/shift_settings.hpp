// The one place that turns what a caller asks for (semitones, a frequency ratio, tempo and rate
// changes in percent, a clean end) into the factors the pitch shift runs with. pshift's options
// and wavio::PitchShifter's setters both come here, so that each means the same in both.
#pragma once

#include <cstdint>
#include <optional>

#include "wavio/wavio.hpp"

namespace pshift {

// The time scale of the octave of no option.
inline constexpr double kStretchRate = 0.5;

// What a shift does, as factors: `pitch` multiplies every frequency and keeps the duration,
// `tempo` makes the sound that many times faster and keeps the pitch, `rate` does both as a tape
// played that many times faster. The default is the reference octave up.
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

// One value a caller may set, in its own units.
enum class ShiftOption { semitones, ratio, tempo, rate };

// The range of an option and how messages name it.
struct OptionRange {
  const char* name;  // "pitch", "pitch ratio", "tempo change", "rate change"
  double min;
  double max;
  const char* unit;  // after the range: " semitones", "", " percent"
};
const OptionRange& option_range(ShiftOption option);

// Whether `value` is a number inside the option's range; the failure says
// "pitch 30 is out of range: -24 to 24 semitones".
wavio::Status check_option(ShiftOption option, double value);

// What a caller asked for; an option left unset asks for no change of its own.
struct ShiftRequest {
  std::optional<double> semitones;
  std::optional<double> ratio;
  std::optional<double> tempo_percent;
  std::optional<double> rate_percent;
  // The input's last frames kept and no step at the end, for the octave of no option too.
  bool clean_end = false;

  bool any_option() const { return semitones || ratio || tempo_percent || rate_percent; }
};

// The factors of a request: pitch = 2^(semitones / 12) x ratio, tempo = 1 + tempo / 100, rate =
// 1 + rate / 100. With no option at all the pitch goes up one octave, the reference output of
// every release (pitch 2, the speed-2 kernel, its end); any option asks for just its own change,
// band-limited and with a clean end. Fails where an option is out of its range, or where they
// combine into a frequency factor outside kMinFactor to kMaxFactor or a time scale that
// compresses more than kMaxCompressRate.
wavio::Status resolve_shift(const ShiftRequest& request, ShiftSettings* settings);

}  // namespace pshift
