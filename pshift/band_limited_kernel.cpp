#include "band_limited_kernel.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pshift {
namespace {

// The kernel's half-width in its own units (output samples above speed 1, source samples at
// and below it), the passband's edge and the Kaiser window's beta: a transition of 0.05 cycles
// per unit from 0.445 to 0.5 and a stopband 109 dB down need about 128 units of length, whose
// taps fill whole vectors at speeds up to 1.
constexpr double kHalfWidth = 64.0;
constexpr double kPassband = 0.445;
constexpr double kStopband = 0.5;
constexpr double kBeta = 0.1102 * (109.0 - 8.7);
// Phases per kernel unit: the linear mix of two phases stays within 1e-6 of the kernel.
constexpr double kPhasesPerUnit = 1536.0;

constexpr double kPi = 3.141592653589793;

// sin(x) for |x| <= pi / 2 by its series to the term in x^23, the first term left out below
// 1e-18 of the result.
double quarter_turn_sin(double x) {
  const double x2 = x * x;
  double p = 1.0 / 25852016738884976640000.0;  // 1 / 23!
  const double inverse_odd_factorials[] = {
      1.0 / 51090942171709440000.0,  // 21!
      1.0 / 121645100408832000.0,    // 19!
      1.0 / 355687428096000.0,       // 17!
      1.0 / 1307674368000.0,         // 15!
      1.0 / 6227020800.0,            // 13!
      1.0 / 39916800.0,              // 11!
      1.0 / 362880.0,                // 9!
      1.0 / 5040.0,                  // 7!
      1.0 / 120.0,                   // 5!
      1.0 / 6.0,                     // 3!
  };
  for (double c : inverse_odd_factorials) p = c - x2 * p;
  return x - x * (x2 * p);
}

// 1 / k^2 for the terms of I0's series.
struct InverseSquares {
  double value[64];
  constexpr InverseSquares() : value() {
    for (int k = 1; k < 64; ++k) value[k] = 1.0 / (static_cast<double>(k) * k);
  }
};
constexpr InverseSquares kInverseSquares;

// The modified Bessel function I0 of n arguments by its series, each to where a term no longer
// changes its sum (by k = 40 for the arguments up to kBeta that the window gives). The terms of
// all n advance together, so that the processor overlaps their chains; once a term leaves its
// sum unchanged, every later one, being smaller, does too (rounding is monotone), so a sum that
// goes on until all have stopped ends where it would have alone.
void bessel_i0(const double* x, std::size_t n, double* out) {
  constexpr std::size_t kLanes = 64;
  for (std::size_t from = 0; from < n; from += kLanes) {
    const std::size_t lanes = std::min(kLanes, n - from);
    double q[kLanes], term[kLanes], sum[kLanes];
    for (std::size_t l = 0; l < lanes; ++l) {
      q[l] = (x[from + l] * 0.5) * (x[from + l] * 0.5);
      term[l] = 1.0;
      sum[l] = 1.0;
    }
    for (int k = 1; k < 64; ++k) {
      bool changed = false;
      for (std::size_t l = 0; l < lanes; ++l) {
        term[l] = (term[l] * q[l]) * kInverseSquares.value[k];
        const double next = sum[l] + term[l];
        changed |= next != sum[l];
        sum[l] = next;
      }
      if (!changed) break;
    }
    std::copy(sum, sum + lanes, out + from);
  }
}

double bessel_i0(double x) {
  double out;
  bessel_i0(&x, 1, &out);
  return out;
}

}  // namespace

double sin_pi(double y) {
  const double k = std::nearbyint(y);  // whole, and exact for |y| < 2^52
  const double r = y - k;              // exact, in [-0.5, 0.5]
  const double s = quarter_turn_sin(kPi * r);
  // sin(pi (r + k)) = (-1)^k sin(pi r)
  return std::fmod(k, 2.0) == 0.0 ? s : -s;
}

BandLimitedKernel::BandLimitedKernel(double speed)
    : scale_(std::max(1.0, speed)),
      cutoff_((kPassband + kStopband) * 0.5),
      half_width_(kHalfWidth),
      beta_(kBeta),
      window_norm_(1.0 / (bessel_i0(kBeta) - 1.0)) {
  reach_ = reach_at(speed);
  phases_ = static_cast<std::int64_t>(std::ceil(kPhasesPerUnit / scale_));
  const std::int64_t n = taps();
  const auto floats = static_cast<std::size_t>((phases_ + 1) * n);
  table_.reset(static_cast<float*>(::operator new[](floats * sizeof(float), std::align_val_t{64})));
  // The kernel is even, so phase i's weights are those of phase phases - i in reverse; the rows
  // past the middle are the mirrors of the rows before it.
  std::vector<double> d(static_cast<std::size_t>(n));
  std::vector<double> w(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i <= phases_; ++i) {
    float* row = table_.get() + static_cast<std::size_t>(i * n);
    if (2 * i > phases_) {
      const float* mirror = table_.get() + static_cast<std::size_t>((phases_ - i) * n);
      // Row i's tap j lies at d = f + reach - 1 - j, the mirror's tap n - 1 - j at -d.
      for (std::int64_t j = 0; j < n; ++j) row[j] = mirror[n - 1 - j];
      continue;
    }
    const double f = static_cast<double>(i) / static_cast<double>(phases_);
    for (std::int64_t j = 0; j < n; ++j) {
      d[static_cast<std::size_t>(j)] =
          (f + static_cast<double>(reach_ - 1)) - static_cast<double>(j);
    }
    at(d.data(), d.size(), w.data());
    double sum = 0.0;
    for (const double v : w) sum += v;
    for (std::int64_t j = 0; j < n; ++j) {
      row[j] = static_cast<float>(w[static_cast<std::size_t>(j)] / sum);
    }
  }
}

std::int64_t BandLimitedKernel::reach_at(double speed) {
  // Whole taps on either side, a multiple of 8 so that an output's taps fill whole vectors of
  // sixteen floats.
  const auto reach = static_cast<std::int64_t>(std::ceil(kHalfWidth * std::max(1.0, speed)));
  return (reach + 7) / 8 * 8;
}

double BandLimitedKernel::at(double d) const {
  double out;
  at(&d, 1, &out);
  return out;
}

void BandLimitedKernel::at(const double* d, std::size_t n, double* out) const {
  // A row's worth at a time on the stack: a table of a thousand rows allocates nothing here.
  constexpr std::size_t kChunk = 256;
  double window_argument[kChunk];
  double window[kChunk];
  for (std::size_t from = 0; from < n; from += kChunk) {
    const std::size_t count = std::min(kChunk, n - from);
    for (std::size_t i = 0; i < count; ++i) {
      const double edge = (d[from + i] / scale_) / half_width_;
      window_argument[i] = edge > -1.0 && edge < 1.0 ? beta_ * std::sqrt(1.0 - edge * edge) : 0.0;
    }
    bessel_i0(window_argument, count, window);
    for (std::size_t i = 0; i < count; ++i) {
      const double u = d[from + i] / scale_;  // in kernel units
      const double edge = u / half_width_;
      if (!(edge > -1.0 && edge < 1.0)) {
        out[from + i] = 0.0;
        continue;
      }
      // The Kaiser window less its value at the edges, so that the kernel falls to 0 there and
      // an output's weights change smoothly with its position.
      const double w = (window[i] - 1.0) * window_norm_;
      const double y = 2.0 * cutoff_ * u;
      const double sinc = y == 0.0 ? 1.0 : sin_pi(y) / (kPi * y);
      out[from + i] = 2.0 * cutoff_ * sinc * w;
    }
  }
}

}  // namespace pshift
