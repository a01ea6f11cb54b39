// The header a writer puts before its data: a RIFF/WAVE chunk list whose every size is computed
// here, from what follows it, so that a header always agrees with its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/format.hpp"

namespace wavio::detail {

// The chunks that go before the data, in order; header() adds the RIFF header in front and the
// data chunk's header behind them.
class ChunkList {
 public:
  void add(const char* id, std::vector<std::uint8_t> body);
  // The bytes up to the first data byte, for `data_size` bytes of data followed by `trailing`
  // bytes of chunks. The RIFF size counts every chunk with its pad byte, and the data without
  // one unless chunks follow it.
  std::vector<std::uint8_t> header(std::uint32_t data_size, std::uint32_t trailing = 0) const;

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
// format carries one, then `extra` chunks, then the data chunk's header. The caller has checked
// that its data fits in 2^31 - 1 bytes.
std::vector<std::uint8_t> wave_header(const FormatDescriptor& format, int channels,
                                      std::uint32_t sample_rate, std::uint32_t frames,
                                      const ExtraChunks* extra = nullptr);

// The header of a file of unknown length written in order, which nothing can patch afterwards:
// the canonical header with 0xFFFFFFFF as RIFF size, fact count and data size, the placeholders
// that streaming writers leave and readers take as "to the end of the stream".
std::vector<std::uint8_t> placeholder_wave_header(const FormatDescriptor& format, int channels,
                                                  std::uint32_t sample_rate,
                                                  const ExtraChunks* extra = nullptr);

}  // namespace wavio::detail
