#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "wavio/wavio.hpp"

namespace {

struct QuantizeCase {
  double s;
  int bits;
  int expected;
};

TEST(QuantizeSample, Table) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const QuantizeCase cases[] = {
      {-1.0, 16, 0},          {-1.0 + std::ldexp(1.0, -16), 16, 1},  // x exactly 0.5 rounds up
      {0.0, 16, 32768},       {0.5, 16, 49152},
      {-0.5, 16, 16384},      {1.0 - 3.0 / 65536.0, 16, 65535},
      {1.0, 16, 65535},       {2.0, 16, 65535},
      {-2.0, 16, 0},          {inf, 16, 65535},
      {-inf, 16, 0},          {std::nan(""), 16, 0},
      {-1.0, 8, 0},           {0.0, 8, 128},
      {0.5, 8, 192},          {1.0, 8, 255},
      {-1.0 / 256.0, 8, 128}, {-3.0 / 256.0, 8, 127},
      {std::nan(""), 8, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wavio::quantize_sample(c.s, c.bits), c.expected) << "s=" << c.s << " bits=" << c.bits;
  }
}

TEST(QuantizeSample, HalfWayGoesUpAndJustBelowGoesDown) {
  // s gives x = 1000.5 exactly; the next double below s gives x = 1000.5 - 2^-38, which must
  // truncate to 1000 although it lies within a rounding step of the half-way point.
  const double half_way = -1.0 + 2001.0 / 65536.0;
  const double just_below = std::nextafter(half_way, -2.0);
  ASSERT_EQ(((half_way + 1) * 0.5) * 65536.0, 1000.5);
  ASSERT_EQ(((just_below + 1) * 0.5) * 65536.0, 1000.5 - std::ldexp(1.0, -38));
  EXPECT_EQ(wavio::quantize_sample(half_way, 16), 1001);
  EXPECT_EQ(wavio::quantize_sample(just_below, 16), 1000);

  // The same at the bottom of the range, where x is below one half.
  const double first_half = -1.0 + std::ldexp(1.0, -16);
  EXPECT_EQ(wavio::quantize_sample(std::nextafter(first_half, -2.0), 16), 0);
  EXPECT_EQ(wavio::quantize_sample(std::nextafter(-1.0 + 1.0 / 256.0, -2.0), 8), 0);
}

TEST(QuantizeSample, EveryDecodedSampleComesBackExactly) {
  for (int c = -32768; c < 32768; ++c) {
    ASSERT_EQ(wavio::quantize_sample(c / 32768.0, 16), c + 32768) << c;
  }
  for (int c = -128; c < 128; ++c) {
    ASSERT_EQ(wavio::quantize_sample(c / 128.0, 8), c + 128) << c;
  }
}

}  // namespace
