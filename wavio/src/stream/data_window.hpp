// A bounded view of a data chunk for the decoders: bytes come from the source in pieces of up
// to kWindowBytes, or straight from memory when the source is there already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "io/byte_source.hpp"

namespace wavio::detail {

inline constexpr std::size_t kWindowBytes = 64 * 1024;

class DataWindow {
 public:
  // `bytes` is how much of the chunk at `offset` the source really holds.
  void attach(ByteSource* source, std::uint64_t offset, std::uint64_t bytes);

  // The bytes of the chunk from `position` on, at least `need` of them (need <= kWindowBytes,
  // and the chunk holds them): as many as are at hand, up to the end of the chunk. A stream
  // that ends early gives fewer, down to none. False on a read error, or where a file ends
  // before the bytes it held at open; the source's error_text() says why.
  bool view(std::uint64_t position, std::size_t need, std::span<const std::uint8_t>* out);
  // How far into the chunk the source has given bytes: in a stream that ended early, the bytes
  // of the chunk that arrived.
  std::uint64_t bytes_seen() const { return seen_; }

 private:
  ByteSource* source_ = nullptr;
  const std::uint8_t* memory_ = nullptr;  // the chunk itself, when the source is in memory
  std::uint64_t offset_ = 0;
  std::uint64_t bytes_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t loaded_from_ = 0;  // chunk position of buffer_[0]
  std::size_t loaded_ = 0;
  std::uint64_t seen_ = 0;
};

}  // namespace wavio::detail
