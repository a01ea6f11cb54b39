// The whole pitch shift in direct form: stretch (or compress) in time, then read back at another
// speed, over whole records.
#pragma once

#include <cstdint>

#include "shift_settings.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

// Fills `output` with `input` one octave higher: the input's rate, width and length. Fails as
// stretch_time does (the message names no file), or when memory runs out. `input` and
// `output` must be different records.
wavio::Status pitch_shift(const wavio::MonoSignal* input, wavio::MonoSignal* output);

// The same for any settings, in direct form: time_scale at stretch_rate(), then resample_sinc
// at resample_speed() for shifted_length() samples, over the whole time-scaled record.
wavio::Status pitch_shift(const wavio::MonoSignal* input, const ShiftSettings& settings,
                          wavio::MonoSignal* output);

}  // namespace pshift
