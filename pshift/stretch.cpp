#include "stretch.hpp"

#include "lag_search.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace pshift {
namespace {

// Splices x (length samples) into y (size samples, zero-filled). Positions are 64-bit and every
// write is clipped to y, so rates other than 0.5 cannot write past its end.
void splice(const double* x, std::int64_t length, double rate, const SpliceLengths& lengths,
            double* y, std::int64_t size) {
  const std::int64_t longest = lengths.longest_period;
  if (length <= 2 * longest) return;  // not one splice
  std::vector<double> correlations(
      static_cast<std::size_t>(lengths.longest_period - lengths.shortest_period + 1));
  std::int64_t ip = 0;
  std::int64_t op = 0;
  while (ip + 2 * longest < length && op < size) {
    const double* xi = x + ip;
    double* yo = y + op;
    const std::int64_t room = size - op;
    const std::int32_t p = find_period(xi, lengths.template_length, lengths.shortest_period,
                                       lengths.longest_period, correlations.data());

    for (std::int32_t n = 0; n < p && n < room; ++n) yo[n] = xi[n];
    // The next period fades out while the current one fades in.
    for (std::int32_t n = 0; n < p && p + n < room; ++n) {
      double v = ((p - n) * xi[p + n]) / p;
      v = (n * xi[n]) / p + v;
      yo[p + n] = v;
    }
    const double q_real = (p * rate) / (1 - rate) + 0.5;
    // Any q from the remaining input length on has the same effect, and keeps q in range.
    const std::int64_t q =
        q_real < static_cast<double>(length) ? static_cast<std::int64_t>(q_real) : length;
    for (std::int64_t n = p; n < q && ip + n < length && p + n < room; ++n) yo[p + n] = xi[n];
    ip += q;
    op += p + q;
  }
}

wavio::Status refuse(const std::string& message) {
  return wavio::Status{false, message};
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

SpliceLengths splice_lengths(std::int32_t sample_rate) {
  return {static_cast<std::int32_t>(sample_rate * 0.01),
          static_cast<std::int32_t>(sample_rate * 0.005),
          static_cast<std::int32_t>(sample_rate * 0.02)};
}

wavio::Status stretch_time(const wavio::MonoSignal* input, double stretch_rate,
                           wavio::MonoSignal* stretched) {
  *stretched = wavio::MonoSignal{};
  const std::int32_t fs = input->sample_rate;
  const std::int32_t length = input->length;
  if (fs < kMinSampleRate) {
    return refuse("sample rate " + std::to_string(fs) + " is below the minimum of " +
                  std::to_string(kMinSampleRate));
  }
  if (length < 0) return refuse("record length " + std::to_string(length) + " is negative");
  if (!(stretch_rate > 0.0 && stretch_rate < 1.0)) {
    return refuse("stretch rate " + number(stretch_rate) + " is not between 0 and 1");
  }
  const SpliceLengths lengths = splice_lengths(fs);
  // q grows with the period, so the shortest period gives the smallest advance.
  if ((lengths.shortest_period * stretch_rate) / (1 - stretch_rate) + 0.5 < 1.0) {
    return refuse("stretch rate " + number(stretch_rate) + " is too small at " +
                  std::to_string(fs) + " Hz: a period of " +
                  std::to_string(lengths.shortest_period) + " samples would not advance the input");
  }
  const double scaled = length / stretch_rate;
  if (!(scaled < static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
    return refuse("stretched length of " + number(scaled) +
                  " samples does not fit a 32-bit length");
  }
  const std::int32_t size = static_cast<std::int32_t>(scaled) + 1;
  if (input->samples.size() < static_cast<std::size_t>(length)) {
    return refuse("record length is " + std::to_string(length) + " but samples holds " +
                  std::to_string(input->samples.size()));
  }
  try {
    std::vector<double> y(static_cast<std::size_t>(size), 0.0);
    splice(input->samples.data(), length, stretch_rate, lengths, y.data(), size);
    *stretched = wavio::MonoSignal{fs, input->bits_per_sample, size, std::move(y)};
  } catch (const std::bad_alloc&) {
    return refuse("out of memory");
  }
  return {};
}

}  // namespace pshift
