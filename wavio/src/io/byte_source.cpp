/*
 * Serves reads at an offset from memory, a regular file or a forward-only stream, and picks
 * between the last two when a path is opened. Each read_some() reports the end of input as a short
 * count and keeps false for errors; read_at() turns a short count into a failure as well. For
 * streams, read_some() moves position_ forward through pull() and hands the bytes to keep(), which
 * maintains the header copy and the short window for going back.
 */
#include "io/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wavio::detail {

bool ByteSource::read_at(std::uint64_t offset, void* out, std::size_t n) {
  std::size_t got = 0;
  if (!read_some(offset, out, n, &got)) return false;
  if (got != n) {
    error_ = "unexpected end of file";
    return false;
  }
  return true;
}

// The offset is compared before the subtraction, which would wrap otherwise. With 10 bytes, offset
// 8 and n = 4 give 2 bytes; offset 10 gives none.
bool MemorySource::read_some(std::uint64_t offset, void* out, std::size_t n, std::size_t* got) {
  *got = offset >= bytes_.size()
             ? 0
             : static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
  if (*got != 0) std::memcpy(out, bytes_.data() + offset, *got);
  return true;
}

FileSource::~FileSource() {
  ::close(fd_);
}

bool FileSource::read_some(std::uint64_t offset, void* out, std::size_t n, std::size_t* got) {
  *got = 0;
  if (offset >= size_) return true;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  auto* bytes = static_cast<std::uint8_t*>(out);
  while (*got < n) {
    // pread() may return less than asked for, so each round goes on after the bytes already there.
    const ssize_t r = ::pread(fd_, bytes + *got, n - *got, static_cast<off_t>(offset + *got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error_ = std::strerror(errno);
      return false;
    }
    if (r == 0) break;  // the file became shorter than it was at open
    *got += static_cast<std::size_t>(r);
  }
  return true;
}

StreamSource::~StreamSource() {
  if (owned_) std::fclose(stream_);
}

bool StreamSource::pull(void* out, std::size_t n, std::size_t* got) {
  *got = std::fread(out, 1, n, stream_);
  // fread() returns a short count both at the end and on an error; only the error flag tells them
  // apart.
  if (std::ferror(stream_)) {
    error_ = std::strerror(errno);
    return false;
  }
  return true;
}

void SequentialSource::stop_keeping(std::uint64_t end) {
  if (end < header_.size()) header_.resize(static_cast<std::size_t>(end));
  header_.shrink_to_fit();
  keeping_header_ = false;
}

// Has to run before position_ moves past these bytes, as the header test compares against it.
void SequentialSource::keep(const std::uint8_t* bytes, std::size_t n) {
  // Called with the bytes at position_, so the header stays one run from the start.
  if (keeping_header_ && header_.size() == position_) {
    const std::size_t room = kHeaderKept - header_.size();
    header_.insert(header_.end(), bytes, bytes + std::min(n, room));
    keeping_header_ = header_.size() < kHeaderKept;
  }
  if (n >= kKept) {
    std::memcpy(kept_, bytes + n - kKept, kKept);
    kept_size_ = kKept;
    return;
  }
  // With 8 bytes kept and n = 3, the newest 5 move to the front and the 3 new ones follow. The
  // ranges can overlap, hence memmove.
  const std::size_t old = std::min(kept_size_, kKept - n);
  std::memmove(kept_, kept_ + kept_size_ - old, old);
  std::memcpy(kept_ + old, bytes, n);
  kept_size_ = old + n;
}

bool SequentialSource::read_some(std::uint64_t offset, void* out, std::size_t n, std::size_t* got) {
  *got = 0;
  auto* bytes = static_cast<std::uint8_t*>(out);
  if (offset < position_) {
    if (position_ - offset > kept_size_) {
      error_ = "cannot go back in a stream";
      return false;
    }
    // At position_ 20 with 8 bytes kept, a read of 10 at offset 14 takes 6 from the window and
    // pulls the other 4.
    const auto back = static_cast<std::size_t>(position_ - offset);
    const std::size_t from_kept = std::min(back, n);
    std::memcpy(bytes, kept_ + kept_size_ - back, from_kept);
    *got = from_kept;
    if (from_kept == n) return true;
    bytes += from_kept;
    n -= from_kept;
    offset = position_;
  }
  std::uint8_t skipped[4096];
  while (position_ < offset) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof skipped, offset - position_));
    std::size_t r = 0;
    if (!pull(skipped, want, &r)) return false;
    // Skipped bytes are kept too, so a chunk that was passed over is still in the header copy.
    keep(skipped, r);
    position_ += r;
    // The stream ended before offset, so the read below is left out and *got stays 0.
    if (r < want) break;
  }
  if (position_ == offset) {
    std::size_t r = 0;
    if (!pull(bytes, n, &r)) return false;
    keep(bytes, r);
    position_ += r;
    *got += r;
  }
  return true;
}

std::unique_ptr<ByteSource> open_source(const char* path, std::string* error, int* system_error) {
  const auto fail = [&](int code, const char* reason) -> std::unique_ptr<ByteSource> {
    *error = reason;
    if (system_error != nullptr) *system_error = code;
    return nullptr;
  };
  int fd = -1;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // st starts zeroed, so after a failed fstat() it is no folder and errno is taken.
    const int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return fail(code, code == EISDIR ? "is a directory" : std::strerror(code));
  }
  if (S_ISREG(st.st_mode))
    return std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(st.st_size));
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    const int code = errno;
    ::close(fd);
    return fail(code, std::strerror(code));
  }
  // The stream now owns fd, and closing it closes both.
  return std::make_unique<StreamSource>(stream, true);
}

}  // namespace wavio::detail
