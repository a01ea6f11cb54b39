// One descriptor per encoding: everything the reader, the writer, the messages and the programs
// need to know of it, in one place. The registry (registry.cpp) holds them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "wavio/wavio.hpp"

namespace wavio::detail {

class BlockCodec;
struct SampleCodec;
struct WaveInfo;

// How a file's frame count follows from its data and fact chunks.
enum class FrameCount : std::uint8_t {
  whole_frames,  // every whole frame the data holds; a fact chunk is not used
  fact_limited,  // the fact count as far as the data holds it; without fact, the data alone
  blocks,        // the fact count within the samples the blocks hold
};

struct FormatDescriptor {
  Encoding encoding;
  const char* name;          // as messages say it: "16-bit PCM", "A-law"
  const char* cli_name;      // as `wavio convert --to` takes it: "s16", "alaw"
  std::uint16_t format_tag;  // the tag, or the sub-format's tag in WAVE_FORMAT_EXTENSIBLE
  std::uint16_t bits;        // bits per sample as coded in the file
  std::uint16_t max_channels;
  FrameCount frame_count;
  // Linear PCM and float: told apart by their width, and a record keeps the file's bits per
  // sample. The coded encodings' values have 16-bit resolution whatever the header says.
  bool linear;
  bool writes_fact;
  // A block holds this many frames, and each channel's share of it takes this many bytes:
  // 1 and the sample's bytes for the encodings that code every sample on its own.
  std::uint32_t frames_per_block;
  std::uint32_t block_bytes_per_channel;
  // The bytes of the `fmt ` chunk after its 16 common ones (the extra size field and what it
  // counts); empty for the 16-byte form. Not used where the file is WAVE_FORMAT_EXTENSIBLE.
  std::vector<std::uint8_t> (*fmt_extension)(int channels);
  // Linear PCM, float and G.711 code every sample on its own. The block codecs read their
  // layout from the header (checked) and have one of their own for writing.
  const SampleCodec* sample_codec;
  Status (*open_blocks)(const WaveInfo& wave, int channels, const char* name,
                        std::unique_ptr<BlockCodec>* codec);
  std::unique_ptr<BlockCodec> (*new_blocks)(int channels);
};

// What the registry decodes, in words, for the message that refuses anything else.
inline constexpr const char* kDecodedFormats =
    "8-, 16-, 24- or 32-bit PCM, 32- or 64-bit float, mu-law, A-law, IMA ADPCM or "
    "Microsoft ADPCM";

// Every encoding the library reads and writes, in the order of the Encoding enumeration.
std::span<const FormatDescriptor> formats();

// The format of `encoding`; nullptr for a value outside the enumeration.
const FormatDescriptor* find_format(Encoding encoding);

// The format that a file's format tag (or sub-format) and bits per sample name; nullptr when
// no format here decodes it.
const FormatDescriptor* format_for_tag(std::uint16_t format_tag, std::uint16_t bits_per_sample);

// The format that `wavio convert --to NAME` names; nullptr for any other name.
const FormatDescriptor* format_named(std::string_view cli_name);

// Whether a file of `format` with `channels` channels is written as WAVE_FORMAT_EXTENSIBLE: linear
// PCM and float with more than 2 channels, and PCM of more than 16 bits.
bool writes_extensible(const FormatDescriptor& format, int channels);

// The speakers a file of `channels` channels is written for: the usual layouts up to 7.1, and
// none beyond 8 channels.
std::uint32_t speaker_mask(int channels);

// The layout of a file of `format` with `channels` channels.
std::uint16_t block_align(const FormatDescriptor& format, int channels);
// Bytes per second as the header states them, in 64 bits so that no rate overflows: whole
// blocks per second, truncated.
std::uint64_t byte_rate(const FormatDescriptor& format, int channels, std::uint32_t sample_rate);
// Bytes of the data chunk that holds `frames` frames, the last block completed; no pad byte.
std::uint64_t data_bytes(const FormatDescriptor& format, int channels, std::uint64_t frames);

}  // namespace wavio::detail
