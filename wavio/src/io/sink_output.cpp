// OutputFile over the caller's own Sink: the bytes go in as they come, a header is patched by
// seeking back where the sink can, and commit() flushes. The sink is the caller's, so a failure
// leaves it as it stands.
#include <string>

#include "io/output_file.hpp"
#include "status.hpp"

namespace wavio::detail {

Status OutputFile::open_sink(Sink* sink, const char* name) {
  discard();
  path_ = name;
  replace_ = false;
  sink_ = sink;
  sink_seeks_ = sink->can_seek();
  sink_end_ = 0;
  return {};
}

Status OutputFile::sink_failed(const char* fallback) {
  std::string text = sink_->error_text();
  if (text.empty()) text = fallback;
  discard();
  return failure(path_.c_str(), Problem::write_failed, {.text = text});
}

Status OutputFile::sink_write(const void* data, std::size_t n) {
  if (!sink_->write(data, n)) return sink_failed("the sink failed to write");
  sink_end_ += n;
  return {};
}

Status OutputFile::sink_patch(std::uint64_t offset, const void* data, std::size_t n) {
  if (!sink_seeks_ || offset > sink_end_ || n > sink_end_ - offset) {
    return sink_failed("the sink cannot seek");
  }
  if (!sink_->seek(offset)) return sink_failed("the sink cannot seek");
  if (!sink_->write(data, n)) return sink_failed("the sink failed to write");
  // Later writes go on at the end, as they do in a file.
  if (offset + n != sink_end_ && !sink_->seek(sink_end_)) {
    return sink_failed("the sink cannot seek");
  }
  return {};
}

Status OutputFile::sink_commit() {
  if (!sink_->flush()) return sink_failed("the sink failed to flush");
  sink_ = nullptr;
  sink_seeks_ = false;
  return {};
}

}  // namespace wavio::detail
