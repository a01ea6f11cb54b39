// The one place that decides what a parsed file holds and whether the library can decode it.
#pragma once

#include <cstdint>

#include "format/format.hpp"
#include "riff/riff_reader.hpp"

namespace wavio::detail {

// A format with a channel count: what a file holds, or what a caller expects it to hold.
struct FileFormat {
  const FormatDescriptor* format = nullptr;
  int channels = 0;
};

// Format tag, bits per sample, channel count, block align and sample rate, in that order;
// the first mismatch is reported with what the file holds.
Status check_encoding(const WaveInfo& info, const FileFormat& expected, const char* path);

// Which format the file holds, checked as check_encoding checks it.
Status decide_format(const WaveInfo& info, const char* path, FileFormat* format);

}  // namespace wavio::detail
