/*
 * Shifts pitch in two steps: time_scale changes the duration, then resample_sinc reads the result
 * back at another speed, which moves the frequencies and sets the final length. The channel form
 * does the same with splices shared between channels. The record forms only scale time: each
 * passes the verdict of its own pshift check to scale_record, which does the work.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "pshift_reference.hpp"
#include "stretch.hpp"

namespace pshift_reference {

std::vector<double> pitch_shift(const std::vector<double>& x, std::int32_t fs) {
  const std::vector<double> stretched = time_scale(x, fs, 0.5);
  const double speed = 1.0 / 0.5;
  return resample_sinc(stretched.data(), static_cast<std::int32_t>(stretched.size()), speed, 128,
                       static_cast<std::int32_t>(x.size()));
}

std::vector<double> pitch_shift(const std::vector<double>& x, std::int32_t fs, double pitch,
                                double tempo, double rate) {
  // With pitch 2 and tempo 1 the scale rate is 0.5, so the signal doubles in length, and reading
  // it at speed 2 brings it back to L samples an octave up.
  const std::vector<double> scaled = time_scale(x, fs, tempo / pitch);
  const double speedup = tempo * rate;
  // Adding 0.5 before the cast rounds to nearest: 1000 samples at a speedup of 1.5 give 667.17,
  // hence 667.
  const auto length =
      static_cast<std::int32_t>(speedup == 1.0 ? static_cast<double>(x.size())
                                               : static_cast<double>(x.size()) / speedup + 0.5);
  return resample_sinc(scaled.data(), static_cast<std::int32_t>(scaled.size()), pitch * rate, 128,
                       length);
}

std::vector<std::vector<double>> pitch_shift_channels(const std::vector<std::vector<double>>& x,
                                                      std::int32_t fs, bool exact_mean) {
  const std::vector<std::vector<double>> stretched =
      exact_mean ? time_scale_exact_mean(x, fs, 0.5) : time_scale_mean(x, fs, 0.5);
  std::vector<std::vector<double>> y;
  for (const std::vector<double>& s : stretched) {
    y.push_back(resample_sinc(s.data(), static_cast<std::int32_t>(s.size()), 2.0, 128,
                              static_cast<std::int32_t>(x[0].size())));
  }
  return y;
}

namespace {

// The output is cleared before the input is read, so the two must be different records.
wavio::Status scale_record(const wavio::MonoSignal* input, double rate, wavio::Status checked,
                           wavio::MonoSignal* scaled) {
  *scaled = wavio::MonoSignal{};
  if (!checked) return checked;
  // Samples beyond length are accepted and ignored; too few would make the copy below read past
  // the end.
  if (input->samples.size() < static_cast<std::size_t>(input->length)) {
    return wavio::Status(wavio::Error::bad_argument, "",
                         "record length is " + std::to_string(input->length) +
                             " but samples holds " + std::to_string(input->samples.size()));
  }
  std::vector<double> x(input->samples.begin(), input->samples.begin() + input->length);
  std::vector<double> y = time_scale(x, input->sample_rate, rate);
  const auto size = static_cast<std::int32_t>(y.size());
  *scaled = wavio::MonoSignal{input->sample_rate, input->bits_per_sample, size, std::move(y)};
  return {};
}

}  // namespace

wavio::Status time_scale(const wavio::MonoSignal* input, double rate, wavio::MonoSignal* scaled) {
  return scale_record(input, rate,
                      pshift::check_time_scale(input->sample_rate, input->length, rate), scaled);
}

wavio::Status stretch_time(const wavio::MonoSignal* input, double rate,
                           wavio::MonoSignal* stretched) {
  return scale_record(input, rate, pshift::check_stretch(input->sample_rate, input->length, rate),
                      stretched);
}

}  // namespace pshift_reference
