#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "pshift_reference.hpp"

namespace pshift_reference {
namespace {

// The input advance of a splice: the q after which the output position op + p + q is
// (ip + q) / r, rounded, at least 1; p * r / (1 - r) rounded while op * r == ip.
std::int32_t stretch_advance(std::int32_t p, std::int32_t ip, std::int32_t op, double r) {
  const double q = (p * r + (op * r - ip)) / (1 - r) + 0.5;
  return q < 1.0 ? 1 : q > 2e9 ? 2000000000 : static_cast<std::int32_t>(q);
}

// The same when compressing (r > 1), where a step consumes p + q and writes q: op + q is then
// (ip + p + q) / r.
std::int32_t compress_advance(std::int32_t p, std::int32_t ip, std::int32_t op, double r) {
  const double q = (p + (ip - op * r)) / (r - 1) + 0.5;
  return q < 1.0 ? 1 : q > 2e9 ? 2000000000 : static_cast<std::int32_t>(q);
}

// The time scale of channels of the same length, each splice's period the lag whose
// correlation `correlate(ip, m)` is the largest and positive.
template <class Correlation>
std::vector<std::vector<double>> splice_channels(
    const std::vector<std::vector<double>>& x, std::int32_t fs, double rate,
    const std::function<Correlation(std::int32_t ip, std::int32_t m)>& correlate, bool* overran) {
  const std::int32_t L = static_cast<std::int32_t>(x[0].size());
  const std::int32_t pmin = static_cast<std::int32_t>(fs * 0.005);
  const std::int32_t pmax = static_cast<std::int32_t>(fs * 0.02);
  const std::int32_t size = static_cast<std::int32_t>(L / rate) + 1;
  std::vector<std::vector<double>> y(x.size(), std::vector<double>(size, 0.0));
  bool past_end = false;
  if (rate == 1.0) {  // the input as far as the splicing would take it
    for (std::size_t ch = 0; ch < x.size(); ++ch) {
      for (std::int32_t n = 0; n < L - 2 * pmax; ++n) y[ch][n] = x[ch][n];
    }
  }
  const bool stretching = rate < 1.0;
  std::int32_t ip = 0;
  std::int32_t op = 0;
  while (rate != 1.0 && ip + 2 * pmax < L) {
    Correlation best = 0;
    std::int32_t p = pmin;
    for (std::int32_t m = pmin; m <= pmax; ++m) {
      const Correlation c = correlate(ip, m);
      if (c > best) {
        best = c;
        p = m;
      }
    }
    const std::int32_t q =
        stretching ? stretch_advance(p, ip, op, rate) : compress_advance(p, ip, op, rate);
    for (std::size_t ch = 0; ch < x.size(); ++ch) {
      const std::vector<double>& xc = x[ch];
      std::vector<double>& yc = y[ch];
      const auto put = [&](std::int32_t i, double v) {
        if (i < size) {
          yc[i] = v;
        } else {
          past_end = true;
        }
      };
      if (stretching) {
        for (std::int32_t n = 0; n < p; ++n) put(op + n, xc[ip + n]);
        // The next period fades out while the current one fades in.
        for (std::int32_t n = 0; n < p; ++n) {
          double v = ((p - n) * xc[ip + p + n]) / p;
          v = (n * xc[ip + n]) / p + v;
          put(op + p + n, v);
        }
        for (std::int32_t n = p; n < q && ip + n < L; ++n) put(op + p + n, xc[ip + n]);
      } else {
        // The period fades out into the next one, which is then dropped.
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
  if (overran != nullptr) *overran = past_end;
  return y;
}

}  // namespace

std::vector<double> time_scale(const std::vector<double>& x, std::int32_t fs, double rate,
                               bool* overran) {
  const std::int32_t N = static_cast<std::int32_t>(fs * 0.01);
  return splice_channels<double>(
      {x}, fs, rate,
      [&](std::int32_t ip, std::int32_t m) {
        double c = 0.0;
        for (std::int32_t n = 0; n < N; ++n) c += x[ip + n] * x[ip + m + n];
        return c;
      },
      overran)[0];
}

std::vector<std::vector<double>> time_scale_mean(const std::vector<std::vector<double>>& x,
                                                 std::int32_t fs, double rate) {
  const std::int32_t N = static_cast<std::int32_t>(fs * 0.01);
  std::vector<double> mean(x[0].size());
  for (std::size_t n = 0; n < mean.size(); ++n) {
    double sum = x[0][n];
    for (std::size_t ch = 1; ch < x.size(); ++ch) sum = sum + x[ch][n];
    mean[n] = sum / static_cast<double>(x.size());
  }
  return splice_channels<double>(
      x, fs, rate,
      [&](std::int32_t ip, std::int32_t m) {
        double c = 0.0;
        for (std::int32_t n = 0; n < N; ++n) c += mean[ip + n] * mean[ip + m + n];
        return c;
      },
      nullptr);
}

std::vector<std::vector<double>> time_scale_exact_mean(const std::vector<std::vector<double>>& x,
                                                       std::int32_t fs, double rate) {
  const std::int32_t N = static_cast<std::int32_t>(fs * 0.01);
  std::vector<std::int64_t> sum(x[0].size(), 0);
  for (const std::vector<double>& xc : x) {
    for (std::size_t n = 0; n < sum.size(); ++n) sum[n] += std::llround(xc[n] * 32768.0);
  }
  return splice_channels<std::int64_t>(
      x, fs, rate,
      [&](std::int32_t ip, std::int32_t m) {
        std::int64_t c = 0;
        for (std::int32_t n = 0; n < N; ++n) c += sum[ip + n] * sum[ip + m + n];
        return c;
      },
      nullptr);
}

}  // namespace pshift_reference
