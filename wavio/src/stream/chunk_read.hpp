// Reading chunk bodies out of a parsed file, and its metadata: anywhere in a file, and in a
// stream from the header kept as it passed. The reader and the description of a file share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/byte_source.hpp"
#include "wavio/wavio.hpp"

namespace wavio::detail {

// Chunks larger than this are not parsed as metadata: no tag, marker or XML needs more, and
// memory stays bounded whatever a file claims.
inline constexpr std::uint64_t kMetadataChunkLimit = std::uint64_t{16} << 20;

// The body of chunks[index] with its ID as its four bytes stand, as far as `source` holds it: a
// chunk that runs past the end gives the bytes present, with a warning. In a stream, a chunk
// that is not wholly in the kept header is a failure.
Status read_listed_chunk(ByteSource& source, const std::vector<ChunkInfo>& chunks,
                         std::size_t index, const char* name, RawChunk* out);

// Every chunk of `chunks` but the audio's own, parsed into `out`, which is cleared first. A
// damaged chunk, one of more than 16 MiB, and in a stream one that has passed, are left out with
// a line in out->warnings; the Status warns of the first. Fails only where a file cannot be read.
Status read_metadata(ByteSource& source, const std::vector<ChunkInfo>& chunks, const char* name,
                     Metadata* out);

}  // namespace wavio::detail
