/*
 * Guards both directions: whole_frames turns a parsed data chunk into a frame count for reading,
 * and check_storable tests a record's sizes and rates for writing.
 */
#include "wave_io.hpp"

#include <limits>

namespace wavio::detail {

Status whole_frames(ByteSource& source, const char* name, const Encoding& encoding, WaveInfo* info,
                    std::uint64_t* frames) {
  if (Status s = parse_wave(source, name, info); !s) return s;
  if (Status s = check_encoding(*info, encoding, name); !s) return s;
  // The block align must be nonzero, so kImaAdpcmMono cannot be used here.
  const std::uint64_t frame_bytes = encoding.block_align;
  *frames = info->data_available / frame_bytes;
  if (*frames > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return failure(name, Problem::too_many_samples, {.a = static_cast<std::int64_t>(*frames)});
  }
  // The count is already set from the bytes present: with 4-byte frames, 4000 declared and 1002
  // present give 250 of 1000 frames.
  if (info->data_cut_short()) {
    return cut_short_warning(name, info->data_size, info->data_available, *frames,
                             info->data_size / frame_bytes);
  }
  return {};
}

Status check_storable(const char* path, std::int32_t sample_rate, std::int32_t length,
                      std::initializer_list<std::pair<const char*, std::size_t>> arrays,
                      std::uint64_t data_bytes, std::uint64_t bytes_per_second) {
  // Must precede the loop, where a negative length cast to size_t would become huge.
  if (length < 0) return failure(path, Problem::bad_length, {.a = length});
  for (const auto& [name, size] : arrays) {
    if (size < static_cast<std::size_t>(length)) {
      return failure(path, Problem::short_array,
                     {.text = name, .a = length, .b = static_cast<std::int64_t>(size)});
    }
  }
  // The WAV header stores the byte rate in 32 bits; a larger one would wrap.
  if (sample_rate <= 0 || bytes_per_second > std::numeric_limits<std::uint32_t>::max()) {
    return failure(path, Problem::bad_record_rate, {.a = sample_rate});
  }
  if (data_bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return failure(path, Problem::too_large, {.a = static_cast<std::int64_t>(data_bytes)});
  }
  return {};
}

}  // namespace wavio::detail
