// Input for the readers: a regular file read at any offset, a stream (a pipe, standard input, a
// device) read once from front to back, or bytes in memory. Parsing never assumes more bytes
// than the source holds, so a forged size cannot read outside the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace wavio::detail {

class ByteSource {
 public:
  // The size of a stream, which is known only at its end.
  static constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();

  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Read once from front to back: an offset before one already read cannot be read again.
  virtual bool sequential() const { return false; }
  // Reads up to n bytes at offset and sets *got, fewer only where the input ends; false on an
  // I/O error (or, in a stream, an offset already passed).
  virtual bool read_some(std::uint64_t offset, void* out, std::size_t n, std::size_t* got) = 0;
  // Reads exactly n bytes at offset; false on an error or when they are not all there.
  bool read_at(std::uint64_t offset, void* out, std::size_t n);
  // The reason for the last failure, for messages.
  virtual std::string error_text() const { return error_; }
  // All size() bytes where they are already in memory, so that they need not be copied;
  // nullptr otherwise.
  virtual const std::uint8_t* contiguous() const { return nullptr; }
  // A stream's bytes from its start, kept as they pass until stop_keeping() (at most
  // kHeaderKept), so that the chunks before the audio can be read after they went by. Empty for
  // sources that can be read again at any offset.
  virtual std::span<const std::uint8_t> kept_header() const { return {}; }
  // Keeps what has been kept up to `end` and nothing more.
  virtual void stop_keeping(std::uint64_t /*end*/) {}

 protected:
  std::string error_ = "unexpected end of file";
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_some(std::uint64_t offset, void* out, std::size_t n, std::size_t* got) override;
  const std::uint8_t* contiguous() const override { return bytes_.data(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// A regular file, read with pread: no file position is shared with anyone.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;
  std::uint64_t size() const override { return size_; }
  bool read_some(std::uint64_t offset, void* out, std::size_t n, std::size_t* got) override;

 private:
  int fd_;
  std::uint64_t size_;
};

// A source read once from front to back; bytes before the next one wanted are read and dropped.
// The last few bytes read can be read again, so that a parser may look at what follows a chunk
// header before it decides whether that is a chunk or audio.
class SequentialSource : public ByteSource {
 public:
  std::uint64_t size() const override { return kUnknownSize; }
  bool sequential() const override { return true; }
  bool read_some(std::uint64_t offset, void* out, std::size_t n, std::size_t* got) override;
  std::span<const std::uint8_t> kept_header() const override { return header_; }
  void stop_keeping(std::uint64_t end) override;

  static constexpr std::size_t kHeaderKept = std::size_t{16} << 20;

 protected:
  // Reads the next bytes of the input, up to n and fewer only at its end, and sets *got; false
  // on an error, with error_ saying why.
  virtual bool pull(void* out, std::size_t n, std::size_t* got) = 0;

 private:
  static constexpr std::size_t kKept = 8;  // one chunk header

  void keep(const std::uint8_t* bytes, std::size_t n);

  std::uint64_t position_ = 0;
  std::uint8_t kept_[kKept] = {};  // the last kept_size_ bytes before position_
  std::size_t kept_size_ = 0;
  std::vector<std::uint8_t> header_;  // the first bytes of the stream, see kept_header()
  bool keeping_header_ = true;
};

// A stdio stream: a pipe, standard input, a device.
class StreamSource final : public SequentialSource {
 public:
  // `owned`: close the stream when done (a pipe opened by name), not standard input.
  StreamSource(std::FILE* stream, bool owned) : stream_(stream), owned_(owned) {}
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;
  ~StreamSource() override;

 protected:
  bool pull(void* out, std::size_t n, std::size_t* got) override;

 private:
  std::FILE* stream_;
  bool owned_;
};

// Opens `path` for reading: a regular file as a FileSource, anything else but a folder as a
// StreamSource. A pipe without a writer is waited for, as any reader of a pipe waits. On
// failure returns nullptr and sets *error to the system's reason, and *system_error (where
// given) to its errno.
std::unique_ptr<ByteSource> open_source(const char* path, std::string* error,
                                        int* system_error = nullptr);

}  // namespace wavio::detail
