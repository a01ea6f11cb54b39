// The whole pitch shift: stretch to twice the length, then read back at twice the speed.
#pragma once

#include <cstdint>

#include "wavio/wavio.hpp"

namespace pshift {

inline constexpr double kStretchRate = 0.5;
inline constexpr std::int32_t kKernelSize = 128;

// Fills `output` with `input` one octave higher: the input's rate, width and length. Fails as
// stretch_time does (the message names no file), or when memory runs out. `input` and
// `output` must be different records.
wavio::Status pitch_shift(const wavio::MonoSignal* input, wavio::MonoSignal* output);

}  // namespace pshift
