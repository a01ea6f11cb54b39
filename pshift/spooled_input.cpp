/*
 * Copies what a reader gives into a temporary file as raw samples, counting the frames, then
 * rewinds so that they can be read back in order. fill() must come before the reads, since it
 * opens the file and sets the channel count they use to turn frames into samples. Nothing in the
 * file marks the sample type, so the read used must be the one gives_doubles() tells.
 */
#include "spooled_input.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pshift {
namespace {

// Counted in frames: with 2 channels a block is 32768 samples, 64 KiB at 16 bits or 256 KiB as
// doubles.
constexpr std::int64_t kBlockFrames = 16384;

// An unnamed file for reading and writing in $TMPDIR, or /tmp where that is unset or empty.
std::FILE* unnamed_temporary(std::string* error) {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/pshift-XXXXXX";
  // mkstemp() writes the name it chose over the X's, so the pattern must be writable, and unlink()
  // then gets the real name.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    *error = "cannot make a temporary file in " + pattern.substr(0, pattern.rfind('/')) + ": " +
             std::strerror(errno);
    return nullptr;
  }
  ::unlink(pattern.c_str());
  // With the name gone, the open descriptor alone keeps the storage, which is freed on closing.
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    *error = std::string("cannot use a temporary file: ") + std::strerror(errno);
    ::close(fd);
  }
  return file;
}

}  // namespace

SpooledInput::~SpooledInput() {
  // Null where fill() was not called or could not open the file.
  if (file_ != nullptr) std::fclose(file_);
}

wavio::Status SpooledInput::fill(wavio::Reader* reader, const char* name, bool doubles) {
  name_ = name;
  channels_ = reader->info().channels;
  doubles_ = doubles;
  std::string error;
  file_ = unnamed_temporary(&error);
  if (file_ == nullptr) return wavio::Status{false, name_ + ": " + error};
  return doubles ? spool<double>(reader) : spool<std::int16_t>(reader);
}

template <class Sample>
wavio::Status SpooledInput::spool(wavio::Reader* reader) {
  std::vector<Sample> block(static_cast<std::size_t>(kBlockFrames * channels_));
  for (;;) {
    std::int64_t got = 0;
    if (wavio::Status s = reader->read(block.data(), kBlockFrames, &got); !s) return s;
    if (got == 0) break;
    const auto samples = static_cast<std::size_t>(got * channels_);
    if (std::fwrite(block.data(), sizeof(Sample), samples, file_) != samples) {
      return wavio::Status{
          false, name_ + ": cannot hold the input in a temporary file: " + std::strerror(errno)};
    }
    frames_ += got;
  }
  // Flushing brings out write errors still hidden by buffering, and C requires a flush or a seek
  // between writing and reading.
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
    return wavio::Status{
        false, name_ + ": cannot hold the input in a temporary file: " + std::strerror(errno)};
  }
  return {};
}

template <class Sample>
wavio::Status SpooledInput::take(Sample* out, std::int64_t max, std::int64_t* got) {
  const auto samples = static_cast<std::size_t>(max * channels_);
  const std::size_t read = std::fread(out, sizeof(Sample), samples, file_);
  // A short count alone is just the end of the file, given as fewer frames or 0.
  if (std::ferror(file_)) {
    *got = 0;
    return wavio::Status{false,
                         name_ + ": cannot read the temporary file back: " + std::strerror(errno)};
  }
  *got = static_cast<std::int64_t>(read / static_cast<std::size_t>(channels_));
  return {};
}

wavio::Status SpooledInput::read(std::int16_t* out, std::int64_t max, std::int64_t* got) {
  return take(out, max, got);
}

wavio::Status SpooledInput::read_doubles(double* out, std::int64_t max, std::int64_t* got) {
  return take(out, max, got);
}

}  // namespace pshift
