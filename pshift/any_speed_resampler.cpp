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

// cos(x) and sin(x) for |x| <= 2 pi / 257 by their series: the first term left out is below
// 1e-20. T is double or a vector of doubles, lane by lane with the same bits; the results go
// through references, so that no vector passes by value.
template <class T>
[[gnu::always_inline]] inline void small_cos_sin(const T& x, T& cos_x, T& sin_x) {
  const T x2 = x * x;
  cos_x = 1.0 - x2 * (0.5 - x2 * (1.0 / 24 - x2 * (1.0 / 720 - x2 * (1.0 / 40320))));
  sin_x = x - x * (x2 * (1.0 / 6 - x2 * (1.0 / 120 - x2 * (1.0 / 5040 - x2 * (1.0 / 362880)))));
}

constexpr double inverse_factorial(int n) {
  double product = 1.0;
  for (int i = 2; i <= n; ++i) product *= i;
  return 1.0 / product;
}

// sin(x) for |x| <= pi / 2 by its series to the term in x^23: the first term left out is below
// 1e-18 of the result, and the form x - x (...) keeps the relative precision of small x. A
// fraction of the time of the library's sine, which an output between source samples takes once.
template <class T>
[[gnu::always_inline]] inline void quarter_turn_sin(const T& x, T& sin_x) {
  const T x2 = x * x;
  T p = x2 * 0.0 + inverse_factorial(23);
  p = inverse_factorial(21) - x2 * p;
  p = inverse_factorial(19) - x2 * p;
  p = inverse_factorial(17) - x2 * p;
  p = inverse_factorial(15) - x2 * p;
  p = inverse_factorial(13) - x2 * p;
  p = inverse_factorial(11) - x2 * p;
  p = inverse_factorial(9) - x2 * p;
  p = inverse_factorial(7) - x2 * p;
  p = inverse_factorial(5) - x2 * p;
  p = inverse_factorial(3) - x2 * p;
  sin_x = x - x * (x2 * p);
}

// ----- Outputs between source samples, sixteen taps at a time ----------------------------------
//
// Tap i of an output lies at d = (t - first) - i; its kernel is +-sin(pi f) / (pi d) times the
// window 0.5 * (cos(a f) cos(a k) - sin(a f) sin(a k)) + 0.5, with the cos(a k) and sin(a k) of
// its tap read from tables in tap order. The common factor sin(pi f) / pi is applied once at
// the end, to the sum of x times the window over e, e = +-d with the sign alternating from tap
// to tap. Two vectors of taps share one division, u0 / e0 + u1 / e1 = (u0 e1 + u1 e0) / (e0 e1),
// a few units of rounding from the two quotients. Eight running sums, each taking a lane of
// every pair of vectors, are added in a fixed order at the end, so that every vector width gives
// the same bits.

using Four = detail::DoubleVector<4>::type;

struct Fraction {
  double t_from_first;  // t - first, exact
  double scale;         // sin(pi f) / pi with the sign of the first tap
  double half_cos_a;    // cos(a f) / 2
  double half_sin_a;    // sin(a f) / 2
};

// x times the window of each tap of a vector.
[[gnu::always_inline]] inline void windowed(const double* x, const double* cos_steps,
                                            const double* sin_steps, const Fraction& k, Four& out) {
  Four v, c, s;
  std::memcpy(&v, x, sizeof v);
  std::memcpy(&c, cos_steps, sizeof c);
  std::memcpy(&s, sin_steps, sizeof s);
  out = v * ((k.half_cos_a * c - k.half_sin_a * s) + 0.5);
}

[[gnu::always_inline]] inline double fractional_sum(const double* x, std::int64_t count,
                                                    const Fraction& k, const double* cos_steps,
                                                    const double* sin_steps) {
  // e of taps i to i + 3, exact: t - first - i is exact for every tap, and so is each step.
  const double tf = k.t_from_first;
  Four e = {tf, -(tf - 1.0), tf - 2.0, -(tf - 3.0)};
  const Four step = {4.0, -4.0, 4.0, -4.0};
  const Four two_steps = step + step;
  const Four three_steps = two_steps + step;
  const Four four_steps = two_steps + two_steps;
  // Lanes 0-3 of the eight running sums, and lanes 4-7.
  Four low = {}, high = {};
  std::int64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    // Each pair of vectors of taps over one division.
    const Four d0 = e;
    const Four d1 = e - step;
    const Four d2 = e - two_steps;
    const Four d3 = e - three_steps;
    e = e - four_steps;
    const Four r01 = 1.0 / (d0 * d1);
    const Four r23 = 1.0 / (d2 * d3);
    // u0 / d0 + u1 / d1 as (u0 d1 + u1 d0) / (d0 d1): a multiplication fewer than the two
    // reciprocals d1 / (d0 d1) and d0 / (d0 d1).
    Four u0, u1, u2, u3;
    windowed(x + i, cos_steps + i, sin_steps + i, k, u0);
    windowed(x + i + 4, cos_steps + i + 4, sin_steps + i + 4, k, u1);
    windowed(x + i + 8, cos_steps + i + 8, sin_steps + i + 8, k, u2);
    windowed(x + i + 12, cos_steps + i + 12, sin_steps + i + 12, k, u3);
    low = (u0 * d1 + u1 * d0) * r01 + low;
    high = (u2 * d3 + u3 * d2) * r23 + high;
  }
  if (i == count) {
    // Every tap in whole vectors, as between source samples inside the source: the lanes are
    // added as below, from the registers.
    const double sum =
        ((low[0] + low[1]) + (low[2] + low[3])) + ((high[0] + high[1]) + (high[2] + high[3]));
    return k.scale * sum + 0.0;
  }
  double a[8];
  std::memcpy(a, &low, sizeof low);
  std::memcpy(a + 4, &high, sizeof high);
  // The last taps one at a time, each into the sum its lane would have taken.
  for (; i < count; ++i) {
    const double d = tf - static_cast<double>(i);
    const double window = (k.half_cos_a * cos_steps[i] - k.half_sin_a * sin_steps[i]) + 0.5;
    const auto l = static_cast<std::size_t>(i & 7);
    a[l] = (x[i] * (1.0 / ((i & 1) != 0 ? -d : d))) * window + a[l];
  }
  const double sum = ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
  // Adding +0 turns a product of -0 into +0, the zero the direct form's running sum gives.
  return k.scale * sum + 0.0;
}

// ----- A batch of outputs between source samples ---------------------------------------------
//
// The factors of the batch's outputs side by side, then each output's sum, all in one function
// of the path's instructions, so that nothing of an output's set-up goes through memory or a
// call.

constexpr int kBatch = 8;

}  // namespace

namespace kernels {

// What each output of a batch needs: its f, its t - first, the distance c0 = ta - first of its
// first tap, and where its taps begin and how many there are.
struct BatchOutputs {
  double f[kBatch];
  double t_from_first[kBatch];
  std::int64_t c0[kBatch];
  const double* x[kBatch];
  std::int64_t count[kBatch];
};

}  // namespace kernels

namespace {

using kernels::BatchOutputs;

[[gnu::always_inline]] inline void between_batch(const BatchOutputs& b, std::int64_t outputs,
                                                 double window_period, bool small,
                                                 const double* cos_step, const double* sin_step,
                                                 std::int64_t h, double* out) {
  using Lanes = detail::DoubleVector<kBatch>::type;
  Lanes f;
  std::memcpy(&f, b.f, sizeof f);
  // sin(pi f) from the nearer whole position, f or f - 1 (exact), so that it keeps its relative
  // precision as f nears 1: the tap next to t takes it divided by pi (1 - f).
  const auto upper = f > 0.5;
  const Lanes near_f = upper ? f - 1.0 : f;
  Lanes sin_near;
  quarter_turn_sin(kPi * near_f, sin_near);
  const Lanes scale = (upper ? -sin_near : sin_near) / kPi;
  // a f is below 2 pi / (2J + 1): from J = 128 on, a few terms of the series are exact to the
  // last bit.
  const Lanes angle = kTwoPi * f / window_period;
  Lanes cos_a, sin_a;
  if (small) {
    small_cos_sin(angle, cos_a, sin_a);
  } else {
    for (int l = 0; l < kBatch; ++l) {
      cos_a[l] = std::cos(angle[l]);
      sin_a[l] = std::sin(angle[l]);
    }
  }
  for (std::int64_t l = 0; l < outputs; ++l) {
    // Tap m lies at d = t - m = f + c with c = ta - m, whose steps are table entry h - c; the
    // sine of pi d is sin(pi f) with the sign of (-1)^c.
    const std::int64_t c0 = b.c0[l];
    const Fraction k{b.t_from_first[l], (c0 & 1) != 0 ? -scale[l] : scale[l], 0.5 * cos_a[l],
                     0.5 * sin_a[l]};
    out[l] = fractional_sum(b.x[l], b.count[l], k, cos_step + (h - c0), sin_step + (h - c0));
  }
}

}  // namespace

namespace kernels {

void between_batch_sse2(const BatchOutputs& b, std::int64_t outputs, double window_period,
                        bool small, const double* cos_step, const double* sin_step, std::int64_t h,
                        double* out) {
  between_batch(b, outputs, window_period, small, cos_step, sin_step, h, out);
}

#if PSHIFT_X86_VECTORS
[[gnu::target("avx2")]] void between_batch_avx2(const BatchOutputs& b, std::int64_t outputs,
                                                double window_period, bool small,
                                                const double* cos_step, const double* sin_step,
                                                std::int64_t h, double* out) {
  between_batch(b, outputs, window_period, small, cos_step, sin_step, h, out);
}

[[gnu::target("avx512f")]] void between_batch_avx512(const BatchOutputs& b, std::int64_t outputs,
                                                     double window_period, bool small,
                                                     const double* cos_step, const double* sin_step,
                                                     std::int64_t h, double* out) {
  between_batch(b, outputs, window_period, small, cos_step, sin_step, h, out);
}
#endif

}  // namespace kernels

namespace {

// ----- Runs of outputs at one phase ------------------------------------------------------------
//
// At a speed of 1 / Q (Q a power of two) the position of output n + Q i is t + i: the outputs
// n, n + Q, n + 2Q, ... take one tabulated kernel over source windows one sample apart, so each
// tap is one vector of neighbouring source samples times the same two table values. Each lane
// adds its taps in ascending order exactly as one output at a time does.

constexpr std::int64_t kRunLength = 16;  // outputs of one phase at a time

template <int W>
[[gnu::always_inline]] inline void phase_run(const double* x, const double* s, const double* w,
                                             std::int64_t taps, double* out) {
  constexpr int R = static_cast<int>(kRunLength) / W;
  using V = typename detail::DoubleVector<W>::type;
  V sums[R] = {};
  for (std::int64_t j = 0; j < taps; ++j) {
    const double sj = s[j];
    const double wj = w[j];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      V v;
      std::memcpy(&v, x + j + r * W, sizeof v);
      sums[r] = wj * (sj * v) + sums[r];
    }
  }
  std::memcpy(out, sums, sizeof sums);
}

}  // namespace

namespace kernels {

void phase_run_sse2(const double* x, const double* s, const double* w, std::int64_t taps,
                    double* out) {
  phase_run<2>(x, s, w, taps, out);
}

#if PSHIFT_X86_VECTORS
[[gnu::target("avx2")]] void phase_run_avx2(const double* x, const double* s, const double* w,
                                            std::int64_t taps, double* out) {
  phase_run<4>(x, s, w, taps, out);
}

[[gnu::target("avx512f")]] void phase_run_avx512(const double* x, const double* s, const double* w,
                                                 std::int64_t taps, double* out) {
  phase_run<8>(x, s, w, taps, out);
}
#endif

}  // namespace kernels

namespace {

// The phase count Q of a speed of 1 / Q, Q = 1, 2, 4, 8 or 16, or 0 for any other speed. Every
// position n / Q is then exact.
std::int64_t phase_count(double speed) {
  for (std::int64_t q = 1; q <= 16; q *= 2) {
    if (speed * static_cast<double>(q) == 1.0) return q;
  }
  return 0;
}

}  // namespace

AnySpeedResampler::AnySpeedResampler(std::int64_t source_length, std::int64_t output_length,
                                     std::int32_t kernel_size, double speed, VectorPath path,
                                     std::int64_t block)
    : source_length_(std::max<std::int64_t>(source_length, 0)),
      output_length_(std::max<std::int64_t>(output_length, 0)),
      h_(std::clamp<std::int64_t>(kernel_size / 2, 0, kMaxHalfWidth)),
      speed_(std::clamp(speed, 1.0 / 16, 16.0)),
      kernels_(&kernels_for(path)),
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
  phases_ = phase_count(speed_);
  if (phases_ > 0) {
    // Phase r (f = r / Q) from the expressions of the direct form at the same, exact, distances:
    // the tap at m = ta - h + 1 + j lies at t - m = f + (h - 1 - j); phase 0 is the whole kernel.
    phase_sinc_.resize(static_cast<std::size_t>(phases_) * taps);
    phase_window_.resize(phase_sinc_.size());
    std::copy(whole_sinc_.begin(), whole_sinc_.end(), phase_sinc_.begin());
    std::copy(whole_window_.begin(), whole_window_.end(), phase_window_.begin());
    for (std::int64_t r = 1; r < phases_; ++r) {
      const double f = static_cast<double>(r) / static_cast<double>(phases_);
      for (std::int64_t j = 0; j < 2 * h_; ++j) {
        const double d = f + static_cast<double>(h_ - 1 - j);
        const auto e = static_cast<std::size_t>(r) * taps + static_cast<std::size_t>(j);
        phase_sinc_[e] = sinc(kPi * d);
        phase_window_[e] = window_factor(d, window_period_);
      }
    }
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
  const std::int64_t keep_from = produced_ < output_length_ ? taps(produced_).first : received_;
  return detail::slide_window(source_, &base_, received_, keep_from, source_length_);
}

void AnySpeedResampler::append(const double* samples, std::int64_t count, std::int64_t stride) {
  detail::fill_window(source_, base_, received_, samples, count, stride);
  received_ += count;
}

// Starts at a later output, over a source that was silent before it (see SpeedTwoResampler).
void AnySpeedResampler::start_at(std::int64_t output, std::int64_t source) {
  produced_ = output;
  base_ = std::clamp<std::int64_t>(taps(output).first, 0, source);
  received_ = base_;
  append(nullptr, source - received_);
}

double AnySpeedResampler::output(const Taps& k) const {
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
  if (phases_ > 0) {
    // The phase's table, entry j for the tap at m = ta - h + 1 + j, as in a run of outputs.
    const auto phase = static_cast<std::size_t>(f * static_cast<double>(phases_));
    const auto stride = static_cast<std::size_t>(2 * h_ + 1);
    const double* s = phase_sinc_.data() + phase * stride;
    const double* w = phase_window_.data() + phase * stride;
    const std::int64_t j_from_m = h_ - 1 - k.ta;
    for (std::int64_t m = k.first; m <= k.last; ++m) {
      const auto j = static_cast<std::size_t>(m + j_from_m);
      sum = w[j] * (s[j] * x[m - k.first]) + sum;
    }
    return sum;
  }
  double sum_between;
  between_outputs(&k, 1, &sum_between);
  return sum_between;
}

void AnySpeedResampler::between_outputs(const Taps* k, std::int64_t count, double* out) const {
  BatchOutputs b;
  for (std::int64_t l = 0; l < kBetweenBatch; ++l) {
    const Taps& t = k[std::min(l, count - 1)];
    b.f[l] = t.t - static_cast<double>(t.ta);  // exact, not 0
    b.t_from_first[l] = t.t - static_cast<double>(t.first);
    b.c0[l] = t.ta - t.first;
    b.x[l] = source_.data() + (t.first - base_);
    b.count[l] = t.last - t.first + 1;
  }
  const bool small = window_period_ >= 257.0;
  const double* c = cos_step_.data();
  const double* s = sin_step_.data();
  kernels_->between_batch(b, count, window_period_, small, c, s, h_, out);
}

void AnySpeedResampler::four_whole_outputs(const Taps* k, double* out) const {
  const double* x = source_.data();
  const double* const xs[4] = {x + (k[0].first - base_), x + (k[1].first - base_),
                               x + (k[2].first - base_), x + (k[3].first - base_)};
  four_windowed_sums(xs, whole_sinc_.data(), whole_window_.data(), 2 * h_ + 1, out);
}

bool AnySpeedResampler::phase_runs(std::int64_t n, double* out) const {
  const std::int64_t outputs = phases_ * kRunLength;
  // Every tap of every output inside the source and arrived: the first output's first tap and
  // the last output's last tap, unclipped.
  const Taps first = taps(n);
  const Taps last = taps(n + outputs - 1);
  const std::int64_t first_tap = (first.whole ? first.ta : first.ta + 1) - h_;
  const std::int64_t last_tap = last.ta + h_;
  if (first_tap < 0 || last_tap >= source_length_ ||
      (received_ < source_length_ && last_tap >= received_)) {
    return false;
  }
  const double* x = source_.data();
  const auto stride = static_cast<std::size_t>(2 * h_ + 1);
  double run[kRunLength];
  for (std::int64_t p = 0; p < phases_; ++p) {
    const Taps k = taps(n + p);
    const std::int64_t phase = (n + p) % phases_;
    const std::int64_t from = (k.whole ? k.ta : k.ta + 1) - h_;
    const std::int64_t count = k.whole ? 2 * h_ + 1 : 2 * h_;
    const double* s = phase_sinc_.data() + static_cast<std::size_t>(phase) * stride;
    const double* w = phase_window_.data() + static_cast<std::size_t>(phase) * stride;
    kernels_->phase_run(x + (from - base_), s, w, count, run);
    for (std::int64_t i = 0; i < kRunLength; ++i) out[p + phases_ * i] = run[i];
  }
  return true;
}

std::int64_t AnySpeedResampler::ready(std::int64_t max) const {
  const std::int64_t most = std::min(output_length_ - produced_, std::max<std::int64_t>(max, 0));
  if (most <= 0 || received_ >= source_length_) return std::max<std::int64_t>(most, 0);
  // Output n is ready once its last tap, ta + h (inside the source while some is still to come),
  // has arrived: ta <= received - h - 1.
  return detail::outputs_within(produced_, most, received_ - h_ - 1, speed_,
                                [this](std::int64_t n) { return taps(n).ta; });
}

void AnySpeedResampler::compute(std::int64_t skip, std::int64_t count, double* out) const {
  const std::int64_t start = produced_ + skip;
  const std::int64_t end = start + count;
  std::int64_t n = start;
  while (n < end) {
    if (phases_ > 0 && n + phases_ * kRunLength <= end && phase_runs(n, out + (n - start))) {
      n += phases_ * kRunLength;
      continue;
    }
    if (whole_speed_ && n + 4 <= end) {
      // Four whole positions whose taps all lie inside the source: their sums side by side, each
      // still in ascending order, as output() gives them one at a time.
      Taps four[4];
      bool inside = true;
      for (int i = 0; i < 4 && inside; ++i) {
        four[i] = taps(n + i);
        inside = four[i].last - four[i].first == 2 * h_;
      }
      if (inside) {
        four_whole_outputs(four, out + (n - start));
        n += 4;
        continue;
      }
    }
    if (phases_ == 0 && !whole_speed_) {
      // Outputs between source samples a batch at a time, up to the first that is not.
      Taps batch[kBetweenBatch];
      std::int64_t taken = 0;
      while (taken < kBetweenBatch && n + taken < end) {
        batch[taken] = taps(n + taken);
        if (batch[taken].whole || batch[taken].first > batch[taken].last) break;
        ++taken;
      }
      if (taken > 0) {
        between_outputs(batch, taken, out + (n - start));
        n += taken;
        continue;
      }
    }
    out[n - start] = output(taps(n));
    ++n;
  }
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
