#include "band_limited_resampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "double_vector.hpp"

namespace pshift {
namespace {

using Eight = detail::DoubleVector<8>::type;
using Four = detail::DoubleVector<4>::type;

// Each phase's products go into sixteen running sums, tap j into sum j % 16, held in R vectors of
// W = 16 / R floats (sum l in vector l / W, lane l % W): the registers of the path, whose
// additions are the same lane by lane, so the bits are too.
template <int W>
using Floats = typename detail::FloatVector<W>::type;

// The sum of the sixteen running sums, in doubles: sum l and sum l + 8 first, then halves.
template <int W>
[[gnu::always_inline]] inline double lane_total(const Floats<W>* sums) {
  float lanes[16];
  std::memcpy(lanes, sums, sizeof lanes);
  detail::FloatVector<8>::type low, high;
  std::memcpy(&low, lanes, sizeof low);
  std::memcpy(&high, lanes + 8, sizeof high);
  const Eight e = __builtin_convertvector(low, Eight) + __builtin_convertvector(high, Eight);
  const Four q = Four{e[0], e[1], e[2], e[3]} + Four{e[4], e[5], e[6], e[7]};
  return (q[0] + q[1]) + (q[2] + q[3]);
}

// The sums of x times each of the two phases' weights, mixed at the end: (1 - mix) a + mix b over
// the taps as sum_a + mix (sum_b - sum_a), two multiplications and two additions a tap. K outputs
// are summed side by side, each in sums of its own: the additions of one output wait for each
// other, those of different outputs do not, so the processor overlaps them.
template <int W, int K>
[[gnu::always_inline]] inline void weighted_sums(const WeightedTaps& t, std::int64_t taps,
                                                 double* out) {
  constexpr int R = 16 / W;
  Floats<W> sa[K][R] = {}, sb[K][R] = {};
  for (std::int64_t j = 0; j < taps; j += 16) {
    for (int k = 0; k < K; ++k) {
      for (int r = 0; r < R; ++r) {
        Floats<W> x, a, b;
        std::memcpy(&x, t.x[k] + j + r * W, sizeof x);
        std::memcpy(&a, t.a[k] + j + r * W, sizeof a);
        std::memcpy(&b, t.b[k] + j + r * W, sizeof b);
        sa[k][r] = x * a + sa[k][r];
        sb[k][r] = x * b + sb[k][r];
      }
    }
  }
  for (int k = 0; k < K; ++k) {
    const double sum_a = lane_total<W>(sa[k]);
    const double sum_b = lane_total<W>(sb[k]);
    out[k] = sum_a + t.mix[k] * (sum_b - sum_a);
  }
}

// A path's sums of kWeightedBatch outputs, K at a time: as many as its registers hold the
// running sums of.
template <int W, int K>
[[gnu::always_inline]] inline void in_groups(const WeightedTaps& t, std::int64_t taps,
                                             double* out) {
  for (int k = 0; k < kWeightedBatch; k += K) {
    WeightedTaps part;
    for (int i = 0; i < K; ++i) {
      part.x[i] = t.x[k + i];
      part.a[i] = t.a[k + i];
      part.b[i] = t.b[k + i];
      part.mix[i] = t.mix[k + i];
    }
    weighted_sums<W, K>(part, taps, out + k);
  }
}

}  // namespace

namespace kernels {

void weighted_sums_plain(const WeightedTaps& t, std::int64_t taps, double* out) {
  in_groups<4, 1>(t, taps, out);
}

#if PSHIFT_X86_VECTORS
[[gnu::target("avx2")]] void weighted_sums_avx2(const WeightedTaps& t, std::int64_t taps,
                                                double* out) {
  in_groups<8, 2>(t, taps, out);
}

[[gnu::target("avx512f")]] void weighted_sums_avx512(const WeightedTaps& t, std::int64_t taps,
                                                     double* out) {
  weighted_sums<16, kWeightedBatch>(t, taps, out);
}
#endif

}  // namespace kernels

void mixed_weights_sums(const WeightedTaps& taps_of, std::int64_t taps, double* out,
                        VectorPath path) {
  kernels_for(path).mixed_weights_sums(taps_of, taps, out);
}

namespace {

// One output as the first of a batch whose others repeat it.
double one_sum(const VectorKernels& kernels, const float* x, const float* a, const float* b,
               double mix, std::int64_t taps) {
  const WeightedTaps t{{x, x, x, x}, {a, a, a, a}, {b, b, b, b}, {mix, mix, mix, mix}};
  double out[kWeightedBatch];
  kernels.mixed_weights_sums(t, taps, out);
  return out[0];
}

}  // namespace

double mixed_weights_sum(const float* x, const float* a, const float* b, double mix,
                         std::int64_t taps, VectorPath path) {
  return one_sum(kernels_for(path), x, a, b, mix, taps);
}

BandLimitedResampler::BandLimitedResampler(std::int64_t source_length, std::int64_t output_length,
                                           double speed,
                                           std::shared_ptr<const BandLimitedKernel> kernel,
                                           bool reflect_ends, VectorPath path, std::int64_t block)
    : source_length_(source_length),
      output_length_(output_length),
      speed_(speed),
      kernel_(std::move(kernel)),
      reflect_ends_(reflect_ends),
      kernels_(&kernels_for(path)),
      reach_(kernel_->reach()),
      source_(static_cast<std::size_t>(2 * reach_ + std::max<std::int64_t>(block, 1) + 1)) {}

BandLimitedResampler::Position BandLimitedResampler::position(std::int64_t n) const {
  const double t = static_cast<double>(n) * speed_;
  const auto ta = static_cast<std::int64_t>(t);
  const double f = t - static_cast<double>(ta);  // exact
  return {ta, f * static_cast<double>(kernel_->phases())};
}

std::int64_t BandLimitedResampler::first_tap(std::int64_t n) const {
  return position(n).ta - reach_ + 1;
}

std::int64_t BandLimitedResampler::make_room() {
  const std::int64_t keep_from =
      produced_ < output_length_ ? std::max<std::int64_t>(first_tap(produced_), 0) : received_;
  return detail::slide_window(source_, &base_, received_, keep_from, source_length_);
}

void BandLimitedResampler::append(const double* samples, std::int64_t count, std::int64_t stride) {
  detail::fill_window(source_, base_, received_, samples, count, stride);
  received_ += count;
}

void BandLimitedResampler::start_at(std::int64_t output, std::int64_t source) {
  produced_ = output;
  received_ = source;
  base_ = source;
}

std::int64_t BandLimitedResampler::ready(std::int64_t max) const {
  const std::int64_t most = std::min(output_length_ - produced_, std::max<std::int64_t>(max, 0));
  if (most <= 0 || received_ >= source_length_) return std::max<std::int64_t>(most, 0);
  // Output n is ready once its last tap, ta + reach, has arrived.
  return detail::outputs_within(produced_, most, received_ - reach_ - 1, speed_,
                                [this](std::int64_t n) { return position(n).ta; });
}

// Source sample m, held: m >= base_ and m < received_.
double BandLimitedResampler::sample(std::int64_t m) const {
  return source_[static_cast<std::size_t>(m - base_)];
}

// The taps of an output that reaches past what is held in place: before the source or past its
// end (which has arrived by now), with the source's ends reflected, copied into `window`.
const float* BandLimitedResampler::edge_taps(std::int64_t first, std::vector<float>* window) const {
  const std::int64_t taps = kernel_->taps();
  window->resize(static_cast<std::size_t>(taps));
  const std::int64_t last = source_length_ - 1;
  for (std::int64_t j = 0; j < taps; ++j) {
    const std::int64_t m = first + j;
    double v = 0.0;
    if (m >= 0 && m <= last) {
      v = sample(m);
    } else if (reflect_ends_ && last >= 0) {
      if (m < 0) {
        v = 2.0 * sample(0) - sample(std::min(-m, last));
      } else {
        v = 2.0 * sample(last) - sample(std::max(2 * last - m, std::max<std::int64_t>(base_, 0)));
      }
    }
    (*window)[static_cast<std::size_t>(j)] = static_cast<float>(v);
  }
  return window->data();
}

void BandLimitedResampler::compute(std::int64_t skip, std::int64_t count, double* out) const {
  const BandLimitedKernel& kernel = *kernel_;
  const std::int64_t taps = kernel.taps();
  const double phases = static_cast<double>(kernel.phases());
  const std::int64_t last_row = kernel.phases() - 1;
  // Outputs whose taps all lie in what is held read them in place.
  const std::int64_t inside_from = std::max<std::int64_t>(base_, 0);
  const std::int64_t inside_to = std::min(received_, source_length_);
  // Room for the taps of the outputs at an edge, made only where one comes.
  std::vector<float> windows[kWeightedBatch];
  // The positions of a few batches at a time, found in a loop of their own, where the
  // conversions of one output need not wait for the sums of the one before.
  constexpr int kPositions = 8 * kWeightedBatch;
  std::int64_t first[kPositions];
  std::int64_t row[kPositions];
  double mix[kPositions];
  for (std::int64_t done = 0; done < count;) {
    const auto m = static_cast<int>(std::min<std::int64_t>(kPositions, count - done));
    const std::int64_t n0 = produced_ + skip + done;
    // Output n's source samples, its two phases and their mix, as position(n) finds them.
    for (int k = 0; k < m; ++k) {
      const double at = static_cast<double>(n0 + k) * speed_;
      const auto ta = static_cast<std::int64_t>(at);
      const double phase = (at - static_cast<double>(ta)) * phases;
      first[k] = ta - reach_ + 1;
      row[k] = std::min(static_cast<std::int64_t>(phase), last_row);
      mix[k] = phase - static_cast<double>(row[k]);
    }
    const auto taps_of = [&](int k, int b, WeightedTaps* t) {
      t->x[b] = first[k] >= inside_from && first[k] + taps <= inside_to
                    ? source_.data() + (first[k] - base_)
                    : edge_taps(first[k], &windows[b]);
      t->a[b] = kernel.phase(row[k]);
      t->b[b] = t->a[b] + taps;
      t->mix[b] = mix[k];
    };
    int k = 0;
    for (; k + kWeightedBatch <= m; k += kWeightedBatch) {
      WeightedTaps t;
      for (int b = 0; b < kWeightedBatch; ++b) taps_of(k + b, b, &t);
      kernels_->mixed_weights_sums(t, taps, out + done + k);
    }
    for (; k < m; ++k) {
      WeightedTaps t;
      taps_of(k, 0, &t);
      out[done + k] = one_sum(*kernels_, t.x[0], t.a[0], t.b[0], t.mix[0], taps);
    }
    done += m;
  }
}

}  // namespace pshift
