#include "io/output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <system_error>

#include "io/target_path.hpp"
#include "io/temp_cleanup.hpp"
#include "status.hpp"

namespace wavio::detail {
namespace {

// The mode a new file gets from open(..., 0666): the process's umask taken off.
mode_t new_file_mode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
    }
  }
  const mode_t mask = ::umask(022);  // not thread-safe, hence the file above first
  ::umask(mask);
  return 0666 & ~mask;
}

// A name of 13 bytes, so that it fits wherever the target's does.
std::string temp_name() {
  static thread_local std::mt19937 random{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".wavio-";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// A signal that ended the process between making a temporary file and registering it would
// leave the file behind: while one of these lives, the calling thread takes no signal.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A file that replaces another goes to the device in stretches of this many bytes.
constexpr std::uint64_t kWriteBehindBytes = 8 << 20;

// Writes all `n` bytes, through partial writes and interrupted calls: at the file's position, or
// at `offset` when one is given. False with errno set.
bool write_all(int fd, const void* data, std::size_t n, std::optional<std::uint64_t> offset = {}) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t written =
        offset ? ::pwrite(fd, bytes, n, static_cast<off_t>(*offset)) : ::write(fd, bytes, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes += written;
    if (offset) *offset += static_cast<std::uint64_t>(written);
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  stream_ = nullptr;
  sink_ = nullptr;
  sink_seeks_ = false;
  if (!temp_name_.empty()) {
    ::unlinkat(folder_.get(), temp_name_.c_str(), 0);
    temp_name_.clear();
  }
  unregister_temp(temp_entry_);
  temp_entry_ = nullptr;
  folder_.reset();
}

Status OutputFile::fail(int error) {
  discard();
  return failure(path_.c_str(), Problem::write_failed,
                 {.text = std::strerror(error), .system_error = error});
}

bool OutputFile::in_order_target(const char* path) {
  TargetPath target;
  if (!resolve_target(path, &target).ok()) return false;
  if (target.descriptor >= 0) return true;
  return target.existing && !S_ISDIR(target.existing->st_mode) &&
         !S_ISREG(target.existing->st_mode);
}

Status OutputFile::open(const char* path) {
  discard();
  path_ = path;
  replace_ = false;
  written_ = 0;
  handed_over_ = 0;
  TargetPath target;
  if (Status s = resolve_target(path, &target); !s) return s;
  if (target.descriptor >= 0) return open_descriptor(target.descriptor);
  const std::optional<struct stat>& existing = target.existing;
  if (existing && S_ISDIR(existing->st_mode)) {
    return failure(path, Problem::cannot_create,
                   {.text = "is a directory", .system_error = EISDIR});
  }
  if (existing && !S_ISREG(existing->st_mode)) {
    // A pipe waits here for its reader, as any writer into a pipe does.
    do {
      fd_ = ::openat(target.folder.get(), target.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
      return failure(path, Problem::cannot_create,
                     {.text = std::strerror(errno), .system_error = errno});
    return {};
  }

  target_mode_.reset();
  if (existing) {
    target_mode_ = existing->st_mode & 07777;
    target_owner_ = existing->st_uid;
    target_group_ = existing->st_gid;
  }
  folder_ = std::move(target.folder);
  target_name_ = std::move(target.name);
  SignalsHeld held;
  // Created for the owner alone; the final mode is set once the file is complete.
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    temp_name_ = temp_name();
    fd_ =
        ::openat(folder_.get(), temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd_ < 0) {
    const int error = errno;
    temp_name_.clear();
    folder_.reset();
    return failure(path, Problem::cannot_create,
                   {.text = std::strerror(error), .system_error = error});
  }
  temp_entry_ = register_temp(folder_.get(), temp_name_.c_str());
  replace_ = true;
  return {};
}

// Writes go through a second descriptor of the same open file, so they land at its offset, in
// its append mode, and move its offset on for whatever the process writes there next.
Status OutputFile::open_descriptor(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0)
    return failure(path_.c_str(), Problem::cannot_create,
                   {.text = std::strerror(errno), .system_error = errno});
  if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) {
    return failure(path_.c_str(), Problem::cannot_create,
                   {.text = "the descriptor it names is not open for writing"});
  }
  struct stat st {};
  if (::fstat(descriptor, &st) == 0 && S_ISDIR(st.st_mode)) {
    return failure(path_.c_str(), Problem::cannot_create,
                   {.text = "is a directory", .system_error = EISDIR});
  }
  fd_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0)
    return failure(path_.c_str(), Problem::cannot_create,
                   {.text = std::strerror(errno), .system_error = errno});
  return {};
}

Status OutputFile::open_stream(std::FILE* stream, const char* name) {
  discard();
  path_ = name;
  stream_ = stream;
  replace_ = false;
  return {};
}

Status OutputFile::write(const void* data, std::size_t n) {
  if (n == 0) return {};
  if (sink_ != nullptr) return sink_write(data, n);
  const bool written =
      stream_ != nullptr ? std::fwrite(data, 1, n, stream_) == n : write_all(fd_, data, n);
  if (!written) return fail(errno);
  write_behind(n);
  return {};
}

// ext4 and btrfs write out the data of a file that is renamed over another before the rename
// returns, so that a crash leaves the old file or the new one. Handing each full stretch of a
// few MiB to the device as it is written lets that work overlap the writing, where the rename
// would otherwise wait for all of it. A new name is not flushed on rename and keeps the
// kernel's lazy write-back.
void OutputFile::write_behind(std::size_t n) {
#if defined(__linux__)
  if (!replace_ || !target_mode_) return;
  written_ += n;
  while (written_ - handed_over_ >= kWriteBehindBytes) {
    // Only a hint: a failure here changes nothing that the writes and the close do not report.
    ::sync_file_range(fd_, static_cast<off_t>(handed_over_), kWriteBehindBytes,
                      SYNC_FILE_RANGE_WRITE);
    handed_over_ += kWriteBehindBytes;
  }
#else
  (void)n;
#endif
}

Status OutputFile::patch(std::uint64_t offset, const void* data, std::size_t n) {
  if (sink_ != nullptr) return sink_patch(offset, data, n);
  if (!replace_) return fail(ESPIPE);
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return fail(EFBIG);
  if (!write_all(fd_, data, n, offset)) return fail(errno);
  return {};
}

Status OutputFile::commit() {
  if (sink_ != nullptr) return sink_commit();
  if (stream_ != nullptr) {
    if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) return fail(errno);
    stream_ = nullptr;
    return {};
  }
  if (!replace_) {
    const int closed = ::close(fd_);
    const int error = errno;
    fd_ = -1;
    if (closed != 0) return fail(error);
    return {};
  }
  if (target_mode_) {
    if (Status s = keep_owner_and_mode(); !s) return s;
  } else if (::fchmod(fd_, new_file_mode()) != 0) {
    return fail(errno);
  }
  // A failed close (a quota, a network file system) may mean the file is incomplete.
  const int closed = ::close(fd_);
  const int close_error = errno;
  fd_ = -1;
  if (closed != 0) return fail(close_error);
  if (::renameat(folder_.get(), temp_name_.c_str(), folder_.get(), target_name_.c_str()) != 0) {
    return fail(errno);
  }
  temp_name_.clear();
  discard();
  return {};
}

// The replacement keeps the old file's owner and group where this process may give them (root
// may; a user may give a group it belongs to), and its mode. The setuid and setgid bits are
// kept only with both: a program must never become setuid to whoever replaced it.
Status OutputFile::keep_owner_and_mode() {
  if (::fchown(fd_, target_owner_, target_group_) != 0) {
    if (::fchown(fd_, static_cast<uid_t>(-1), target_group_) != 0) {
      // Not permitted: the file keeps its creator's owner and group.
    }
  }
  struct stat now {};
  if (::fstat(fd_, &now) != 0) return fail(errno);
  mode_t mode = *target_mode_;
  if (now.st_uid != target_owner_ || now.st_gid != target_group_) mode &= ~(S_ISUID | S_ISGID);
  if (::fchmod(fd_, mode) != 0) return fail(errno);
  return {};
}

}  // namespace wavio::detail
