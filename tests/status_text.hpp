// What a Status says on one line, for tests that compare it with the words they expect: a
// failure's message, or a success's warnings as the programs print them.
#pragma once

#include <string>

#include "wavio/wavio.hpp"

namespace wavio_test {

inline std::string status_text(const wavio::Status& status) {
  return status ? status.warning_line() : status.message();
}

}  // namespace wavio_test
