#include "band_limited_resampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "double_vector.hpp"

namespace pshift {
namespace {

using Four = detail::DoubleVector<4>::type;

// The sums of x times each of the two phases' weights, each in four running sums (tap j to sum
// j % 4), mixed at the end: (1 - mix) a + mix b over the taps as sum_a + mix (sum_b - sum_a),
// two multiplications and two additions a tap.
[[gnu::always_inline]] inline double weighted_sum(const double* x, const double* a, const double* b,
                                                  double mix, std::int64_t taps) {
  Four sa0 = {}, sa1 = {}, sb0 = {}, sb1 = {};
  for (std::int64_t j = 0; j < taps; j += 8) {
    Four x0, x1, a0, a1, b0, b1;
    std::memcpy(&x0, x + j, sizeof x0);
    std::memcpy(&x1, x + j + 4, sizeof x1);
    std::memcpy(&a0, a + j, sizeof a0);
    std::memcpy(&a1, a + j + 4, sizeof a1);
    std::memcpy(&b0, b + j, sizeof b0);
    std::memcpy(&b1, b + j + 4, sizeof b1);
    sa0 = x0 * a0 + sa0;
    sa1 = x1 * a1 + sa1;
    sb0 = x0 * b0 + sb0;
    sb1 = x1 * b1 + sb1;
  }
  const Four sa = sa0 + sa1, sb = sb0 + sb1;
  const double sum_a = (sa[0] + sa[1]) + (sa[2] + sa[3]);
  const double sum_b = (sb[0] + sb[1]) + (sb[2] + sb[3]);
  return sum_a + mix * (sum_b - sum_a);
}

// The same with the eight running sums of each phase in one vector: lane l holds what lane l % 4
// of sa0 (l < 4) or sa1 holds above, and the halves are added as sa0 + sa1 is, so the bits are
// the same.
[[gnu::always_inline]] inline double weighted_sum_wide(const double* x, const double* a,
                                                       const double* b, double mix,
                                                       std::int64_t taps) {
  using Eight = detail::DoubleVector<8>::type;
  Eight sa = {}, sb = {};
  for (std::int64_t j = 0; j < taps; j += 8) {
    Eight x8, a8, b8;
    std::memcpy(&x8, x + j, sizeof x8);
    std::memcpy(&a8, a + j, sizeof a8);
    std::memcpy(&b8, b + j, sizeof b8);
    sa = x8 * a8 + sa;
    sb = x8 * b8 + sb;
  }
  const Four ha = Four{sa[0], sa[1], sa[2], sa[3]} + Four{sa[4], sa[5], sa[6], sa[7]};
  const Four hb = Four{sb[0], sb[1], sb[2], sb[3]} + Four{sb[4], sb[5], sb[6], sb[7]};
  const double sum_a = (ha[0] + ha[1]) + (ha[2] + ha[3]);
  const double sum_b = (hb[0] + hb[1]) + (hb[2] + hb[3]);
  return sum_a + mix * (sum_b - sum_a);
}

double weighted_sum_plain(const double* x, const double* a, const double* b, double mix,
                          std::int64_t taps) {
  return weighted_sum(x, a, b, mix, taps);
}

#if PSHIFT_X86_VECTORS
[[gnu::target("avx2")]] double weighted_sum_avx2(const double* x, const double* a, const double* b,
                                                 double mix, std::int64_t taps) {
  return weighted_sum(x, a, b, mix, taps);
}

[[gnu::target("avx512f")]] double weighted_sum_avx512(const double* x, const double* a,
                                                      const double* b, double mix,
                                                      std::int64_t taps) {
  return weighted_sum_wide(x, a, b, mix, taps);
}
#endif

}  // namespace

double mixed_weights_sum(const double* x, const double* a, const double* b, double mix,
                         std::int64_t taps, VectorPath path) {
#if PSHIFT_X86_VECTORS
  if (path == VectorPath::avx512) return weighted_sum_avx512(x, a, b, mix, taps);
  if (path == VectorPath::avx2) return weighted_sum_avx2(x, a, b, mix, taps);
#else
  (void)path;
#endif
  return weighted_sum_plain(x, a, b, mix, taps);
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
      path_(path),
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

// Output n; at an edge its taps, with the source's ends reflected, go into `window`.
double BandLimitedResampler::output(std::int64_t n, std::vector<double>* window) const {
  const Position p = position(n);
  const std::int64_t taps = kernel_->taps();
  const std::int64_t first = p.ta - reach_ + 1;
  const double* x = nullptr;
  if (first >= base_ && first + taps <= std::min(received_, source_length_) && first >= 0) {
    x = source_.data() + (first - base_);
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
    x = window->data();
  }
  const std::int64_t i = std::min(static_cast<std::int64_t>(p.phase), kernel_->phases() - 1);
  const double mix = p.phase - static_cast<double>(i);
  return mixed_weights_sum(x, kernel_->phase(i), kernel_->phase(i + 1), mix, taps, path_);
}

void BandLimitedResampler::compute(std::int64_t skip, std::int64_t count, double* out) const {
  if (copy_) {
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t m = produced_ + skip + k;
      out[k] = m < source_length_ ? sample(m) : 0.0;
    }
    return;
  }
  // Room for the taps of an output at an edge, made only where one comes.
  std::vector<double> window;
  for (std::int64_t k = 0; k < count; ++k) out[k] = output(produced_ + skip + k, &window);
}

}  // namespace pshift
