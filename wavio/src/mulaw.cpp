// G.711 mu-law: one signed 16-bit value to one code byte and back.
#include <cstdint>

#include "g711.hpp"
#include "wavio/wavio.hpp"

namespace wavio {

namespace {
constexpr int kBias = 132;
}

// Sign and magnitude; the bias is added before the clip, so the last step of segment 7 is
// wider than the others. -32768 takes the code of -32767.
std::uint8_t mulaw_encode(std::int16_t linear) {
  auto [sign, magnitude] = detail::sign_magnitude(linear);
  magnitude += kBias;
  if (magnitude > 32767) magnitude = 32767;
  const int segment = detail::g711_segment(magnitude);
  const int step = (magnitude >> (segment + 3)) & 0x0F;
  return static_cast<std::uint8_t>(~((segment << 4) | sign | step));
}

// Codes 0xFF and 0x7F both decode to zero.
std::int16_t mulaw_decode(std::uint8_t code) {
  const int inner = ~code & 0xFF;
  const int segment = (inner >> 4) & 7;
  const int step = inner & 0x0F;
  const int magnitude = ((8 * step + kBias) << segment) - kBias;
  return static_cast<std::int16_t>((inner & 0x80) != 0 ? -magnitude : magnitude);
}

}  // namespace wavio
