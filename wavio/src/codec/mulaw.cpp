/*
 * Converts single samples to and from mu-law by forwarding to the detail functions.
 */
#include "codec/g711.hpp"
#include "wavio/wavio.hpp"

WAVIO_BEGIN_NAMESPACE

std::uint8_t mulaw_encode(std::int16_t linear) {
  return detail::mulaw_code(linear);
}

std::int16_t mulaw_decode(std::uint8_t code) {
  return detail::mulaw_value(code);
}

WAVIO_END_NAMESPACE
