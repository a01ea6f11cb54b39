#include "codec/g711.hpp"
#include "wavio/wavio.hpp"

namespace wavio {

std::uint8_t alaw_encode(std::int16_t linear) {
  return detail::alaw_code(linear);
}

std::int16_t alaw_decode(std::uint8_t code) {
  return detail::alaw_value(code);
}

}  // namespace wavio
