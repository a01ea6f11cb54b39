// Pitch, tempo and rate other than the octave: the time scale at any rate, the resampler at any
// speed, the streaming shift against their direct forms, and what the results sound like.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identical.hpp"
#include "example_signals.hpp"
#include "pshift_frame_io.hpp"
#include "pshift_reference.hpp"
#include "pshift_stages.hpp"
#include "resample.hpp"
#include "stream.hpp"
#include "stretch.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::bit_identical;

using pshift_test::FrameSink;
using pshift_test::FrameSource;

pshift::ShiftSettings settings(double semitones, double tempo_percent = 0.0,
                               double rate_percent = 0.0) {
  return {std::pow(2.0, semitones / 12.0), 1.0 + tempo_percent / 100.0, 1.0 + rate_percent / 100.0};
}

// With `unknown_length`, the stream is not told the length, and the source gives a few frames a
// read.
std::vector<double> stream(const std::vector<double>& frames, std::int32_t fs,
                           std::int32_t channels, const pshift::ShiftSettings& s, bool doubles,
                           const pshift::StreamOptions& options = {}, bool unknown_length = false) {
  FrameSource source(frames, channels, doubles, unknown_length ? 97 : 0);
  FrameSink sink(channels);
  const auto length =
      unknown_length ? pshift::kUnknownLength : static_cast<std::int64_t>(frames.size()) / channels;
  const wavio::Status status =
      pshift::pitch_shift_stream(fs, length, channels, s, &source, &sink, "in.wav", options);
  EXPECT_TRUE(status) << status.message();
  return sink.out;
}

std::vector<double> tone(std::int32_t fs, std::size_t length, double f) {
  std::vector<double> x(length);
  for (std::size_t n = 0; n < length; ++n) {
    const double phase = 2.0 * std::numbers::pi * f * static_cast<double>(n) / fs;
    // A fundamental with two weaker harmonics, on 16-bit values.
    x[n] = std::round(
               (0.5 * std::sin(phase) + 0.15 * std::sin(2 * phase) + 0.08 * std::sin(3 * phase)) *
               32768.0) /
           32768.0;
  }
  return x;
}

// The frequency of the largest peak of the spectrum of x[from, to) (at most 8000 samples of it),
// Hann-windowed, searched in steps of 0.25 Hz from 30 Hz to 2500 Hz, past the third harmonic of
// every tone below.
double dominant_frequency(const std::vector<double>& x, std::size_t from, std::size_t to,
                          std::int32_t fs) {
  const std::size_t n = std::min<std::size_t>(to - from, 8000);
  std::vector<double> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1)));
  }
  double best = -1.0, best_f = 0.0;
  for (double f = 30.0; f < 2500.0; f += 0.25) {
    // Goertzel's recurrence at f.
    const double c = 2.0 * std::cos(2.0 * std::numbers::pi * f / fs);
    double s1 = 0.0, s2 = 0.0;
    for (double v : w) {
      const double s0 = v + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (power > best) {
      best = power;
      best_f = f;
    }
  }
  return best_f;
}

// Samples below 1e-9 in magnitude, counted from the end.
std::size_t silent_tail(const std::vector<double>& x) {
  std::size_t k = 0;
  while (k < x.size() && std::abs(x[x.size() - 1 - k]) < 1e-9) ++k;
  return k;
}

TEST(TimeScale, EveryRateMatchesTheReference) {
  const std::vector<double> x = examples::as_16bit(examples::voiced(8000, 0.6, 110, 210));
  for (const double rate : {0.25, 0.4, 0.5, 0.6, 0.8, 0.95, 1.0, 1.05, 1.25, 1.5, 2.0, 3.0, 4.0}) {
    SCOPED_TRACE(rate);
    const std::vector<double> scaled = pshift_test::spliced(x, 8000, rate);
    ASSERT_EQ(scaled.size(), static_cast<std::size_t>(x.size() / rate) + 1);
    EXPECT_TRUE(bit_identical(scaled, pshift_reference::time_scale(x, 8000, rate)));
    // The output keeps pace with the input: what is written ends where the input's last two
    // longest periods (320 samples) would, to within a longest period plus an advance.
    const double written = static_cast<double>(scaled.size() - silent_tail(scaled));
    const double expected = (static_cast<double>(x.size()) - 320) / rate;
    EXPECT_NEAR(written, expected, 160 / rate + 2 * 160) << written;
  }
}

TEST(TimeScale, CompressedSamplesAreInputSamplesOrMeansOfTwoAPeriodApart) {
  // A ramp makes every input sample tell where it came from: a mean of x[i] and x[i + p] with
  // weights summing to 1 lies between them.
  std::vector<double> x(4000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i) / 8192.0;
  const std::vector<double> scaled = pshift_test::spliced(x, 8000, 2.0);
  for (double v : scaled) {
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 4000.0 / 8192.0);
  }
  for (std::size_t k = 1; k < scaled.size() - silent_tail(scaled); ++k) {
    ASSERT_GT(scaled[k], scaled[k - 1]) << k;  // each step moves forward
  }
}

TEST(TimeScale, RefusesRatesOutsideItsRange) {
  const wavio::MonoSignal input{8000, 16, 10, std::vector<double>(10, 0.0)};
  wavio::MonoSignal out;
  EXPECT_EQ(pshift_reference::time_scale(&input, 4.5, &out).message(),
            "time scale rate 4.5 is not between 0 and 4");
  EXPECT_EQ(pshift_reference::time_scale(&input, 0.0, &out).message(),
            "stretch rate 0 is not between 0 and 1");
  EXPECT_EQ(pshift::check_settings({4.5, 1.0, 1.0}).message(),
            "pitch factor 4.5 is outside 0.25 to 4");
  EXPECT_EQ(pshift::check_settings({1.0, 0.15, 1.0}).message(),
            "tempo factor 0.15 is outside 0.2 to 4");
}

TEST(AnySpeedResampler, MatchesTheDirectFormAtEverySpeedAndBlockSize) {
  const std::vector<double> x = examples::as_16bit(examples::voiced(8000, 0.25, 120, 300, 0.9));
  const auto length = static_cast<std::int32_t>(x.size());
  for (const double speed : {0.125, 0.25, 0.5, 0.6299605249474366, 0.75, 1.0, 1.0594630943592953,
                             1.5, 1.4983070768766815, 2.0, 3.0, 4.0}) {
    const auto out_length = static_cast<std::int32_t>(length / speed) + 3;
    const std::vector<double> expected =
        pshift_reference::resample_sinc(x.data(), length, speed, 128, out_length);
    // Whole positions, or a speed of 1 / 2^k with its few phases tabulated: the direct form's
    // bits.
    const bool whole_positions =
        speed == std::floor(speed) || speed * std::exp2(std::ceil(std::log2(1 / speed))) == 1.0;
    std::vector<double> first_path;
    for (const std::int64_t block : {std::int64_t{1}, std::int64_t{7}, std::int64_t{4096}}) {
      for (const pshift::VectorPath path : pshift::supported_vector_paths()) {
        SCOPED_TRACE(testing::Message() << "speed " << speed << ", block " << block << ", "
                                        << pshift::vector_path_name(path));
        std::vector<double> out(static_cast<std::size_t>(out_length));
        pshift::AnySpeedResampler r(length, out_length, 128, speed, path, block);
        for (;;) {
          while (r.produce(out.data() + r.produced(),
                           std::min<std::int64_t>(block, out_length - r.produced())) > 0) {
          }
          const std::int64_t room = std::min(r.make_room(), block);
          if (room == 0) break;
          r.append(x.data() + r.received(), room);
        }
        // Every block size and vector path gives the same bits.
        if (first_path.empty()) first_path = out;
        EXPECT_TRUE(bit_identical(out, first_path));
        ASSERT_EQ(r.produced(), out_length);
        if (whole_positions) {
          EXPECT_TRUE(bit_identical(out, expected));  // the tabulated kernels are the direct ones
          continue;
        }
        for (std::size_t n = 0; n < out.size(); ++n) {
          ASSERT_NEAR(out[n], expected[n], 1e-12 * 0.9) << n;
          // The test signal has no direct-form output within 1e-9 of a rounding boundary, so the
          // 16-bit codes agree everywhere.
          ASSERT_EQ(wavio::quantize_sample(out[n], 16), wavio::quantize_sample(expected[n], 16))
              << n;
        }
      }
    }
  }
}

// Positions a billionth or so of a sample from a whole one, after and before it: the tap next
// to the position takes sin(pi f) / (pi d) with d that small, so sin(pi f) must keep its relative
// precision on both sides.
TEST(AnySpeedResampler, PositionsNextToASourceSampleKeepTheirPrecision) {
  const std::vector<double> x = examples::as_16bit(examples::voiced(8000, 0.25, 120, 300, 0.9));
  const auto length = static_cast<std::int32_t>(x.size());
  for (const double speed : {1.0 - std::exp2(-30), 1.0 + std::exp2(-30), 2.0 - std::exp2(-31)}) {
    SCOPED_TRACE(testing::Message() << "speed " << speed);
    const auto out_length = static_cast<std::int32_t>(length / speed);
    const std::vector<double> expected =
        pshift_reference::resample_sinc(x.data(), length, speed, 128, out_length);
    std::vector<double> out(static_cast<std::size_t>(out_length));
    pshift::AnySpeedResampler r(length, out_length, 128, speed);
    r.append(x.data(), r.make_room());
    while (r.produced() < out_length) {
      const std::int64_t n = r.produce(out.data() + r.produced(), out_length - r.produced());
      if (n == 0) r.append(x.data() + r.received(), std::min(r.make_room(), length - r.received()));
    }
    for (std::size_t n = 0; n < out.size(); ++n) ASSERT_NEAR(out[n], expected[n], 1e-12 * 0.9) << n;
  }
}

// The kernel at other sizes, whose windows turn through larger angles between source samples.
TEST(AnySpeedResampler, OtherKernelSizesMatchTheDirectForm) {
  const std::vector<double> x = examples::as_16bit(examples::voiced(8000, 0.1, 120, 300, 0.9));
  const auto length = static_cast<std::int32_t>(x.size());
  for (const std::int32_t kernel : {2, 5, 16, 127, 130}) {
    for (const double speed : {0.5, 0.7491535384383408, 1.0, 1.4983070768766815}) {
      SCOPED_TRACE(testing::Message() << "kernel " << kernel << ", speed " << speed);
      const auto out_length = static_cast<std::int32_t>(length / speed);
      const std::vector<double> expected =
          pshift_reference::resample_sinc(x.data(), length, speed, kernel, out_length);
      std::vector<double> out(static_cast<std::size_t>(out_length));
      pshift::AnySpeedResampler r(length, out_length, kernel, speed);
      while (r.produced() < out_length) {
        if (r.produce(out.data() + r.produced(), out_length - r.produced()) == 0) {
          r.append(x.data() + r.received(), std::min(r.make_room(), length - r.received()));
        }
      }
      for (std::size_t n = 0; n < out.size(); ++n) {
        ASSERT_NEAR(out[n], expected[n], 1e-12 * 0.9) << n;
      }
    }
  }
}

// The settings of the stream checks: a case of each stage, bit for bit where the resampler reads
// at speed 2 or at whole positions only.
struct StreamCase {
  const char* name;
  pshift::ShiftSettings settings;
  bool exact;
};
const StreamCase kStreamCases[] = {
    {"octave", {}, true},
    {"octave, tempo -20 %", settings(12, -20), true},
    {"octave, tempo +25 %", settings(12, 25), true},
    {"fifth up", settings(7), false},
    {"octave down", settings(-12), false},
    {"tempo +100 %", settings(0, 100), true},
    {"tempo -50 %", settings(0, -50), true},
    {"rate +50 %", settings(0, 0, 50), false},
    {"semitone down, tempo -10 %, rate +20 %", settings(-1, -10, 20), false},
};

void expect_matches(const std::vector<double>& got, const std::vector<double>& expected,
                    bool exact) {
  ASSERT_EQ(got.size(), expected.size());
  if (exact) {
    EXPECT_TRUE(bit_identical(got, expected));
    return;
  }
  for (std::size_t n = 0; n < got.size(); ++n) ASSERT_NEAR(got[n], expected[n], 1e-12) << n;
}

TEST(PitchShiftStream, AnySettingsMatchTheReferenceAtEveryBlockSize) {
  struct Sizes {
    std::int64_t input_block, output, resampler;
  };
  const Sizes sizes[] = {{16384, 8192, 4096}, {1000, 3, 5}, {1, 1, 1}};
  const std::vector<double> x = examples::as_16bit(examples::voiced(8000, 0.3, 100, 230, 0.9));
  for (const StreamCase& c : kStreamCases) {
    const std::vector<double> expected =
        pshift_reference::pitch_shift(x, 8000, c.settings.pitch, c.settings.tempo, c.settings.rate);
    for (const Sizes& s : sizes) {
      for (const bool doubles : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << ", blocks " << s.input_block << "/" << s.output
                                        << ", " << (doubles ? "doubles" : "16-bit"));
        pshift::StreamOptions o;
        o.input_block = s.input_block;
        o.output_block = s.output;
        o.resampler_block = s.resampler;
        const std::vector<double> got = stream(x, 8000, 1, c.settings, doubles, o);
        expect_matches(got, expected, c.exact);
        // Batches large enough to share with the helper thread give the bits of one thread.
        o.resampling_helper = false;
        if (s.output >= 8192) {
          EXPECT_TRUE(bit_identical(stream(x, 8000, 1, c.settings, doubles, o), got));
        }
      }
    }
  }
}

TEST(PitchShiftStream, AnInputOfUnknownLengthGivesTheOutputOfItsLength) {
  // Beside the stream cases: stretching above 2/3, where a splice's head reaches past the
  // stretched length of the input read so far; compressing at 4; the copy at rate 1.
  std::vector<StreamCase> cases(std::begin(kStreamCases), std::end(kStreamCases));
  cases.push_back({"minor third up", settings(3), false});
  cases.push_back({"octave down, tempo +100 %", settings(-12, 100), false});
  cases.push_back({"unchanged", settings(0), true});
  pshift::StreamOptions small;
  small.input_block = 1000;
  small.output_block = 3;
  small.resampler_block = 5;
  const std::vector<double> a = examples::as_16bit(examples::voiced(8000, 3.1, 52, 230, 0.7));
  const std::vector<double> b = examples::as_16bit(examples::voiced(8000, 3.1, 180, 140, 0.7));
  // Two longest periods are 320 frames at 8 kHz: the first splice needs one frame more. The
  // splicer stages 16,384 frames (of one or two channels) before it hands any on.
  for (const std::size_t length : {0, 1, 320, 321, 357, 2400, 24000}) {
    for (const std::int32_t channels : {1, 3}) {
      std::vector<double> frames;
      for (std::size_t i = 0; i < length; ++i) {
        frames.insert(frames.end(), {a[i], b[i], a[i]});
        frames.resize(frames.size() - static_cast<std::size_t>(3 - channels));
      }
      for (const StreamCase& c : cases) {
        for (const bool doubles : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.name << ", " << length << " frames of " << channels
                                          << (doubles ? ", doubles" : ", 16-bit"));
          const std::vector<double> known = stream(frames, 8000, channels, c.settings, doubles);
          EXPECT_TRUE(
              bit_identical(stream(frames, 8000, channels, c.settings, doubles, {}, true), known));
          if (length <= 2400) {
            EXPECT_TRUE(bit_identical(
                stream(frames, 8000, channels, c.settings, doubles, small, true), known));
          }
        }
      }
    }
  }
}

TEST(PitchShiftStream, AnySettingsShiftChannelsTogether) {
  // Two different voices and a third channel equal to the first: the linked splice of the exact
  // mean, each channel read back on its own.
  const std::vector<double> a = examples::as_16bit(examples::voiced(8000, 0.3, 100, 230, 0.7));
  const std::vector<double> b = examples::as_16bit(examples::voiced(8000, 0.3, 180, 140, 0.7));
  std::vector<double> frames;
  for (std::size_t i = 0; i < a.size(); ++i) frames.insert(frames.end(), {a[i], b[i], a[i]});
  for (const StreamCase& c : kStreamCases) {
    SCOPED_TRACE(c.name);
    const double rate = c.settings.tempo / c.settings.pitch;
    const std::vector<std::vector<double>> scaled =
        pshift_reference::time_scale_exact_mean({a, b, a}, 8000, rate);
    const std::vector<double> out = stream(frames, 8000, 3, c.settings, false);
    const std::int64_t length =
        pshift::shifted_length(static_cast<std::int64_t>(a.size()), c.settings);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(3 * length));
    for (std::size_t ch = 0; ch < 3; ++ch) {
      std::vector<double> got(static_cast<std::size_t>(length));
      for (std::size_t i = 0; i < got.size(); ++i) got[i] = out[3 * i + ch];
      const std::vector<double>& s = scaled[ch];
      expect_matches(got,
                     pshift_reference::resample_sinc(s.data(), static_cast<std::int32_t>(s.size()),
                                                     c.settings.pitch * c.settings.rate, 128,
                                                     static_cast<std::int32_t>(length)),
                     c.exact);
    }
  }
}

TEST(PitchShiftStream, TonesComeOutAtTheAskedPitchAndLength) {
  struct Case {
    std::int32_t fs;
    double f;
    double semitones, tempo_percent, rate_percent;
  };
  const Case cases[] = {
      {8000, 150, -12, 0, 0},  {8000, 220, -7, 0, 0},   {44100, 150, -1, 0, 0},
      {44100, 440, 0.5, 0, 0}, {8000, 180, 7, 0, 0},    {44100, 120, 12, 0, 0},
      {22050, 300, -12, 0, 0}, {16000, 100, 7, 0, 0},   {8000, 200, 0, -20, 0},
      {44100, 150, 0, 25, 0},  {8000, 160, 0, -50, 0},  {16000, 130, 0, 100, 0},
      {8000, 200, 5, 30, 0},   {16000, 180, 0, 0, -25}, {8000, 120, -3, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.f << " Hz at " << c.fs << " Hz, " << c.semitones << " semitones, tempo "
                 << c.tempo_percent << " %, rate " << c.rate_percent << " %");
    const std::size_t length = static_cast<std::size_t>(c.fs);  // one second
    const std::vector<double> x = tone(c.fs, length, c.f);
    const pshift::ShiftSettings s = settings(c.semitones, c.tempo_percent, c.rate_percent);
    const std::vector<double> y = stream(x, c.fs, 1, s, false);
    const double speedup = s.tempo * s.rate;
    ASSERT_EQ(y.size(), speedup == 1.0 ? length : static_cast<std::size_t>(length / speedup + 0.5));
    // The middle of what is not the silent tail.
    const std::size_t sounding = y.size() - silent_tail(y);
    const double target = c.f * s.pitch * s.rate;
    EXPECT_NEAR(dominant_frequency(y, sounding / 5, sounding * 4 / 5, c.fs), target, target / 100);
  }
}

}  // namespace
