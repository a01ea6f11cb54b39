// The pitch shifter's own failures: a kind and what is wrong, about no file; a caller that knows
// the input's name puts it in front.
#pragma once

#include <string>
#include <utility>

#include "wavio/wavio.hpp"

namespace pshift {

inline wavio::Status shift_failure(wavio::Error kind, std::string detail) {
  return wavio::Status(kind, std::string(), std::move(detail));
}

}  // namespace pshift
