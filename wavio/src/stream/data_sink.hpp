#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/output_file.hpp"
#include "stream/data_window.hpp"

namespace wavio::detail {

// Collects the coded bytes of the data chunk and hands them to the file in pieces of
// kWindowBytes.
class DataSink {
 public:
  explicit DataSink(OutputFile* file) : file_(file), buffer_(kWindowBytes) {}
  // Room for at least `n` bytes (n <= kWindowBytes), written out first if need be.
  Status reserve(std::size_t n);
  void advance(std::size_t n) { used_ += n; }
  std::size_t room() const { return buffer_.size() - used_; }
  std::uint8_t* cursor() { return buffer_.data() + used_; }
  Status flush();
  // Writes what is buffered, then `n` bytes from `data` as they are.
  Status write_through(const void* data, std::size_t n);

 private:
  OutputFile* file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};

}  // namespace wavio::detail
