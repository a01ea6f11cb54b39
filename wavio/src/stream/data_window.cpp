#include "stream/data_window.hpp"

#include <algorithm>
#include <cstring>

namespace wavio::detail {

void DataWindow::attach(ByteSource* source, std::uint64_t offset, std::uint64_t bytes) {
  source_ = source;
  offset_ = offset;
  bytes_ = bytes;
  loaded_from_ = 0;
  loaded_ = 0;
  seen_ = 0;
  const std::uint8_t* all = source->contiguous();
  memory_ = all != nullptr ? all + offset : nullptr;
}

bool DataWindow::view(std::uint64_t position, std::size_t need,
                      std::span<const std::uint8_t>* out) {
  if (memory_ != nullptr) {
    *out = {memory_ + position, static_cast<std::size_t>(bytes_ - position)};
    return true;
  }
  if (position < loaded_from_ || position + need > loaded_from_ + loaded_) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, bytes_ - position));
    if (buffer_.size() < n) buffer_.resize(n);
    // A stream cannot be read again: the bytes from `position` that are loaded already move to
    // the front, and the rest follows them.
    std::size_t kept = 0;
    if (source_->sequential() && position >= loaded_from_ && position < loaded_from_ + loaded_) {
      kept = static_cast<std::size_t>(loaded_from_ + loaded_ - position);
      std::memmove(buffer_.data(), buffer_.data() + (position - loaded_from_), kept);
    }
    loaded_ = 0;
    std::size_t got = 0;
    if (!source_->read_some(offset_ + position + kept, buffer_.data() + kept, n - kept, &got)) {
      return false;
    }
    got += kept;
    // A file holds what it held at open; only a stream may end before its header says.
    if (got < std::min(need, n) && !source_->sequential()) return false;
    loaded_from_ = position;
    loaded_ = got;
    seen_ = std::max(seen_, position + got);
  }
  const auto skip = static_cast<std::size_t>(position - loaded_from_);
  *out = {buffer_.data() + skip, loaded_ - skip};
  return true;
}

}  // namespace wavio::detail
