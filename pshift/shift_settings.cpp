/*
 * Turns a caller's request into the factors of a shift and derives the stages' numbers from them.
 * resolve_shift() checks the options one by one, converts them to pitch, tempo and rate factors,
 * then checks what they combine to. stretch_rate(), resample_speed() and shifted_length() compute
 * from those factors on each call, so nothing derived is stored. check_settings() tests the
 * factors themselves against their ranges.
 */
#include "shift_settings.hpp"
#include "shift_failure.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "stretch.hpp"

namespace pshift {

double stretch_rate(const ShiftSettings& settings) {
  // The stretched signal is about length / stretch_rate() long and is read at resample_speed(), so
  // pitch cancels out and the output's length depends on tempo x rate alone.
  return settings.tempo / settings.pitch;
}

double resample_speed(const ShiftSettings& settings) {
  return settings.pitch * settings.rate;
}

std::int64_t shifted_length(std::int64_t length, const ShiftSettings& settings) {
  const double speedup = settings.tempo * settings.rate;
  if (speedup == 1.0) return length;
  // Rounds half up: 1001 frames at a speedup of 2 give 500.5, which becomes 501.
  return static_cast<std::int64_t>(static_cast<double>(length) / speedup + 0.5);
}

wavio::Status check_settings(const ShiftSettings& settings) {
  const struct {
    const char* name;
    double factor;
    double min;
  } factors[] = {{"pitch", settings.pitch, kMinFactor},
                 {"tempo", settings.tempo, kMinTempo},
                 {"rate", settings.rate, kMinFactor}};
  for (const auto& f : factors) {
    // Written as a negated test so that a NaN, for which both comparisons are false, is refused.
    if (!(f.factor >= f.min && f.factor <= kMaxFactor)) {
      char text[160];
      std::snprintf(text, sizeof text, "%s factor %g is outside %g to %g", f.name, f.factor, f.min,
                    kMaxFactor);
      return shift_failure(wavio::Error::bad_argument, text);
    }
  }
  return {};
}
namespace {

// In the order of ShiftOption, whose values index this table in option_range(). The ends of the
// percent ranges match the factor limits: -80 gives 0.2, -75 gives 0.25 and 300 gives 4.
constexpr OptionRange kRanges[] = {
    {"pitch", -24.0, 24.0, " semitones"},
    {"pitch ratio", kMinFactor, kMaxFactor, ""},
    {"tempo change", -80.0, 300.0, " percent"},
    {"rate change", -75.0, 300.0, " percent"},
};

// A number printed as short as it reads: 12, -0.5, 0.25.
std::string shortest(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

wavio::Status refuse(wavio::Error kind, const std::string& message) {
  return pshift::shift_failure(kind, message);
}

}  // namespace

const OptionRange& option_range(ShiftOption option) {
  return kRanges[static_cast<int>(option)];
}

wavio::Status check_option(ShiftOption option, double value) {
  const OptionRange& r = option_range(option);
  if (value >= r.min && value <= r.max) return {};
  return refuse(wavio::Error::bad_argument, std::string(r.name) + " " + shortest(value) +
                                                " is out of range: " + shortest(r.min) + " to " +
                                                shortest(r.max) + r.unit);
}

wavio::Status resolve_shift(const ShiftRequest& request, ShiftSettings* settings) {
  const struct {
    ShiftOption option;
    const std::optional<double>& value;
  } given[] = {{ShiftOption::semitones, request.semitones},
               {ShiftOption::ratio, request.ratio},
               {ShiftOption::tempo, request.tempo_percent},
               {ShiftOption::rate, request.rate_percent}};
  for (const auto& g : given) {
    if (!g.value) continue;
    if (wavio::Status s = check_option(g.option, *g.value); !s) return s;
  }
  // Built in a local and copied to *settings just before the two successful returns, so a refused
  // request leaves the caller's value alone.
  ShiftSettings out;
  if (!request.any_option()) {
    out.clean_end = request.clean_end;
    *settings = out;
    return {};
  }
  const double semitones = request.semitones.value_or(0.0);
  const double ratio = request.ratio.value_or(1.0);
  // 2^(12 / 12) is exactly 2.0, and 2^0 exactly 1.0.
  out.pitch = std::pow(2.0, semitones / 12.0) * ratio;
  // (100 + percent) / 100 rather than 1 + percent / 100, so that -80 gives exactly 0.2.
  out.tempo = (100.0 + request.tempo_percent.value_or(0.0)) / 100.0;
  out.rate = (100.0 + request.rate_percent.value_or(0.0)) / 100.0;
  out.band_limited = true;
  out.clean_end = true;
  // Options inside their own ranges can still combine to too much: 24 semitones give 4, and a
  // ratio of 2 makes it 8.
  if (!(out.pitch >= kMinFactor && out.pitch <= kMaxFactor)) {
    return refuse(wavio::Error::bad_argument,
                  "pitch " + shortest(semitones) + " semitones with ratio " + shortest(ratio) +
                      " gives a frequency factor of " + shortest(out.pitch) +
                      ", out of range: together " + shortest(kMinFactor) + " to " +
                      shortest(kMaxFactor) + " (two octaves either way)");
  }
  // Tempo and pitch pull this apart while each is in range: tempo 4 with pitch 0.25 is a time
  // scale of 16.
  if (!(stretch_rate(out) <= kMaxCompressRate)) {
    return refuse(wavio::Error::bad_argument,
                  "a tempo factor of " + shortest(out.tempo) + " with a frequency factor of " +
                      shortest(out.pitch) + " would compress time " + shortest(stretch_rate(out)) +
                      " times, more than the most, " + shortest(kMaxCompressRate));
  }
  *settings = out;
  return {};
}

}  // namespace pshift
