// The one place that turns what a caller asks for (semitones, a frequency ratio, tempo and rate
// changes in percent, a clean end) into the factors the pitch shift runs with. pshift's options
// and wavio::PitchShifter's setters both come here, so that each means the same in both.
#pragma once

#include <optional>

#include "pitch_shift.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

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
// 1 + rate / 100. With no option at all the pitch goes up one octave exactly as the original
// program does (pitch 2, the speed-2 kernel, its end); any option asks for just its own change,
// band-limited and with a clean end. Fails where an option is out of its range, or where they
// combine into a frequency factor outside kMinFactor to kMaxFactor or a time scale that
// compresses more than kMaxCompressRate.
wavio::Status resolve_shift(const ShiftRequest& request, ShiftSettings* settings);

}  // namespace pshift
