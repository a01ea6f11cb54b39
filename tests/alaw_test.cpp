#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "codec/sample_codec.hpp"
#include "g711_codec_checks.hpp"
#include "wavio/wavio.hpp"

namespace {

// The A-law rule written from its decision intervals: segment 0 covers 0 to 255, segment
// j >= 1 covers 2^(j+7) to 2^(j+8) - 1, each cut into 16 equal steps.
int reference_code(int c) {
  const int sign = c < 0 ? 0x80 : 0;
  const int m = std::min(std::abs(c), 32767);
  const int segment = m < 256 ? 0 : std::bit_width(static_cast<unsigned>(m)) - 8;
  const int step = segment == 0 ? m / 16 : (m - (1 << (segment + 7))) / (1 << (segment + 3));
  return ((segment << 4) | sign | step) ^ 0xD5;
}

// The middle of the code's decision interval.
int reference_value(int code) {
  const int inner = code ^ 0xD5;
  const int segment = (inner >> 4) & 7;
  const int step = inner & 0x0F;
  const int magnitude =
      segment == 0 ? 16 * step + 8
                   : (1 << (segment + 7)) + step * (1 << (segment + 3)) + (1 << (segment + 2));
  return (inner & 0x80) != 0 ? -magnitude : magnitude;
}

TEST(Alaw, EncodesEveryValueByTheRule) {
  wavio_test::expect_every_value_coded_as(wavio::alaw_encode, reference_code);
}

TEST(Alaw, DecodesEveryCodeToTheMiddleOfItsIntervalAndBack) {
  for (int code = 0; code < 256; ++code) {
    const std::int16_t v = wavio::alaw_decode(static_cast<std::uint8_t>(code));
    EXPECT_EQ(v, reference_value(code)) << code;
    EXPECT_NE(v, 0) << code;
    EXPECT_EQ(wavio::alaw_encode(v), code) << code;
  }
}

TEST(Alaw, WorkedValues) {
  wavio_test::expect_worked_values(wavio::alaw_encode, wavio::alaw_decode,
                                   {
                                       {0.0, 0xD5, 8 / 32768.0},
                                       {-1 / 32768.0, 0x55, -8 / 32768.0},
                                       {0.5, 0xA5, 0.515625},
                                       {-0.5, 0x25, -0.515625},
                                       {-1.0, 0x2A, -0.984375},
                                       {-5.0, 0x2A, -0.984375},
                                       {32767 / 32768.0, 0xAA, 0.984375},
                                       {1.0, 0xAA, 0.984375},
                                   });
  // 16-bit values as the round-trip program sees them.
  const int linear[][2] = {{0, 8},         {1, 8},          {-1, -8},       {16, 24},
                           {100, 104},     {1000, 1008},    {-1000, -1008}, {4096, 4224},
                           {32767, 32256}, {-32768, -32256}};
  for (const auto& [in, out] : linear) {
    EXPECT_EQ(wavio::alaw_decode(wavio::alaw_encode(static_cast<std::int16_t>(in))), out) << in;
  }
}

// The array coders run on vectors where the processor has them. Every value and every code is
// coded from each offset within a vector, so that the vector loop and the one-sample tail both
// meet each of them.
TEST(Alaw, ArrayCodersAgreeWithTheSampleCoders) {
  std::vector<std::int16_t> values;
  for (int c = -32768; c <= 32767; ++c) values.push_back(static_cast<std::int16_t>(c));
  std::vector<std::uint8_t> codes;
  for (int round = 0; round < 3; ++round) {
    for (int code = 0; code < 256; ++code) codes.push_back(static_cast<std::uint8_t>(code));
  }
  for (std::size_t offset = 0; offset <= 16; ++offset) {
    const std::size_t count = values.size() - 2 * offset;
    std::vector<std::uint8_t> coded(count);
    wavio::detail::alaw_codec.encode_s16(values.data() + offset, count, coded.data());
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(coded[i], wavio::alaw_encode(values[offset + i])) << values[offset + i];
    }
    const std::size_t code_count = codes.size() - 2 * offset;
    std::vector<std::int16_t> decoded(code_count);
    wavio::detail::alaw_codec.decode_s16(codes.data() + offset, code_count, decoded.data());
    for (std::size_t i = 0; i < code_count; ++i) {
      ASSERT_EQ(decoded[i], wavio::alaw_decode(codes[offset + i])) << int{codes[offset + i]};
    }
  }
}

}  // namespace
