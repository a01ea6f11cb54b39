#include "resample.hpp"

#include "double_vector.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pshift {
namespace {

double sinc_factor(double d) {
  return sinc(kPi * d);
}

double window_factor(double d, double window_period) {
  return 0.5 * std::cos(kTwoPi * d / window_period) + 0.5;
}

double window_period_of(std::int32_t kernel_size) {
  return static_cast<double>(2 * static_cast<std::int64_t>(kernel_size) + 1);
}

// The kernel's two factors at the whole distances d = h - j, j = 0 to 2h, so that the tap at
// m = t - h + j of a whole position t reads entry j. They come from the same expressions as in
// the direct form, and t - m is exact for whole t, so every tap gets bit for bit the same
// values: at whole positions the sine and cosine are paid once per call, not once per tap.
struct WholeKernel {
  std::vector<double> sinc_part;
  std::vector<double> window_part;

  WholeKernel(std::int64_t h, double window_period) {
    sinc_part.resize(static_cast<std::size_t>(2 * h + 1));
    window_part.resize(sinc_part.size());
    for (std::int64_t j = 0; j <= 2 * h; ++j) {
      const double d = static_cast<double>(h - j);
      sinc_part[static_cast<std::size_t>(j)] = sinc_factor(d);
      window_part[static_cast<std::size_t>(j)] = window_factor(d, window_period);
    }
  }
};

// ----- Speed 2 on vectors ---------------------------------------------------------------------
//
// Output n takes the source at 2n + c for c = -h to h (table entry j = c + h). Held as its even
// and odd samples, the source at 2(n + i) + c lies at even[n + i + c / 2] for even c and at
// odd[n + i + (c - 1) / 2] for odd c: for each tap the outputs n, n + 1, ... read neighbouring
// values, one vector of them. `even` and `odd` below point at the pair of output n.

// One output; the lanes of the vector code do exactly this.
double speed_two_output(const double* even, const double* odd, const double* s, const double* w,
                        std::int64_t h) {
  double sum = 0.0;
  for (std::int64_t j = 0; j <= 2 * h; ++j) {
    const std::int64_t c = j - h;
    const double x = ((c & 1) != 0 ? odd : even)[c >> 1];
    sum = w[j] * (s[j] * x) + sum;
  }
  return sum;
}

// R vectors of W outputs.
template <int W, int R>
[[gnu::always_inline]] inline void speed_two_block(const double* even, const double* odd,
                                                   const double* s, const double* w, std::int64_t h,
                                                   double* out) {
  using V = typename detail::DoubleVector<W>::type;
  V sums[R] = {};
  for (std::int64_t j = 0; j <= 2 * h; ++j) {
    const std::int64_t c = j - h;
    const double* x = ((c & 1) != 0 ? odd : even) + (c >> 1);
    const double sj = s[j];
    const double wj = w[j];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      V v;
      std::memcpy(&v, x + r * W, sizeof v);
      sums[r] = wj * (sj * v) + sums[r];
    }
  }
  std::memcpy(out, sums, sizeof sums);
}

constexpr int kOutputVectors = 4;

template <int W>
[[gnu::always_inline]] inline void speed_two_outputs(const double* even, const double* odd,
                                                     const double* s, const double* w,
                                                     std::int64_t h, std::int64_t count,
                                                     double* out) {
  std::int64_t i = 0;
  for (; i + kOutputVectors * W <= count; i += kOutputVectors * W) {
    speed_two_block<W, kOutputVectors>(even + i, odd + i, s, w, h, out + i);
  }
  for (; i + W <= count; i += W) speed_two_block<W, 1>(even + i, odd + i, s, w, h, out + i);
  if (i < count && count >= W) {
    // The last outputs as one more vector that overlaps the one before: the outputs it repeats
    // come out the same.
    i = count - W;
    speed_two_block<W, 1>(even + i, odd + i, s, w, h, out + i);
    i = count;
  }
  for (; i < count; ++i) out[i] = speed_two_output(even + i, odd + i, s, w, h);
}

}  // namespace

namespace kernels {

void speed_two_sse2(const double* even, const double* odd, const double* s, const double* w,
                    std::int64_t h, std::int64_t count, double* out) {
  speed_two_outputs<2>(even, odd, s, w, h, count, out);
}

#if PSHIFT_X86_VECTORS
[[gnu::target("avx2")]] void speed_two_avx2(const double* even, const double* odd, const double* s,
                                            const double* w, std::int64_t h, std::int64_t count,
                                            double* out) {
  speed_two_outputs<4>(even, odd, s, w, h, count, out);
}

[[gnu::target("avx512f")]] void speed_two_avx512(const double* even, const double* odd,
                                                 const double* s, const double* w, std::int64_t h,
                                                 std::int64_t count, double* out) {
  speed_two_outputs<8>(even, odd, s, w, h, count, out);
}
#endif

}  // namespace kernels

double sinc(double x) {
  if (x == 0.0) return 1.0;
  return std::sin(x) / x;
}

SpeedTwoResampler::SpeedTwoResampler(std::int64_t source_length, std::int64_t output_length,
                                     std::int32_t kernel_size, VectorPath path, std::int64_t block)
    : source_length_(std::max<std::int64_t>(source_length, 0)),
      output_length_(std::max<std::int64_t>(output_length, 0)),
      h_(std::clamp<std::int64_t>(kernel_size / 2, 0, kMaxHalfWidth)),
      kernels_(&kernels_for(path)) {
  const WholeKernel kernel(h_, window_period_of(kernel_size));
  sinc_part_ = kernel.sinc_part;
  window_part_ = kernel.window_part;
  // The pairs of the taps of one output, and as many again beyond them for the outputs that
  // come out at once.
  const auto pairs = static_cast<std::size_t>(h_ + 2 + std::max<std::int64_t>(block, 1));
  even_ = detail::Buffer<double>(pairs);
  odd_ = detail::Buffer<double>(pairs);
}

double SpeedTwoResampler::sample(std::int64_t m) const {
  const auto k = static_cast<std::size_t>((m >> 1) - base_);
  return (m & 1) != 0 ? odd_[k] : even_[k];
}

std::int64_t SpeedTwoResampler::make_room() {
  // Output n's first tap 2n - h lies in pair n - ceil(h / 2); once every output is out, no pair
  // is needed but the one being filled.
  std::int64_t keep_from = produced_ < output_length_ ? produced_ - (h_ + 1) / 2 : received_ >> 1;
  keep_from = std::clamp<std::int64_t>(keep_from, base_, received_ >> 1);
  if (keep_from > base_) {
    const std::int64_t shift = keep_from - base_;
    const std::int64_t held = ((received_ + 1) >> 1) - base_;
    std::memmove(even_.data(), even_.data() + shift, sizeof(double) * (held - shift));
    std::memmove(odd_.data(), odd_.data() + shift, sizeof(double) * (held - shift));
    base_ = keep_from;
  }
  const auto capacity = static_cast<std::int64_t>(even_.size());
  return std::min(source_length_ - received_, 2 * (base_ + capacity) - received_);
}

void SpeedTwoResampler::append(const double* samples, std::int64_t count, std::int64_t stride) {
  std::int64_t i = 0;
  std::int64_t m = received_;
  if (count > 0 && (m & 1) != 0) {
    odd_[static_cast<std::size_t>((m >> 1) - base_)] = samples != nullptr ? samples[0] : 0.0;
    ++i;
    ++m;
  }
  double* even = even_.data() + ((m >> 1) - base_);
  double* odd = odd_.data() + ((m >> 1) - base_);
  const std::int64_t pairs = (count - i) / 2;
  if (samples == nullptr) {
    std::fill(even, even + pairs, 0.0);
    std::fill(odd, odd + pairs, 0.0);
  } else if (stride == 1) {
    const double* y = samples + i;
    for (std::int64_t k = 0; k < pairs; ++k) {
      even[k] = y[2 * k];
      odd[k] = y[2 * k + 1];
    }
  } else {
    const double* y = samples + i * stride;
    for (std::int64_t k = 0; k < pairs; ++k) {
      even[k] = y[2 * k * stride];
      odd[k] = y[(2 * k + 1) * stride];
    }
  }
  if ((count - i) % 2 != 0) {
    even[pairs] = samples != nullptr ? samples[(count - 1) * stride] : 0.0;
  }
  received_ += count;
}

// Starts at a later output, over a source that was silent before it, so that tests reach
// positions past 32 bits without producing the outputs before them.
void SpeedTwoResampler::start_at(std::int64_t output, std::int64_t source) {
  produced_ = output;
  // From the pair of the output's first tap, 2 output - h, as make_room() would keep it.
  base_ = std::clamp<std::int64_t>(output - (h_ + 1) / 2, 0, source >> 1);
  received_ = 2 * base_;
  append(nullptr, source - received_);
}

double SpeedTwoResampler::edge_output(std::int64_t n) const {
  const std::int64_t first = std::max<std::int64_t>(2 * n - h_, 0);
  const std::int64_t last = std::min<std::int64_t>(2 * n + h_, source_length_ - 1);
  const double* s = sinc_part_.data();
  const double* w = window_part_.data();
  double sum = 0.0;
  for (std::int64_t m = first; m <= last; ++m) {
    const std::int64_t j = m - 2 * n + h_;
    sum = w[j] * (s[j] * sample(m)) + sum;
  }
  return sum;
}

void SpeedTwoResampler::interior_outputs(std::int64_t n, std::int64_t count, double* out) const {
  const double* even = even_.data() + (n - base_);
  const double* odd = odd_.data() + (n - base_);
  const double* s = sinc_part_.data();
  const double* w = window_part_.data();
  kernels_->speed_two(even, odd, s, w, h_, count, out);
}

std::int64_t SpeedTwoResampler::ready(std::int64_t max) const {
  // Output n is ready once its last tap, min(2n + h, source_length - 1), has arrived.
  const std::int64_t ready_end = received_ >= source_length_ ? output_length_
                                 : received_ - h_ - 1 >= 0   ? (received_ - h_ - 1) / 2 + 1
                                                             : 0;
  const std::int64_t end =
      std::min({output_length_, ready_end, produced_ + std::max<std::int64_t>(max, 0)});
  return std::max<std::int64_t>(end - produced_, 0);
}

void SpeedTwoResampler::compute(std::int64_t skip, std::int64_t count, double* out) const {
  // Outputs from `inside_from` to before `inside_to` have every tap inside the source.
  const std::int64_t inside_from = (h_ + 1) / 2;
  const std::int64_t inside_to =
      source_length_ - 1 - h_ >= 0 ? (source_length_ - 1 - h_) / 2 + 1 : 0;
  const std::int64_t start = produced_ + skip;
  const std::int64_t end = start + count;
  std::int64_t n = start;
  while (n < end) {
    if (n >= inside_from && n < inside_to) {
      const std::int64_t k = std::min(end, inside_to) - n;
      interior_outputs(n, k, out + (n - start));
      n += k;
    } else {
      out[n - start] = edge_output(n);
      ++n;
    }
  }
}

namespace detail {

template <class Sample>
std::int64_t slide_window(Buffer<Sample>& window, std::int64_t* base, std::int64_t received,
                          std::int64_t keep_from, std::int64_t source_length) {
  keep_from = std::max(std::min(keep_from, received), *base);
  if (keep_from > *base) {
    const std::int64_t shift = keep_from - *base;
    const std::int64_t held = received - *base;
    std::memmove(window.data(), window.data() + shift,
                 sizeof(Sample) * static_cast<std::size_t>(held - shift));
    *base = keep_from;
  }
  const auto capacity = static_cast<std::int64_t>(window.size());
  return std::min(source_length - received, *base + capacity - received);
}

template <class Sample>
void fill_window(Buffer<Sample>& window, std::int64_t base, std::int64_t received,
                 const double* samples, std::int64_t count, std::int64_t stride) {
  Sample* to = window.data() + (received - base);
  if (samples == nullptr) {
    std::fill(to, to + count, Sample{0});
  } else {
    for (std::int64_t i = 0; i < count; ++i) to[i] = static_cast<Sample>(samples[i * stride]);
  }
}

template std::int64_t slide_window(Buffer<double>&, std::int64_t*, std::int64_t, std::int64_t,
                                   std::int64_t);
template std::int64_t slide_window(Buffer<float>&, std::int64_t*, std::int64_t, std::int64_t,
                                   std::int64_t);
template void fill_window(Buffer<double>&, std::int64_t, std::int64_t, const double*, std::int64_t,
                          std::int64_t);
template void fill_window(Buffer<float>&, std::int64_t, std::int64_t, const double*, std::int64_t,
                          std::int64_t);

}  // namespace detail

}  // namespace pshift
