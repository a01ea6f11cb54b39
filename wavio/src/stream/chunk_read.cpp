/*
 * Reads listed chunks back as raw bytes and gathers those that are not audio into Metadata.
 * read_metadata() calls read_listed_chunk() for each candidate, then parses what it collected in
 * one go. Both work on files and on streams, where only the kept header can still be read; so a
 * chunk cut short is a warning in a file but a failure in a stream, which read_metadata() turns
 * into a warning.
 */
#include "stream/chunk_read.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "meta/meta_codecs.hpp"
#include "status.hpp"

namespace wavio::detail {
namespace {

// Reads `n` bytes at `offset`: anywhere in a file, from the kept header in a stream. Sets *got
// to the bytes there are.
bool read_input(ByteSource& source, std::uint64_t offset, std::uint8_t* out, std::size_t n,
                std::size_t* got) {
  *got = 0;
  if (!source.sequential()) return source.read_some(offset, out, n, got);
  const std::span<const std::uint8_t> kept = source.kept_header();
  // Past the kept bytes the read succeeds with *got at 0, and the subtraction below cannot wrap.
  // With 100 bytes kept, 8 wanted at 96 give 4.
  if (offset > kept.size()) return true;
  *got = static_cast<std::size_t>(std::min<std::uint64_t>(n, kept.size() - offset));
  if (*got > 0) std::memcpy(out, kept.data() + offset, *got);
  return true;
}

}  // namespace

Status read_listed_chunk(ByteSource& source, const std::vector<ChunkInfo>& chunks,
                         std::size_t index, const char* name, RawChunk* out) {
  if (index >= chunks.size()) {
    return failure(name, Problem::bad_argument,
                   {.text = "no chunk " + std::to_string(index) + " (the file lists " +
                            std::to_string(chunks.size()) + ")"});
  }
  const ChunkInfo& chunk = chunks[index];
  std::uint8_t id[4];
  std::size_t got = 0;
  if (!read_input(source, chunk.offset - 8, id, 4, &got)) {
    return failure(name, Problem::read_failed, {.text = source.error_text()});
  }
  // The ID comes from the source as it stands there; the listed one serves only where fewer than
  // four bytes can be read.
  out->id = got == 4 ? std::string(reinterpret_cast<const char*>(id), 4) : chunk.id;
  const bool stream = source.sequential();
  const std::uint64_t end = stream ? source.kept_header().size() : source.size();
  // The body is sized by what is present, not by what the header claims, so a false size cannot
  // force a huge allocation. A chunk of 50 bytes at 100 in a file of 120 gives 20.
  const std::uint64_t present =
      chunk.offset >= end ? 0 : std::min<std::uint64_t>(chunk.size, end - chunk.offset);
  if (stream && present < chunk.size) {
    return failure(name, Problem::bad_argument,
                   {.text = "chunk \"" + chunk.id +
                            "\" has passed in the stream (only the chunks"
                            " before the audio are kept, 16 MiB at most)"});
  }
  out->body.resize(static_cast<std::size_t>(present));
  if (!read_input(source, chunk.offset, out->body.data(), out->body.size(), &got)) {
    return failure(name, Problem::read_failed, {.text = source.error_text()});
  }
  out->body.resize(got);
  if (got < chunk.size) {
    return warning(WarningKind::chunk_cut_short, name,
                   "chunk \"" + chunk.id + "\" claims " + std::to_string(chunk.size) +
                       " bytes, the file holds " + std::to_string(got));
  }
  return {};
}

Status read_metadata(ByteSource& source, const std::vector<ChunkInfo>& chunks, const char* name,
                     Metadata* out) {
  *out = Metadata{};
  std::vector<RawChunk> raw;
  Status status;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (is_audio_chunk(chunks[i].id)) continue;
    // The size is checked before the read, so an oversized chunk costs no memory.
    if (chunks[i].size > kMetadataChunkLimit) {
      status.add_warning({WarningKind::chunk_left_out, name,
                          "chunk \"" + chunks[i].id + "\" of " + std::to_string(chunks[i].size) +
                              " bytes is too large to read; left out"});
      continue;
    }
    RawChunk chunk;
    Status s = read_listed_chunk(source, chunks, i, name, &chunk);
    if (!s) {
      if (source.sequential()) {
        status.add_warning({WarningKind::chunk_left_out, s.file(), s.detail() + "; left out"});
        continue;
      }
      // In a file a failed read ends the whole call: *out stays empty and the warnings gathered so
      // far are dropped.
      return s;
    }
    for (const Warning& w : s.warnings()) status.add_warning(w);
    // Checked again because the ID just read can differ from the listed one tested above.
    if (is_audio_chunk(chunk.id)) continue;
    raw.push_back(std::move(chunk));
  }
  for (std::string& problem : parse_metadata_chunks(raw, out)) {
    status.add_warning({WarningKind::chunk_left_out, name, std::move(problem)});
  }
  // This comes last so that the messages in `out` cover the parser's problems as well as those of
  // the reads.
  for (const Warning& w : status.warnings()) out->warnings.push_back(w.message());
  return status;
}

}  // namespace wavio::detail
