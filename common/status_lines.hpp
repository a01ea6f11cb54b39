// What the programs print of a Status: a failure's message, or a success's warnings on one
// line, as they have always printed them.
#pragma once

#include <string>

#include "wavio/wavio.hpp"

namespace wavio_programs {

// A failure's message, or else the warnings' line; empty for a clean success.
inline std::string status_line(const wavio::Status& status) {
  return status ? status.warning_line() : status.message();
}

}  // namespace wavio_programs
