#include "wavio/wavio.hpp"

namespace wavio {

const char* version() noexcept {
  return WAVIO_VERSION_STRING;
}

}  // namespace wavio
