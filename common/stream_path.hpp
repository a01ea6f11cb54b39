// Whether a path leads to a stream, which is read or written once, in order.
#pragma once

#include <sys/stat.h>

#include <string>

namespace wavio_programs {

// "-" (standard input or output) and anything that is not a regular file: a pipe, a terminal,
// a device. A path that does not exist yet names a regular file to be.
inline bool is_stream(const std::string& path) {
  struct stat st {};
  return path == "-" || (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
}

}  // namespace wavio_programs
