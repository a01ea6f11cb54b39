// The pitch shifter's two algorithms in their direct form, kept as the oracle that the fast
// paths must match bit for bit: plain loops with 32-bit positions, the work arrays of the
// description, the kernel evaluated afresh at every tap.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace pshift_oracle {

inline double sinc(double x) {
  if (x == 0.0) return 1.0;
  return std::sin(x) / x;
}

inline std::vector<double> resample_sinc(const double* source, std::int32_t source_length,
                                         double speed, std::int32_t kernel_size,
                                         std::int32_t output_length) {
  const double pi = 3.141592653589793;
  const double two_pi = 6.283185307179586;
  const std::int32_t J = kernel_size;
  std::vector<double> output(output_length > 0 ? output_length : 0, 0.0);
  for (std::int32_t n = 0; n < output_length; ++n) {
    const double t = n * speed;
    const std::int32_t ta = static_cast<std::int32_t>(t);
    const std::int32_t tb = t == ta ? ta : ta + 1;
    const std::int32_t h = J / 2;
    for (std::int32_t m = tb - h; m <= ta + h; ++m) {
      if (m < 0 || m >= source_length) continue;
      const double d = t - m;
      const double a = sinc(pi * d) * source[m];
      const double w = 0.5 * std::cos(two_pi * d / (2 * J + 1)) + 0.5;
      output[n] = w * a + output[n];
    }
  }
  return output;
}

// The input advance of a splice: the q after which the output position op + p + q is
// (ip + q) / r, rounded, at least 1; p * r / (1 - r) rounded while op * r == ip.
inline std::int32_t stretch_advance(std::int32_t p, std::int32_t ip, std::int32_t op, double r) {
  const double q = (p * r + (op * r - ip)) / (1 - r) + 0.5;
  return q < 1.0 ? 1 : q > 2e9 ? 2000000000 : static_cast<std::int32_t>(q);
}

// The same when compressing (r > 1), where a step consumes p + q and writes q: op + q is then
// (ip + p + q) / r.
inline std::int32_t compress_advance(std::int32_t p, std::int32_t ip, std::int32_t op, double r) {
  const double q = (p + (ip - op * r)) / (r - 1) + 0.5;
  return q < 1.0 ? 1 : q > 2e9 ? 2000000000 : static_cast<std::int32_t>(q);
}

// The stretched signal of x at sample rate fs and stretch rate r. The array has input length / r
// truncated, plus 1, samples; a write past that end grows it instead (the direct form has no
// bound there), so that a caller can see whether a rate would overrun. fs must be 200 or more.
inline std::vector<double> stretch_time(const std::vector<double>& x, std::int32_t fs, double r) {
  const std::int32_t L = static_cast<std::int32_t>(x.size());
  const std::int32_t N = static_cast<std::int32_t>(fs * 0.01);
  const std::int32_t pmin = static_cast<std::int32_t>(fs * 0.005);
  const std::int32_t pmax = static_cast<std::int32_t>(fs * 0.02);
  std::vector<double> y(static_cast<std::int32_t>(L / r) + 1, 0.0);
  const auto at = [&y](std::int32_t i) -> double& {
    if (static_cast<std::size_t>(i) >= y.size()) y.resize(i + 1, 0.0);
    return y[i];
  };
  std::vector<double> templ(N, 0.0);
  std::vector<double> segment(N, 0.0);
  std::vector<double> correlations(pmax + 1, 0.0);
  std::int32_t ip = 0;
  std::int32_t op = 0;
  while (ip + 2 * pmax < L) {
    for (std::int32_t n = 0; n < N; ++n) templ[n] = x[ip + n];
    double best = 0.0;
    std::int32_t p = pmin;
    for (std::int32_t m = pmin; m <= pmax; ++m) {
      for (std::int32_t n = 0; n < N; ++n) segment[n] = x[ip + m + n];
      correlations[m] = 0.0;
      for (std::int32_t n = 0; n < N; ++n) correlations[m] += templ[n] * segment[n];
      if (correlations[m] > best) {
        best = correlations[m];
        p = m;
      }
    }
    for (std::int32_t n = 0; n < p; ++n) at(op + n) = x[ip + n];
    for (std::int32_t n = 0; n < p; ++n) {
      at(op + p + n) = ((p - n) * x[ip + p + n]) / p;
      at(op + p + n) = (n * x[ip + n]) / p + at(op + p + n);
    }
    const std::int32_t q = stretch_advance(p, ip, op, r);
    for (std::int32_t n = p; n < q && ip + n < L; ++n) at(op + p + n) = x[ip + n];
    ip = ip + q;
    op = op + p + q;
  }
  return y;
}

// The whole pitch shift of x at sample rate fs: stretch at 0.5, read back at speed 2.
inline std::vector<double> pitch_shift(const std::vector<double>& x, std::int32_t fs) {
  const std::vector<double> stretched = stretch_time(x, fs, 0.5);
  const double speed = 1.0 / 0.5;
  return resample_sinc(stretched.data(), static_cast<std::int32_t>(stretched.size()), speed, 128,
                       static_cast<std::int32_t>(x.size()));
}

// The linked stretch of two channels l and r of the same length: the period of each splice is
// the direct-form search on the mid signal (l + r) / 2, and each channel is spliced with it as
// stretch_time splices one channel.
inline std::pair<std::vector<double>, std::vector<double>> stretch_time_linked(
    const std::vector<double>& l, const std::vector<double>& r, std::int32_t fs, double rate) {
  const std::int32_t L = static_cast<std::int32_t>(l.size());
  const std::int32_t N = static_cast<std::int32_t>(fs * 0.01);
  const std::int32_t pmin = static_cast<std::int32_t>(fs * 0.005);
  const std::int32_t pmax = static_cast<std::int32_t>(fs * 0.02);
  std::vector<double> mid(L, 0.0);
  for (std::int32_t n = 0; n < L; ++n) mid[n] = (l[n] + r[n]) / 2;
  std::vector<double> yl(static_cast<std::int32_t>(L / rate) + 1, 0.0);
  std::vector<double> yr(yl.size(), 0.0);
  std::int32_t ip = 0;
  std::int32_t op = 0;
  while (ip + 2 * pmax < L) {
    double best = 0.0;
    std::int32_t p = pmin;
    for (std::int32_t m = pmin; m <= pmax; ++m) {
      double c = 0.0;
      for (std::int32_t n = 0; n < N; ++n) c += mid[ip + n] * mid[ip + m + n];
      if (c > best) {
        best = c;
        p = m;
      }
    }
    const std::int32_t q = stretch_advance(p, ip, op, rate);
    for (auto [x, y] : {std::pair{&l, &yl}, std::pair{&r, &yr}}) {
      for (std::int32_t n = 0; n < p; ++n) (*y)[op + n] = (*x)[ip + n];
      for (std::int32_t n = 0; n < p; ++n) {
        (*y)[op + p + n] = ((p - n) * (*x)[ip + p + n]) / p;
        (*y)[op + p + n] = (n * (*x)[ip + n]) / p + (*y)[op + p + n];
      }
      for (std::int32_t n = p; n < q && ip + n < L; ++n) (*y)[op + p + n] = (*x)[ip + n];
    }
    ip = ip + q;
    op = op + p + q;
  }
  return {yl, yr};
}

// The pitch shift of a stereo pair: the linked stretch at 0.5, each channel read back at speed
// 2.
inline std::pair<std::vector<double>, std::vector<double>> pitch_shift_linked(
    const std::vector<double>& l, const std::vector<double>& r, std::int32_t fs) {
  const auto [sl, sr] = stretch_time_linked(l, r, fs, 0.5);
  const auto length = static_cast<std::int32_t>(l.size());
  return {resample_sinc(sl.data(), static_cast<std::int32_t>(sl.size()), 2.0, 128, length),
          resample_sinc(sr.data(), static_cast<std::int32_t>(sr.size()), 2.0, 128, length)};
}

// The linked time scale of any number of channels of the same length at any rate: stretched
// below 1 (writes past the array dropped), copied at 1, compressed above 1, each step cross-fading
// out of the period into the next one, then copying the input after it. The period of each splice
// is the one whose correlation `correlate(ip, m)` is the largest and positive (the smallest such
// lag, pmin when none), and each channel is spliced with it as stretch_time splices one channel.
template <class Correlation>
inline std::vector<std::vector<double>> stretch_time_channels(
    const std::vector<std::vector<double>>& x, std::int32_t fs, double rate,
    const std::function<Correlation(std::int32_t ip, std::int32_t m)>& correlate) {
  const std::int32_t L = static_cast<std::int32_t>(x[0].size());
  const std::int32_t pmin = static_cast<std::int32_t>(fs * 0.005);
  const std::int32_t pmax = static_cast<std::int32_t>(fs * 0.02);
  std::vector<std::vector<double>> y(
      x.size(), std::vector<double>(static_cast<std::int32_t>(L / rate) + 1, 0.0));
  std::int32_t ip = 0;
  std::int32_t op = 0;
  if (rate == 1.0) {  // the input as far as the splicing would take it
    for (std::size_t ch = 0; ch < x.size(); ++ch) {
      for (std::int32_t n = 0; n < L - 2 * pmax; ++n) y[ch][n] = x[ch][n];
    }
    return y;
  }
  while (ip + 2 * pmax < L && op < static_cast<std::int32_t>(y[0].size())) {
    Correlation best = 0;
    std::int32_t p = pmin;
    for (std::int32_t m = pmin; m <= pmax; ++m) {
      const Correlation c = correlate(ip, m);
      if (c > best) {
        best = c;
        p = m;
      }
    }
    const std::int32_t size = static_cast<std::int32_t>(y[0].size());
    const bool stretching = rate < 1.0;
    const std::int32_t q =
        stretching ? stretch_advance(p, ip, op, rate) : compress_advance(p, ip, op, rate);
    for (std::size_t ch = 0; ch < x.size(); ++ch) {
      const std::vector<double>& xc = x[ch];
      std::vector<double>& yc = y[ch];
      const auto put = [&](std::int32_t i, double v) {
        if (i < size) yc[i] = v;
      };
      if (stretching) {
        for (std::int32_t n = 0; n < p; ++n) put(op + n, xc[ip + n]);
        for (std::int32_t n = 0; n < p; ++n) {
          double v = ((p - n) * xc[ip + p + n]) / p;
          v = (n * xc[ip + n]) / p + v;
          put(op + p + n, v);
        }
        for (std::int32_t n = p; n < q && ip + n < L; ++n) put(op + p + n, xc[ip + n]);
      } else {
        for (std::int32_t n = 0; n < p; ++n) {
          double v = ((p - n) * xc[ip + n]) / p;
          v = (n * xc[ip + p + n]) / p + v;
          put(op + n, v);
        }
        for (std::int32_t n = p; n < q && ip + p + n < L; ++n) put(op + n, xc[ip + p + n]);
      }
    }
    ip = stretching ? ip + q : ip + p + q;
    op = stretching ? op + p + q : op + q;
  }
  return y;
}

// The mean of the channels in doubles, (((x0 + x1) + x2) + ...) / N, and the direct-form
// correlation of it over the template.
inline std::vector<std::vector<double>> stretch_time_mean(const std::vector<std::vector<double>>& x,
                                                          std::int32_t fs, double rate) {
  const std::int32_t N = static_cast<std::int32_t>(fs * 0.01);
  std::vector<double> mean(x[0].size());
  for (std::size_t n = 0; n < mean.size(); ++n) {
    double sum = x[0][n];
    for (std::size_t ch = 1; ch < x.size(); ++ch) sum = sum + x[ch][n];
    mean[n] = sum / static_cast<double>(x.size());
  }
  return stretch_time_channels<double>(x, fs, rate, [&](std::int32_t ip, std::int32_t m) {
    double c = 0.0;
    for (std::int32_t n = 0; n < N; ++n) c += mean[ip + n] * mean[ip + m + n];
    return c;
  });
}

// Channels of 16-bit values k / 32768: the correlation of the exact mean, as the integer
// correlation of the sums of the k.
inline std::vector<std::vector<double>> stretch_time_exact_mean(
    const std::vector<std::vector<double>>& x, std::int32_t fs, double rate) {
  const std::int32_t N = static_cast<std::int32_t>(fs * 0.01);
  std::vector<std::int64_t> sum(x[0].size(), 0);
  for (const std::vector<double>& xc : x) {
    for (std::size_t n = 0; n < sum.size(); ++n) sum[n] += std::llround(xc[n] * 32768.0);
  }
  return stretch_time_channels<std::int64_t>(x, fs, rate, [&](std::int32_t ip, std::int32_t m) {
    std::int64_t c = 0;
    for (std::int32_t n = 0; n < N; ++n) c += sum[ip + n] * sum[ip + m + n];
    return c;
  });
}

// The direct-form search on one channel, as the correlation of stretch_time_channels.
inline std::vector<double> time_scale(const std::vector<double>& x, std::int32_t fs, double rate) {
  const std::int32_t N = static_cast<std::int32_t>(fs * 0.01);
  return stretch_time_channels<double>({x}, fs, rate, [&](std::int32_t ip, std::int32_t m) {
    double c = 0.0;
    for (std::int32_t n = 0; n < N; ++n) c += x[ip + n] * x[ip + m + n];
    return c;
  })[0];
}

// The pitch shift of several channels: a linked stretch at 0.5 (stretch_time_mean or
// stretch_time_exact_mean), each channel read back at speed 2.
inline std::vector<std::vector<double>> pitch_shift_channels(
    const std::vector<std::vector<double>>& x, std::int32_t fs, bool exact_mean) {
  const std::vector<std::vector<double>> stretched =
      exact_mean ? stretch_time_exact_mean(x, fs, 0.5) : stretch_time_mean(x, fs, 0.5);
  std::vector<std::vector<double>> y;
  for (const std::vector<double>& s : stretched) {
    y.push_back(resample_sinc(s.data(), static_cast<std::int32_t>(s.size()), 2.0, 128,
                              static_cast<std::int32_t>(x[0].size())));
  }
  return y;
}

// The pitch shift of x with frequency factor `pitch`, tempo factor `tempo` and tape factor
// `rate`: the time scale at tempo / pitch, read back at speed pitch * rate for
// L / (tempo * rate) rounded samples (L itself when tempo * rate is 1).
inline std::vector<double> pitch_shift(const std::vector<double>& x, std::int32_t fs, double pitch,
                                       double tempo, double rate) {
  const std::vector<double> scaled = time_scale(x, fs, tempo / pitch);
  const double speedup = tempo * rate;
  const auto length =
      static_cast<std::int32_t>(speedup == 1.0 ? static_cast<double>(x.size())
                                               : static_cast<double>(x.size()) / speedup + 0.5);
  return resample_sinc(scaled.data(), static_cast<std::int32_t>(scaled.size()), pitch * rate, 128,
                       length);
}

}  // namespace pshift_oracle
