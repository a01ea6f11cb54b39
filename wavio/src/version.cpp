/*
 * Reports the WAVIO_VERSION_STRING this source was compiled with, not the caller's.
 */
#include "wavio/wavio.hpp"

WAVIO_BEGIN_NAMESPACE

const char* version() noexcept {
  return WAVIO_VERSION_STRING;
}

WAVIO_END_NAMESPACE
