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

// Two channels as interleaved frames: left, right, left, ...
inline std::vector<std::int16_t> interleave(const std::vector<std::int16_t>& left,
                                            const std::vector<std::int16_t>& right) {
  std::vector<std::int16_t> frames(2 * left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    frames[2 * i] = left[i];
    frames[2 * i + 1] = right[i];
  }
  return frames;
}

}  // namespace wavio_test
