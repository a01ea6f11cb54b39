// The streaming resampler at any speed; see resample.hpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "double_vector.hpp"
#include "resample.hpp"
#include "windowed_sums.hpp"

namespace pshift {
namespace {

double window_factor(double d, double window_period) {
  return 0.5 * std::cos(kTwoPi * d / window_period) + 0.5;
}

// ----- Outputs between source samples, eight taps at a time ------------------------------------
//
// Tap i of an output lies at d = (t - first) - i; its sinc factor is +-sin(pi f) / (pi d), the
// sign alternating with i, and its window factor 0.5 * (cos(a f) cos(a k) - sin(a f) sin(a k)) +
// 0.5 with the cos(a k) and sin(a k) of its tap read from tables in tap order. Eight running sums
// take taps i, i + 8, ... each, and are added in a fixed order at the end, so that every vector
// width gives the same bits.

using Four = detail::DoubleVector<4>::type;

struct Fraction {
  double t_from_first;  // t - first, exact
  double sin_f;         // sin(pi f) for the first tap; the sign alternates from there
  double cos_a, sin_a;  // cos(a f), sin(a f)
};

// Four taps of one output from tap i on, added into `sums`.
[[gnu::always_inline]] inline void four_taps(const double* x, std::int64_t i, const Fraction& k,
                                             const double* cos_steps, const double* sin_steps,
                                             const Four& index, const Four& sign, Four& sums) {
  const Four d = (k.t_from_first - static_cast<double>(i)) - index;
  const Four s = sign / (kPi * d);
  Four c, sn, v;
  std::memcpy(&c, cos_steps + i, sizeof c);
  std::memcpy(&sn, sin_steps + i, sizeof sn);
  std::memcpy(&v, x + i, sizeof v);
  const Four w = 0.5 * (k.cos_a * c - k.sin_a * sn) + 0.5;
  sums = w * (s * v) + sums;
}

[[gnu::always_inline]] inline double fractional_sum(const double* x, std::int64_t count,
                                                    const Fraction& k, const double* cos_steps,
                                                    const double* sin_steps) {
  // Lanes 0-3 of the eight running sums, and lanes 4-7. Every d is exact, however formed.
  const Four index = {0.0, 1.0, 2.0, 3.0};
  const Four sign = {k.sin_f, -k.sin_f, k.sin_f, -k.sin_f};
  Four low = {}, high = {};
  std::int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    four_taps(x, i, k, cos_steps, sin_steps, index, sign, low);
    four_taps(x, i + 4, k, cos_steps, sin_steps, index, sign, high);
  }
  // The last taps one at a time, each into the sum its lane would have taken.
  double sum[8];
  std::memcpy(sum, &low, sizeof low);
  std::memcpy(sum + 4, &high, sizeof high);
  for (int l = 0; i < count; ++i, ++l) {
    const double d = (k.t_from_first - static_cast<double>(i - l)) - static_cast<double>(l);
    const double s = ((l & 1) != 0 ? -k.sin_f : k.sin_f) / (kPi * d);
    const double w = 0.5 * (k.cos_a * cos_steps[i] - k.sin_a * sin_steps[i]) + 0.5;
    sum[l] = w * (s * x[i]) + sum[l];
  }
  return ((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7]));
}

double fractional_sse2(const double* x, std::int64_t count, const Fraction& k, const double* c,
                       const double* s) {
  return fractional_sum(x, count, k, c, s);
}

#if PSHIFT_X86_VECTORS
[[gnu::target("avx2")]] double fractional_avx2(const double* x, std::int64_t count,
                                               const Fraction& k, const double* c,
                                               const double* s) {
  return fractional_sum(x, count, k, c, s);
}

[[gnu::target("avx512f")]] double fractional_avx512(const double* x, std::int64_t count,
                                                    const Fraction& k, const double* c,
                                                    const double* s) {
  return fractional_sum(x, count, k, c, s);
}
#endif

}  // namespace

AnySpeedResampler::AnySpeedResampler(std::int64_t source_length, std::int64_t output_length,
                                     std::int32_t kernel_size, double speed, VectorPath path,
                                     std::int64_t block)
    : source_length_(std::max<std::int64_t>(source_length, 0)),
      output_length_(std::max<std::int64_t>(output_length, 0)),
      h_(std::clamp<std::int64_t>(kernel_size / 2, 0, kMaxHalfWidth)),
      speed_(std::clamp(speed, 1.0 / 16, 16.0)),
      path_(path),
      whole_speed_(speed_ == std::floor(speed_)),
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
    // Entry j holds the step of c = h - j, so that taps in ascending order read ascending entries.
    const double angle = kTwoPi * static_cast<double>(h_ - j) / window_period_;
    cos_step_[i] = std::cos(angle);
    sin_step_[i] = std::sin(angle);
  }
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
  // x[i] is source position first + i; a pointer to position 0 would lie outside the buffer.
  const double* x = source_.data() + (k.first - base_);
  double sum = 0.0;
  if (k.whole) {
    const std::int64_t j_from_m = h_ - k.ta;
    for (std::int64_t m = k.first; m <= k.last; ++m) {
      const auto j = static_cast<std::size_t>(m + j_from_m);
      sum = whole_window_[j] * (whole_sinc_[j] * x[m - k.first]) + sum;
    }
    return sum;
  }
  const double f = k.t - static_cast<double>(k.ta);  // exact
  const double sin_f = std::sin(kPi * f);
  const double angle = kTwoPi * f / window_period_;
  const double cos_a = std::cos(angle);
  const double sin_a = std::sin(angle);
  // Tap m lies at d = t - m = f + c with c = ta - m, whose steps are table entry h - c; the sine
  // of pi d is sin(pi f) with the sign of (-1)^c.
  const std::int64_t c0 = k.ta - k.first;
  const Fraction fraction{k.t - static_cast<double>(k.first), (c0 & 1) != 0 ? -sin_f : sin_f, cos_a,
                          sin_a};
  const std::int64_t count = k.last - k.first + 1;
  const double* xs = x;
  const double* c = cos_step_.data() + (h_ - c0);
  const double* sn = sin_step_.data() + (h_ - c0);
  switch (path_) {
#if PSHIFT_X86_VECTORS
    case VectorPath::avx512:
      return fractional_avx512(xs, count, fraction, c, sn);
    case VectorPath::avx2:
      return fractional_avx2(xs, count, fraction, c, sn);
#else
    case VectorPath::avx512:
    case VectorPath::avx2:
#endif
    case VectorPath::sse2:
    case VectorPath::plain:
      break;
  }
  return fractional_sse2(xs, count, fraction, c, sn);
}

void AnySpeedResampler::four_whole_outputs(const Taps* k, double* out) const {
  const double* x = source_.data();
  const double* const xs[4] = {x + (k[0].first - base_), x + (k[1].first - base_),
                               x + (k[2].first - base_), x + (k[3].first - base_)};
  four_windowed_sums(xs, whole_sinc_.data(), whole_window_.data(), 2 * h_ + 1, out);
}

std::int64_t AnySpeedResampler::produce(double* out, std::int64_t max) {
  std::int64_t count = 0;
  while (count < max && produced_ < output_length_) {
    if (whole_speed_ && count + 4 <= max && produced_ + 4 <= output_length_) {
      // Four whole positions whose taps all lie inside the source and have arrived: their sums
      // side by side, each still in ascending order, as output() gives them one at a time.
      Taps four[4];
      bool inside = true;
      for (int i = 0; i < 4 && inside; ++i) {
        four[i] = taps(produced_ + i);
        inside = four[i].last - four[i].first == 2 * h_ &&
                 (received_ >= source_length_ || four[i].last < received_);
      }
      if (inside) {
        four_whole_outputs(four, out + count);
        count += 4;
        produced_ += 4;
        continue;
      }
    }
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
  return std::make_unique<AnySpeedResampler>(source_length, output_length, kernel_size, speed, path,
                                             block);
}

}  // namespace pshift
