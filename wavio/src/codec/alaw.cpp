/*
 * Gives the inline A-law coder callable functions, converting one sample per call.
 */
#include "codec/g711.hpp"
#include "wavio/wavio.hpp"

WAVIO_BEGIN_NAMESPACE

std::uint8_t alaw_encode(std::int16_t linear) {
  return detail::alaw_code(linear);
}

std::int16_t alaw_decode(std::uint8_t code) {
  return detail::alaw_value(code);
}

WAVIO_END_NAMESPACE
