// Samples as the peers give them: signed 16-bit values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wavio_interop {

// Our decoded samples on the peers' 16-bit scale (exact: every decoded sample is c / 32768).
inline std::vector<std::int16_t> to_int16(const std::vector<double>& samples) {
  std::vector<std::int16_t> out;
  out.reserve(samples.size());
  for (double s : samples) out.push_back(static_cast<std::int16_t>(s * 32768.0));
  return out;
}

// Raw little-endian 16-bit samples, as `ffmpeg -f s16le` or `sox -t s16` print them.
inline std::vector<std::int16_t> from_s16le(const std::string& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                       (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

}  // namespace wavio_interop
