// Copies a RIFF/WAVE file chunk by chunk, the audio as its bytes stand, never decoded: the
// chunks a caller keeps come out byte for byte in their order, others are left out or replaced,
// and only the sizes that count the whole file (RIFF size, and ds64's in RF64 and BW64) are made
// anew. The copy goes through the atomic output: it replaces the target whole or not at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/byte_source.hpp"
#include "wavio/wavio.hpp"

namespace wavio::detail {

// One chunk as it lies in the file: from its header to past its pad byte, as far as the file
// holds them. Sizes are those the chunk list was walked with (from ds64 where they defer there).
struct ChunkSpan {
  std::array<char, 4> id{};
  std::uint64_t start = 0;  // its 8-byte header
  std::uint64_t size = 0;   // its body
  std::uint64_t end = 0;
  bool size_in_ds64 = false;
};

struct ChunkLayout {
  std::array<char, 4> container{};  // "RIFF", "RF64" or "BW64"
  std::uint32_t riff_size_field = 0;
  std::vector<ChunkSpan> chunks;  // every chunk from byte 12 on, each starting where one ends
  std::size_t data_index = 0;
  // Bytes after the last chunk that form none (a tag some tools append, padding) are copied
  // after the chunks as they stand, outside the RIFF size.
  std::uint64_t file_size = 0;
};

// The chunks of the file in `source` (a file, not a stream), after the checks every reader
// makes. Fails on what is no WAVE file, and on a file of more chunks than are listed (1024).
Status read_chunk_layout(ByteSource& source, const char* path, ChunkLayout* out);

// A piece of the copy: chunk `chunk` of the layout as it stands, or else `bytes` (whole chunks
// with their pad bytes).
struct CopyPiece {
  static constexpr std::size_t kBytes = static_cast<std::size_t>(-1);
  std::size_t chunk = kBytes;
  std::vector<std::uint8_t> bytes;
};

// Writes "RIFF"/"RF64"/"BW64" (as the source has it), the RIFF size of the pieces, "WAVE", the
// pieces in order and the bytes after the source's last chunk, into a temporary file beside
// `path` that then replaces it. A ds64 chunk copied gets the new RIFF size. Fails, leaving the
// target as it was, on any read or write error and where a RIFF file would pass 4 GiB.
Status write_chunk_copy(ByteSource& source, const ChunkLayout& layout,
                        const std::vector<CopyPiece>& pieces, const char* path);

}  // namespace wavio::detail
