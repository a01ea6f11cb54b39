// What a file's header says, whether or not a decoder here can take it: the parse of the chunk
// list, then the reader's own decision, whose refusal becomes a field of the description.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "format/format_tags.hpp"
#include "io/byte_source.hpp"
#include "riff/riff_reader.hpp"
#include "status.hpp"
#include "stream/chunk_read.hpp"
#include "stream/stream_access.hpp"

namespace wavio::detail {
namespace {

// A GUID as it is written out: its first three fields are little-endian numbers in the file.
std::string guid_text(const std::array<std::uint8_t, 16>& g) {
  char text[40];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                g[15]);
  return text;
}

// The frames that the header alone gives, for a file no decoder here takes: the fact count, or
// for the encodings whose block align is one frame, whole frames of the data.
std::int64_t header_frames(const WaveInfo& wave, const ByteSource& source) {
  if (wave.fact()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(
        *wave.fact(), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  }
  const std::uint16_t tag = wave.format_tag;
  const bool one_frame_per_block = tag == format_tag::pcm || tag == format_tag::ieee_float ||
                                   tag == format_tag::alaw || tag == format_tag::mulaw;
  if (!one_frame_per_block || wave.unknown_sub_format || wave.block_align == 0 ||
      (wave.data_to_end && source.sequential())) {
    return StreamInfo::unknown_frames;
  }
  return static_cast<std::int64_t>(wave.data_claimed() / wave.block_align);
}

// Reads a stream to its end, so that its frames and any warning are what it really holds.
Status read_to_end(Reader* reader) {
  std::vector<std::int16_t> block(4096 * static_cast<std::size_t>(reader->info().channels));
  for (std::int64_t got = 1; got > 0;) {
    if (Status s = reader->read(block.data(), 4096, &got); !s) return s;
  }
  return {};
}

Status describe_source(ByteSource* source, const char* name, FileDescription* out,
                       Metadata* metadata) {
  WaveInfo wave;
  if (Status s = parse_wave(*source, name, &wave); !s) return s;
  // Before a stream is read on: the chunks ahead of its audio are in the header it kept.
  if (metadata != nullptr) {
    if (Status s = read_metadata(*source, wave.chunks, name, metadata); !s) return s;
  }
  FileDescription d;
  d.format_tag = wave.extensible ? format_tag::extensible : wave.format_tag;
  d.sub_format = wave.format_tag;
  if (wave.extensible) d.sub_format_guid = guid_text(wave.sub_format_guid);
  d.format_name = wave.unknown_sub_format ? "sub-format " + d.sub_format_guid
                                          : describe_format(wave.format_tag, wave.bits_per_sample);
  d.channels = wave.channels;
  d.sample_rate = wave.sample_rate;
  d.byte_rate = wave.byte_rate;
  d.block_align = wave.block_align;
  d.bits_per_sample = wave.bits_per_sample;
  d.valid_bits_per_sample =
      wave.extensible && wave.valid_bits > 0 ? wave.valid_bits : wave.bits_per_sample;
  d.channel_mask = wave.channel_mask;
  d.has_data = true;
  d.data_size = wave.data_size;
  d.container.assign(wave.container.data(), wave.container.size());
  d.riff_size = wave.riff_size;
  d.chunks = wave.chunks;

  Reader reader;
  const std::int64_t from_header = header_frames(wave, *source);
  if (Status opened = StreamAccess::open_parsed(&reader, source, std::move(wave), name); !opened) {
    d.frames = from_header;
    // Without the file's name in front: the description belongs to the file already.
    d.cannot_decode = opened.detail();
    *out = std::move(d);
    return {};
  }
  if (source->sequential()) {
    if (Status s = read_to_end(&reader); !s) return s;
  }
  const StreamInfo& info = reader.info();
  d.decodable = true;
  d.encoding = info.encoding;
  d.valid_bits_per_sample = info.valid_bits_per_sample;
  d.frames = info.frames;
  d.warning = info.warning;
  *out = std::move(d);
  return {};
}

}  // namespace
}  // namespace wavio::detail

WAVIO_BEGIN_NAMESPACE

Status describe_file(const char* path, FileDescription* description) {
  return describe_file(path, description, nullptr);
}

Status describe_stream(std::FILE* stream, const char* name, FileDescription* description) {
  return describe_stream(stream, name, description, nullptr);
}

Status describe_file(const char* path, FileDescription* description, Metadata* metadata) {
  if (path == nullptr) {
    return detail::failure("(null)", detail::Problem::bad_argument, {.text = "null path"});
  }
  if (description == nullptr) {
    return detail::failure(path, detail::Problem::bad_argument, {.text = "null description"});
  }
  return detail::guarded(path, [&]() -> Status {
    std::string error;
    int system_error = 0;
    std::unique_ptr<detail::ByteSource> source = detail::open_source(path, &error, &system_error);
    if (!source)
      return detail::failure(path, detail::Problem::cannot_open,
                             {.text = error, .system_error = system_error});
    return detail::describe_source(source.get(), path, description, metadata);
  });
}

Status describe_stream(std::FILE* stream, const char* name, FileDescription* description,
                       Metadata* metadata) {
  if (name == nullptr) name = "-";
  if (stream == nullptr || description == nullptr) {
    return detail::failure(name, detail::Problem::bad_argument,
                           {.text = stream == nullptr ? "null stream" : "null description"});
  }
  return detail::guarded(name, [&]() -> Status {
    detail::StreamSource source(stream, false);
    return detail::describe_source(&source, name, description, metadata);
  });
}

WAVIO_END_NAMESPACE
