// Error kinds of the library and the one place that turns them into words.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "wavio/wavio.hpp"

namespace wavio::detail {

// Every way an operation can fail, each with its words and its public kind in status.cpp's table.
// Where the system gave the reason, Detail::system_error carries its errno.
enum class Problem {
  cannot_open,  // text: the system's reason
  read_failed,  // text: the system's reason
  empty_file,
  not_riff,  // text: the first four bytes
  rifx,
  bad_ds64,         // text: what is wrong with the 64-bit size chunk
  not_wave,         // text: the form type
  header_cut,       // text: where; a: bytes needed (unsigned), b: bytes present
  chunk_overrun,    // text: chunk ID; a: claimed size (unsigned), b: bytes remaining
  too_many_chunks,  // a: the most walked before the data
  no_fmt,
  no_data,
  data_before_fmt,
  fmt_too_short,         // a: fmt size
  bad_extensible,        // text: what is wrong
  unknown_sub_format,    // an extensible header's GUID that names no WAVE format tag
  wrong_format,          // text: expected, b: format tag found (its description is made here)
  undecodable_format,    // as wrong_format, where no format here decodes the file
  wrong_channels,        // a: expected, b: found
  wrong_channels_range,  // a: the most allowed, b: found
  wrong_bits,            // a: expected, b: found
  wrong_block_align,     // a: expected, b: found
  bad_block_layout,      // text: what is wrong
  bad_block_data,        // text: what is wrong
  bad_sample_rate,       // a: rate found
  too_many_samples,      // a: sample count
  out_of_memory,
  cannot_create,          // text: the system's reason
  write_failed,           // text: the system's reason
  bad_length,             // a: length
  short_array,            // text: array name; a: length, b: array size
  short_interleaved,      // text: frames and channels; a: samples needed, b: array size
  bad_record_rate,        // a: rate
  too_large,              // a: data bytes
  internal,               // text: what
  channels_not_writable,  // text: encoding name; a: channels
  no_channels,            // as channels_not_writable, for no channels or no such encoding
  declared_frames,        // a: frames declared, b: frames written
  bad_argument,           // text: what is wrong with the call
  not_open,               // a reader or writer used while no file is open
  cannot_edit,            // text: why the file is left as it is
  no_signal_handlers,     // text: the system's reason

  // IMA ADPCM blocks.
  block_align_too_small,    // a: block align found
  wrong_samples_per_block,  // text: samples per block the block align holds; a: block align,
                            // b: samples per block found
  bad_step_index,           // a: block number counted from 1, b: step index found
  bad_predictor,            // text: pairs in the table; a: block number from 1, b: index found
};

struct Detail {
  std::string_view text = {};
  std::int64_t a = 0;
  std::int64_t b = 0;
  int system_error = 0;  // errno, where the system said why
};

// A failed Status about the file at `path`: the problem's kind and words.
Status failure(const char* path, Problem problem, Detail detail = {});
// The same for a failure that concerns no file.
Status unnamed_failure(Problem problem, Detail detail = {});

// Runs a body that returns a Status and turns anything thrown (only allocation can throw) into
// a failed Status naming `path`.
template <class Body>
Status guarded(const char* path, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return failure(path, Problem::out_of_memory);
  } catch (...) {
    return failure(path, Problem::internal, {.text = "unexpected exception"});
  }
}

// A successful Status with one warning.
Status warning(WarningKind kind, const char* path, std::string detail);

// A successful Status that warns that a data chunk held fewer bytes than it claimed.
Status cut_short_warning(const char* path, std::uint64_t claimed_bytes, std::uint64_t present_bytes,
                         std::uint64_t samples_read, std::uint64_t samples_claimed);

// A successful Status that warns that the fact chunk counts more samples than the data holds.
Status fact_exceeds_data_warning(const char* path, std::uint64_t samples_read,
                                 std::uint64_t samples_claimed);

// A successful Status that warns that a data chunk's size of 0 was taken as a placeholder and
// the audio read to the end: `frames` of it, or in a stream (frames < 0) all that arrives.
Status zero_data_size_warning(const char* path, std::int64_t frames);

// A successful Status that warns that `count` chunks past the first `listed` are neither listed
// nor read; `ids` are the first few of their IDs.
Status unlisted_chunks_warning(const char* path, std::uint64_t count, std::size_t listed,
                               const std::vector<std::string>& ids);

// A successful Status that warns that a record's arrays hold more samples than were written.
Status samples_left_warning(const char* path, std::int64_t written, std::uint64_t held);

// Words for a WAVE format tag: "16-bit PCM", "A-law", "IMA ADPCM", "format tag 0x0055".
std::string describe_format(std::uint16_t format_tag, std::uint16_t bits_per_sample);

}  // namespace wavio::detail
