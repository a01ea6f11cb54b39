// Where a writer's bytes go. Regular files, links, pipes, a device and a terminal each receive
// exactly the library's bytes and stay what they were; a pipe or device needs the frame count
// declared; the temporary file is owner-only and the result takes the right mode and owner; a
// signal mid-write leaves no temporary file; reads racing a replace see one whole file.
//
// Every node lives in the test's own folder, every reader of a pipe has a deadline, and every
// child process is waited for with a deadline, so that no case can hang or touch a shared node.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_signals.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

namespace fs = std::filesystem;
using wavio::Encoding;
using wavio_test::Bytes;
using wavio_test::TempDir;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// No test waits longer than this for a pipe, a terminal or a child process.
constexpr auto kDeadline = 10s;
constexpr std::size_t kNoCount = std::numeric_limits<std::size_t>::max();

testing::AssertionResult same_bytes(const Bytes& actual, const Bytes& expected) {
  const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (diff.first == actual.end() && diff.second == expected.end()) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size() << " were expected; first "
         << "difference at byte " << (diff.first - actual.begin());
}

// ---------------------------------------------------------------------------------------------
// The two writes every target takes: a Writer with its frames declared (mu-law with an odd count,
// so that a pad byte follows the data) and a 16-bit record.

constexpr std::int64_t kWriterFrames = 101;

wavio::Status write_blocks(wavio::Writer* writer) {
  const std::vector<double> samples = wavio_test::noise(kWriterFrames, 1, 0.8);
  for (std::int64_t done = 0; done < kWriterFrames; done += 40) {
    const std::int64_t n = std::min<std::int64_t>(40, kWriterFrames - done);
    if (wavio::Status s = writer->write(samples.data() + done, n); !s) return s;
  }
  return writer->commit();
}

wavio::Status write_with_writer(const std::string& path) {
  wavio::Writer writer;
  if (wavio::Status s = writer.open(path.c_str(), Encoding::mulaw, 1, 8000, kWriterFrames); !s) {
    return s;
  }
  return write_blocks(&writer);
}

wavio::Status write_with_record(const std::string& path) {
  const wavio::MonoSignal record{16000, 16, 1000, wavio_test::noise(1000, 2, 0.9)};
  return wavio::write_mono_s16(&record, path.c_str());
}

struct Write {
  const char* name;
  wavio::Status (*run)(const std::string& path);
};

constexpr Write kWrites[] = {{"Writer", write_with_writer}, {"write_mono_s16", write_with_record}};

// What a write leaves in a regular file: the bytes every other target must receive.
Bytes canonical_bytes(const Write& write) {
  TempDir dir;
  const std::string path = dir.file("reference.wav");
  const wavio::Status s = write.run(path);
  EXPECT_TRUE(s) << s.message();
  return wavio_test::read_bytes(path);
}

// ---------------------------------------------------------------------------------------------
// What a folder holds.

// An entry of a folder as far as a write may change it: its type, a link's text, a device's
// number; not a regular file's content.
struct Node {
  mode_t type = 0;
  std::string link;
  dev_t device = 0;
  bool operator==(const Node&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Node& n) {
  if (S_ISLNK(n.type)) return os << "link to " << n.link;
  if (S_ISFIFO(n.type)) return os << "FIFO";
  if (S_ISCHR(n.type))
    return os << "character device " << major(n.device) << "," << minor(n.device);
  if (S_ISDIR(n.type)) return os << "folder";
  if (S_ISREG(n.type)) return os << "regular file";
  return os << "type " << std::oct << n.type << std::dec;
}

// Every entry under `dir` by its path relative to it; links are not followed.
std::map<std::string, Node> snapshot(const fs::path& dir) {
  std::map<std::string, Node> nodes;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    Node n;
    n.type = st.st_mode & S_IFMT;
    if (S_ISLNK(st.st_mode)) n.link = fs::read_symlink(e.path()).string();
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) n.device = st.st_rdev;
    nodes[e.path().lexically_relative(dir).string()] = n;
  }
  return nodes;
}

// The library's temporary files anywhere under `dir`.
std::vector<fs::path> temporary_files(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename().string().rfind(".wavio-", 0) == 0) found.push_back(e.path());
  }
  return found;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

void symlink_or_fail(const std::string& text, const fs::path& link) {
  ASSERT_EQ(::symlink(text.c_str(), link.c_str()), 0) << link << ": " << std::strerror(errno);
}

// ---------------------------------------------------------------------------------------------
// Receiving from a pipe or terminal.

// Takes what arrives at a non-blocking read descriptor, in a thread of its own, until every
// writer has closed it, `expected` bytes have come and a quiet spell followed (a terminal never
// ends), stop() is called, or the deadline passes.
class Drain {
 public:
  Drain(int fd, std::size_t expected) : fd_(fd), expected_(expected), thread_([this] { run(); }) {}
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;
  ~Drain() { stop(); }

  // Waits for the end and returns the bytes.
  Bytes finish() {
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }
  // Ends at once with what is already there.
  Bytes stop() {
    stopping_ = true;
    return finish();
  }

 private:
  void run() {
    const auto deadline = Clock::now() + kDeadline;
    auto last_byte = Clock::now();
    while (Clock::now() < deadline) {
      const bool stopping = stopping_.load();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, stopping ? 0 : 20) > 0) {
        std::uint8_t buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
          bytes_.insert(bytes_.end(), buffer, buffer + n);
          last_byte = Clock::now();
          continue;
        }
        if (n == 0) return;  // every writer closed it
        if (errno != EAGAIN && errno != EINTR) return;
        continue;
      }
      if (stopping) return;
      if (bytes_.size() >= expected_ && Clock::now() - last_byte > 100ms) return;
    }
  }

  int fd_;
  std::size_t expected_;
  std::atomic<bool> stopping_{false};
  Bytes bytes_;
  std::thread thread_;
};

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// ---------------------------------------------------------------------------------------------
// The targets.

class Target {
 public:
  virtual ~Target() = default;
  // Makes the case's entries in `dir` and sets path(); returns why this machine cannot, or "".
  virtual std::string make(const fs::path& dir) = 0;
  // Before each write: be ready to take `expected` bytes without making any writer wait.
  virtual void listen(std::size_t expected) { (void)expected; }
  // After each write: the bytes that arrived (waiting for them, or taking only what is there
  // already), or nothing where they cannot be seen.
  virtual std::optional<Bytes> heard(bool wait) = 0;

  const std::string& path() const { return path_; }
  // The entry, relative to the folder, that the first write creates; empty when none.
  const std::string& creates() const { return creates_; }

 protected:
  std::string path_;
  std::string creates_;
};

// A regular file at `landing`, reached by the name `given` (both relative to the folder) after
// `setup` made the folder's entries.
class FileTarget final : public Target {
 public:
  FileTarget(std::string given, std::string landing, std::function<void(const fs::path&)> setup)
      : given_(std::move(given)), landing_(std::move(landing)), setup_(std::move(setup)) {}

  std::string make(const fs::path& dir) override {
    setup_(dir);
    path_ = (dir / given_).string();
    landing_path_ = dir / landing_;
    if (!fs::exists(landing_path_)) creates_ = landing_;
    return "";
  }
  std::optional<Bytes> heard(bool) override { return wavio_test::read_bytes(landing_path_); }

 private:
  std::string given_;
  std::string landing_;
  std::function<void(const fs::path&)> setup_;
  fs::path landing_path_;
};

// A FIFO, named directly or through a symbolic link. Its reader opens without waiting, so that a
// writer's open never waits either.
class FifoTarget final : public Target {
 public:
  explicit FifoTarget(bool through_link) : through_link_(through_link) {}
  ~FifoTarget() override { close_reader(); }

  std::string make(const fs::path& dir) override {
    fifo_ = dir / "fifo";
    if (::mkfifo(fifo_.c_str(), 0600) != 0) return std::string("mkfifo: ") + std::strerror(errno);
    path_ = fifo_.string();
    if (through_link_) {
      path_ = (dir / "to_fifo.wav").string();
      if (::symlink("fifo", path_.c_str()) != 0) return std::strerror(errno);
    }
    return "";
  }
  void listen(std::size_t) override {
    fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) drain_ = std::make_unique<Drain>(fd_, kNoCount);
  }
  std::optional<Bytes> heard(bool wait) override {
    if (!drain_) return Bytes{};
    const Bytes bytes = wait ? drain_->finish() : drain_->stop();
    close_reader();
    return bytes;
  }

 private:
  void close_reader() {
    drain_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool through_link_;
  fs::path fifo_;
  int fd_ = -1;
  std::unique_ptr<Drain> drain_;
};

// A link to /proc/self/fd/N, where N is the write end of a pipe this process made: what a
// program's standard output looks like when it is a pipe.
class PipeLinkTarget final : public Target {
 public:
  ~PipeLinkTarget() override {
    drain_.reset();
    if (read_end_ >= 0) ::close(read_end_);
    if (slot_ >= 0) ::close(slot_);
  }

  std::string make(const fs::path& dir) override {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    ::close(p[0]);
    slot_ = p[1];
    path_ = (dir / "out").string();
    const std::string text = "/proc/self/fd/" + std::to_string(slot_);
    if (::symlink(text.c_str(), path_.c_str()) != 0) return std::strerror(errno);
    return "";
  }
  // A fresh pipe for each write, its write end at the number the link names.
  void listen(std::size_t) override {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    ::dup3(p[1], slot_, O_CLOEXEC);
    ::close(p[1]);
    read_end_ = p[0];
    set_nonblocking(read_end_);
    drain_ = std::make_unique<Drain>(read_end_, kNoCount);
  }
  std::optional<Bytes> heard(bool wait) override {
    if (!drain_) return Bytes{};
    // The link's number keeps a descriptor, now of the read end, so the pipe's last writer is
    // gone and its reader sees the end.
    ::dup3(read_end_, slot_, O_CLOEXEC);
    const Bytes bytes = wait ? drain_->finish() : drain_->stop();
    drain_.reset();
    ::close(read_end_);
    read_end_ = -1;
    return bytes;
  }

 private:
  int slot_ = -1;
  int read_end_ = -1;
  std::unique_ptr<Drain> drain_;
};

// A link to /proc/self/fd/N, where N is the terminal side of a pseudo-terminal in raw mode; its
// master side shows what was written.
class TerminalTarget final : public Target {
 public:
  ~TerminalTarget() override {
    drain_.reset();
    if (terminal_ >= 0) ::close(terminal_);
    if (master_ >= 0) ::close(master_);
  }

  std::string make(const fs::path& dir) override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return std::string("no pseudo-terminal: ") + std::strerror(errno);
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      return std::string("no pseudo-terminal: ") + std::strerror(errno);
    }
    const char* name = ::ptsname(master_);
    terminal_ = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (terminal_ < 0) return std::string("no pseudo-terminal: ") + std::strerror(errno);
    termios raw{};
    ::tcgetattr(terminal_, &raw);
    ::cfmakeraw(&raw);  // no translation of newlines on the way through
    ::tcsetattr(terminal_, TCSANOW, &raw);
    set_nonblocking(master_);
    path_ = (dir / "tty").string();
    const std::string text = "/proc/self/fd/" + std::to_string(terminal_);
    if (::symlink(text.c_str(), path_.c_str()) != 0) return std::strerror(errno);
    return "";
  }
  void listen(std::size_t expected) override {
    drain_ = std::make_unique<Drain>(master_, expected);
  }
  std::optional<Bytes> heard(bool wait) override {
    if (!drain_) return Bytes{};
    const Bytes bytes = wait ? drain_->finish() : drain_->stop();
    drain_.reset();
    return bytes;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
  std::unique_ptr<Drain> drain_;
};

// A copy of the null device in the folder: it takes every byte and shows none.
class NullDeviceTarget final : public Target {
 public:
  std::string make(const fs::path& dir) override {
    path_ = (dir / "null").string();
    if (::mknod(path_.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      return std::string("mknod of a character device is not permitted here: ") +
             std::strerror(errno);
    }
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      return std::string("a device in the temporary folder cannot be opened: ") +
             std::strerror(errno);
    }
    ::close(fd);
    return "";
  }
  std::optional<Bytes> heard(bool) override { return std::nullopt; }
};

// A regular file in the folder that this process holds open as descriptor N, reached by a link
// to "/proc/self/fd/N" or "/dev/fd/N": what a program's standard output looks like when the
// shell sent it to a file. The file must be written through the descriptor, where its offset
// stands (or at its end, in append mode), so that what the shell wrote before and writes after
// stays; nothing is renamed over it, and a deleted file stays deleted.
class DescriptorTarget final : public Target {
 public:
  enum class Open { write, append, deleted };
  DescriptorTarget(Open how, std::string link_text) : how_(how), link_text_(std::move(link_text)) {}
  ~DescriptorTarget() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::string make(const fs::path& dir) override {
    const fs::path file = dir / "captured.bin";
    wavio_test::write_bytes(file, Bytes{'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'});
    // As `>` and `>>` open it; read access too, to see what a deleted file holds.
    const int flags = how_ == Open::append ? O_RDWR | O_APPEND : O_RDWR | O_TRUNC;
    fd_ = ::open(file.c_str(), flags | O_CLOEXEC);
    if (fd_ < 0) return std::string("open: ") + std::strerror(errno);
    if (how_ == Open::deleted) ::unlink(file.c_str());
    put("before|");
    // In append mode the offset does not matter: every write goes to the end.
    if (how_ == Open::append) ::lseek(fd_, 0, SEEK_SET);
    path_ = (dir / "out.wav").string();
    const std::string text = link_text_ + std::to_string(fd_);
    if (::symlink(text.c_str(), path_.c_str()) != 0) return std::strerror(errno);
    return "";
  }
  void listen(std::size_t) override {
    start_ = static_cast<std::size_t>(::lseek(fd_, 0, SEEK_END));
    if (how_ != Open::append) ::lseek(fd_, static_cast<off_t>(start_), SEEK_SET);
  }
  // The bytes from where the write began, once "|after" written through the descriptor landed
  // right behind them and what came before is unchanged.
  std::optional<Bytes> heard(bool) override {
    const Bytes before = contents();
    put("|after");
    Bytes now = contents();
    const std::string head = how_ == Open::append ? "old contentbefore|" : "before|";
    EXPECT_EQ(std::string(now.begin(), now.begin() + std::min(now.size(), head.size())), head);
    EXPECT_EQ(now.size(), before.size() + 6);
    EXPECT_EQ(std::string(now.end() - std::min<std::size_t>(now.size(), 6), now.end()), "|after");
    if (now.size() < start_ + 6) return now;
    return Bytes(now.begin() + static_cast<std::ptrdiff_t>(start_), now.end() - 6);
  }

 private:
  void put(const std::string& text) {
    ASSERT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  Bytes contents() const {
    struct stat st {};
    ::fstat(fd_, &st);
    Bytes bytes(static_cast<std::size_t>(st.st_size));
    if (::pread(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      ADD_FAILURE() << "cannot read the descriptor's file";
    }
    return bytes;
  }

  Open how_;
  std::string link_text_;
  int fd_ = -1;
  std::size_t start_ = 0;
};

// A new file whose path is 4,090 bytes long, in folders of 200-byte names: the longest path the
// system opens is 4,095 bytes, so a temporary name built as a full path would not fit. With
// `through_link` it is reached by a link at the top whose text, joined to the folder's path,
// is longer still.
class LongPathTarget final : public Target {
 public:
  explicit LongPathTarget(bool through_link) : through_link_(through_link) {}

  std::string make(const fs::path& dir) override {
    constexpr std::size_t kPathBytes = 4090;
    const std::string leaf = "a.wav";
    std::string relative;
    while (dir.string().size() + 1 + relative.size() + 201 + leaf.size() <= kPathBytes) {
      relative += std::string(200, 'd') + "/";
    }
    const std::size_t room = kPathBytes - dir.string().size() - 1 - relative.size() - leaf.size();
    relative += std::string(room - 1, 'e') + "/";
    fs::create_directories(dir / relative);
    relative += leaf;
    creates_ = relative;
    path_ = (dir / relative).string();
    if (path_.size() != kPathBytes) return "the folder's own path is too long for this case";
    if (through_link_) {
      path_ = (dir / "deep.wav").string();
      if (::symlink(relative.c_str(), path_.c_str()) != 0) return std::strerror(errno);
    }
    landing_ = dir / relative;
    return "";
  }
  std::optional<Bytes> heard(bool) override { return wavio_test::read_bytes(landing_); }

 private:
  bool through_link_;
  fs::path landing_;
};

// A file with old content at `relative` under the folder, its folders made first.
void old_file(const fs::path& dir, const std::string& relative) {
  fs::create_directories((dir / relative).parent_path());
  wavio_test::write_bytes(dir / relative, Bytes{'o', 'l', 'd'});
}

struct TargetCase {
  const char* name;
  std::function<std::unique_ptr<Target>()> make;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.name;
}

std::string case_name(const testing::TestParamInfo<TargetCase>& info) {
  return info.param.name;
}

std::vector<TargetCase> replaced_targets() {
  return {
      {"regular_file",
       [] {
         return std::make_unique<FileTarget>("out.wav", "out.wav",
                                             [](const fs::path& d) { old_file(d, "out.wav"); });
       }},
      {"new_name",
       [] { return std::make_unique<FileTarget>("new.wav", "new.wav", [](const fs::path&) {}); }},
      {"relative_link",
       [] {
         return std::make_unique<FileTarget>("link.wav", "real/target.wav", [](const fs::path& d) {
           old_file(d, "real/target.wav");
           symlink_or_fail("real/target.wav", d / "link.wav");
         });
       }},
      {"absolute_link",
       [] {
         return std::make_unique<FileTarget>("abs.wav", "real/target.wav", [](const fs::path& d) {
           old_file(d, "real/target.wav");
           symlink_or_fail((d / "real/target.wav").string(), d / "abs.wav");
         });
       }},
      {"dangling_link",
       [] {
         return std::make_unique<FileTarget>("dangling.wav", "real/new.wav", [](const fs::path& d) {
           fs::create_directory(d / "real");
           symlink_or_fail("real/new.wav", d / "dangling.wav");
         });
       }},
      {"link_to_a_link",
       [] {
         return std::make_unique<FileTarget>("outer.wav", "real/target.wav", [](const fs::path& d) {
           old_file(d, "real/target.wav");
           fs::create_directory(d / "sub");
           symlink_or_fail("../real/target.wav", d / "sub/inner.wav");
           symlink_or_fail("sub/inner.wav", d / "outer.wav");
         });
       }},
      {"name_of_255_bytes",
       [] {
         const std::string name = std::string(251, 'n') + ".wav";
         return std::make_unique<FileTarget>(name, name, [](const fs::path&) {});
       }},
      {"path_of_4090_bytes", [] { return std::make_unique<LongPathTarget>(false); }},
      {"link_into_a_path_of_4090_bytes", [] { return std::make_unique<LongPathTarget>(true); }},
  };
}

std::vector<TargetCase> in_order_targets() {
  return {
      {"fifo", [] { return std::make_unique<FifoTarget>(false); }},
      {"link_to_a_fifo", [] { return std::make_unique<FifoTarget>(true); }},
      {"null_device_copy", [] { return std::make_unique<NullDeviceTarget>(); }},
      {"link_to_a_pipe_descriptor", [] { return std::make_unique<PipeLinkTarget>(); }},
      {"link_to_a_terminal", [] { return std::make_unique<TerminalTarget>(); }},
      {"link_to_a_file_descriptor",
       [] {
         return std::make_unique<DescriptorTarget>(DescriptorTarget::Open::write, "/proc/self/fd/");
       }},
      {"dev_fd_link_to_a_file_descriptor",
       [] {
         return std::make_unique<DescriptorTarget>(DescriptorTarget::Open::write, "/dev/fd/");
       }},
      {"link_to_an_appending_descriptor",
       [] {
         return std::make_unique<DescriptorTarget>(DescriptorTarget::Open::append,
                                                   "/proc/self/fd/");
       }},
      {"link_to_a_deleted_file_descriptor",
       [] {
         return std::make_unique<DescriptorTarget>(DescriptorTarget::Open::deleted,
                                                   "/proc/self/fd/");
       }},
  };
}

std::vector<TargetCase> all_targets() {
  std::vector<TargetCase> all = replaced_targets();
  for (TargetCase& c : in_order_targets()) all.push_back(std::move(c));
  return all;
}

class OutputTargetTable : public testing::TestWithParam<TargetCase> {};
class OutputTargetInOrder : public testing::TestWithParam<TargetCase> {};

TEST_P(OutputTargetTable, ReceivesTheLibrarysBytesAndStaysWhatItWas) {
  TempDir dir;
  const std::unique_ptr<Target> target = GetParam().make();
  if (const std::string why = target->make(dir.path()); !why.empty()) GTEST_SKIP() << why;
  if (HasFatalFailure()) return;
  const std::map<std::string, Node> before = snapshot(dir.path());

  for (const Write& write : kWrites) {
    SCOPED_TRACE(write.name);
    const Bytes expected = canonical_bytes(write);
    target->listen(expected.size());
    const wavio::Status st = write.run(target->path());
    const std::optional<Bytes> arrived = target->heard(true);
    ASSERT_TRUE(st) << st.message();
    EXPECT_FALSE(st.has_warning()) << st.message();
    if (arrived) {
      EXPECT_TRUE(same_bytes(*arrived, expected));
    }
    EXPECT_TRUE(temporary_files(dir.path()).empty());
  }

  std::map<std::string, Node> expected = before;
  if (!target->creates().empty()) expected[target->creates()] = Node{S_IFREG, "", 0};
  EXPECT_EQ(snapshot(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(, OutputTargetTable, testing::ValuesIn(all_targets()), case_name);

TEST_P(OutputTargetInOrder, UndeclaredFramesGetPlaceholderSizesAndTheNodeStays) {
  TempDir dir;
  const std::unique_ptr<Target> target = GetParam().make();
  if (const std::string why = target->make(dir.path()); !why.empty()) GTEST_SKIP() << why;
  const std::map<std::string, Node> before = snapshot(dir.path());

  // Three 16-bit frames: a 44-byte header whose RIFF and data sizes are 0xFFFFFFFF, then the data.
  const std::int16_t frames[] = {1, -2, 3};
  target->listen(44 + sizeof frames);
  wavio::Writer writer;
  wavio::Status st = writer.open(target->path().c_str(), Encoding::pcm16, 1, 8000);
  if (st) st = writer.write(frames, 3);
  if (st) st = writer.commit();
  const std::optional<Bytes> arrived = target->heard(true);
  ASSERT_TRUE(st) << st.message();
  if (arrived) {
    ASSERT_EQ(arrived->size(), 44 + sizeof frames);
    for (const std::size_t at : {std::size_t{4}, std::size_t{40}}) {
      EXPECT_EQ(Bytes(arrived->begin() + static_cast<std::ptrdiff_t>(at),
                      arrived->begin() + static_cast<std::ptrdiff_t>(at + 4)),
                (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    }
  }
  EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(, OutputTargetInOrder, testing::ValuesIn(in_order_targets()), case_name);

TEST(OutputTarget, RecordHoldingMoreThanItsLengthWarnsInAFifoToo) {
  const wavio::MonoSignal record{8000, 16, 0, std::vector<double>(100, 0.5)};
  TempDir reference;
  const std::string file = reference.file("empty.wav");
  const wavio::Status to_file = wavio::write_mono_s16(&record, file.c_str());
  ASSERT_TRUE(to_file.has_warning());
  EXPECT_EQ(to_file.warnings()[0].kind, wavio::WarningKind::samples_left);
  EXPECT_EQ(to_file.warning_line(),
            file + ": wrote 0 of the 100 samples held (the record's length is 0)");
  const Bytes expected = wavio_test::read_bytes(file);
  EXPECT_EQ(expected.size(), 44u);

  TempDir dir;
  FifoTarget fifo(false);
  ASSERT_EQ(fifo.make(dir.path()), "");
  fifo.listen(expected.size());
  const wavio::Status st = wavio::write_mono_s16(&record, fifo.path().c_str());
  const std::optional<Bytes> arrived = fifo.heard(true);
  EXPECT_TRUE(st.has_warning());
  EXPECT_EQ(st.warning_line(),
            fifo.path() + ": wrote 0 of the 100 samples held (the record's length is 0)");
  ASSERT_TRUE(arrived);
  EXPECT_TRUE(same_bytes(*arrived, expected));
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo.path())));
}

TEST(OutputTarget, OpenStreamWritesIntoAPipeAndLeavesItOpen) {
  const Bytes expected = canonical_bytes(kWrites[0]);
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  set_nonblocking(p[0]);
  Drain drain(p[0], kNoCount);
  std::FILE* out = ::fdopen(p[1], "wb");
  ASSERT_NE(out, nullptr);

  wavio::Writer writer;
  const wavio::Status opened =
      writer.open_stream(out, "-", Encoding::mulaw, 1, 8000, kWriterFrames);
  ASSERT_TRUE(opened) << opened.message();
  const wavio::Status committed = write_blocks(&writer);
  EXPECT_TRUE(committed) << committed.message();
  EXPECT_FALSE(committed.has_warning());
  // The stream is still the caller's: more can follow the file.
  EXPECT_EQ(std::fputs("END", out), 1);
  EXPECT_EQ(std::fclose(out), 0);
  const Bytes arrived = drain.finish();
  ::close(p[0]);

  Bytes with_tail = expected;
  with_tail.insert(with_tail.end(), {'E', 'N', 'D'});
  EXPECT_TRUE(same_bytes(arrived, with_tail));
}

TEST(OutputTarget, LinkLoopFailsAndLeavesTheLinks) {
  TempDir dir;
  symlink_or_fail("b.wav", dir.path() / "a.wav");
  symlink_or_fail("a.wav", dir.path() / "b.wav");
  const std::map<std::string, Node> before = snapshot(dir.path());
  const std::string path = dir.file("a.wav");
  const wavio::Status st = write_with_record(path);
  EXPECT_FALSE(st);
  EXPECT_EQ(st.message(), path + ": cannot create: " + std::strerror(ELOOP));
  EXPECT_EQ(st.error(), wavio::Error::io);
  wavio::Writer writer;
  EXPECT_FALSE(writer.open(path.c_str(), Encoding::pcm16, 1, 8000));
  EXPECT_EQ(snapshot(dir.path()), before);
}

// Waits for `pid` at most kDeadline; one still running then is killed. Returns its wait status.
int wait_for(pid_t pid) {
  const auto deadline = Clock::now() + kDeadline;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the child was still running after the deadline and was killed";
      return status;
    }
    std::this_thread::sleep_for(5ms);
  }
}

// ---------------------------------------------------------------------------------------------
// Modes, owners and hard links.

// Sets the process's umask for a scope.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t old_;
};

TEST(OutputTarget, TemporaryFileIsOwnerOnlyAndTheResultTakesTheRightMode) {
  struct Case {
    const char* name;
    bool through_link;
    std::optional<mode_t> old_mode;
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {
      {"new, umask 022", false, std::nullopt, 022, 0644},
      {"new, umask 027, through a link", true, std::nullopt, 027, 0640},
      {"new, umask 0", false, std::nullopt, 0, 0666},
      {"replaced 0640", false, 0640, 022, 0640},
      {"replaced 0600 through a link", true, 0600, 022, 0600},
      {"replaced 0604, the umask not applied", false, 0604, 077, 0604},
      {"replaced 0755", true, 0755, 022, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    const fs::path target = dir.path() / "real/take.wav";
    const fs::path given = c.through_link ? dir.path() / "take.wav" : target;
    if (c.through_link) symlink_or_fail("real/take.wav", given);
    if (c.old_mode) {
      old_file(dir.path(), "real/take.wav");
      ASSERT_EQ(::chmod(target.c_str(), *c.old_mode), 0);
    }
    const UmaskScope mask(c.umask);

    wavio::Writer writer;
    ASSERT_TRUE(writer.open(given.c_str(), Encoding::pcm16, 1, 8000));
    const std::vector<std::int16_t> block(1000, 123);
    ASSERT_TRUE(writer.write(block.data(), 1000));
    const std::vector<fs::path> temps = temporary_files(dir.path());
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(temps[0].parent_path(), target.parent_path());  // beside the file links lead to
    EXPECT_EQ(temps[0].filename().string().size(), 13u);
    EXPECT_TRUE(S_ISREG(mode_of(temps[0])));
    EXPECT_EQ(mode_of(temps[0]) & 07777, 0600u);
    if (c.old_mode) {
      EXPECT_EQ(wavio_test::read_bytes(target), (Bytes{'o', 'l', 'd'}));
    }

    const wavio::Status committed = writer.commit();
    ASSERT_TRUE(committed) << committed.message();
    EXPECT_TRUE(S_ISREG(mode_of(target)));
    EXPECT_EQ(mode_of(target) & 07777, c.expected);
    EXPECT_TRUE(temporary_files(dir.path()).empty());
    if (c.through_link) {
      EXPECT_TRUE(S_ISLNK(mode_of(given)));
    }
  }
}

TEST(OutputTarget, ReplacedFileKeepsItsOwnerAndSetgidBit) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  TempDir dir;
  const std::string path = dir.file("take.wav");
  old_file(dir.path(), "take.wav");
  ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chmod(path.c_str(), 02750), 0);

  const wavio::Status st = write_with_record(path);
  ASSERT_TRUE(st) << st.message();
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_EQ(after.st_gid, 8765u);
  EXPECT_EQ(after.st_mode & 07777, 02750u);
  EXPECT_TRUE(same_bytes(wavio_test::read_bytes(path), canonical_bytes(kWrites[1])));
}

TEST(OutputTarget, SetuidAndSetgidBitsAreDroppedWhereTheOwnerCannotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files of two users";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t old_mode;
    mode_t expected;  // after user nobody replaced the file
  };
  const Case cases[] = {
      {"root's setuid file", 0, 0, 04755, 0755},
      {"root's setgid file", 0, 0, 02755, 0755},
      {"root's setuid and setgid file", 0, 0, 06750, 0750},
      {"root's plain file keeps its mode", 0, 0, 0644, 0644},
      {"nobody's own setuid file keeps the bit", kNobody, kNogroup, 04755, 04755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // a folder nobody may write
    const std::string path = dir.file("tool");
    old_file(dir.path(), "tool");
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.old_mode), 0);

    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0) {
        ::_exit(2);
      }
      ::_exit(write_with_record(path) ? 0 : 1);
    }
    const int status = wait_for(pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
      GTEST_SKIP() << "cannot become user nobody here (no such user in this namespace)";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write as nobody failed";
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(after.st_mode & 07777, c.expected);
    EXPECT_TRUE(same_bytes(wavio_test::read_bytes(path), canonical_bytes(kWrites[1])));
  }
}

// The system's rule for links in shared folders such as /tmp: in a sticky folder that anyone
// may write, a link is followed only when it belongs to the follower or to the folder's owner.
// The writer follows links itself (to replace the file they lead to), so it must keep the rule.
TEST(OutputTarget, LinkInAStickySharedFolderIsFollowedOnlyWhereTheSystemWouldFollowIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give links and folders to other users";
  constexpr uid_t kOther = 4321;
  struct Case {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    bool dangling;      // the link leads to a name not taken yet
    bool through_link;  // reached through a link of this user's outside the shared folder
    bool followed;
  };
  const Case cases[] = {
      {"sticky, anyone may write, another user's link", 01777, 0, kOther, false, false, false},
      {"the same, the link dangling", 01777, 0, kOther, true, false, false},
      {"the same, reached through a link of ours", 01777, 0, kOther, false, true, false},
      {"sticky, anyone may write, the folder owner's link", 01777, kOther, kOther, false, false,
       true},
      {"sticky, anyone may write, this user's link", 01777, kOther, 0, false, false, true},
      {"sticky, only the group may write", 01775, 0, kOther, false, false, true},
      {"anyone may write, not sticky", 0777, 0, kOther, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
    const fs::path landing = dir.path() / (c.dangling ? "real/new.wav" : "real/target.wav");
    fs::create_directory(dir.path() / "real");
    if (!c.dangling) old_file(dir.path(), "real/target.wav");
    symlink_or_fail(landing.string(), shared / "link.wav");
    ASSERT_EQ(::lchown((shared / "link.wav").c_str(), c.link_owner, 0), 0);
    std::string path = (shared / "link.wav").string();
    if (c.through_link) {
      symlink_or_fail("shared/link.wav", dir.path() / "outer.wav");
      path = (dir.path() / "outer.wav").string();
    }
    const std::map<std::string, Node> before = snapshot(dir.path());

    for (const Write& write : kWrites) {
      SCOPED_TRACE(write.name);
      const wavio::Status st = write.run(path);
      if (c.followed) {
        EXPECT_TRUE(st) << st.message();
        EXPECT_TRUE(same_bytes(wavio_test::read_bytes(landing), canonical_bytes(write)));
        continue;
      }
      EXPECT_FALSE(st);
      const std::string shown = c.through_link ? "shared/link.wav" : path;
      EXPECT_EQ(st.message(),
                path + ": cannot create: the symbolic link " + shown +
                    " is in a sticky folder that anyone may write and belongs to "
                    "neither this user nor the folder's owner, so it is not followed");
      EXPECT_EQ(st.error(), wavio::Error::permission);
      EXPECT_EQ(snapshot(dir.path()), before);
      if (!c.dangling) {
        EXPECT_EQ(wavio_test::read_bytes(landing), (Bytes{'o', 'l', 'd'}));
      }
    }
  }
}

TEST(OutputTarget, HardLinkedTargetIsReplacedAndItsOtherNameKeepsTheOldContent) {
  TempDir dir;
  const std::string a = dir.file("a.wav");
  const std::string b = dir.file("b.wav");
  ASSERT_TRUE(write_with_writer(a));
  const Bytes old = wavio_test::read_bytes(a);
  ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);

  const wavio::Status st = write_with_record(a);
  ASSERT_TRUE(st) << st.message();
  EXPECT_TRUE(same_bytes(wavio_test::read_bytes(a), canonical_bytes(kWrites[1])));
  EXPECT_TRUE(same_bytes(wavio_test::read_bytes(b), old));
  struct stat sa {};
  struct stat sb {};
  ASSERT_EQ(::stat(a.c_str(), &sa), 0);
  ASSERT_EQ(::stat(b.c_str(), &sb), 0);
  EXPECT_NE(sa.st_ino, sb.st_ino);
  EXPECT_EQ(sa.st_nlink, 1u);
  EXPECT_EQ(sb.st_nlink, 1u);
  EXPECT_EQ(dir.entries().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Signals. Each child is this test binary run again, for one test, with the role it plays in an
// environment variable: it starts with the library's state fresh (no handler installed yet) and
// the three signals at their default action, whatever the tests before did.

constexpr char kChildRole[] = "WAVIO_TEST_CHILD_ROLE";
constexpr int kTestedSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,
                                  SIGXFSZ, SIGQUIT, SIGABRT, SIGUSR1};

pid_t respawn_current_test(const std::string& role, const fs::path& log) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
  }
  ::setenv(kChildRole, role.c_str(), 1);
  // The child runs its one test whatever shard the runner gave this process, and writes no
  // report over the runner's.
  for (const char* name : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_OUTPUT"}) {
    ::unsetenv(name);
  }
  // A signal that whoever started the tests ignored would stay ignored across exec.
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : kTestedSignals) {
    std::signal(s, SIG_DFL);
    sigaddset(&mask, s);
  }
  ::sigprocmask(SIG_UNBLOCK, &mask, nullptr);
  // The signals that dump core must leave no core file in the runner's folder.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  char program[] = "wavio_tests";
  char* argv[] = {program, const_cast<char*>(filter.c_str()), nullptr};
  ::execv("/proc/self/exe", argv);
  ::_exit(127);
}

// Waits at most kDeadline for one byte on `fd`.
bool wait_for_byte(int fd) {
  pollfd p{fd, POLLIN, 0};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count();
  char byte = 0;
  return ::poll(&p, 1, static_cast<int>(ms)) > 0 && ::read(fd, &byte, 1) == 1;
}

std::string describe_status(int status, const fs::path& log) {
  std::ostringstream os;
  if (WIFEXITED(status)) os << "exited with " << WEXITSTATUS(status);
  if (WIFSIGNALED(status)) os << "killed by signal " << WTERMSIG(status);
  const Bytes text = wavio_test::read_bytes(log);
  os << "; its output:\n" << std::string(text.begin(), text.end());
  return os.str();
}

// How a child is ended mid-write.
enum class Ending {
  raised,           // raises the signal itself
  sent,             // the parent sends it after a byte on the ready pipe
  closed_pipe,      // writes to a pipe that nobody reads: SIGPIPE
  file_size_limit,  // passes the file size limit: SIGXFSZ, from the writer's own write
  abort,            // std::abort: SIGABRT
};

// The child's part: starts DIR/big.wav, writes 1 MiB of it, then is ended as `ending` says.
// Returns only when it survived, with a code that says where.
int die_mid_write(Ending ending, int signal_number, int ready_fd, const fs::path& dir) {
  ::prctl(PR_SET_DUMPABLE, 0);  // no core dump, wherever the system would put it
  if (!wavio::cleanup_on_signals()) return 9;
  wavio::Writer writer;
  if (!writer.open((dir / "big.wav").c_str(), Encoding::pcm16, 2, 44100)) return 10;
  const std::vector<std::int16_t> block(2 * 4096, 1234);
  for (int i = 0; i < 32; ++i) {
    if (!writer.write(block.data(), 4096)) return 11;
  }
  if (temporary_files(dir).size() != 1) return 12;
  switch (ending) {
    case Ending::raised:
      std::raise(signal_number);
      return 13;
    case Ending::sent:
      if (::write(ready_fd, "r", 1) != 1) return 14;
      for (int i = 0; i < 200; ++i) ::usleep(50000);
      return 15;
    case Ending::closed_pipe: {
      int p[2];
      if (::pipe(p) != 0) return 16;
      ::close(p[0]);
      const ssize_t written = ::write(p[1], "x", 1);
      return written < 0 ? 17 : 18;
    }
    case Ending::file_size_limit: {
      const rlimit limit{2 << 20, 2 << 20};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 19;
      for (int i = 0; i < 256; ++i) {
        if (!writer.write(block.data(), 4096)) return 20;
      }
      return writer.commit() ? 21 : 22;
    }
    case Ending::abort:
      std::abort();
  }
  return 23;
}

volatile sig_atomic_t g_caught = 0;

extern "C" void count_signal(int) {
  g_caught = g_caught + 1;
}

// The child's part where it set SIGINT to a handler of its own and SIGHUP to be ignored before
// the library saw a signal: both stay so, and the write goes on to its commit.
int keep_own_handlers(const fs::path& dir) {
  struct sigaction own {};
  own.sa_handler = count_signal;
  sigemptyset(&own.sa_mask);
  if (::sigaction(SIGINT, &own, nullptr) != 0) return 20;
  std::signal(SIGHUP, SIG_IGN);
  if (!wavio::cleanup_on_signals()) return 19;

  wavio::Writer writer;
  if (!writer.open((dir / "big.wav").c_str(), Encoding::pcm16, 1, 8000)) return 21;
  const std::vector<std::int16_t> block(1000, 321);
  if (!writer.write(block.data(), 1000)) return 22;
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  if (now.sa_handler != count_signal) return 23;
  ::sigaction(SIGHUP, nullptr, &now);
  if (now.sa_handler != SIG_IGN) return 24;
  // Where the default action was, the library's handler is in place.
  ::sigaction(SIGTERM, nullptr, &now);
  if (now.sa_handler == SIG_DFL) return 25;

  std::raise(SIGINT);
  std::raise(SIGHUP);
  if (g_caught != 1) return 26;
  if (temporary_files(dir).size() != 1) return 27;
  return writer.commit() ? 0 : 28;
}

TEST(OutputTarget, FatalSignalMidWriteRemovesTheTemporaryFileAndEndsTheProcess) {
  if (const char* role = std::getenv(kChildRole)) {
    std::istringstream in(role);
    int ending = 0;
    int signal_number = 0;
    int ready_fd = -1;
    std::string dir;
    in >> ending >> signal_number >> ready_fd >> std::ws;
    std::getline(in, dir);
    ::_exit(die_mid_write(static_cast<Ending>(ending), signal_number, ready_fd, dir));
  }
  struct Case {
    const char* name;
    Ending ending;
    int signal_number;
    bool old_target;
  };
  const Case cases[] = {
      {"SIGINT raised mid-write", Ending::raised, SIGINT, false},
      {"SIGINT raised mid-write, old target kept", Ending::raised, SIGINT, true},
      {"SIGTERM sent by another process", Ending::sent, SIGTERM, false},
      {"SIGHUP sent by another process, old target kept", Ending::sent, SIGHUP, true},
      {"SIGPIPE from a write to a pipe nobody reads", Ending::closed_pipe, SIGPIPE, false},
      {"SIGXFSZ from the writer passing the file size limit", Ending::file_size_limit, SIGXFSZ,
       true},
      {"SIGABRT from abort", Ending::abort, SIGABRT, false},
      {"SIGQUIT sent by another process", Ending::sent, SIGQUIT, false},
      {"SIGUSR1 sent by another process", Ending::sent, SIGUSR1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir logs;
    const fs::path log = logs.path() / "child.log";
    if (c.old_target) old_file(dir.path(), "big.wav");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string role = std::to_string(static_cast<int>(c.ending)) + " " +
                             std::to_string(c.signal_number) + " " + std::to_string(ready[1]) +
                             " " + dir.path().string();
    const pid_t pid = respawn_current_test(role, log);
    ::close(ready[1]);
    ASSERT_GT(pid, 0);
    if (c.ending == Ending::sent) {
      if (wait_for_byte(ready[0])) {
        const std::vector<fs::path> temps = temporary_files(dir.path());
        EXPECT_EQ(temps.size(), 1u);
        for (const fs::path& t : temps) EXPECT_EQ(mode_of(t) & 07777, 0600u);
        ::kill(pid, c.signal_number);
      } else {
        ADD_FAILURE() << "the child never got ready";
      }
    }
    ::close(ready[0]);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
        << describe_status(status, log);
    EXPECT_TRUE(temporary_files(dir.path()).empty());
    if (c.old_target) {
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"big.wav"});
      EXPECT_EQ(wavio_test::read_bytes(dir.path() / "big.wav"), (Bytes{'o', 'l', 'd'}));
    } else {
      EXPECT_TRUE(dir.entries().empty());
    }
  }
}

// The child's part: opens `count` writers, closes every other one and opens as many again (so
// that the registry reuses what the closed ones left), then tells the parent it is ready and
// waits for its signal.
int die_with_many_writers(int count, int ready_fd, const fs::path& dir) {
  const int closed = (count + 1) / 2;
  std::vector<wavio::Writer> writers(static_cast<std::size_t>(count + closed));
  const std::vector<std::int16_t> block(1000, 42);
  const auto start = [&](std::size_t i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'w');
    name += ".wav";
    return writers[i].open((dir / name).c_str(), Encoding::pcm16, 1, 8000) &&
           writers[i].write(block.data(), 1000);
  };
  for (int i = 0; i < count; ++i) {
    if (!start(static_cast<std::size_t>(i))) return 30;
  }
  for (int i = 0; i < count; i += 2) writers[static_cast<std::size_t>(i)].close();
  for (int i = count; i < count + closed; ++i) {
    if (!start(static_cast<std::size_t>(i))) return 31;
  }
  // Asked for only now, the clean-up covers the files opened before.
  if (!wavio::cleanup_on_signals()) return 29;
  if (::write(ready_fd, "r", 1) != 1) return 32;
  for (int i = 0; i < 200; ++i) ::usleep(50000);
  return 33;
}

TEST(OutputTarget, SignalRemovesTheTemporaryFilesOfEveryOpenWriter) {
  if (const char* role = std::getenv(kChildRole)) {
    std::istringstream in(role);
    int count = 0;
    int ready_fd = -1;
    std::string dir;
    in >> count >> ready_fd >> std::ws;
    std::getline(in, dir);
    ::_exit(die_with_many_writers(count, ready_fd, dir));
  }
  for (const int count : {33, 100}) {
    SCOPED_TRACE(std::to_string(count) + " writers");
    TempDir dir;
    TempDir logs;
    const fs::path log = logs.path() / "child.log";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = respawn_current_test(
        std::to_string(count) + " " + std::to_string(ready[1]) + " " + dir.path().string(), log);
    ::close(ready[1]);
    ASSERT_GT(pid, 0);
    if (wait_for_byte(ready[0])) {
      EXPECT_EQ(temporary_files(dir.path()).size(), static_cast<std::size_t>(count));
      ::kill(pid, SIGTERM);
    } else {
      ADD_FAILURE() << "the child never got ready";
    }
    ::close(ready[0]);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << describe_status(status, log);
    EXPECT_TRUE(dir.entries().empty());
  }
}

// Runs the current test again as a child whose role is `dir`, and expects it to exit with 0.
void expect_child_succeeds(const fs::path& dir) {
  TempDir logs;
  const fs::path log = logs.path() / "child.log";
  const pid_t pid = respawn_current_test(dir.string(), log);
  ASSERT_GT(pid, 0);
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe_status(status, log);
}

TEST(OutputTarget, SignalHandlersTheProgramSetStayItsOwn) {
  if (const char* role = std::getenv(kChildRole)) ::_exit(keep_own_handlers(role));
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(expect_child_succeeds(dir.path()));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"big.wav"});
  wavio::MonoSignal read;
  EXPECT_TRUE(wavio::read_mono_s16(&read, dir.file("big.wav").c_str()));
  EXPECT_EQ(read.length, 1000);
}

// The child's part for a host that never asks for the clean-up: writing files, committed, failed
// and dropped, and reading one, leaves every signal's action as it was.
int write_without_asking(const fs::path& dir) {
  const int last = SIGRTMAX;
  std::vector<struct sigaction> before(static_cast<std::size_t>(last + 1));
  for (int s = 1; s <= last; ++s) ::sigaction(s, nullptr, &before[static_cast<std::size_t>(s)]);
  const std::vector<std::int16_t> block(1000, 7);
  {
    wavio::Writer kept;
    if (!kept.open((dir / "kept.wav").c_str(), Encoding::pcm16, 1, 8000) ||
        !kept.write(block.data(), 1000) || !kept.commit()) {
      return 40;
    }
    wavio::Writer dropped;
    if (!dropped.open((dir / "dropped.wav").c_str(), Encoding::pcm16, 1, 8000)) return 41;
    wavio::Writer failed;
    if (failed.open((dir / "no folder" / "x.wav").c_str(), Encoding::pcm16, 1, 8000)) return 42;
  }
  wavio::MonoSignal read;
  if (!wavio::read_mono_s16(&read, (dir / "kept.wav").c_str())) return 43;
  for (int s = 1; s <= last; ++s) {
    struct sigaction now {};
    ::sigaction(s, nullptr, &now);
    if (now.sa_handler != before[static_cast<std::size_t>(s)].sa_handler) return 100 + s;
  }
  return 0;
}

TEST(OutputTarget, WritingTouchesNoSignalUnlessAsked) {
  if (const char* role = std::getenv(kChildRole)) ::_exit(write_without_asking(role));
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(expect_child_succeeds(dir.path()));
  // The dropped writer took its temporary file with it.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"kept.wav"});
}

// ---------------------------------------------------------------------------------------------
// Reads racing a replace.

TEST(OutputTarget, ReadsRacingAReplaceSeeOneWholeFile) {
  // Two signals of the same length whose values a 16-bit file holds exactly.
  auto exact = [](std::uint32_t seed) {
    std::vector<double> x = wavio_test::noise(20000, seed, 0.9);
    for (double& v : x) v = static_cast<int>(v * 32768) / 32768.0;
    return wavio::MonoSignal{8000, 16, 20000, x};
  };
  const wavio::MonoSignal a = exact(11);
  const wavio::MonoSignal b = exact(12);
  TempDir dir;
  const std::string path = dir.file("a.wav");
  ASSERT_TRUE(wavio::write_mono_s16(&a, path.c_str()));

  std::atomic<bool> stop{false};
  std::string write_error;
  int writes = 0;
  std::thread writer([&] {
    for (; !stop; ++writes) {
      const wavio::Status s = wavio::write_mono_s16(writes % 2 == 0 ? &b : &a, path.c_str());
      if (!s) {
        write_error = s.message();
        return;
      }
    }
  });

  int reads = 0;
  int mixed = 0;
  std::string first_mixed;
  const auto end = Clock::now() + 2s;
  for (; reads < 300 && Clock::now() < end; ++reads) {
    wavio::MonoSignal got;
    const wavio::Status s = wavio::read_mono_s16(&got, path.c_str());
    const bool whole = s.ok() && !s.has_warning() && got.length == 20000 &&
                       (got.samples == a.samples || got.samples == b.samples);
    if (!whole) {
      if (++mixed == 1) {
        const std::string said = s ? s.warning_line() : s.message();
        first_mixed = said.empty() ? "samples of neither signal" : said;
      }
    }
  }
  stop = true;
  writer.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads during " << writes
                      << " writes; the first: " << first_mixed;
  EXPECT_EQ(write_error, "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.wav"});
}

}  // namespace
