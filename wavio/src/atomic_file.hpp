// Output that appears all at once or not at all: bytes go to a temporary file beside the
// target, which replaces the target only after every write, the flush and the close succeeded.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "wavio/wavio.hpp"

namespace wavio::detail {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // removes the temporary file unless commit() succeeded

  Status open(const char* path);
  Status write(const void* data, std::size_t n);
  Status commit();

 private:
  void discard();

  std::FILE* file_ = nullptr;
  const char* path_ = nullptr;
  std::string temp_path_;
};

}  // namespace wavio::detail
