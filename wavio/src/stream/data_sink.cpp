/*
 * Coded bytes gather in one buffer until room runs short; write_through() flushes first, so the
 * file keeps the order of calls.
 */
#include "stream/data_sink.hpp"

namespace wavio::detail {

Status DataSink::reserve(std::size_t n) {
  if (room() >= n) return {};
  return flush();
}

Status DataSink::flush() {
  const std::size_t n = used_;
  used_ = 0;
  return file_->write(buffer_.data(), n);
}

Status DataSink::write_through(const void* data, std::size_t n) {
  if (Status s = flush(); !s) return s;
  return file_->write(data, n);
}

}  // namespace wavio::detail
