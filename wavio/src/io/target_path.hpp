// Where a path that a writer is given leads. Symbolic links are followed one at a time, each
// relative to an open folder, so that no joined path can grow past the system's limit, and
// only where the system itself would follow them: a link in a sticky folder that anyone may
// write is followed only when it belongs to the follower or to the folder's owner. A link
// into this process's descriptor folder (/dev/stdout, /dev/fd/N, /proc/self/fd/N) leads to
// that open descriptor, never to the name its text shows.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "io/unique_fd.hpp"
#include "wavio/wavio.hpp"

namespace wavio::detail {

struct TargetPath {
  // This process's descriptor that the path names, or -1.
  int descriptor = -1;
  // Otherwise the entry `name` in `folder`, which is not a symbolic link; `existing` is what
  // it is, if it exists. Another process's descriptor is the one link left in place: opening
  // it reaches that process's file.
  UniqueFd folder;
  std::string name;
  std::optional<struct stat> existing;
};

// Fails with a message that names `path`.
Status resolve_target(const char* path, TargetPath* target);

}  // namespace wavio::detail
