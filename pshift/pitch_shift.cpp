#include "pitch_shift.hpp"

#include <new>

#include "resample.hpp"
#include "stretch.hpp"

namespace pshift {

wavio::Status pitch_shift(const wavio::MonoSignal* input, wavio::MonoSignal* output) {
  *output = wavio::MonoSignal{};
  wavio::MonoSignal stretched;
  if (wavio::Status status = stretch_time(input, kStretchRate, &stretched); !status) {
    return status;
  }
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

}  // namespace pshift
