// The library's own ways into the streaming reader: over a source it already has, and with the
// format a record operation expects, so that a file of another format is refused in the words
// that name what was expected.
#pragma once

#include "format/format_check.hpp"
#include "io/byte_source.hpp"
#include "riff/riff_reader.hpp"
#include "wavio/wavio.hpp"

namespace wavio::detail {

struct StreamAccess {
  // Opens `reader` over the file at `path`, or over `source` (which must outlive the reader).
  // With `expected`, the file must hold that format.
  static Status open_path(Reader* reader, const char* path, const FileFormat* expected);
  static Status open_source(Reader* reader, ByteSource* source, const char* name,
                            const FileFormat* expected);
  // Opens `reader` over `source` (which must outlive it) whose header `wave` was parsed from.
  static Status open_parsed(Reader* reader, ByteSource* source, WaveInfo wave, const char* name);
  // Read in one pass, so that the frames are what the header claims until the stream ends.
  static bool sequential(const Reader& reader);
};

}  // namespace wavio::detail
