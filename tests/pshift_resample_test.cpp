#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identical.hpp"
#include "pshift_oracle.hpp"
#include "resample.hpp"
#include "test_signals.hpp"

namespace {

std::vector<double> noise(std::size_t length, std::uint32_t seed, double peak = 1.0) {
  return wavio_test::noise(length, seed, peak);
}

using wavio_test::bit_identical;

TEST(Sinc, IsExactlyOneAtZeroAndSinOverXElsewhere) {
  EXPECT_EQ(pshift::sinc(0.0), 1.0);
  EXPECT_EQ(pshift::sinc(-0.0), 1.0);
  const double at_pi = pshift::sinc(pshift::kPi);
  EXPECT_NE(at_pi, 0.0);
  EXPECT_LT(std::abs(at_pi), 1e-16);
  for (double x : {0.5, -2.25, 1e-300, 100.0, -3.0 * pshift::kPi}) {
    EXPECT_EQ(pshift::sinc(x), std::sin(x) / x) << x;
  }
  EXPECT_EQ(pshift::kPi, 3.141592653589793);
  EXPECT_EQ(pshift::kTwoPi, 6.283185307179586);
}

TEST(ResampleSinc, MatchesTheDirectFormBitForBit) {
  struct Case {
    double speed;
    std::int32_t kernel_size;
    std::int32_t source_length;
    std::int32_t output_length;
  };
  const Case cases[] = {
      {2.0, 128, 1000, 500},  // whole positions, as pshift reads
      {2.0, 128, 1000, 540},  // the last outputs lie past the source
      {2.0, 128, 90, 40},     // source shorter than the kernel
      {1.0, 128, 300, 300},  {3.0, 128, 700, 250}, {0.5, 128, 200, 400}, {1.5, 16, 300, 210},
      {0.3, 128, 100, 400},  {0.7, 127, 200, 300}, {2.0, 7, 100, 50},    {2.0, 1, 100, 50},
      {2.0, 0, 100, 50},     {2.0, -4, 100, 50},   {-1.0, 128, 100, 80}, {-0.75, 128, 100, 80},
      {2.0, 128, 0, 10},     {2.0, 128, -5, 10},   {2.0, 128, 100, 0},   {2.0, 128, 100, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << ", J " << c.kernel_size << ", source "
                                    << c.source_length << ", output " << c.output_length);
    // Noise; and noise at odd positions only, so that at even speeds no output has a centre
    // tap to hide how its tiny off-centre terms were formed and added.
    std::vector<double> source = noise(static_cast<std::size_t>(std::max(c.source_length, 0)), 7);
    std::vector<double> odd_only = source;
    for (std::size_t i = 0; i < odd_only.size(); i += 2) odd_only[i] = 0.0;
    for (const std::vector<double>* x : {&source, &odd_only}) {
      const std::vector<double> out = pshift::resample_sinc(x->data(), c.source_length, c.speed,
                                                            c.kernel_size, c.output_length);
      EXPECT_TRUE(
          bit_identical(out, pshift_oracle::resample_sinc(x->data(), c.source_length, c.speed,
                                                          c.kernel_size, c.output_length)));
    }
  }
}

TEST(ResampleSinc, TapsOutsideTheSourceAreLeftOut) {
  // At speed 2, output 0 takes source 0 to 64 only: an impulse at 65 does not reach it, one at
  // 64 does, through the sinc of 64 pi (tiny, but not zero).
  std::vector<double> source(200, 0.0);
  source[65] = 1.0;
  EXPECT_EQ(pshift::resample_sinc(source.data(), 200, 2.0, 128, 1)[0], 0.0);
  source[65] = 0.0;
  source[64] = 1.0;
  const double reached = pshift::resample_sinc(source.data(), 200, 2.0, 128, 1)[0];
  EXPECT_NE(reached, 0.0);
  EXPECT_LT(std::abs(reached), 1e-16);

  // Outputs whose taps all lie at or past the end are exactly 0.0; so is everything from an
  // empty source. An output length of 0 gives nothing.
  const std::vector<double> past_end = pshift::resample_sinc(source.data(), 200, 2.0, 128, 140);
  for (std::size_t n = 132; n < 140; ++n) EXPECT_EQ(past_end[n], 0.0) << n;
  for (std::int32_t length : {0, -1}) {
    const std::vector<double> silent = pshift::resample_sinc(source.data(), length, 1.0, 128, 20);
    ASSERT_EQ(silent.size(), 20u);
    for (double v : silent) EXPECT_EQ(v, 0.0);
  }
  EXPECT_TRUE(pshift::resample_sinc(source.data(), 200, 2.0, 128, 0).empty());

  // Positions too far away (or not numbers at all) reach no tap either.
  for (double speed :
       {1e300, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    const std::vector<double> far = pshift::resample_sinc(source.data(), 200, speed, 128, 4);
    for (std::size_t n = 1; n < 4; ++n) EXPECT_EQ(far[n], 0.0) << speed;
  }
  const std::vector<double> nan =
      pshift::resample_sinc(source.data(), 200, std::numeric_limits<double>::quiet_NaN(), 128, 3);
  for (double v : nan) EXPECT_EQ(v, 0.0);
}

TEST(ResampleSinc, WholeSpeedsPickSourceSamplesToWithinRounding) {
  // The kernel is 1 at distance 0 and the sinc of a whole multiple of pi elsewhere, so speeds 1
  // and 2 give the source (every second sample at 2) to within 1e-14.
  const std::vector<double> source = noise(2000, 8);
  const std::vector<double> same = pshift::resample_sinc(source.data(), 2000, 1.0, 128, 2000);
  const std::vector<double> half = pshift::resample_sinc(source.data(), 2000, 2.0, 128, 1000);
  for (std::size_t n = 0; n < 2000; ++n) ASSERT_NEAR(same[n], source[n], 1e-14) << n;
  for (std::size_t n = 0; n < 1000; ++n) ASSERT_NEAR(half[n], source[2 * n], 1e-14) << n;
}

}  // namespace
