// The explicit settings' resampler and end: the tabulated kernel against the kernel evaluated at
// every tap, the streaming resampler against its direct form, what it lets through and what it
// removes, and the end of a shift that keeps the input's last frames.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "band_limited_kernel.hpp"
#include "band_limited_resampler.hpp"
#include "bit_identical.hpp"
#include "example_signals.hpp"
#include "pshift_frame_io.hpp"
#include "shift_settings.hpp"
#include "stream.hpp"
#include "test_signals.hpp"
#include "vector_path.hpp"

namespace {

using wavio_test::bit_identical;

const double kSpeeds[] = {
    1.0 / 16, 0.25, std::pow(2.0, -5.0 / 12), 0.5 * 1.0001, std::pow(2.0, 7.0 / 12), 2.0,
    4.0,      16.0};

// The weights of an output at fraction f, each evaluated from the kernel itself and normalised.
std::vector<double> direct_weights(const pshift::BandLimitedKernel& k, double f) {
  std::vector<double> w(static_cast<std::size_t>(k.taps()));
  double sum = 0.0;
  for (std::int64_t j = 0; j < k.taps(); ++j) {
    w[j] = k.at((f + static_cast<double>(k.reach() - 1)) - static_cast<double>(j));
    sum += w[j];
  }
  for (double& v : w) v /= sum;
  return w;
}

// The direct form of the band-limited resampler: every weight evaluated afresh, the source
// reflected at both ends, `length` outputs.
std::vector<double> direct_resample(const std::vector<double>& x, double speed,
                                    std::int64_t length) {
  const pshift::BandLimitedKernel k(speed);
  const auto last = static_cast<std::int64_t>(x.size()) - 1;
  const auto at = [&](std::int64_t m) {
    if (m < 0) return 2 * x[0] - x[static_cast<std::size_t>(std::min(-m, last))];
    if (m > last)
      return 2 * x[last] - x[static_cast<std::size_t>(std::max<std::int64_t>(2 * last - m, 0))];
    return x[static_cast<std::size_t>(m)];
  };
  std::vector<double> y(static_cast<std::size_t>(length));
  for (std::int64_t n = 0; n < length; ++n) {
    const double t = static_cast<double>(n) * speed;
    const auto ta = static_cast<std::int64_t>(t);
    const std::vector<double> w = direct_weights(k, t - static_cast<double>(ta));
    double sum = 0.0;
    for (std::int64_t j = 0; j < k.taps(); ++j) sum += w[j] * at(ta - k.reach() + 1 + j);
    y[static_cast<std::size_t>(n)] = sum;
  }
  return y;
}

// The streaming resampler over x, appended `piece` samples at a time (all at once for 0).
std::vector<double> stream_resample(const std::vector<double>& x, double speed, std::int64_t length,
                                    std::int64_t piece, pshift::VectorPath path,
                                    std::shared_ptr<const pshift::BandLimitedKernel> kernel = {}) {
  if (!kernel) kernel = std::make_shared<const pshift::BandLimitedKernel>(speed);
  pshift::BandLimitedResampler r(static_cast<std::int64_t>(x.size()), length, speed, kernel, true,
                                 path, 512);
  std::vector<double> y(static_cast<std::size_t>(length));
  std::int64_t done = 0;
  std::int64_t at = 0;
  std::int64_t size = 1;
  for (;;) {
    done += r.produce(y.data() + done, length - done);
    const std::int64_t room = r.make_room();
    if (room == 0) break;
    const std::int64_t k = std::min(room, piece == 0 ? room : size);
    r.append(x.data() + at, k);
    at += k;
    if (piece > 0) size = size % piece + 1;
  }
  done += r.produce(y.data() + done, length - done);
  EXPECT_EQ(done, length);
  return y;
}

std::vector<double> tone(std::size_t length, double cycles_per_sample, double amplitude = 0.5) {
  std::vector<double> x(length);
  for (std::size_t n = 0; n < length; ++n) {
    x[n] = amplitude * std::sin(2 * std::numbers::pi * cycles_per_sample * static_cast<double>(n));
  }
  return x;
}

// The RMS of what is left of y[from, to) once the best sinusoid at `cycles` is taken out
// (least squares on its sine and cosine), and that sinusoid's amplitude.
struct Fit {
  double residual;
  double amplitude;
};
Fit fit_tone(const std::vector<double>& y, std::size_t from, std::size_t to, double cycles) {
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (std::size_t n = from; n < to; ++n) {
    const double a = 2 * std::numbers::pi * cycles * static_cast<double>(n);
    const double s = std::sin(a), c = std::cos(a);
    ss += s * s, cc += c * c, sc += s * c, ys += y[n] * s, yc += y[n] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double r = 0;
  for (std::size_t n = from; n < to; ++n) {
    const double p = 2 * std::numbers::pi * cycles * static_cast<double>(n);
    const double e = y[n] - (a * std::sin(p) + b * std::cos(p));
    r += e * e;
  }
  return {std::sqrt(r / static_cast<double>(to - from)), std::hypot(a, b)};
}

TEST(BandLimitedKernel, TableStaysWithinMinus120DecibelsOfTheKernel) {
  for (const double speed : kSpeeds) {
    const pshift::BandLimitedKernel k(speed);
    ASSERT_EQ(k.taps() % 8, 0);
    double worst = 0.0;
    for (int step = 0; step < 97; ++step) {
      // Fractions between phases, and at the ends of the interval.
      const double f = step == 96 ? 1.0 - 1e-12 : (step + 0.37) / 96.0;
      const double phase = f * static_cast<double>(k.phases());
      const auto i = static_cast<std::int64_t>(phase);
      const double mix = phase - static_cast<double>(i);
      const std::vector<double> w = direct_weights(k, f);
      double error = 0.0;
      for (std::int64_t j = 0; j < k.taps(); ++j) {
        const double a = k.phase(i)[j], b = k.phase(i + 1)[j];
        error += std::abs(a + mix * (b - a) - w[j]);
      }
      worst = std::max(worst, error);
    }
    EXPECT_LT(worst, 1e-6) << "speed " << speed;
  }
}

TEST(BandLimitedResampler, MatchesItsDirectFormWhateverThePiecesOnEveryPath) {
  const std::vector<double> x = wavio_test::noise(700, 7, 0.9);
  for (const double speed : kSpeeds) {
    SCOPED_TRACE(speed);
    const auto length = static_cast<std::int64_t>(static_cast<double>(x.size() - 1) / speed) + 1;
    const std::vector<double> expected = direct_resample(x, speed, length);
    const auto kernel = std::make_shared<const pshift::BandLimitedKernel>(speed);
    const std::vector<double> whole =
        stream_resample(x, speed, length, 0, pshift::VectorPath::plain, kernel);
    ASSERT_EQ(whole.size(), expected.size());
    for (std::size_t n = 0; n < whole.size(); ++n) ASSERT_NEAR(whole[n], expected[n], 1e-6) << n;
    for (const pshift::VectorPath path : pshift::supported_vector_paths()) {
      for (const std::int64_t piece : {1, 97, 1000}) {
        EXPECT_TRUE(bit_identical(stream_resample(x, speed, length, piece, path, kernel), whole))
            << pshift::vector_path_name(path) << ", pieces up to " << piece;
      }
    }
  }
}

TEST(BandLimitedResampler, RemovesWhatWouldFoldBackAndTheImages) {
  struct Case {
    double speed;
    double cycles;  // of the source's tone, per source sample
    bool passes;    // whether it lies in the passband at this speed
  };
  const Case cases[] = {
      {2.0, 0.3, false},                       // up an octave: 0.6 would fold back to 0.4
      {std::pow(2.0, 7.0 / 12), 0.34, false},  // up a fifth: 0.51 would fold back to 0.49
      {4.0, 0.2, false},
      {2.0, 0.2, true},
      {0.5, 0.4, true},  // down an octave: the image at (1 - 0.4) / 2 must go
      {std::pow(2.0, -5.0 / 12), 0.44, true},
      {0.25, 0.1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << ", tone " << c.cycles);
    const std::vector<double> x = tone(20000, c.cycles);
    const auto length = static_cast<std::int64_t>(19999 / c.speed) + 1;
    const std::vector<double> y =
        stream_resample(x, c.speed, length, 0, pshift::best_vector_path());
    // Away from the ends, where the reflection makes its own spectrum.
    const std::size_t edge = static_cast<std::size_t>(2000 / c.speed);
    const std::size_t from = edge, to = y.size() - edge;
    const double out_cycles = c.cycles * c.speed;
    if (c.passes) {
      const Fit fit = fit_tone(y, from, to, out_cycles);
      EXPECT_NEAR(fit.amplitude, 0.5, 0.5 * 1e-4);
      EXPECT_LT(fit.residual, 0.5 * 1e-5);  // everything else at least 100 dB down
    } else {
      double power = 0.0;
      for (std::size_t n = from; n < to; ++n) power += y[n] * y[n];
      EXPECT_LT(std::sqrt(power / static_cast<double>(to - from)), 0.5 * 1e-5);
    }
  }
}

// A shift through the stream with the settings of `request`.
std::vector<double> shift(const std::vector<double>& x, std::int32_t fs,
                          const pshift::ShiftRequest& request, bool doubles = true) {
  pshift::ShiftSettings settings;
  EXPECT_TRUE(pshift::resolve_shift(request, &settings));
  pshift_test::FrameSource source(x, 1, doubles);
  pshift_test::FrameSink sink(1);
  const wavio::Status s = pshift::pitch_shift_stream(fs, static_cast<std::int64_t>(x.size()), 1,
                                                     settings, &source, &sink, "in.wav");
  EXPECT_TRUE(s) << s.message();
  EXPECT_EQ(static_cast<std::int64_t>(sink.out.size()),
            pshift::shifted_length(static_cast<std::int64_t>(x.size()), settings));
  return sink.out;
}

std::vector<pshift::ShiftRequest> explicit_settings() {
  std::vector<pshift::ShiftRequest> out;
  for (const double semitones : {-24.0, -12.0, -5.0, 0.0, 3.0, 7.0, 12.0, 24.0}) {
    out.emplace_back().semitones = semitones;
  }
  for (const double tempo : {-80.0, -50.0, 25.0, 300.0}) out.emplace_back().tempo_percent = tempo;
  for (const double rate : {-75.0, 25.0, 300.0}) out.emplace_back().rate_percent = rate;
  out.emplace_back().clean_end = true;  // the octave of no option, with a clean end
  return out;
}

std::string describe(const pshift::ShiftRequest& r) {
  return testing::PrintToString(
             std::vector<double>{r.semitones.value_or(NAN), r.ratio.value_or(NAN),
                                 r.tempo_percent.value_or(NAN), r.rate_percent.value_or(NAN)}) +
         (r.clean_end ? " clean end" : "");
}

TEST(CleanEnd, KeepsTheLastFramesAndEndsWithoutAStep) {
  // A tone loud up to its very last sample.
  constexpr std::int32_t kRate = 8000;
  const std::vector<double> x = tone(8000, 311.0 / kRate, 0.8);
  for (const pshift::ShiftRequest& request : explicit_settings()) {
    SCOPED_TRACE(describe(request));
    const std::vector<double> y = shift(x, kRate, request);
    ASSERT_GT(y.size(), 400u);
    double middle_step = 0.0, end_step = 0.0;
    for (std::size_t n = y.size() / 4; n < 3 * y.size() / 4; ++n) {
      middle_step = std::max(middle_step, std::abs(y[n] - y[n - 1]));
    }
    for (std::size_t n = y.size() - 400; n < y.size(); ++n) {
      end_step = std::max(end_step, std::abs(y[n] - y[n - 1]));
    }
    EXPECT_LT(end_step, 1.1 * middle_step);
    // The last 5 ms carry the tone at its level: nothing of the end is silent.
    double power = 0.0;
    for (std::size_t n = y.size() - 40; n < y.size(); ++n) power += y[n] * y[n];
    EXPECT_GT(std::sqrt(power / 40), 0.8 / std::sqrt(2.0) * 0.7);
  }
}

TEST(CleanEnd, ShiftsInputsTooShortForASplice) {
  constexpr std::int32_t kRate = 8000;
  for (const std::size_t length : {1u, 7u, 40u, 200u, 330u}) {
    const std::vector<double> x = examples::as_16bit(tone(length, 311.0 / kRate, 0.8));
    for (const pshift::ShiftRequest& request : explicit_settings()) {
      SCOPED_TRACE(testing::Message() << length << " frames, " << describe(request));
      const std::vector<double> y = shift(x, kRate, request, false);
      double power = 0.0;
      for (const double v : y) power += v * v;
      if (length >= 40) {
        EXPECT_GT(std::sqrt(power / static_cast<double>(y.size())), 0.3);
      }
    }
  }
}

}  // namespace
