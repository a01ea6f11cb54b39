// Checks that the A-law and mu-law codec tests share.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <gtest/gtest.h>

#include "wavio/wavio.hpp"

namespace wavio_test {

using G711Encoder = std::uint8_t (*)(std::int16_t);
using G711Decoder = std::int16_t (*)(std::uint8_t);

// Every one of the 65536 values against the reference; the codes of c and -c differ in the
// sign bit alone, and -32768 takes the code of -32767.
inline void expect_every_value_coded_as(G711Encoder encode, int (*reference_code)(int)) {
  int mismatches = 0;
  for (int c = -32768; c <= 32767; ++c) {
    const int code = encode(static_cast<std::int16_t>(c));
    if (code != reference_code(c) && ++mismatches <= 5) {
      ADD_FAILURE() << "c=" << c << " code=" << code << " expected " << reference_code(c);
    }
  }
  EXPECT_EQ(mismatches, 0);
  for (int c = 1; c <= 32767; ++c) {
    ASSERT_EQ(encode(static_cast<std::int16_t>(c)) ^ encode(static_cast<std::int16_t>(-c)), 0x80)
        << c;
  }
  EXPECT_EQ(encode(-32768), encode(-32767));
}

struct WorkedValue {
  double sample;
  int code;
  double decoded;
};

// A sample through quantize_sample, the encoder and the decoder.
inline void expect_worked_values(G711Encoder encode, G711Decoder decode,
                                 std::initializer_list<WorkedValue> values) {
  for (const auto& v : values) {
    const auto linear = static_cast<std::int16_t>(wavio::quantize_sample(v.sample, 16) - 32768);
    const std::uint8_t code = encode(linear);
    EXPECT_EQ(code, v.code) << v.sample;
    EXPECT_EQ(decode(code) / 32768.0, v.decoded) << v.sample;
  }
}

}  // namespace wavio_test
