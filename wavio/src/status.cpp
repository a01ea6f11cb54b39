#include "status.hpp"

#include <cstdio>

#include "format/format.hpp"
#include "format/format_tags.hpp"

namespace wavio::detail {
namespace {

std::string num(std::int64_t v) {
  return std::to_string(v);
}

std::string words(Problem problem, const Detail& d) {
  const std::string text(d.text);
  switch (problem) {
    case Problem::cannot_open:
      return "cannot open: " + text;
    case Problem::read_failed:
      return "read error: " + text;
    case Problem::empty_file:
      return "not a WAVE file: the file is empty";
    case Problem::not_riff:
      return "not a WAVE file: it starts with \"" + text + "\", not \"RIFF\"";
    case Problem::rifx:
      return "big-endian RIFX files are not supported";
    case Problem::bad_ds64:
      return "malformed RF64: " + text;
    case Problem::not_wave:
      return "not a WAVE file: RIFF form type is \"" + text + "\"";
    case Problem::header_cut:
      return "file ends inside the header (" + text + " needs " +
             std::to_string(static_cast<std::uint64_t>(d.a)) + " bytes, " + num(d.b) + " present)";
    case Problem::chunk_overrun:
      return "chunk \"" + text + "\" claims " + std::to_string(static_cast<std::uint64_t>(d.a)) +
             " bytes but only " + num(d.b) + " remain in the file";
    case Problem::too_many_chunks:
      return "more than " + num(d.a) + " chunks before the \"data\" chunk";
    case Problem::no_fmt:
      return "no \"fmt \" chunk";
    case Problem::no_data:
      return "no \"data\" chunk";
    case Problem::data_before_fmt:
      return "\"data\" chunk comes before the \"fmt \" chunk";
    case Problem::fmt_too_short:
      return "\"fmt \" chunk of " + num(d.a) + " bytes, at least 16 needed";
    case Problem::bad_extensible:
      return "malformed WAVE_FORMAT_EXTENSIBLE: " + text;
    case Problem::wrong_format:
      return "expected " + text + ", found " +
             describe_format(static_cast<std::uint16_t>(d.b), static_cast<std::uint16_t>(d.a));
    case Problem::wrong_channels:
      return "expected " + num(d.a) + (d.a == 1 ? " channel" : " channels") + ", found " + num(d.b);
    case Problem::wrong_channels_range:
      return (d.a == 2 ? std::string("expected 1 or 2 channels, found ")
                       : "expected 1 to " + num(d.a) + " channels, found ") +
             num(d.b);
    case Problem::wrong_bits:
      return "expected " + num(d.a) + " bits per sample, found " + num(d.b);
    case Problem::wrong_block_align:
      return "expected block align " + num(d.a) + ", found " + num(d.b);
    case Problem::bad_block_layout:
      return "inconsistent block layout: " + text;
    case Problem::bad_block_data:
      return "corrupt data: " + text;
    case Problem::bad_sample_rate:
      return "sample rate " + num(d.a) + " is not a positive 32-bit value";
    case Problem::too_many_samples:
      return num(d.a) +
             " samples per channel do not fit a record's 32-bit length; read the file in "
             "blocks with wavio::Reader";
    case Problem::out_of_memory:
      return "out of memory";
    case Problem::cannot_create:
      return "cannot create: " + text;
    case Problem::write_failed:
      return "write error: " + text;
    case Problem::bad_length:
      return "record length " + num(d.a) + " is negative";
    case Problem::short_array:
      return "record length is " + num(d.a) + " but " + text + " holds " + num(d.b) + " samples";
    case Problem::short_interleaved:
      return "record of " + text + " needs " + num(d.a) + " samples but samples holds " + num(d.b);
    case Problem::bad_record_rate:
      return "sample rate " + num(d.a) + " cannot be stored";
    case Problem::too_large:
      return "data of " + num(d.a) + " bytes is more than one file takes (limit 2^44 - 1)";
    case Problem::internal:
      return "internal error: " + text;
    case Problem::channels_not_writable:
      return "cannot write " + text + " with " + num(d.a) + (d.a == 1 ? " channel" : " channels");
    case Problem::declared_frames:
      return num(d.a) + " frames were declared but " + num(d.b) + " written";
    case Problem::bad_argument:
      return "invalid call: " + text;
    case Problem::cannot_edit:
      return "cannot edit: " + text;
    case Problem::block_align_too_small:
      return "block align " + num(d.a) + " cannot hold the 4-byte block header";
    case Problem::wrong_samples_per_block:
      return "block align " + num(d.a) + " holds " + text +
             " samples per block, but the header says " + num(d.b);
    case Problem::bad_step_index:
      return "corrupt data: block " + num(d.a) + " starts with step index " + num(d.b) +
             ", the largest is 88";
    case Problem::bad_predictor:
      return "corrupt data: block " + num(d.a) + " uses predictor " + num(d.b) +
             ", but the table has " + text + " pairs";
  }
  return "unknown error";
}

}  // namespace

Status failure(const char* path, Problem problem, Detail detail) {
  return Status{false, printable_name(path) + ": " + words(problem, detail)};
}

Status cut_short_warning(const char* path, std::uint64_t claimed_bytes, std::uint64_t present_bytes,
                         std::uint64_t samples_read, std::uint64_t samples_claimed) {
  return Status{true, printable_name(path) + ": data chunk claims " +
                          std::to_string(claimed_bytes) + " bytes but the file holds " +
                          std::to_string(present_bytes) + "; read " + std::to_string(samples_read) +
                          " of " + std::to_string(samples_claimed) + " samples"};
}

Status fact_exceeds_data_warning(const char* path, std::uint64_t samples_read,
                                 std::uint64_t samples_claimed) {
  return Status{true, printable_name(path) + ": fact chunk claims " +
                          std::to_string(samples_claimed) + " samples but the data holds " +
                          std::to_string(samples_read) + "; read " + std::to_string(samples_read) +
                          " of " + std::to_string(samples_claimed) + " samples"};
}

Status zero_data_size_warning(const char* path, std::int64_t frames) {
  return Status{true, printable_name(path) + ": the data chunk's size is 0, a placeholder; " +
                          (frames < 0 ? std::string("the audio is read to the end of the stream")
                                      : "read the " + std::to_string(frames) +
                                            " samples up to the end of the file")};
}

Status unlisted_chunks_warning(const char* path, std::uint64_t count, std::size_t listed,
                               const std::vector<std::string>& ids) {
  std::string kinds;
  for (const std::string& id : ids) kinds += (kinds.empty() ? "" : ", ") + printable_name(id);
  if (ids.size() < count && ids.size() == 8) kinds += ", ...";
  return Status{true, printable_name(path) + ": " + std::to_string(count) +
                          (count == 1 ? " chunk" : " chunks") + " past the first " +
                          std::to_string(listed) + " " + (count == 1 ? "is" : "are") +
                          " neither listed nor read (" + kinds + ")"};
}

Status samples_left_warning(const char* path, std::int64_t written, std::uint64_t held) {
  return Status{true, printable_name(path) + ": wrote " + std::to_string(written) + " of the " +
                          std::to_string(held) + " samples held (the record's length is " +
                          std::to_string(written) + ")"};
}

std::string describe_format(std::uint16_t format_tag, std::uint16_t bits_per_sample) {
  switch (format_tag) {
    case format_tag::pcm:
      return std::to_string(bits_per_sample) + "-bit PCM";
    case format_tag::ieee_float:
      return std::to_string(bits_per_sample) + "-bit float";
    default:
      break;
  }
  for (const FormatDescriptor& format : formats()) {
    if (format.format_tag == format_tag) return format.name;
  }
  // Tags that files often carry and no format here decodes.
  switch (format_tag) {
    case format_tag::ms_adpcm:
      return "Microsoft ADPCM";
    case format_tag::gsm610:
      return "GSM 6.10";
    case format_tag::mpeg_layer3:
      return "MPEG layer 3";
    default:
      break;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(format_tag));
  return std::string("format tag ") + hex;
}

}  // namespace wavio::detail
