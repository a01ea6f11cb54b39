// Reading and building chunk bodies: bounded views of bytes and the little-endian fields and
// text of metadata chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "little_endian.hpp"

namespace wavio::detail {

// Text as a chunk stores it: the bytes up to the first NUL, never past `size`.
inline std::string stored_text(const std::uint8_t* p, std::size_t size) {
  if (size == 0) return {};  // an empty body may have no bytes at all to point at
  const void* nul = std::memchr(p, 0, size);
  const std::size_t n =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : size;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Appends fields to a chunk body.
class BodyBuilder {
 public:
  void u16(std::uint16_t v) {
    std::uint8_t field[2];
    store_u16(field, v);
    append(field, 2);
  }
  void u32(std::uint32_t v) {
    std::uint8_t field[4];
    store_u32(field, v);
    append(field, 4);
  }
  void bytes(const void* p, std::size_t n) { append(static_cast<const std::uint8_t*>(p), n); }
  // Four bytes of an ID; a shorter one is filled with blanks, a longer one cut.
  void id(const std::string& four) {
    char id[4] = {' ', ' ', ' ', ' '};
    std::memcpy(id, four.data(), four.size() < 4 ? four.size() : 4);
    bytes(id, 4);
  }
  // Text in a field of `width` bytes: cut to fit, NUL-filled after it.
  void fixed_text(const std::string& text, std::size_t width) {
    const std::size_t n = text.size() < width ? text.size() : width;
    bytes(text.data(), n);
    bytes_.insert(bytes_.end(), width - n, std::uint8_t{0});
  }
  // Text with the NUL that ends it.
  void terminated_text(const std::string& text) {
    bytes(text.data(), text.size());
    bytes_.push_back(0);
  }
  // A sub-chunk (ID, size, body) with its pad byte.
  void sub_chunk(const std::string& id4, const std::vector<std::uint8_t>& body) {
    id(id4);
    u32(static_cast<std::uint32_t>(body.size()));
    bytes(body.data(), body.size());
    if (body.size() % 2 != 0) bytes_.push_back(0);
  }
  std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  // Appending by insert keeps every write inside the vector's own bounds.
  void append(const std::uint8_t* p, std::size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
  std::vector<std::uint8_t> bytes_;
};

// Walks the sub-chunks of a LIST body after its four-byte type. Stops at the end, or at a
// sub-chunk whose size runs past the body (damaged() then tells so).
class SubChunkWalk {
 public:
  explicit SubChunkWalk(const std::vector<std::uint8_t>& list) : list_(list) {}
  // The next sub-chunk; false at the end or at damage.
  bool next(std::string* id, const std::uint8_t** body, std::size_t* size) {
    if (pos_ >= list_.size()) return false;
    if (list_.size() - pos_ < 8) {
      // A few bytes of padding at the end are harmless; a cut header is damage.
      damaged_ = list_.size() - pos_ > 1;
      return false;
    }
    const std::uint8_t* head = list_.data() + pos_;
    const std::uint32_t n = load_u32(head + 4);
    if (n > list_.size() - pos_ - 8) {
      damaged_ = true;
      return false;
    }
    id->assign(reinterpret_cast<const char*>(head), 4);
    *body = head + 8;
    *size = n;
    pos_ += 8 + std::size_t{n} + (n & 1u);
    return true;
  }
  bool damaged() const { return damaged_; }

 private:
  const std::vector<std::uint8_t>& list_;
  std::size_t pos_ = 4;
  bool damaged_ = false;
};

}  // namespace wavio::detail
