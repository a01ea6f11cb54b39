// Random-access input for the readers: a file on disk or bytes in memory. Parsing never
// assumes more than size() bytes exist, so a forged size cannot read outside the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace wavio::detail {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads exactly n bytes at offset; false on an I/O error or when they are not all there.
  virtual bool read_at(std::uint64_t offset, void* out, std::size_t n) = 0;
  // The system's reason for the last failure, for messages.
  virtual std::string error_text() const { return "unexpected end of file"; }
  // All size() bytes where they are already in memory, so that they need not be copied;
  // nullptr otherwise.
  virtual const std::uint8_t* contiguous() const { return nullptr; }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_at(std::uint64_t offset, void* out, std::size_t n) override;
  const std::uint8_t* contiguous() const override { return bytes_.data(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  // False when the file cannot be opened or measured; error_text() says why.
  bool open(const char* path);
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, void* out, std::size_t n) override;
  std::string error_text() const override { return error_; }

 private:
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::string error_ = "unexpected end of file";
};

}  // namespace wavio::detail
