#include "io/byte_source.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace wavio::detail {

bool MemorySource::read_at(std::uint64_t offset, void* out, std::size_t n) {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
  if (n != 0) std::memcpy(out, bytes_.data() + offset, n);
  return true;
}

FileSource::~FileSource() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FileSource::open(const char* path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error_ = "is a directory";
    return false;
  }
  file_ = std::fopen(path, "rb");
  if (file_ == nullptr) {
    error_ = std::strerror(errno);
    return false;
  }
  // The size is measured once so that every chunk size can be checked against it.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    error_ = ec.message();
    return false;
  }
  size_ = size;
  return true;
}

bool FileSource::read_at(std::uint64_t offset, void* out, std::size_t n) {
  if (offset > size_ || n > size_ - offset) {
    error_ = "unexpected end of file";
    return false;
  }
  if (offset != position_) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
        std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
      error_ = std::strerror(errno);
      return false;
    }
    position_ = offset;
  }
  const std::size_t got = std::fread(out, 1, n, file_);
  position_ += got;
  if (got != n) {
    error_ = std::ferror(file_) ? std::strerror(errno) : "unexpected end of file";
    return false;
  }
  return true;
}

}  // namespace wavio::detail
