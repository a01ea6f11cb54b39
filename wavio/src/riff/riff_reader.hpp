// Walks the chunk list of a RIFF/WAVE file and collects what decoding needs: the format,
// the fact count and where the data lies. Every size is checked against the bytes present.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "io/byte_source.hpp"
#include "wavio/wavio.hpp"

namespace wavio::detail {

// How many chunks a file's list keeps, so that a file of tiny chunks cannot grow it without end.
inline constexpr std::size_t kListedChunks = 1024;

// How much of a fmt chunk is read: the longest any format here needs is Microsoft ADPCM's, with a
// table of 256 coefficient pairs.
inline constexpr std::size_t kFmtBytesRead = 18 + 4 + 4 * 256;

struct WaveInfo {
  std::uint16_t format_tag = 0;  // for WAVE_FORMAT_EXTENSIBLE, the sub-format's tag
  bool extensible = false;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t valid_bits = 0;    // WAVE_FORMAT_EXTENSIBLE: bits that carry the signal
  std::uint32_t channel_mask = 0;  // WAVE_FORMAT_EXTENSIBLE: the speakers, one bit each
  std::uint32_t fmt_size = 0;
  // The first word after the extra-size field, when the fmt chunk has one: samples per block
  // for IMA ADPCM.
  std::optional<std::uint16_t> extra_word;
  // The bytes the extra size counts, as far as the chunk holds them (up to kFmtBytesRead in all):
  // Microsoft ADPCM's predictor table.
  std::vector<std::uint8_t> fmt_extra;
  std::optional<std::uint32_t> fact_samples;
  std::uint64_t data_offset = 0;
  std::uint32_t data_size = 0;       // as the chunk header claims it
  std::uint64_t data_available = 0;  // what the file really holds of it

  std::vector<ChunkInfo> chunks;  // the chunks visited, in file order, up to kListedChunks

  bool data_cut_short() const { return data_available < data_size; }
};

// Fails, with a message naming `path`, on anything that is not a readable WAVE file.
Status parse_wave(ByteSource& source, const char* path, WaveInfo* info);

}  // namespace wavio::detail
