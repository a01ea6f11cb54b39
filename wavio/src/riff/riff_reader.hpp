// Walks the chunk list of a RIFF/WAVE file, or of an RF64/BW64 file whose ds64 chunk holds the
// sizes that pass 32 bits, and collects what decoding needs: the format, the fact count and
// where the data lies. Every size is checked against the bytes present.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "io/byte_source.hpp"
#include "wavio/wavio.hpp"

namespace wavio::detail {

// How many chunks a file's list keeps, so that a file of tiny chunks cannot grow it without end.
inline constexpr std::size_t kListedChunks = 1024;
// The most chunks walked: real files have a few dozen, and a forged run of empty chunks (zeros,
// say) would otherwise be stepped through 8 bytes at a time, one read each, to the end of a file
// of any size. Before the data that many is an error; after it the walk ends there.
inline constexpr std::uint64_t kMostChunks = 1 << 16;

// How much of a fmt chunk is read: the longest any format here needs is Microsoft ADPCM's, with a
// table of 256 coefficient pairs.
inline constexpr std::size_t kFmtBytesRead = 18 + 4 + 4 * 256;

// A data size at or above this that the input cannot confirm (a stream, or a file that holds
// less) is a placeholder: writers that cannot seek back leave 0x7FFFF000 or 0xFFFFFFFF there.
inline constexpr std::uint32_t kPlaceholderDataSize = 0x7FFFF000;

// How many entries of a ds64 chunk's table of chunk sizes are kept; a forged count of more
// reads no further.
inline constexpr std::size_t kDs64TableEntries = 64;

// The 32-bit size that, in an RF64 or BW64 file, says "look in ds64".
inline constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;

struct WaveInfo {
  // "RIFF", "RF64" or "BW64"; the last two carry their sizes in a ds64 chunk.
  std::array<char, 4> container = {'R', 'I', 'F', 'F'};
  std::uint64_t riff_size = 0;   // as the header claims it, from ds64 where it defers there
  std::uint16_t format_tag = 0;  // for WAVE_FORMAT_EXTENSIBLE, the sub-format's tag
  bool extensible = false;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t valid_bits = 0;    // WAVE_FORMAT_EXTENSIBLE: bits that carry the signal
  std::uint32_t channel_mask = 0;  // WAVE_FORMAT_EXTENSIBLE: the speakers, one bit each
  // WAVE_FORMAT_EXTENSIBLE whose sub-format GUID is not one of the standard family: format_tag
  // then holds the GUID's first two bytes, and nothing here decodes it.
  bool unknown_sub_format = false;
  std::array<std::uint8_t, 16> sub_format_guid{};
  std::uint32_t fmt_size = 0;
  // The first word after the extra-size field, when the fmt chunk has one: samples per block
  // for IMA ADPCM.
  std::optional<std::uint16_t> extra_word;
  // The bytes the extra size counts, as far as the chunk holds them (up to kFmtBytesRead in all):
  // Microsoft ADPCM's predictor table.
  std::vector<std::uint8_t> fmt_extra;
  std::optional<std::uint64_t> fact_samples;  // from ds64 where the fact chunk defers there
  std::uint64_t data_offset = 0;
  std::uint64_t data_size = 0;       // as the chunk header (or ds64) claims it
  std::uint64_t data_available = 0;  // what the file really holds of it
  // The data size is a placeholder (see kPlaceholderDataSize, or 0 followed by bytes that are
  // no chunk): the audio runs to the end of the input, and data_available is all of it.
  bool data_to_end = false;

  std::vector<ChunkInfo> chunks;  // the chunks visited, in file order, up to kListedChunks
  // The chunks visited past kListedChunks, which are neither listed nor read, and the first few
  // of their IDs, each once.
  std::uint64_t unlisted_chunks = 0;
  std::vector<std::string> unlisted_ids;

  bool data_cut_short() const { return !data_to_end && data_available < data_size; }
  // The bytes the data is taken to hold, and the fact count where it can be trusted.
  std::uint64_t data_claimed() const { return data_to_end ? data_available : data_size; }
  std::optional<std::uint64_t> fact() const { return data_to_end ? std::nullopt : fact_samples; }
};

// Fails, with a message naming `path`, on anything that is not a readable WAVE file.
Status parse_wave(ByteSource& source, const char* path, WaveInfo* info);

}  // namespace wavio::detail
