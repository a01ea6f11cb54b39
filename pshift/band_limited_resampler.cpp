#include "band_limited_resampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "double_vector.hpp"

namespace pshift {
namespace {

using Four = detail::DoubleVector<4>::type;

// W weights from the table, as doubles (filled through a pointer: a vector returned by value
// would take the calling convention of the vector's width).
template <int W>
[[gnu::always_inline]] inline void widen(const float* w,
                                         typename detail::DoubleVector<W>::type* d) {
  typename detail::FloatVector<W>::type f;
  std::memcpy(&f, w, sizeof f);
  *d = __builtin_convertvector(f, typename detail::DoubleVector<W>::type);
}

// The sums of x times each of the two phases' weights, each in four running sums (tap j to sum
// j % 4), mixed at the end: (1 - mix) a + mix b over the taps as sum_a + mix (sum_b - sum_a),
// two multiplications and two additions a tap. K outputs are summed side by side, each in sums
// of its own: the additions of one output wait for each other, those of different outputs do
// not, so the processor overlaps them.
template <int K>
[[gnu::always_inline]] inline void weighted_sums(const WeightedTaps& t, std::int64_t taps,
                                                 double* out) {
  Four sa0[K] = {}, sa1[K] = {}, sb0[K] = {}, sb1[K] = {};
  for (std::int64_t j = 0; j < taps; j += 8) {
    for (int k = 0; k < K; ++k) {
      Four x0, x1;
      std::memcpy(&x0, t.x[k] + j, sizeof x0);
      std::memcpy(&x1, t.x[k] + j + 4, sizeof x1);
      Four a0, a1, b0, b1;
      widen<4>(t.a[k] + j, &a0);
      widen<4>(t.a[k] + j + 4, &a1);
      widen<4>(t.b[k] + j, &b0);
      widen<4>(t.b[k] + j + 4, &b1);
      sa0[k] = x0 * a0 + sa0[k];
      sa1[k] = x1 * a1 + sa1[k];
      sb0[k] = x0 * b0 + sb0[k];
      sb1[k] = x1 * b1 + sb1[k];
    }
  }
  for (int k = 0; k < K; ++k) {
    const Four sa = sa0[k] + sa1[k], sb = sb0[k] + sb1[k];
    const double sum_a = (sa[0] + sa[1]) + (sa[2] + sa[3]);
    const double sum_b = (sb[0] + sb[1]) + (sb[2] + sb[3]);
    out[k] = sum_a + t.mix[k] * (sum_b - sum_a);
  }
}

// The same with the eight running sums of each phase in one vector: lane l holds what lane l % 4
// of sa0 (l < 4) or sa1 holds above, and the halves are added as sa0 + sa1 is, so the bits are
// the same.
template <int K>
[[gnu::always_inline]] inline void weighted_sums_wide(const WeightedTaps& t, std::int64_t taps,
                                                      double* out) {
  using Eight = detail::DoubleVector<8>::type;
  Eight sa[K] = {}, sb[K] = {};
  for (std::int64_t j = 0; j < taps; j += 8) {
    for (int k = 0; k < K; ++k) {
      Eight x8;
      std::memcpy(&x8, t.x[k] + j, sizeof x8);
      Eight a8, b8;
      widen<8>(t.a[k] + j, &a8);
      widen<8>(t.b[k] + j, &b8);
      sa[k] = x8 * a8 + sa[k];
      sb[k] = x8 * b8 + sb[k];
    }
  }
  for (int k = 0; k < K; ++k) {
    const Four ha =
        Four{sa[k][0], sa[k][1], sa[k][2], sa[k][3]} + Four{sa[k][4], sa[k][5], sa[k][6], sa[k][7]};
    const Four hb =
        Four{sb[k][0], sb[k][1], sb[k][2], sb[k][3]} + Four{sb[k][4], sb[k][5], sb[k][6], sb[k][7]};
    const double sum_a = (ha[0] + ha[1]) + (ha[2] + ha[3]);
    const double sum_b = (hb[0] + hb[1]) + (hb[2] + hb[3]);
    out[k] = sum_a + t.mix[k] * (sum_b - sum_a);
  }
}

// A path's sums of kWeightedBatch outputs: the narrower paths, whose registers hold the running
// sums of two outputs, take them two at a time.
template <int K>
[[gnu::always_inline]] inline void in_pairs(const WeightedTaps& t, std::int64_t taps, double* out) {
  for (int k = 0; k < kWeightedBatch; k += K) {
    const WeightedTaps part{
        {t.x[k], t.x[k + 1]}, {t.a[k], t.a[k + 1]}, {t.b[k], t.b[k + 1]}, {t.mix[k], t.mix[k + 1]}};
    weighted_sums<K>(part, taps, out + k);
  }
}

}  // namespace

namespace kernels {

void weighted_sums_plain(const WeightedTaps& t, std::int64_t taps, double* out) {
  in_pairs<2>(t, taps, out);
}

#if PSHIFT_X86_VECTORS
[[gnu::target("avx2")]] void weighted_sums_avx2(const WeightedTaps& t, std::int64_t taps,
                                                double* out) {
  in_pairs<2>(t, taps, out);
}

[[gnu::target("avx512f")]] void weighted_sums_avx512(const WeightedTaps& t, std::int64_t taps,
                                                     double* out) {
  weighted_sums_wide<kWeightedBatch>(t, taps, out);
}
#endif

}  // namespace kernels

void mixed_weights_sums(const WeightedTaps& taps_of, std::int64_t taps, double* out,
                        VectorPath path) {
  kernels_for(path).mixed_weights_sums(taps_of, taps, out);
}

namespace {

// One output as the first of a batch whose others repeat it.
double one_sum(const VectorKernels& kernels, const double* x, const float* a, const float* b,
               double mix, std::int64_t taps) {
  const WeightedTaps t{{x, x, x, x}, {a, a, a, a}, {b, b, b, b}, {mix, mix, mix, mix}};
  double out[kWeightedBatch];
  kernels.mixed_weights_sums(t, taps, out);
  return out[0];
}

}  // namespace

double mixed_weights_sum(const double* x, const float* a, const float* b, double mix,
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
      copy_(speed == 1.0),
      kernel_(std::move(kernel)),
      reflect_ends_(reflect_ends),
      kernels_(&kernels_for(path)),
      reach_(copy_ ? 0 : kernel_->reach()),
      source_(static_cast<std::size_t>(2 * reach_ + std::max<std::int64_t>(block, 1) + 1)) {}

BandLimitedResampler::Position BandLimitedResampler::position(std::int64_t n) const {
  const double t = static_cast<double>(n) * speed_;
  const auto ta = static_cast<std::int64_t>(t);
  const double f = t - static_cast<double>(ta);  // exact
  return {ta, f * static_cast<double>(copy_ ? 1 : kernel_->phases())};
}

std::int64_t BandLimitedResampler::first_tap(std::int64_t n) const {
  return position(n).ta - reach_ + (copy_ ? 0 : 1);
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
  // Output n is ready once its last tap, ta + reach, has arrived. A copy waits for one sample
  // more, so that it never runs past an output length found only at the end, which may be one
  // short of the source.
  return detail::outputs_within(produced_, most, received_ - std::max<std::int64_t>(reach_, 1) - 1,
                                speed_, [this](std::int64_t n) { return position(n).ta; });
}

// Source sample m, held: m >= base_ and m < received_.
double BandLimitedResampler::sample(std::int64_t m) const {
  return source_[static_cast<std::size_t>(m - base_)];
}

// Where output n's taps and weights lie: its source samples (at an edge, with the source's ends
// reflected, copied into `window`), its two phases and their mix.
void BandLimitedResampler::taps_at(std::int64_t n, std::vector<double>* window, WeightedTaps* t,
                                   int k) const {
  const Position p = position(n);
  const std::int64_t taps = kernel_->taps();
  const std::int64_t first = p.ta - reach_ + 1;
  if (first >= base_ && first + taps <= std::min(received_, source_length_) && first >= 0) {
    t->x[k] = source_.data() + (first - base_);
  } else {
    // An edge: the taps before the source and past its end (which has arrived by now).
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
      (*window)[static_cast<std::size_t>(j)] = v;
    }
    t->x[k] = window->data();
  }
  const std::int64_t i = std::min(static_cast<std::int64_t>(p.phase), kernel_->phases() - 1);
  t->a[k] = kernel_->phase(i);
  t->b[k] = kernel_->phase(i + 1);
  t->mix[k] = p.phase - static_cast<double>(i);
}

void BandLimitedResampler::compute(std::int64_t skip, std::int64_t count, double* out) const {
  if (copy_) {
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t m = produced_ + skip + k;
      out[k] = m < source_length_ ? sample(m) : 0.0;
    }
    return;
  }
  // Room for the taps of the outputs at an edge, made only where one comes.
  std::vector<double> windows[kWeightedBatch];
  const std::int64_t taps = kernel_->taps();
  std::int64_t k = 0;
  for (; k + kWeightedBatch <= count; k += kWeightedBatch) {
    WeightedTaps t;
    for (int b = 0; b < kWeightedBatch; ++b) taps_at(produced_ + skip + k + b, &windows[b], &t, b);
    kernels_->mixed_weights_sums(t, taps, out + k);
  }
  for (; k < count; ++k) {
    WeightedTaps t;
    taps_at(produced_ + skip + k, &windows[0], &t, 0);
    out[k] = one_sum(*kernels_, t.x[0], t.a[0], t.b[0], t.mix[0], taps);
  }
}

}  // namespace pshift
