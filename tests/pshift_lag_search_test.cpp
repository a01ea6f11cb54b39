#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identical.hpp"
#include "lag_search.hpp"
#include "test_signals.hpp"

namespace {

std::vector<double> noise(std::size_t length, std::uint32_t seed, double peak = 1.0) {
  return wavio_test::noise(length, seed, peak);
}

TEST(Correlate, EverySumIsAddedInAscendingOrder) {
  struct Case {
    std::int32_t template_length, first_lag, lags;
  };
  // Lag counts below, at and past multiples of the blocks that the sums run in.
  for (const Case c :
       {Case{80, 40, 121}, Case{441, 220, 663}, Case{2, 1, 4}, Case{17, 3, 16}, Case{5, 0, 33},
        Case{0, 1, 20}, Case{30, 7, 1}, Case{9, 2, 12}, Case{9, 2, 24}}) {
    SCOPED_TRACE(testing::Message() << c.template_length << " " << c.first_lag << " " << c.lags);
    // Values spread over many magnitudes, so that any other order rounds differently.
    std::vector<double> x =
        noise(static_cast<std::size_t>(c.first_lag + c.lags + c.template_length),
              static_cast<std::uint32_t>(c.lags));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] *= static_cast<double>(1 << (i % 24));
    std::vector<double> expected(static_cast<std::size_t>(c.lags));
    for (std::int32_t k = 0; k < c.lags; ++k) {
      double sum = 0.0;
      for (std::int32_t n = 0; n < c.template_length; ++n) sum += x[n] * x[c.first_lag + k + n];
      expected[k] = sum;
    }
    std::vector<double> actual(static_cast<std::size_t>(c.lags), -1.0);
    pshift::correlate(x.data(), c.template_length, c.first_lag, c.lags, actual.data());
    EXPECT_TRUE(wavio_test::bit_identical(actual, expected));
  }
}

TEST(FindPeriod, TakesTheSmallestLagOfTheLargestPositiveCorrelation) {
  std::vector<double> scratch(200);
  // Period 6: lags 6, 12 and 18 tie exactly, and the smallest wins.
  std::vector<double> periodic(60);
  for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = (i % 6) * 0.1 - 0.2;
  EXPECT_EQ(pshift::find_period(periodic.data(), 10, 4, 20, scratch.data()), 6);
  EXPECT_EQ(pshift::find_period(periodic.data(), 10, 7, 20, scratch.data()), 12);

  // Silence and all-negative correlations give the shortest lag.
  const std::vector<double> silence(60, 0.0);
  EXPECT_EQ(pshift::find_period(silence.data(), 10, 4, 20, scratch.data()), 4);
  std::vector<double> alternating(60);
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 0.5 : -0.5;
  EXPECT_EQ(pshift::find_period(alternating.data(), 10, 3, 15, scratch.data()), 4);
  EXPECT_EQ(pshift::find_period(alternating.data(), 10, 5, 5, scratch.data()), 5);
  std::vector<double> sign_flip(60, -0.25);
  for (std::size_t i = 0; i < 10; ++i) sign_flip[i] = 0.25;
  EXPECT_EQ(pshift::find_period(sign_flip.data(), 10, 10, 20, scratch.data()), 10);
}

}  // namespace
