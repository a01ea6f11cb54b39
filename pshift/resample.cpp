#include "resample.hpp"

#include <algorithm>
#include <cmath>

namespace pshift {
namespace {

// Beyond this distance from the source no tap can reach it (source lengths and half-widths are
// below 2^31), so positions are clipped here before they are turned into integers.
constexpr double kFarAway = 1099511627776.0;  // 2^40

// Half-widths up to this size get a table of the kernel at whole distances.
constexpr std::int64_t kMaxTabulatedHalfWidth = 1 << 16;

double sinc_factor(double d) {
  return sinc(kPi * d);
}

double window_factor(double d, double window_period) {
  return 0.5 * std::cos(kTwoPi * d / window_period) + 0.5;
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

// One output sample from the taps first..last (already inside the source), each kernel value
// computed directly.
double direct_sample(const double* source, double t, std::int64_t first, std::int64_t last,
                     double window_period) {
  double sum = 0.0;
  for (std::int64_t m = first; m <= last; ++m) {
    const double d = t - static_cast<double>(m);
    const double a = sinc_factor(d) * source[m];
    const double w = window_factor(d, window_period);
    sum = w * a + sum;
  }
  return sum;
}

// One output sample at the whole position t, taps first..last, with the tabulated kernel.
double tabulated_sample(const double* source, const WholeKernel& kernel, std::int64_t t,
                        std::int64_t h, std::int64_t first, std::int64_t last) {
  const double* s = kernel.sinc_part.data();
  const double* w = kernel.window_part.data();
  const std::int64_t j_from_m = h - t;  // table entry j of tap m is m + h - t
  double sum = 0.0;
  for (std::int64_t m = first; m <= last; ++m) {
    const std::int64_t j = m + j_from_m;
    sum = w[j] * (s[j] * source[m]) + sum;
  }
  return sum;
}

// Four output samples at whole positions whose taps all lie inside the source. The four sums
// are independent, so running them side by side hides the latency of each addition, while each
// still adds its taps one at a time in ascending m.
void tabulated_four(const double* source, const WholeKernel& kernel, const std::int64_t first[4],
                    double out[4]) {
  const double* s = kernel.sinc_part.data();
  const double* w = kernel.window_part.data();
  const double* x0 = source + first[0];
  const double* x1 = source + first[1];
  const double* x2 = source + first[2];
  const double* x3 = source + first[3];
  const auto taps = static_cast<std::int64_t>(kernel.sinc_part.size());
  double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0, sum3 = 0.0;
  for (std::int64_t j = 0; j < taps; ++j) {
    sum0 = w[j] * (s[j] * x0[j]) + sum0;
    sum1 = w[j] * (s[j] * x1[j]) + sum1;
    sum2 = w[j] * (s[j] * x2[j]) + sum2;
    sum3 = w[j] * (s[j] * x3[j]) + sum3;
  }
  out[0] = sum0;
  out[1] = sum1;
  out[2] = sum2;
  out[3] = sum3;
}

}  // namespace

double sinc(double x) {
  if (x == 0.0) return 1.0;
  return std::sin(x) / x;
}

std::vector<double> resample_sinc(const double* source, std::int32_t source_length, double speed,
                                  std::int32_t kernel_size, std::int32_t output_length) {
  std::vector<double> output(static_cast<std::size_t>(std::max(output_length, 0)), 0.0);
  const std::int64_t length = std::max(source_length, 0);
  const std::int64_t h = kernel_size / 2;
  if (length == 0 || h < 0) return output;  // no tap can fall inside the source
  const double window_period = static_cast<double>(2 * static_cast<std::int64_t>(kernel_size) + 1);

  std::vector<WholeKernel> table;  // built at the first whole position, if the kernel is small
  const bool tabulate = h <= kMaxTabulatedHalfWidth;

  // The taps of output n: source positions first..last, clipped to the source. Returns false
  // when none is left; `whole` says whether t is a whole number.
  const auto taps = [&](std::int32_t n, double* t, bool* whole, std::int64_t* first,
                        std::int64_t* last) {
    *t = n * speed;
    if (!(*t > -kFarAway && *t < kFarAway)) return false;  // also NaN
    const auto ta = static_cast<std::int64_t>(*t);
    *whole = static_cast<double>(ta) == *t;
    const std::int64_t tb = *whole ? ta : ta + 1;
    *first = std::max<std::int64_t>(tb - h, 0);
    *last = std::min<std::int64_t>(ta + h, length - 1);
    return *first <= *last;
  };

  for (std::int32_t n = 0; n < output_length;) {
    double t[4];
    bool whole[4];
    std::int64_t first[4], last[4];
    bool block = tabulate && output_length - n >= 4;
    for (int i = 0; block && i < 4; ++i) {
      block = taps(n + i, &t[i], &whole[i], &first[i], &last[i]) && whole[i] &&
              last[i] - first[i] == 2 * h;
    }
    if (block) {
      if (table.empty()) table.emplace_back(h, window_period);
      tabulated_four(source, table.front(), first, &output[static_cast<std::size_t>(n)]);
      n += 4;
      continue;
    }
    if (taps(n, &t[0], &whole[0], &first[0], &last[0])) {
      double& out = output[static_cast<std::size_t>(n)];
      if (whole[0] && tabulate) {
        if (table.empty()) table.emplace_back(h, window_period);
        out = tabulated_sample(source, table.front(), static_cast<std::int64_t>(t[0]), h, first[0],
                               last[0]);
      } else {
        out = direct_sample(source, t[0], first[0], last[0], window_period);
      }
    }
    ++n;
  }
  return output;
}

}  // namespace pshift
