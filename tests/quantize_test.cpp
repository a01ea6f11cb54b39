#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "codec/sample_codec.hpp"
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

// floor(x + 0.5) of the exact sum, formed without ever rounding x + 0.5.
int reference_quantize(double s, int bits) {
  const double full = std::ldexp(1.0, bits);
  double x = ((s + 1) * 0.5) * full;
  if (x > full - 1) {
    x = full - 1;
  } else if (!(x >= 0)) {
    x = 0;
  }
  const double whole = std::floor(x);
  return static_cast<int>(whole) + (x - whole >= 0.5 ? 1 : 0);
}

// Doubles where rounding could go wrong: each half-way point of both widths, its neighbours,
// the ends of the range, and the values that are not numbers.
std::vector<double> hard_samples() {
  std::vector<double> v = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           2.0,
                           -2.0,
                           std::nan(""),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::denorm_min(),
                           -1.0 + 1e-300};
  for (int bits : {8, 16}) {
    const double step = std::ldexp(1.0, 1 - bits);
    for (int k = 0; k < (1 << bits); k += bits == 8 ? 1 : 37) {
      const double half_way = -1.0 + (k + 0.5) * step;
      v.push_back(half_way);
      v.push_back(std::nextafter(half_way, -2.0));
      v.push_back(std::nextafter(half_way, 2.0));
    }
  }
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> uniform(-1.1, 1.1);
  for (int i = 0; i < 20000; ++i) v.push_back(uniform(random));
  return v;
}

TEST(QuantizeSample, FastFormEqualsTheFloorOfTheExactSum) {
  for (double s : hard_samples()) {
    ASSERT_EQ(wavio::quantize_sample(s, 16), reference_quantize(s, 16)) << s;
    ASSERT_EQ(wavio::quantize_sample(s, 8), reference_quantize(s, 8)) << s;
  }
}

TEST(QuantizeSample, ArrayCodersCodeEverySampleAsQuantizeSampleDoes) {
  // Every offset, so that the vector loops and the scalar tail both see every value.
  const std::vector<double> all = hard_samples();
  for (std::size_t offset = 0; offset < 5; ++offset) {
    const std::vector<double> in(all.begin() + static_cast<std::ptrdiff_t>(offset), all.end());
    std::vector<std::uint8_t> s16(2 * in.size());
    std::vector<std::uint8_t> u8(in.size());
    std::vector<std::uint8_t> alaw(in.size());
    wavio::detail::pcm16_codec.encode_double(in.data(), in.size(), s16.data());
    wavio::detail::pcm8_codec.encode_double(in.data(), in.size(), u8.data());
    wavio::detail::alaw_codec.encode_double(in.data(), in.size(), alaw.data());
    for (std::size_t i = 0; i < in.size(); ++i) {
      const int q = reference_quantize(in[i], 16);
      ASSERT_EQ(s16[2 * i] | (s16[2 * i + 1] << 8), q ^ 0x8000) << in[i];
      ASSERT_EQ(u8[i], reference_quantize(in[i], 8)) << in[i];
      ASSERT_EQ(alaw[i], wavio::alaw_encode(static_cast<std::int16_t>(q - 32768))) << in[i];
    }
  }
}

}  // namespace
