/*
 * Turns a stretch of samples into unnormalised power per frequency bin. The constructor computes
 * the window once; each later call weights a frame by it, transforms it in place and squares the
 * magnitudes, reusing the object's own buffers throughout.
 */
#include "frame_power.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace quality {

namespace {

// The modified Bessel function I0 by its power series, which converges for any argument.
double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double q = x * x / 4.0;
  // Terms grow while k * k < q, then shrink; the loop ends once a term is too small to change the
  // sum.
  for (int k = 1; k < 500 && term > sum * 1e-17; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// In-place iterative radix-2 FFT.
void fft(std::vector<double>& re, std::vector<double>& im) {
  const std::size_t n = re.size();
  // Bit-reversal reordering: j counts with its carry running downwards, so for n = 8, i = 1, 2, 3
  // gives j = 4, 2, 6. Testing i < j swaps each pair once.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double step = -2.0 * std::numbers::pi / static_cast<double>(len);
    for (std::size_t k = 0; k < len / 2; ++k) {
      // Each twiddle from its own angle, so that no rounding accumulates along the loop.
      const double wr = std::cos(step * static_cast<double>(k));
      const double wi = std::sin(step * static_cast<double>(k));
      for (std::size_t i = k; i < n; i += len) {
        const std::size_t j = i + len / 2;
        const double tr = re[j] * wr - im[j] * wi;
        const double ti = re[j] * wi + im[j] * wr;
        // The lower half is written first because it needs re[i] and im[i] before they are
        // updated.
        re[j] = re[i] - tr;
        im[j] = im[i] - ti;
        re[i] += tr;
        im[i] += ti;
      }
    }
  }
}

}  // namespace

PowerSpectrum::PowerSpectrum(std::size_t size, double beta)
    : window_(size), re_(size), im_(size), power_(size / 2 + 1) {
  const double scale = bessel_i0(beta);
  for (std::size_t n = 0; n < size; ++n) {
    const double x = 2.0 * static_cast<double>(n) / static_cast<double>(size - 1) - 1.0;
    // The clamp keeps rounding from handing sqrt a negative number.
    window_[n] = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - x * x))) / scale;
  }
}

// The caller must supply first + size() samples; the next call overwrites the returned vector.
const std::vector<double>& PowerSpectrum::of(const std::vector<double>& x, std::size_t first) {
  for (std::size_t n = 0; n < window_.size(); ++n) {
    re_[n] = x[first + n] * window_[n];
    im_[n] = 0.0;
  }
  fft(re_, im_);
  for (std::size_t k = 0; k < power_.size(); ++k) power_[k] = re_[k] * re_[k] + im_[k] * im_[k];
  return power_;
}

}  // namespace quality
