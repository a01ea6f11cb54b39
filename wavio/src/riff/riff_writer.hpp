// The header a writer puts before its data: a RIFF/WAVE chunk list whose every size is computed
// here, from what follows it, so that a header always agrees with its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/format.hpp"

namespace wavio::detail {

// Data of this many bytes or more no longer fits the signed 32-bit sizes of a RIFF header: the
// file becomes RF64, whose ds64 chunk holds the 64-bit sizes.
inline constexpr std::uint64_t kRf64DataBytes = std::uint64_t{1} << 31;

// The body of a ds64 chunk without a table: RIFF size, data size and sample count, 64 bits
// each, and a table length of 0. A JUNK chunk of this size reserves its place.
inline constexpr std::size_t kDs64BodyBytes = 28;

// The chunks that go before the data, in order; header() adds the RIFF header in front and the
// data chunk's header behind them.
class ChunkList {
 public:
  void add(const char* id, std::vector<std::uint8_t> body);
  // The bytes up to the first data byte, for `data_size` bytes of data and `frames` frames,
  // followed by `trailing` bytes of chunks. The RIFF size counts every chunk with its pad byte,
  // and the data without one unless chunks follow it.
  //
  // Below kRf64DataBytes this is a RIFF header, with a JUNK chunk the size of ds64 first where
  // `reserve_ds64` asks for one. From kRf64DataBytes on it is an RF64 header of the same length
  // as that reserved one: "RF64", ds64 with the sizes, and 0xFFFFFFFF in every 32-bit size.
  // So a header written with the reserve can later be replaced by either, in place.
  std::vector<std::uint8_t> header(std::uint64_t data_size, std::uint64_t frames, bool reserve_ds64,
                                   std::uint64_t trailing = 0) const;

 private:
  struct Chunk {
    char id[4];
    std::vector<std::uint8_t> body;
  };
  std::vector<Chunk> chunks_;
};

// Metadata chunks around the data: those before it, and the bytes of those after it (each with
// its pad byte), which the writer appends after the data's pad byte.
struct ExtraChunks {
  std::vector<RawChunk> before;
  std::vector<std::uint8_t> after;
};

// The canonical header of a file of `format` with `frames` frames: `fmt `, then `fact` where the
// format carries one, then `extra` chunks, then the data chunk's header; RF64 (with 0xFFFFFFFF
// as fact count) where the data reaches kRf64DataBytes. Files of unknown length reserve room
// for ds64 (`reserve_ds64`), so that commit can make them RF64 without moving the data.
std::vector<std::uint8_t> wave_header(const FormatDescriptor& format, int channels,
                                      std::uint32_t sample_rate, std::uint64_t frames,
                                      bool reserve_ds64 = false,
                                      const ExtraChunks* extra = nullptr);

// The header of a file of unknown length written in order, which nothing can patch afterwards:
// the canonical header with 0xFFFFFFFF as RIFF size, fact count and data size, the placeholders
// that streaming writers leave and readers take as "to the end of the stream".
std::vector<std::uint8_t> placeholder_wave_header(const FormatDescriptor& format, int channels,
                                                  std::uint32_t sample_rate,
                                                  const ExtraChunks* extra = nullptr);

}  // namespace wavio::detail
