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
  // Overwrites bytes already written at `offset` (a header completed at the end); later
  // writes go on at the end.
  Status patch(std::uint64_t offset, const void* data, std::size_t n);
  Status commit();
  bool is_open() const { return file_ != nullptr; }

 private:
  void discard();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string temp_path_;
};

}  // namespace wavio::detail
