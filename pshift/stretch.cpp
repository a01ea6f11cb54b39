#include "stretch.hpp"
#include "shift_failure.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "double_vector.hpp"
#include "vector_kernels.hpp"

namespace pshift {
namespace {

// The cross-fade of write_splice on W samples at a time: every sample is formed by the same
// operations as one at a time, so any width gives the same bits.
template <int W>
[[gnu::always_inline]] inline void cross_fade(const double* x, std::int32_t p, double* y) {
  using V = typename detail::DoubleVector<W>::type;
  const double period = p;
  V index;
  for (int i = 0; i < W; ++i) index[i] = i;
  std::int32_t n = 0;
  for (; n + W <= p; n += W) {
    const V weight = index + static_cast<double>(n);  // n, n + 1, ...: whole numbers, exact
    V now, next;
    std::memcpy(&now, x + n, sizeof now);
    std::memcpy(&next, x + p + n, sizeof next);
    V v = ((period - weight) * next) / period;
    v = (weight * now) / period + v;
    std::memcpy(y + p + n, &v, sizeof v);
  }
  for (; n < p; ++n) {
    double v = ((p - n) * x[p + n]) / p;
    v = (n * x[n]) / p + v;
    y[p + n] = v;
  }
}

}  // namespace

namespace kernels {

void cross_fade_sse2(const double* x, std::int32_t p, double* y) {
  cross_fade<2>(x, p, y);
}

#if PSHIFT_X86_VECTORS
[[gnu::target("avx2")]] void cross_fade_avx2(const double* x, std::int32_t p, double* y) {
  cross_fade<4>(x, p, y);
}

[[gnu::target("avx512f")]] void cross_fade_avx512(const double* x, std::int32_t p, double* y) {
  cross_fade<8>(x, p, y);
}
#endif

}  // namespace kernels

namespace {

wavio::Status refuse(wavio::Error kind, const std::string& message) {
  return pshift::shift_failure(kind, message);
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

namespace {

// What every time scale asks of the sample rate and the length.
wavio::Status check_rate_and_length(std::int32_t sample_rate, std::int64_t length) {
  if (sample_rate < kMinSampleRate) {
    return refuse(wavio::Error::bad_argument, "sample rate " + std::to_string(sample_rate) +
                                                  " is below the minimum of " +
                                                  std::to_string(kMinSampleRate));
  }
  if (length < 0)
    return refuse(wavio::Error::bad_argument,
                  "record length " + std::to_string(length) + " is negative");
  return {};
}

// What check_stretch asks of the sample rate, the length and the rate, at any length.
wavio::Status check_stretch_rate(std::int32_t sample_rate, std::int64_t length,
                                 double stretch_rate) {
  if (wavio::Status s = check_rate_and_length(sample_rate, length); !s) return s;
  if (!(stretch_rate > 0.0 && stretch_rate < 1.0)) {
    return refuse(wavio::Error::bad_argument,
                  "stretch rate " + number(stretch_rate) + " is not between 0 and 1");
  }
  const SpliceLengths lengths = splice_lengths(sample_rate);
  // q grows with the period, so the shortest period gives the smallest advance.
  if ((lengths.shortest_period * stretch_rate) / (1 - stretch_rate) + 0.5 < 1.0) {
    return refuse(wavio::Error::bad_argument,
                  "stretch rate " + number(stretch_rate) + " is too small at " +
                      std::to_string(sample_rate) + " Hz: a period of " +
                      std::to_string(lengths.shortest_period) +
                      " samples would not advance the input");
  }
  return {};
}

// What check_time_scale asks at rates of 1 and above, at any length.
wavio::Status check_compress_rate(std::int32_t sample_rate, std::int64_t length, double rate) {
  if (wavio::Status s = check_rate_and_length(sample_rate, length); !s) return s;
  if (!(rate <= kMaxCompressRate)) {
    return refuse(
        wavio::Error::bad_argument,
        "time scale rate " + number(rate) + " is not between 0 and " + number(kMaxCompressRate));
  }
  return {};
}

}  // namespace

wavio::Status check_stretch(std::int32_t sample_rate, std::int64_t length, double stretch_rate) {
  if (wavio::Status s = check_stretch_rate(sample_rate, length, stretch_rate); !s) return s;
  const double scaled = static_cast<double>(length) / stretch_rate;
  if (!(scaled < static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
    return refuse(wavio::Error::too_large, "stretched length of " + number(scaled) +
                                               " samples does not fit a 32-bit length");
  }
  return {};
}

void write_splice(const double* x, std::int32_t p, double* y, std::int64_t room, VectorPath path) {
  if (room < 2 * static_cast<std::int64_t>(p)) {
    for (std::int32_t n = 0; n < p && n < room; ++n) y[n] = x[n];
    for (std::int32_t n = 0; n < p && p + n < room; ++n) {
      double v = ((p - n) * x[p + n]) / p;
      v = (n * x[n]) / p + v;
      y[p + n] = v;
    }
    return;
  }
  std::memcpy(y, x, sizeof(double) * static_cast<std::size_t>(p));
  // The next period fades out while the current one fades in.
  kernels_for(path).cross_fade(x, p, y);
}

void write_drop(const double* x, std::int32_t p, double* y, std::int64_t room) {
  const std::int32_t count = room < p ? static_cast<std::int32_t>(room) : p;
  for (std::int32_t n = 0; n < count; ++n) {
    double v = ((p - n) * x[n]) / p;
    v = (n * x[p + n]) / p + v;
    y[n] = v;
  }
}

namespace {

// A real advance rounded to a whole one of at least 1; one past the input stands for any longer.
std::int64_t whole_advance(double q_real, std::int64_t length) {
  if (!(q_real < static_cast<double>(length))) return length;
  return std::max<std::int64_t>(static_cast<std::int64_t>(q_real), 1);
}

}  // namespace

std::int64_t stretch_advance(std::int32_t p, std::int64_t ip, std::int64_t op, double rate,
                             std::int64_t length) {
  // After the splice op + p + q should be (ip + q) / rate; op * rate - ip is 0.0 while the
  // output keeps pace, and then q = p * rate / (1 - rate) as a plain splice has it.
  const double behind = static_cast<double>(op) * rate - static_cast<double>(ip);
  return whole_advance((p * rate + behind) / (1 - rate) + 0.5, length);
}

std::int64_t compress_advance(std::int32_t p, std::int64_t ip, std::int64_t op, double rate,
                              std::int64_t length) {
  // After the step op + q should be (ip + p + q) / rate.
  const double ahead = static_cast<double>(ip) - static_cast<double>(op) * rate;
  return whole_advance((p + ahead) / (rate - 1) + 0.5, length);
}

wavio::Status check_time_scale(std::int32_t sample_rate, std::int64_t length, double rate) {
  if (rate < 1.0) return check_stretch(sample_rate, length, rate);
  if (wavio::Status s = check_compress_rate(sample_rate, length, rate); !s) return s;
  if (length >= std::numeric_limits<std::int32_t>::max()) {
    return refuse(wavio::Error::too_large, "stretched length of " + std::to_string(length) +
                                               " samples does not fit a 32-bit length");
  }
  return {};
}

std::int64_t time_scaled_length(std::int64_t length, double rate) {
  return static_cast<std::int64_t>(static_cast<double>(length) / rate) + 1;
}

wavio::Status check_streamed_time_scale(std::int32_t sample_rate, std::int64_t length,
                                        double rate) {
  if (wavio::Status s = rate < 1.0 ? check_stretch_rate(sample_rate, length, rate)
                                   : check_compress_rate(sample_rate, length, rate);
      !s) {
    return s;
  }
  // Below 2^53 every length and position converts to a double and back exactly.
  const double scaled = static_cast<double>(length) / rate;
  if (!(scaled < static_cast<double>(kMaxStreamLength))) {
    return refuse(wavio::Error::too_large,
                  "stretched length of " + number(scaled) +
                      " samples does not fit a stream, whose lengths stay below 2^53");
  }
  return {};
}

}  // namespace pshift
