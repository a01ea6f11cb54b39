/*
 * Shifts pitch in two passes: the input is time-scaled into a temporary record, which is then read
 * back by sinc interpolation at another speed. Each overload clears the output first and fills it
 * only after both passes succeed, so a reported failure leaves it empty.
 */
#include "pitch_shift.hpp"

#include <new>
#include <string>

#include "resample.hpp"
#include "stretch.hpp"

namespace pshift {

wavio::Status pitch_shift(const wavio::MonoSignal* input, wavio::MonoSignal* output) {
  *output = wavio::MonoSignal{};
  wavio::MonoSignal stretched;
  if (wavio::Status status = stretch_time(input, kStretchRate, &stretched); !status) {
    return status;
  }
  // The reciprocal undoes the change of duration: at a rate of 0.5, each output sample advances 2
  // stretched samples, so input->length outputs span the record.
  const double speed = 1.0 / kStretchRate;
  try {
    *output = wavio::MonoSignal{input->sample_rate, input->bits_per_sample, input->length,
                                resample_sinc(stretched.samples.data(), stretched.length, speed,
                                              kKernelSize, input->length)};
  } catch (const std::bad_alloc&) {
    return wavio::Status{false, "out of memory"};
  }
  return {};
}

wavio::Status pitch_shift(const wavio::MonoSignal* input, const ShiftSettings& settings,
                          wavio::MonoSignal* output) {
  *output = wavio::MonoSignal{};
  if (wavio::Status status = check_settings(settings); !status) return status;
  wavio::MonoSignal scaled;
  if (wavio::Status status = time_scale(input, stretch_rate(settings), &scaled); !status) {
    return status;
  }
  const std::int64_t length = shifted_length(input->length, settings);
  // Tested while still 64 bits wide, because the cast below would not preserve 2147483648 or more.
  if (length > INT32_MAX) return wavio::Status{false, "output length does not fit 32 bits"};
  try {
    const auto n = static_cast<std::int32_t>(length);
    *output = wavio::MonoSignal{input->sample_rate, input->bits_per_sample, n,
                                resample_sinc(scaled.samples.data(), scaled.length,
                                              resample_speed(settings), kKernelSize, n)};
  } catch (const std::bad_alloc&) {
    return wavio::Status{false, "out of memory"};
  }
  return {};
}

}  // namespace pshift
