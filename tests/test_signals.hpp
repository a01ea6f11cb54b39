// Signals for tests that need no particular shape.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace wavio_test {

// Uniform noise in [-peak, peak), the same for the same seed.
inline std::vector<double> noise(std::size_t length, std::uint32_t seed, double peak) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(-peak, peak);
  std::vector<double> x(length);
  for (double& v : x) v = uniform(random);
  return x;
}

}  // namespace wavio_test
