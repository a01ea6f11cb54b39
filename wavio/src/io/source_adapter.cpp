#include "io/source_adapter.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace wavio::detail {
namespace {

// The words for a failure that the source does not explain.
std::string reason(const Source& source, const char* fallback) {
  std::string text = source.error_text();
  return text.empty() ? fallback : text;
}

// Reads into `out` until `n` bytes are there or the source ends; false on an error. A source
// may hand out fewer bytes than asked at any time, so a short read is no end.
bool read_fully(Source& source, void* out, std::size_t n, std::size_t* got, std::string* error) {
  auto* bytes = static_cast<std::uint8_t*>(out);
  *got = 0;
  while (*got < n) {
    const std::int64_t r = source.read(bytes + *got, n - *got);
    if (r < 0) {
      *error = reason(source, "the source failed to read");
      return false;
    }
    if (static_cast<std::uint64_t>(r) > n - *got) {
      *error = "the source read more bytes than asked for";
      return false;
    }
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
  }
  return true;
}

// A source that seeks and knows its size, read as a file is.
class RandomAccessSource final : public ByteSource {
 public:
  RandomAccessSource(Source& source, std::uint64_t size) : source_(source), size_(size) {}
  std::uint64_t size() const override { return size_; }

  bool read_some(std::uint64_t offset, void* out, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (offset >= size_) return true;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    if (offset != position_) {
      if (!source_.seek(offset)) {
        position_ = kNowhere;
        error_ =
            reason(source_, "the source cannot seek") + " (to byte " + std::to_string(offset) + ")";
        return false;
      }
      position_ = offset;
    }
    if (!read_fully(source_, out, n, got, &error_)) {
      position_ = kNowhere;
      return false;
    }
    position_ += *got;
    return true;
  }

 private:
  // After a failure, the source's position is not known: the next read seeks first.
  static constexpr std::uint64_t kNowhere = std::numeric_limits<std::uint64_t>::max();

  Source& source_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

// Any other source, read once from its start.
class OnePassSource final : public SequentialSource {
 public:
  explicit OnePassSource(Source& source) : source_(source) {}

 protected:
  bool pull(void* out, std::size_t n, std::size_t* got) override {
    return read_fully(source_, out, n, got, &error_);
  }

 private:
  Source& source_;
};

}  // namespace

std::unique_ptr<ByteSource> adapt_source(Source& source) {
  const std::int64_t size = source.size();
  if (size >= 0 && source.seek(0)) {
    return std::make_unique<RandomAccessSource>(source, static_cast<std::uint64_t>(size));
  }
  return std::make_unique<OnePassSource>(source);
}

}  // namespace wavio::detail
