#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "g711_codec_checks.hpp"
#include "wavio/wavio.hpp"

namespace {

// The mu-law rule written from its decision intervals for a magnitude m: segment 0 covers
// 0 to 123 (step 0 is 0 to 3, step q is 8q - 4 to 8q + 3); segment j >= 1 covers
// 2^(j+7) - 132 to 2^(j+8) - 133 in 16 steps of 2^(j+3), the last one running on to 32767.
int reference_code(int c) {
  const int sign = c < 0 ? 0x80 : 0;
  const int m = std::abs(c);
  int segment = 0;
  int step = (m + 4) / 8;
  if (m > 123) {
    segment = 1;
    while (segment < 7 && m > (1 << (segment + 8)) - 133) ++segment;
    const int lower = (1 << (segment + 7)) - 132;
    step = std::min(15, (m - lower) / (1 << (segment + 3)));
  }
  return ~((segment << 4) | sign | step) & 0xFF;
}

// Step 0 of segment 0 is zero; every other code is the lower end of its interval plus half
// its step.
int reference_value(int code) {
  const int inner = ~code & 0xFF;
  const int segment = (inner >> 4) & 7;
  const int step = inner & 0x0F;
  const int magnitude = segment == 0 ? 8 * step
                                     : (1 << (segment + 7)) - 132 + step * (1 << (segment + 3)) +
                                           (1 << (segment + 2));
  return (inner & 0x80) != 0 ? -magnitude : magnitude;
}

TEST(Mulaw, EncodesEveryValueByTheRule) {
  wavio_test::expect_every_value_coded_as(wavio::mulaw_encode, reference_code);
  // The clip after the bias widens the last step of segment 7.
  for (int c = 31612; c <= 32767; ++c) {
    ASSERT_EQ(wavio::mulaw_encode(static_cast<std::int16_t>(c)), 0x80) << c;
    ASSERT_EQ(wavio::mulaw_encode(static_cast<std::int16_t>(-c)), 0x00) << c;
  }
  EXPECT_EQ(wavio::mulaw_encode(31611), 0x81);
}

TEST(Mulaw, DecodesEveryCodeByItsIntervalAndBack) {
  for (int code = 0; code < 256; ++code) {
    const std::int16_t v = wavio::mulaw_decode(static_cast<std::uint8_t>(code));
    EXPECT_EQ(v, reference_value(code)) << code;
    // Both codes of zero come back as 0xFF.
    EXPECT_EQ(wavio::mulaw_encode(v), code == 0x7F ? 0xFF : code) << code;
  }
  EXPECT_EQ(wavio::mulaw_decode(0x7F), 0);
  EXPECT_EQ(wavio::mulaw_decode(0x80), 32124);
}

TEST(Mulaw, WorkedValues) {
  wavio_test::expect_worked_values(wavio::mulaw_encode, wavio::mulaw_decode,
                                   {
                                       {0.0, 0xFF, 0.0},
                                       {-1 / 32768.0, 0x7F, 0.0},
                                       {0.5, 0x8F, 0.5115966796875},
                                       {-0.5, 0x0F, -0.5115966796875},
                                       {-1.0, 0x00, -0.9803466796875},
                                       {-5.0, 0x00, -0.9803466796875},
                                       {32767 / 32768.0, 0x80, 0.9803466796875},
                                       {1.0, 0x80, 0.9803466796875},
                                   });
}

}  // namespace
