// Metadata of WAVE files: the chunks beside the audio that describe it (tags, broadcast
// fields, markers, loops, XML), as raw chunks and in parsed form. Included by wavio.hpp.
//
// Text fields hold the bytes as the file stores them, up to the first NUL or the end of the
// field, whichever comes first; nothing is converted between character sets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wavio/version.hpp"

WAVIO_BEGIN_NAMESPACE

// One chunk: its four-character ID and its body, without the pad byte that follows an odd size.
struct RawChunk {
  std::string id;  // exactly four bytes: "bext", "LIST", "id3 "
  std::vector<std::uint8_t> body;
};

// Where a writer puts a metadata chunk: between the format and the data, or after the data.
// Before the data is what a stream reader sees; after it is where editors often append.
enum class ChunkPlace : std::uint8_t { before_data, after_data };

// One entry of a LIST/INFO chunk: "INAM" (title), "IART" (artist), "ICMT" (comment), "ICRD"
// (date), "ISFT" (software), "IGNR" (genre), "ICOP" (copyright), "IPRD" (album), "ITRK"
// (track), or any other four-character key as it stands.
struct InfoTag {
  std::string key;  // four bytes
  std::string value;
};

// One change to a file's LIST/INFO tags (see edit_info_tags). With a value, the first entry of
// `key` takes it and any later entries of `key` go, or, where the key has none, a new entry
// takes it at the end; without a value, every entry of `key` goes.
struct TagEdit {
  std::string key;  // four bytes
  std::optional<std::string> value;
};

// A `bext` chunk (broadcast WAVE) of version 0, 1 or 2. Its fixed text fields are at most as
// long as their place in the chunk: 256, 32, 32, 10 and 8 bytes.
struct BroadcastExtension {
  std::string description;
  std::string originator;
  std::string originator_reference;
  std::string origination_date;      // "yyyy-mm-dd"
  std::string origination_time;      // "hh:mm:ss"
  std::uint64_t time_reference = 0;  // the first sample's position since midnight, in samples
  std::uint16_t version = 0;
  std::array<std::uint8_t, 64> umid{};  // SMPTE UMID, version 1 and later
  // Version 2: loudness in hundredths (LUFS, LU, dBTP); 0x7FFF where unknown.
  std::int16_t loudness_value = 0;
  std::int16_t loudness_range = 0;
  std::int16_t max_true_peak_level = 0;
  std::int16_t max_momentary_loudness = 0;
  std::int16_t max_short_term_loudness = 0;
  std::string coding_history;  // lines of "A=PCM,F=48000,W=24,..." as stored
};

// A marker: a point of the `cue ` chunk with what LIST/adtl says of it.
struct CuePoint {
  std::uint32_t id = 0;
  std::uint32_t position = 0;  // the sample position, in frames
  std::string data_chunk_id = "data";
  std::uint32_t chunk_start = 0;
  std::uint32_t block_start = 0;
  std::uint32_t sample_offset = 0;  // the frame in the data that the point marks
  // False for a label whose ID has no point in the `cue ` chunk; the writer then keeps the
  // label alone.
  bool in_cue_chunk = true;
  std::string label;  // `labl`
  std::string note;   // `note`
  // `ltxt`: a region of `region_length` frames from the point, with its purpose ("rgn ") and
  // text. A point without one has region_length 0 and has_region false.
  bool has_region = false;
  std::uint32_t region_length = 0;
  std::string region_purpose;  // four bytes
  std::uint16_t region_country = 0;
  std::uint16_t region_language = 0;
  std::uint16_t region_dialect = 0;
  std::uint16_t region_code_page = 0;
  std::string region_text;
};

// A loop of the `smpl` chunk. Type 0 loops forward, 1 alternates, 2 loops backward.
struct SampleLoop {
  std::uint32_t cue_id = 0;
  std::uint32_t type = 0;
  std::uint32_t start = 0;  // first frame of the loop
  std::uint32_t end = 0;    // last frame of the loop, included
  std::uint32_t fraction = 0;
  std::uint32_t play_count = 0;  // 0 loops for ever
};

// A `smpl` chunk: how a sampler plays the recording.
struct SamplerInfo {
  std::uint32_t manufacturer = 0;
  std::uint32_t product = 0;
  std::uint32_t sample_period = 0;   // nanoseconds per sample
  std::uint32_t unity_note = 60;     // the MIDI note that plays the recording as it stands
  std::uint32_t pitch_fraction = 0;  // above the unity note, in 2^-32 of a semitone
  std::uint32_t smpte_format = 0;
  std::uint32_t smpte_offset = 0;
  std::vector<SampleLoop> loops;
  std::vector<std::uint8_t> sampler_data;
};

// What the metadata chunks of a file say. Each part is empty where the file has none.
struct Metadata {
  std::vector<InfoTag> tags;  // LIST/INFO, in file order
  std::optional<BroadcastExtension> bext;
  std::vector<CuePoint> cues;  // `cue ` with LIST/adtl
  std::optional<SamplerInfo> sampler;
  std::optional<std::string> ixml;               // `iXML` text
  std::optional<std::string> axml;               // `axml` text
  std::optional<std::vector<std::uint8_t>> id3;  // `id3 ` (or `ID3 `) body
  // Every other chunk but those that describe the audio itself (`fmt `, `fact`, `data`, `ds64`),
  // and LIST chunks of other types, byte for byte.
  std::vector<RawChunk> other;
  // One line for each chunk that could not be parsed: it is left out, the audio is not
  // affected. Reader::metadata's Status holds the same as warnings of kind chunk_left_out (or
  // chunk_cut_short), with the file apart from the detail.
  std::vector<std::string> warnings;

  bool empty() const {
    return tags.empty() && !bext && cues.empty() && !sampler && !ixml && !axml && !id3 &&
           other.empty();
  }
  // The value of the first tag with `key`, or nullptr.
  const std::string* tag(const char* key) const {
    for (const InfoTag& t : tags) {
      if (t.key == key) return &t.value;
    }
    return nullptr;
  }
};

// Whether the chunk belongs to the file's layout (`fmt `, `fact`, `data`, `ds64`, and the JUNK
// room kept for ds64), so that a writer makes it anew rather than copying it.
WAVIO_API bool is_audio_chunk(const std::string& id);

// Parses metadata chunks into `out`, which starts empty. Chunks it does not parse go into
// `other`; a damaged chunk is left out with a line in `warnings` naming `name`. A null `out`
// parses nothing.
WAVIO_API void parse_metadata(const std::vector<RawChunk>& chunks, const char* name, Metadata* out);

// The chunks that store `metadata`, in the order writers use: LIST/INFO, `bext`, `cue `,
// LIST/adtl, `smpl`, `iXML`, `axml`, `id3 `, then the others as they stand. Empty parts give no
// chunk. Text is written with a NUL after it, sizes and pad bytes as RIFF asks.
WAVIO_API std::vector<RawChunk> metadata_chunks(const Metadata& metadata);

WAVIO_END_NAMESPACE
