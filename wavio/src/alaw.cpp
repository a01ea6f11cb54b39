// G.711 A-law: one signed 16-bit value to one code byte and back.
#include <cstdint>

#include "g711.hpp"
#include "wavio/wavio.hpp"

namespace wavio {

// Sign and magnitude without bias, so that the codes of c and -c differ in the sign bit
// alone; -32768 takes the code of -32767. Segments 0 and 1 share the step width 16.
std::uint8_t alaw_encode(std::int16_t linear) {
  auto [sign, magnitude] = detail::sign_magnitude(linear);
  if (magnitude > 32767) magnitude = 32767;
  const int segment = detail::g711_segment(magnitude);
  const int step = (magnitude >> (segment == 0 ? 4 : segment + 3)) & 0x0F;
  return static_cast<std::uint8_t>(((segment << 4) | sign | step) ^ 0xD5);
}

// The middle of the code's decision interval; no code decodes to zero.
std::int16_t alaw_decode(std::uint8_t code) {
  const int inner = code ^ 0xD5;
  const int segment = (inner >> 4) & 7;
  const int step = inner & 0x0F;
  const int magnitude = segment == 0 ? 16 * step + 8 : (16 * step + 264) << (segment - 1);
  return static_cast<std::int16_t>((inner & 0x80) != 0 ? -magnitude : magnitude);
}

}  // namespace wavio
