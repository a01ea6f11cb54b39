// Where a writer's bytes go. A regular file, or a name not taken yet, is written under a short
// temporary name beside the file that any symbolic links lead to, and replaces that file only
// after every write, the flush and the close succeeded: it appears whole or not at all. The
// temporary file is made, renamed and removed relative to its folder's descriptor, so any path
// that the system can open works however long. A target that cannot be replaced (a pipe, a
// terminal, a device) is written into in order instead, and is never turned into a regular
// file; so is a path that leads to an open descriptor of this process (/dev/stdout,
// /dev/fd/N), which is written through that descriptor, at its offset and in its append mode.
// The caller's own Sink is written into as it is, patched where it can seek.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "io/temp_cleanup.hpp"
#include "io/unique_fd.hpp"
#include "wavio/wavio.hpp"

namespace wavio::detail {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // removes the temporary file unless commit() succeeded

  Status open(const char* path);
  // Whether open(path) would write into the target in order.
  static bool in_order_target(const char* path);
  // Writes into `stream` in order and leaves it open; `name` stands for it in messages.
  Status open_stream(std::FILE* stream, const char* name);
  // Writes into the caller's `sink`, which must outlive this object, and never closes it.
  Status open_sink(Sink* sink, const char* name);
  // The bytes go into the target as they come: nothing can be patched or taken back.
  bool in_order() const { return !replace_ && !sink_seeks_; }

  Status write(const void* data, std::size_t n);
  // Overwrites bytes already written at `offset` (a header completed at the end); later
  // writes go on at the end. Only where the target is replaced.
  Status patch(std::uint64_t offset, const void* data, std::size_t n);
  Status commit();
  bool is_open() const { return fd_ >= 0 || stream_ != nullptr || sink_ != nullptr; }

 private:
  // The caller's sink: no system call, and nothing to remove on failure.
  Status sink_write(const void* data, std::size_t n);
  Status sink_patch(std::uint64_t offset, const void* data, std::size_t n);
  Status sink_commit();
  Status sink_failed(const char* fallback);

  Status open_descriptor(int descriptor);
  Status keep_owner_and_mode();
  Status fail(int error);
  void discard();
  void write_behind(std::size_t n);

  // A file this object opened is written through its descriptor: the writer buffers already,
  // and a second buffer would only split large writes and copy them. A caller's stream is
  // written through stdio, in turn with whatever else the caller writes there.
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  Sink* sink_ = nullptr;
  bool sink_seeks_ = false;
  std::uint64_t sink_end_ = 0;  // bytes written into the sink, where a patch returns to
  bool replace_ = false;        // write a temporary file and rename it over the target
  // Bytes written so far, and how many of them have been handed to the device.
  std::uint64_t written_ = 0;
  std::uint64_t handed_over_ = 0;
  std::string path_;  // as the caller named it, for messages
  // Where the file is replaced: the entry target_name_ in folder_, by the entry temp_name_.
  UniqueFd folder_;
  std::string target_name_;
  std::string temp_name_;
  TempEntry* temp_entry_ = nullptr;
  std::optional<mode_t> target_mode_;  // the replaced file's, which the new one keeps
  uid_t target_owner_ = 0;
  gid_t target_group_ = 0;
};

}  // namespace wavio::detail
