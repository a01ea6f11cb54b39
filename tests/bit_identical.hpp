// Bit-for-bit comparison of two signals, reporting the first difference.
#pragma once

#include <bit>
#include <cstdint>
#include <ios>
#include <vector>

#include <gtest/gtest.h>

namespace wavio_test {

// Sizes must match before any sample is compared, which keeps the shared index in range for both
// vectors; two empty vectors succeed.
inline testing::AssertionResult bit_identical(const std::vector<double>& actual,
                                              const std::vector<double>& expected) {
  if (actual.size() != expected.size()) {
    return testing::AssertionFailure()
           << "sizes differ: " << actual.size() << " vs " << expected.size();
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    // Unlike ==, comparing bits tells 0.0 from -0.0 and lets a NaN match an identical NaN.
    if (std::bit_cast<std::uint64_t>(actual[i]) != std::bit_cast<std::uint64_t>(expected[i])) {
      // Hex floats show a last-bit difference that the default six digits would round away.
      return testing::AssertionFailure() << "first difference at " << i << ": " << std::hexfloat
                                         << actual[i] << " vs " << expected[i];
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace wavio_test
