/*
 * Rewrites a WAVE file from a list of pieces, without decoding the audio. read_chunk_layout()
 * turns the parsed chunk list into byte spans that join end to end from byte 12. A caller then
 * picks spans or supplies bytes, and write_chunk_copy() sends them in order to a new output that
 * takes effect at commit(). Both steps need the same unchanged source, since a layout holds
 * positions in it and no chunk bodies.
 */
#include "stream/chunk_copy.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "io/output_file.hpp"
#include "little_endian.hpp"
#include "riff/riff_reader.hpp"
#include "status.hpp"
#include "stream/data_window.hpp"

namespace wavio::detail {
namespace {

bool is_container(const ChunkLayout& layout, const char* id) {
  return std::memcmp(layout.container.data(), id, 4) == 0;
}

// Copies `n` bytes from `offset` of the source to the end of `out`, a window at a time.
Status copy_bytes(ByteSource& source, std::uint64_t offset, std::uint64_t n, OutputFile* out,
                  std::vector<std::uint8_t>* window, const char* path) {
  while (n > 0) {
    // The window must not be empty: a step of 0 would never bring n down.
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(n, window->size()));
    if (!source.read_at(offset, window->data(), step)) {
      return failure(path, Problem::read_failed, {.text = source.error_text()});
    }
    if (Status s = out->write(window->data(), step); !s) return s;
    offset += step;
    n -= step;
  }
  return {};
}

// A span runs from its header to past its pad byte, so the lengths add up to the chunk total as
// they are; supplied bytes must include both as well.
std::uint64_t piece_bytes(const ChunkLayout& layout, const CopyPiece& piece) {
  if (piece.chunk == CopyPiece::kBytes) return piece.bytes.size();
  const ChunkSpan& span = layout.chunks[piece.chunk];
  return span.end - span.start;
}

}  // namespace

Status read_chunk_layout(ByteSource& source, const char* path, ChunkLayout* out) {
  *out = ChunkLayout{};
  WaveInfo wave;
  if (Status s = parse_wave(source, path, &wave); !s) return s;
  // A full list may have stopped short of the last chunk, so exactly kListedChunks is refused too.
  // Chunks left unlisted would otherwise be copied as trailing bytes, outside the RIFF size.
  if (wave.chunks.size() >= kListedChunks) {
    return failure(path, Problem::cannot_edit,
                   {.text = "it has " + std::to_string(kListedChunks) +
                            " chunks or more, more than are walked"});
  }
  std::uint8_t head[8];
  if (!source.read_at(0, head, sizeof head)) {
    return failure(path, Problem::read_failed, {.text = source.error_text()});
  }
  std::memcpy(out->container.data(), head, 4);
  out->riff_size_field = load_u32(head + 4);
  out->file_size = source.size();
  const bool sizes_in_ds64 = !is_container(*out, "RIFF");
  // The container code, size field and form type fill the first 12 bytes; from here on `at` is
  // where the next header must start.
  std::uint64_t at = 12;
  for (const ChunkInfo& listed : wave.chunks) {
    ChunkSpan span;
    span.start = listed.offset - 8;
    span.size = listed.size;
    std::uint8_t header[8];
    if (span.start != at || !source.read_at(span.start, header, sizeof header)) {
      // The walk above reads every header it lists, one after the other.
      return failure(path, Problem::internal, {.text = "chunk list out of step with the file"});
    }
    std::memcpy(span.id.data(), header, 4);
    span.size_in_ds64 =
        sizes_in_ds64 && load_u32(header + 4) == kSizeInDs64 && std::memcmp(header, "ds64", 4) != 0;
    // The body's offset picks out the data chunk, so another chunk with the same ID is not
    // mistaken for it.
    const bool is_data = listed.offset == wave.data_offset;
    if (is_data) out->data_index = static_cast<std::size_t>(&listed - wave.chunks.data());
    if (is_data && wave.data_to_end) {
      span.end = out->file_size;  // the audio runs to the end, whatever follows it
    } else {
      // The size is capped at the file's length before it is added, since a ds64 size near 2^64
      // would wrap the sum. A body of 5 bytes at 44 gives body_end 49 and, with its pad byte, end
      // 50, or 49 if the file stops there.
      const std::uint64_t body_end = listed.offset + std::min(listed.size, out->file_size);
      span.end = std::min(out->file_size, body_end + (listed.size & 1u));
    }
    at = span.end;
    out->chunks.push_back(span);
  }
  return {};
}

Status write_chunk_copy(ByteSource& source, const ChunkLayout& layout,
                        const std::vector<CopyPiece>& pieces, const char* path) {
  // The total is known before the output is opened, so a RIFF file that would be too large is
  // refused before anything is written. The 4 added below is for "WAVE", which the RIFF size
  // counts.
  std::uint64_t chunk_bytes = 0;
  for (const CopyPiece& piece : pieces) chunk_bytes += piece_bytes(layout, piece);
  const std::uint64_t riff_size = 4 + chunk_bytes;
  const bool riff = is_container(layout, "RIFF");
  if (riff && riff_size > 0xFFFFFFFF) {
    return failure(path, Problem::cannot_edit,
                   {.text = "the file would pass the 4 GiB that a RIFF file holds"});
  }
  // RF64 and BW64 keep deferring to ds64 where they did; a size that fits is written as it is.
  const std::uint32_t riff_field =
      riff_size > 0xFFFFFFFF || (!riff && layout.riff_size_field == kSizeInDs64)
          ? kSizeInDs64
          : static_cast<std::uint32_t>(riff_size);

  OutputFile out;
  if (Status s = out.open(path); !s) return s;
  if (out.in_order()) {
    return failure(path, Problem::cannot_edit, {.text = "it is not a file that can be replaced"});
  }
  std::uint8_t head[12];
  std::memcpy(head, layout.container.data(), 4);
  store_u32(head + 4, riff_field);
  std::memcpy(head + 8, "WAVE", 4);
  if (Status s = out.write(head, sizeof head); !s) return s;
  std::vector<std::uint8_t> window(kWindowBytes);
  std::uint64_t written = sizeof head;
  for (const CopyPiece& piece : pieces) {
    if (piece.chunk == CopyPiece::kBytes) {
      if (Status s = out.write(piece.bytes.data(), piece.bytes.size()); !s) return s;
      written += piece.bytes.size();
      continue;
    }
    const ChunkSpan& span = layout.chunks[piece.chunk];
    if (Status s = copy_bytes(source, span.start, span.end - span.start, &out, &window, path); !s) {
      return s;
    }
    // `written` still marks where this chunk starts in the output, so the 64-bit RIFF size, first
    // in the ds64 body, lies 8 bytes on. The span must hold 16 bytes for header and field, or the
    // patch would run into the next piece. A ds64 supplied as bytes is not patched.
    if (!riff && std::memcmp(span.id.data(), "ds64", 4) == 0 && span.end - span.start >= 16) {
      std::uint8_t size64[8];
      store_u64(size64, riff_size);
      if (Status s = out.patch(written + 8, size64, sizeof size64); !s) return s;
    }
    written += span.end - span.start;
  }
  const std::uint64_t chunks_end = layout.chunks.empty() ? 12 : layout.chunks.back().end;
  if (Status s = copy_bytes(source, chunks_end, layout.file_size - chunks_end, &out, &window, path);
      !s) {
    return s;
  }
  return out.commit();
}

}  // namespace wavio::detail
