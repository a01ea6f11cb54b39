// The streaming resampler at any speed; see resample.hpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "resample.hpp"

namespace pshift {
namespace {

double window_factor(double d, double window_period) {
  return 0.5 * std::cos(kTwoPi * d / window_period) + 0.5;
}

}  // namespace

AnySpeedResampler::AnySpeedResampler(std::int64_t source_length, std::int64_t output_length,
                                     std::int32_t kernel_size, double speed, std::int64_t block)
    : source_length_(std::max<std::int64_t>(source_length, 0)),
      output_length_(std::max<std::int64_t>(output_length, 0)),
      h_(std::clamp<std::int64_t>(kernel_size / 2, 0, kMaxHalfWidth)),
      speed_(std::clamp(speed, 1.0 / 16, 16.0)),
      window_period_(static_cast<double>(2 * static_cast<std::int64_t>(kernel_size) + 1)) {
  const auto taps = static_cast<std::size_t>(2 * h_ + 1);
  whole_sinc_.resize(taps);
  whole_window_.resize(taps);
  cos_step_.resize(taps);
  sin_step_.resize(taps);
  for (std::int64_t j = 0; j <= 2 * h_; ++j) {
    const auto i = static_cast<std::size_t>(j);
    const double d = static_cast<double>(h_ - j);
    whole_sinc_[i] = sinc(kPi * d);
    whole_window_[i] = window_factor(d, window_period_);
    const double angle = kTwoPi * static_cast<double>(j - h_) / window_period_;
    cos_step_[i] = std::cos(angle);
    sin_step_[i] = std::sin(angle);
  }
  kernel_sinc_.resize(taps);
  kernel_window_.resize(taps);
  // The taps of one output, and the source that `block` outputs step over beyond them.
  const double reach = std::ceil(speed_ * static_cast<double>(std::max<std::int64_t>(block, 1)));
  source_ = detail::Buffer<double>(static_cast<std::size_t>(2 * h_ + 2) +
                                   static_cast<std::size_t>(reach));
}

AnySpeedResampler::Taps AnySpeedResampler::taps(std::int64_t n) const {
  Taps k;
  k.t = static_cast<double>(n) * speed_;
  k.ta = static_cast<std::int64_t>(k.t);
  k.whole = static_cast<double>(k.ta) == k.t;
  const std::int64_t tb = k.whole ? k.ta : k.ta + 1;
  k.first = std::max<std::int64_t>(tb - h_, 0);
  k.last = std::min<std::int64_t>(k.ta + h_, source_length_ - 1);
  return k;
}

std::int64_t AnySpeedResampler::make_room() {
  std::int64_t keep_from = received_;
  if (produced_ < output_length_) {
    const Taps next = taps(produced_);
    keep_from = std::min(next.first, received_);
  }
  keep_from = std::max(keep_from, base_);
  if (keep_from > base_) {
    const std::int64_t shift = keep_from - base_;
    const std::int64_t held = received_ - base_;
    std::memmove(source_.data(), source_.data() + shift, sizeof(double) * (held - shift));
    base_ = keep_from;
  }
  const auto capacity = static_cast<std::int64_t>(source_.size());
  return std::min(source_length_ - received_, base_ + capacity - received_);
}

void AnySpeedResampler::append(const double* samples, std::int64_t count, std::int64_t stride) {
  double* to = source_.data() + (received_ - base_);
  if (samples == nullptr) {
    std::fill(to, to + count, 0.0);
  } else {
    for (std::int64_t i = 0; i < count; ++i) to[i] = samples[i * stride];
  }
  received_ += count;
}

double AnySpeedResampler::output(const Taps& k) {
  if (k.first > k.last) return 0.0;
  const double* x = source_.data() - base_;  // x[m] is source position m
  double sum = 0.0;
  if (k.whole) {
    const std::int64_t j_from_m = h_ - k.ta;
    for (std::int64_t m = k.first; m <= k.last; ++m) {
      const auto j = static_cast<std::size_t>(m + j_from_m);
      sum = whole_window_[j] * (whole_sinc_[j] * x[m]) + sum;
    }
    return sum;
  }
  const double f = k.t - static_cast<double>(k.ta);  // exact
  const double sin_f = std::sin(kPi * f);
  const double angle = kTwoPi * f / window_period_;
  const double cos_a = std::cos(angle);
  const double sin_a = std::sin(angle);
  // Tap m lies at d = t - m = f + c with c = ta - m, whose steps are table entry c + h.
  const std::int64_t count = k.last - k.first + 1;
  const std::int64_t c0 = k.ta - k.first;
  double* s = kernel_sinc_.data();
  double* w = kernel_window_.data();
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t c = c0 - i;
    const double d = k.t - static_cast<double>(k.first + i);
    const double sine = (c & 1) != 0 ? -sin_f : sin_f;
    s[i] = sine / (kPi * d);
    const auto j = static_cast<std::size_t>(c + h_);
    w[i] = 0.5 * (cos_a * cos_step_[j] - sin_a * sin_step_[j]) + 0.5;
  }
  const double* xs = x + k.first;
  for (std::int64_t i = 0; i < count; ++i) sum = w[i] * (s[i] * xs[i]) + sum;
  return sum;
}

std::int64_t AnySpeedResampler::produce(double* out, std::int64_t max) {
  std::int64_t count = 0;
  while (count < max && produced_ < output_length_) {
    const Taps k = taps(produced_);
    // Ready once its last tap has arrived, or when no tap is left in the source.
    if (received_ < source_length_ && k.last >= received_) break;
    out[count++] = output(k);
    ++produced_;
  }
  return count;
}

std::unique_ptr<StreamingResampler> make_resampler(std::int64_t source_length,
                                                   std::int64_t output_length,
                                                   std::int32_t kernel_size, double speed,
                                                   VectorPath path, std::int64_t block) {
  if (speed == 2.0) {
    return std::make_unique<SpeedTwoResampler>(source_length, output_length, kernel_size, path,
                                               block);
  }
  return std::make_unique<AnySpeedResampler>(source_length, output_length, kernel_size, speed,
                                             block);
}

}  // namespace pshift
