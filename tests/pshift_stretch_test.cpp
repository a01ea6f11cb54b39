/*
 * Holds the splicing time scale and the pitch shift built on it against a direct reference, bit
 * for bit. Signals are made in memory, run through the streaming stages by the helpers of
 * pshift_stages.hpp, and compared with what the reference gives for the same input. The reference
 * is itself checked against a tone whose result can be worked out by hand, and for the inputs it
 * refuses. Further tests cover the splice lengths, the splice writer on every supported vector
 * path, and the check made on a stretch in advance. The signal makers at the top serve both
 * namespace blocks, which are one unnamed namespace.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identical.hpp"
#include "example_signals.hpp"
#include "pshift_reference.hpp"
#include "pshift_stages.hpp"
#include "stretch.hpp"
#include "test_signals.hpp"
#include "wavio/wavio.hpp"

namespace {

std::vector<double> noise(std::size_t length, std::uint32_t seed, double peak = 0.9) {
  return wavio_test::noise(length, seed, peak);
}

using wavio_test::bit_identical;

// A linear sweep from f_start to f_end Hz.
std::vector<double> chirp(std::int32_t sample_rate, std::size_t length, double f_start,
                          double f_end) {
  std::vector<double> x(length);
  double phase = 0.0;
  for (std::size_t n = 0; n < length; ++n) {
    x[n] = 0.7 * std::sin(phase);
    const double f = f_start + (f_end - f_start) * static_cast<double>(n) / length;
    // The phase is summed step by step because the frequency changes: sin(2 pi f t) with a moving
    // f would sweep twice as fast. From 50 to 6000 Hz over 16000 samples, sample 8000 advances the
    // phase at 3025 Hz.
    phase += 2.0 * std::numbers::pi * f / sample_rate;
  }
  return x;
}

std::vector<double> silence_then(std::size_t silent, const std::vector<double>& x) {
  std::vector<double> out(silent, 0.0);
  out.insert(out.end(), x.begin(), x.end());
  return out;
}

// 400 Hz at 8000 Hz: lags 40, 60, ... 160 correlate exactly alike.
std::vector<double> period_of_20(std::size_t length) {
  std::vector<double> x(length);
  for (std::size_t n = 0; n < length; ++n) {
    // Taking n modulo 20 makes every period the same bits. With a growing argument the sines would
    // round differently, and the ties between lags would no longer be exact.
    x[n] = 0.6 * std::sin(2.0 * std::numbers::pi * static_cast<double>(n % 20) / 20.0);
  }
  return x;
}

// Gives 0 for an empty signal. A NaN is passed over, because std::max keeps its first argument
// when the comparison is false, so this cannot serve to detect one.
double peak(const std::vector<double>& x) {
  double largest = 0.0;
  for (double v : x) largest = std::max(largest, std::abs(v));
  return largest;
}

TEST(PitchShift, ExactToneSplicesWholePeriodsAndComesOutAnOctaveUp) {
  // 500 Hz at 8000 Hz repeats every 16 samples; N = 80, pmin = 40, pmax = 160. Lags 48, 64, ...
  // 160 tie, so every splice takes p = 48: 160 splices consume 7680 samples and write 15360.
  const std::vector<double> x = examples::as_16bit(examples::sine_500hz(8000));
  const std::vector<double> stretched = pshift_reference::time_scale(x, 8000, 0.5);
  // 8000 / 0.5 is 16000, and the stretched length is one more than that.
  ASSERT_EQ(stretched.size(), 16001u);
  EXPECT_TRUE(bit_identical(pshift_test::spliced(x, 8000, 0.5), stretched));
  for (std::size_t k = 0; k < 15360; ++k) {
    ASSERT_NEAR(stretched[k], x[k % 16], 1e-15) << k;  // the tone without a break
  }
  // After 160 splices 320 input samples are left, which is 2 x pmax. A splice needs more than
  // that, so the rest stays zero.
  for (std::size_t k = 15360; k < 16001; ++k) ASSERT_EQ(stretched[k], 0.0) << k;

  const std::vector<double> output = pshift_reference::pitch_shift(x, 8000);
  ASSERT_EQ(output.size(), 8000u);
  EXPECT_TRUE(bit_identical(pshift_test::shifted(x, 8000), output));
  for (std::size_t k = 0; k < 7680; ++k) {
    ASSERT_NEAR(output[k], x[(2 * k) % 16], 1e-14) << k;  // 1000 Hz: period 8
  }
  // Output k lies at stretched position 2k. The last spliced sample is 15359, so k = 7711 at 15422
  // is 63 past it and still within reach, while k = 7712 at 15424 is 65 past it and gives an exact
  // zero.
  for (std::size_t k = 7680; k < 7712; ++k) {
    ASSERT_LT(std::abs(output[k]), 1e-14) << k;
    ASSERT_NE(output[k], 0.0) << k;  // the taps still reach the last stretched samples
  }
  for (std::size_t k = 7712; k < 8000; ++k) ASSERT_EQ(output[k], 0.0) << k;
}

TEST(PitchShift, TheStagesMatchTheReferenceBitForBit) {
  struct Case {
    const char* name;
    std::int32_t sample_rate;
    std::vector<double> x;
  };
  // The cases of 320 and 321 samples stand on either side of the first splice at 8000 Hz, where
  // pmax is 160. The empty one must still give a stretched length of 1 and an output of no
  // samples.
  const Case cases[] = {
      {"voiced at 44100", 44100, examples::as_16bit(examples::voiced(44100, 1.0, 100, 180))},
      {"voiced at 22050, not quantised", 22050, examples::voiced(22050, 0.5, 230, 150)},
      {"noise", 8000, examples::as_16bit(noise(6000, 1))},
      {"noise, not quantised", 11025, noise(5000, 2)},
      {"chirp", 16000, chirp(16000, 16000, 50, 6000)},
      {"silence", 8000, std::vector<double>(4000, 0.0)},
      {"silence, then noise", 8000, silence_then(1000, noise(3000, 9))},
      {"period of 20, ties at every multiple", 8000, examples::as_16bit(period_of_20(7000))},
      {"2 x pmax samples", 8000, noise(320, 3)},
      {"2 x pmax + 1 samples", 8000, noise(321, 4)},
      {"sample rate 200", 200, noise(100, 5)},
      {"no samples", 8000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as true so that the check below fails unless the reference really clears it.
    bool overran = true;
    const std::vector<double> expected_stretch =
        pshift_reference::time_scale(c.x, c.sample_rate, 0.5, &overran);
    ASSERT_EQ(expected_stretch.size(), 2 * c.x.size() + 1);
    EXPECT_FALSE(overran);  // the direct form stays inside
    EXPECT_TRUE(bit_identical(pshift_test::spliced(c.x, c.sample_rate, 0.5), expected_stretch));

    const std::vector<double> output = pshift_test::shifted(c.x, c.sample_rate);
    EXPECT_EQ(output.size(), c.x.size());
    EXPECT_TRUE(bit_identical(output, pshift_reference::pitch_shift(c.x, c.sample_rate)));
    // A splice mixes two samples with weights that add up to 1, and at this speed the output falls
    // on whole stretched positions, so nothing may come out louder than the input beyond rounding.
    EXPECT_LE(peak(output), peak(c.x) + 1e-14);

    // The last 20 to 40 ms are silent, exactly so after the 32 samples the taps still reach.
    const std::int32_t pmax = pshift::splice_lengths(c.sample_rate).longest_period;
    // The last splice starts with more than 2 x pmax samples left and uses at most pmax, so over
    // pmax stay unspliced. The signed type matters for short inputs: no samples at 8000 Hz give 0
    // - 160 + 32 = -128, raised to 0, where an unsigned value would wrap around.
    const std::size_t silent_from =
        std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(c.x.size()) - pmax + 32);
    for (std::size_t k = silent_from; k < c.x.size(); ++k) ASSERT_EQ(output[k], 0.0) << k;
  }
}

TEST(PitchShift, ShortAndSilentInputsGiveSilence) {
  // The noise has exactly 2 x pmax samples and is never spliced, so its output is zero although
  // the input is loud. The zeros are long enough to be spliced and stay zero.
  for (const std::vector<double>& x : {noise(320, 6), std::vector<double>(2000, 0.0)}) {
    const std::vector<double> output = pshift_test::shifted(x, 8000);
    ASSERT_EQ(output.size(), x.size());
    EXPECT_EQ(peak(output), 0.0);
  }
  // One sample more makes one splice.
  EXPECT_GT(peak(pshift_test::spliced(noise(321, 6), 8000, 0.5)), 0.0);
}

TEST(StretchTime, OtherRatesMatchTheReferenceInsideTheArray) {
  // The splicing writes past the stretched length at some rates; the stage drops those writes
  // and must agree everywhere else. Rates near 1 advance past the input's end in one splice.
  const std::vector<double> x = examples::as_16bit(examples::voiced(8000, 0.5, 140, 190));
  bool some_rate_overruns = false;
  for (double rate : {0.02, 0.1, 0.3, 0.45, 0.55, 0.6, 0.75, 0.9, 0.999}) {
    SCOPED_TRACE(rate);
    const std::vector<double> stretched = pshift_test::spliced(x, 8000, rate);
    // The division is cut to a whole number before the 1 is added: 4000 samples at 0.3 give 13333
    // + 1 = 13334.
    const auto size = static_cast<std::size_t>(x.size() / rate) + 1;
    ASSERT_EQ(stretched.size(), size);
    bool overran = false;
    const std::vector<double> expected = pshift_reference::time_scale(x, 8000, rate, &overran);
    some_rate_overruns = some_rate_overruns || overran;
    EXPECT_TRUE(bit_identical(stretched, expected));
  }
  // Without at least one such rate, the loop would not show that the stage drops the writes past
  // the end.
  EXPECT_TRUE(some_rate_overruns);

  // So close to 1 that q would not fit 32 bits: it ends like any q beyond the input.
  std::vector<double> expected = pshift_reference::time_scale(x, 8000, 0.999);
  // Only the lengths differ: 4000 samples give 4005 at 0.999 but 4001 at 1 - 1e-12, so the longer
  // signal is cut to match.
  expected.resize(x.size() + 1);
  EXPECT_TRUE(bit_identical(pshift_test::spliced(x, 8000, 1.0 - 1e-12), expected));
}

TEST(StretchTime, RefusesWhatCannotBeStretchedAndLeavesTheRecordEmpty) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::int32_t sample_rate;
    std::int32_t length;
    std::size_t samples;
    double rate;
    const char* message;
  };
  // The last case holds no samples, which spares an allocation of 2^30 doubles. Its message also
  // fixes the order of the checks: the stretched length, 2^30 / 0.25 = 2^32, is refused before the
  // missing samples are noticed.
  const Case cases[] = {
      {199, 1000, 1000, 0.5, "sample rate 199 is below the minimum of 200"},
      {100, 8000, 8000, 0.5, "sample rate 100 is below the minimum of 200"},
      {0, 10, 10, 0.5, "sample rate 0 is below the minimum of 200"},
      {-8000, 10, 10, 0.5, "sample rate -8000 is below the minimum of 200"},
      {8000, -1, 0, 0.5, "record length -1 is negative"},
      {8000, 10, 5, 0.5, "record length is 10 but samples holds 5"},
      {8000, 10, 10, 0.0, "stretch rate 0 is not between 0 and 1"},
      {8000, 10, 10, 1.0, "stretch rate 1 is not between 0 and 1"},
      {8000, 10, 10, -0.5, "stretch rate -0.5 is not between 0 and 1"},
      {8000, 10, 10, 2.0, "stretch rate 2 is not between 0 and 1"},
      {8000, 10, 10, nan, "stretch rate nan is not between 0 and 1"},
      {8000, 10, 10, 0.01,
       "stretch rate 0.01 is too small at 8000 Hz: a period of 40 samples would not advance the "
       "input"},
      {8000, 1 << 30, 0, 0.25,
       "stretched length of 4.29497e+09 samples does not fit a 32-bit length"},
  };
  for (const Case& c : cases) {
    const wavio::MonoSignal input{c.sample_rate, 16, c.length,
                                  std::vector<double>(c.samples, 0.25)};
    // Filled beforehand, so that finding it empty afterwards proves that the refusal cleared it.
    wavio::MonoSignal stretched{8000, 16, 3, {1.0, 2.0, 3.0}};
    const wavio::Status status = pshift_reference::stretch_time(&input, c.rate, &stretched);
    EXPECT_FALSE(status);
    EXPECT_EQ(status.message(), c.message);
    // Only a length past what a record holds is more than the call can ask for.
    EXPECT_EQ(status.error(),
              c.length == (1 << 30) ? wavio::Error::too_large : wavio::Error::bad_argument)
        << c.message;
    EXPECT_EQ(stretched.length, 0);
    EXPECT_TRUE(stretched.samples.empty());
  }
}

TEST(StretchTime, SpliceLengthsAreWholeSamplesOfTheDurations) {
  struct Case {
    std::int32_t sample_rate, n, pmin, pmax;
  };
  // Fractions are cut, not rounded: at 11025 Hz, 110.25, 55.125 and 220.5 become 110, 55 and 220.
  // At 199 Hz the shortest period falls to 0, and 200 Hz is the lowest rate that keeps it at 1.
  for (const Case c : {Case{8000, 80, 40, 160}, Case{44100, 441, 220, 882}, Case{200, 2, 1, 4},
                       Case{199, 1, 0, 3}, Case{11025, 110, 55, 220}}) {
    const pshift::SpliceLengths l = pshift::splice_lengths(c.sample_rate);
    EXPECT_EQ(l.template_length, c.n) << c.sample_rate;
    EXPECT_EQ(l.shortest_period, c.pmin) << c.sample_rate;
    EXPECT_EQ(l.longest_period, c.pmax) << c.sample_rate;
  }
}

}  // namespace

namespace {

TEST(WriteSplice, EveryVectorPathFadesSampleBySample) {
  // Periods around the vector widths, and rooms that cut the splice short.
  const std::vector<double> x = noise(200, 21);
  for (const pshift::VectorPath path : pshift::supported_vector_paths()) {
    for (std::int32_t p = 1; p <= 41; ++p) {
      for (std::int64_t room : {std::int64_t{2} * p, std::int64_t{2} * p - 1, std::int64_t{p},
                                std::int64_t{p} / 2, std::int64_t{0}}) {
        SCOPED_TRACE(testing::Message()
                     << pshift::vector_path_name(path) << ": p " << p << ", room " << room);
        // The 7.0 marks places that must stay untouched, so a write at or past room shows up as a
        // difference.
        std::vector<double> expected(static_cast<std::size_t>(2 * p), 7.0);
        for (std::int32_t n = 0; n < p && n < room; ++n) expected[n] = x[n];
        for (std::int32_t n = 0; n < p && p + n < room; ++n) {
          // The second half fades from x[p + n] to x[n]: with p = 4 and n = 1 it is 3/4 of x[5]
          // plus 1/4 of x[1]. It ends near x[p - 1], so the signal can go on from x[p] without a
          // jump. Multiplying before dividing is part of the expected result, since another order
          // can round to other bits.
          expected[p + n] = ((p - n) * x[p + n]) / p;
          expected[p + n] = (n * x[n]) / p + expected[p + n];
        }
        std::vector<double> y(static_cast<std::size_t>(2 * p), 7.0);
        pshift::write_splice(x.data(), p, y.data(), room, path);
        EXPECT_TRUE(bit_identical(y, expected));
      }
    }
  }
}

TEST(StretchTime, SixteenBitAndOtherSignalsSpliceAsTheReference) {
  // The integer search takes 16-bit windows and the doubles the rest, splice by splice: a
  // signal that is 16-bit only in places, and one loud enough for full-scale pairs.
  std::vector<double> mixed = examples::as_16bit(examples::voiced(8000, 0.6, 120, 200));
  // The 1e-7 is far below a 16-bit step of about 3e-5, so these samples are no longer 16-bit
  // values, and windows that touch them differ in kind from those before and after.
  for (std::size_t i = 1500; i < 2500; ++i) mixed[i] += 1e-7;
  std::vector<double> loud = examples::as_16bit(period_of_20(4000));
  // Pushes the tone to both ends of the 16-bit range. Two samples of -32768 multiply to 2^30, so
  // two such products already add up to 2^31, one more than a signed 32-bit integer holds.
  for (double& v : loud) v = v > 0.3 ? 32767.0 / 32768 : v < -0.3 ? -1.0 : v;
  for (const std::vector<double>* x : {&mixed, &loud}) {
    EXPECT_TRUE(bit_identical(pshift_test::spliced(*x, 8000, 0.5),
                              pshift_reference::time_scale(*x, 8000, 0.5)));
  }
}

TEST(CheckStretch, SaysWhatStretchTimeSays) {
  EXPECT_TRUE(pshift::check_stretch(8000, 0, 0.5));
  // The longest input that passes at this rate: 2 x (2^30 - 1) + 1 is 2^31 - 1, the largest 32-bit
  // length. One sample more is refused below.
  EXPECT_TRUE(pshift::check_stretch(200, (std::int64_t{1} << 30) - 1, 0.5));
  EXPECT_EQ(pshift::check_stretch(100, 10, 0.5).message(),
            "sample rate 100 is below the minimum of 200");
  EXPECT_EQ(pshift::check_stretch(8000, std::int64_t{1} << 30, 0.5).message(),
            "stretched length of 2.14748e+09 samples does not fit a 32-bit length");
  // The length is taken in 64 bits, so 2^40 samples are reported as 2^41 stretched ones and do not
  // wrap to a small number that would pass.
  EXPECT_EQ(pshift::check_stretch(8000, std::int64_t{1} << 40, 0.5).message(),
            "stretched length of 2.19902e+12 samples does not fit a 32-bit length");
}

}  // namespace
