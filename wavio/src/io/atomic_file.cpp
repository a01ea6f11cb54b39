/*
 * Builds the output in a temporary file and renames it over the target at commit. open() sets
 * file_ and temp_path_, which write(), patch() and commit() work on, so it has to succeed before
 * them. A failure in one of those three goes through discard(), which closes and removes the
 * temporary file, and the object then needs a new open().
 */
#include "io/atomic_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <system_error>

#include "status.hpp"

namespace wavio::detail {
namespace {

std::string temp_name_for(const char* path, unsigned attempt) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  // The longest suffix is 5 + 8 + 1 + 10 = 24 characters and a terminator, so it is not truncated.
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp-%08x-%u", static_cast<unsigned>(rng()), attempt);
  return std::string(path) + suffix;
}

}  // namespace

AtomicFile::~AtomicFile() {
  discard();
}

void AtomicFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_path_.empty()) {
    std::remove(temp_path_.c_str());
    temp_path_.clear();
  }
}

Status AtomicFile::open(const char* path) {
  discard();
  path_ = path;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return failure(path, Problem::cannot_create, {.text = "is a directory"});
  }
  // "x" makes the open fail rather than reuse a name that already exists.
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    std::string candidate = temp_name_for(path, attempt);
    file_ = std::fopen(candidate.c_str(), "wbx");
    if (file_ != nullptr) {
      temp_path_ = std::move(candidate);
      return {};
    }
    // Only a name clash is worth another attempt with a new random name.
    if (errno != EEXIST) break;
  }
  return failure(path, Problem::cannot_create, {.text = std::strerror(errno)});
}

Status AtomicFile::write(const void* data, std::size_t n) {
  if (n != 0 && std::fwrite(data, 1, n, file_) != n) {
    // Saved first, as the close and the remove in discard() may change errno.
    const int err = errno;
    discard();
    return failure(path_.c_str(), Problem::write_failed, {.text = std::strerror(err)});
  }
  return {};
}

Status AtomicFile::patch(std::uint64_t offset, const void* data, std::size_t n) {
  const bool placed = offset <= static_cast<std::uint64_t>(std::numeric_limits<long>::max()) &&
                      std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0;
  const bool written = placed && std::fwrite(data, 1, n, file_) == n;
  if (!written || std::fseek(file_, 0, SEEK_END) != 0) {
    const int err = errno;
    discard();
    return failure(path_.c_str(), Problem::write_failed, {.text = std::strerror(err)});
  }
  return {};
}

Status AtomicFile::commit() {
  const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  int err = errno;
  const bool closed = std::fclose(file_) == 0;
  // The first failure is the one reported: the close's errno counts only if the flush succeeded.
  if (flushed && !closed) err = errno;
  // fclose() ends the stream even when it fails, so discard() must not close it again.
  file_ = nullptr;
  if (!flushed || !closed) {
    discard();
    return failure(path_.c_str(), Problem::write_failed, {.text = std::strerror(err)});
  }
  std::error_code ec;
  // A replaced file keeps its permissions.
  const auto old_status = std::filesystem::status(path_, ec);
  if (!ec && std::filesystem::is_regular_file(old_status)) {
    std::filesystem::permissions(temp_path_, old_status.permissions(), ec);
  }
  // This call sets ec anew, so permissions that could not be copied do not stop the commit.
  std::filesystem::rename(temp_path_, path_, ec);
  if (ec) {
    discard();
    return failure(path_.c_str(), Problem::write_failed, {.text = ec.message()});
  }
  // With the name cleared, the destructor has nothing to remove.
  temp_path_.clear();
  return {};
}

}  // namespace wavio::detail
