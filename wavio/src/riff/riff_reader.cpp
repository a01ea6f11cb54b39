#include "riff/riff_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "format/format_tags.hpp"
#include "little_endian.hpp"
#include "status.hpp"

namespace wavio::detail {
namespace {

bool is_id(const std::uint8_t* p, const char* id) {
  return std::memcmp(p, id, 4) == 0;
}

// A chunk ID as text for messages; bytes that are not printable become '?'.
std::string id_text(const std::uint8_t* p) {
  std::string s(4, '?');
  for (int i = 0; i < 4; ++i) {
    if (p[i] >= 0x20 && p[i] < 0x7F) s[i] = static_cast<char>(p[i]);
  }
  return s;
}

Status parse_fmt(const std::uint8_t* body, std::uint32_t size, const char* path, WaveInfo* info) {
  if (size < 16) return failure(path, Problem::fmt_too_short, {.a = size});
  info->fmt_size = size;
  info->format_tag = load_u16(body);
  info->channels = load_u16(body + 2);
  info->sample_rate = load_u32(body + 4);
  info->byte_rate = load_u32(body + 8);
  info->block_align = load_u16(body + 12);
  info->bits_per_sample = load_u16(body + 14);
  const std::uint16_t extra_size = size >= 18 ? load_u16(body + 16) : 0;
  const std::uint32_t extra_present = size >= 18 ? size - 18 : 0;
  if (extra_size >= 2 && extra_present >= 2) info->extra_word = load_u16(body + 18);
  const std::size_t extra_read =
      std::min<std::size_t>({extra_size, extra_present, kFmtBytesRead - 18});
  info->fmt_extra.assign(body + 18, body + 18 + extra_read);

  if (info->format_tag == format_tag::extensible) {
    if (extra_size < 22 || extra_present < 22) {
      return failure(path, Problem::bad_extensible,
                     {.text = "extension of " +
                              std::to_string(std::min<std::uint32_t>(extra_size, extra_present)) +
                              " bytes, 22 needed"});
    }
    const std::uint8_t* guid = body + 24;
    std::memcpy(info->sub_format_guid.data(), guid, info->sub_format_guid.size());
    info->unknown_sub_format =
        std::memcmp(guid + 2, format_tag::kGuidTail.data(), format_tag::kGuidTail.size()) != 0;
    info->extensible = true;
    info->valid_bits = load_u16(body + 18);
    info->channel_mask = load_u32(body + 20);
    info->format_tag = load_u16(guid);
    info->extra_word.reset();
  }
  return {};
}

bool printable_id(const std::uint8_t* id) {
  for (int i = 0; i < 4; ++i) {
    if (id[i] < 0x20 || id[i] >= 0x7F) return false;
  }
  return true;
}

// The chunk IDs that may follow audio whose size is a placeholder: those the reader itself
// takes or skips by name. Any four printable bytes would also be the start of loud audio
// ("m3i3"), so only a known ID ends it.
bool known_chunk_id(const std::uint8_t* id) {
  static constexpr const char* kKnown[] = {"fmt ", "fact", "data", "ds64", "JUNK",
                                           "junk", "PAD ", "LIST", "bext", "cue ",
                                           "smpl", "iXML", "axml", "id3 ", "ID3 "};
  for (const char* known : kKnown) {
    if (is_id(id, known)) return true;
  }
  return false;
}

// Whether the 8 bytes at `header` begin a chunk after a data size of 0: a known ID. Its size is
// not weighed against what follows, which a stream cannot know, so that a file and a stream of
// the same bytes decide alike.
bool begins_known_chunk(const std::uint8_t* header) {
  return known_chunk_id(header);
}

// A data chunk of size 0 with bytes after it that are no known chunk: a streaming writer's
// placeholder, and the audio runs to the end. A known chunk after a chunk of size 0, or nothing
// at all, leaves it an empty data chunk.
Status zero_size_is_placeholder(ByteSource& source, std::uint64_t body, const char* path,
                                bool* placeholder) {
  std::uint8_t next[8];
  std::size_t got = 0;
  if (!source.read_some(body, next, sizeof next, &got)) {
    return failure(path, Problem::read_failed, {.text = source.error_text()});
  }
  *placeholder = got > 0 && (got < sizeof next || !begins_known_chunk(next));
  return {};
}

// The sizes a ds64 chunk gives: RIFF size, data size, sample count and a table of other chunks'
// sizes, each taken where the chunk's own 32-bit field says kSizeInDs64.
struct Ds64 {
  std::uint64_t riff_size = 0;
  std::uint64_t data_size = 0;
  std::uint64_t sample_count = 0;
  struct Entry {
    std::array<std::uint8_t, 4> id;
    std::uint64_t size;
    bool used;
  };
  std::vector<Entry> table;

  // The size of a chunk whose 32-bit field defers here, from the first unused table entry of its
  // ID. The data chunk's size is the one above: a table entry for "data" is not taken.
  std::optional<std::uint64_t> size_of(const std::uint8_t* id) {
    if (is_id(id, "data")) return data_size;
    for (Entry& entry : table) {
      if (!entry.used && std::memcmp(entry.id.data(), id, 4) == 0) {
        entry.used = true;
        return entry.size;
      }
    }
    return std::nullopt;
  }
};

// Bytes of a ds64 chunk that are read at most: the three sizes, the table's length and the
// entries kept.
constexpr std::size_t kDs64BytesRead = 28 + 12 * kDs64TableEntries;

Status parse_ds64(ByteSource& source, std::uint64_t body, std::uint32_t size,
                  std::uint64_t body_present, const char* path, Ds64* ds64) {
  if (size < 24) {
    return failure(
        path, Problem::bad_ds64,
        {.text = "\"ds64\" chunk of " + std::to_string(size) + " bytes, at least 24 needed"});
  }
  if (size > body_present) {
    return failure(
        path, Problem::header_cut,
        {.text = "the \"ds64\" chunk", .a = size, .b = static_cast<std::int64_t>(body_present)});
  }
  std::array<std::uint8_t, kDs64BytesRead> bytes{};
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kDs64BytesRead));
  if (!source.read_at(body, bytes.data(), want)) {
    return failure(path, Problem::read_failed, {.text = source.error_text()});
  }
  ds64->riff_size = load_u64(bytes.data());
  ds64->data_size = load_u64(bytes.data() + 8);
  ds64->sample_count = load_u64(bytes.data() + 16);
  const std::uint32_t entries = want >= 28 ? load_u32(bytes.data() + 24) : 0;
  const std::size_t held = want >= 28 ? (want - 28) / 12 : 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(entries, held); ++i) {
    const std::uint8_t* entry = bytes.data() + 28 + 12 * i;
    Ds64::Entry e{{entry[0], entry[1], entry[2], entry[3]}, load_u64(entry + 4), false};
    ds64->table.push_back(e);
  }
  return {};
}

}  // namespace

Status parse_wave(ByteSource& source, const char* path, WaveInfo* info) {
  *info = WaveInfo{};
  const std::uint64_t file_size = source.size();
  std::uint8_t head[12] = {};
  std::size_t head_bytes = 0;
  if (!source.read_some(0, head, sizeof head, &head_bytes)) {
    return failure(path, Problem::read_failed, {.text = source.error_text()});
  }
  if (head_bytes == 0) return failure(path, Problem::empty_file);
  if (head_bytes >= 4 && is_id(head, "RIFX")) return failure(path, Problem::rifx);
  const bool sizes_in_ds64 = head_bytes >= 4 && (is_id(head, "RF64") || is_id(head, "BW64"));
  if (head_bytes < 4 || !(is_id(head, "RIFF") || sizes_in_ds64)) {
    return failure(path, Problem::not_riff,
                   {.text = head_bytes >= 4 ? id_text(head) : std::string("(too short)")});
  }
  if (head_bytes < 12) {
    return failure(
        path, Problem::header_cut,
        {.text = "the RIFF header", .a = 12, .b = static_cast<std::int64_t>(head_bytes)});
  }
  if (!is_id(head + 8, "WAVE"))
    return failure(path, Problem::not_wave, {.text = id_text(head + 8)});
  std::memcpy(info->container.data(), head, 4);
  info->riff_size = load_u32(head + 4);
  std::optional<Ds64> ds64;

  // The RIFF size is not trusted: writers that stream leave it wrong, so the walk goes by the
  // bytes the file really holds. A stream is walked as far as the data chunk.
  bool have_fmt = false;
  bool have_data = false;
  std::uint64_t pos = 12;
  std::uint64_t walked = 0;
  while (pos < file_size && !(have_data && source.sequential())) {
    if (++walked > kMostChunks) {
      if (have_data) break;
      return failure(path, Problem::too_many_chunks, {.a = static_cast<std::int64_t>(kMostChunks)});
    }
    std::uint8_t chunk[8];
    std::size_t got = 0;
    if (!source.read_some(pos, chunk, 8, &got)) {
      return failure(path, Problem::read_failed, {.text = source.error_text()});
    }
    if (got == 0 && source.sequential()) break;  // the stream ends after a whole chunk
    if (got < 8) {
      if (have_data) break;  // trailing bytes after the audio are harmless
      return failure(path, Problem::header_cut,
                     {.text = "a chunk header", .a = 8, .b = static_cast<std::int64_t>(got)});
    }
    // Past the data, bytes that are no chunk (silence, a forged data size short of the audio)
    // end the walk rather than be stepped through 8 bytes at a time.
    if (have_data && !printable_id(chunk)) break;
    const std::uint32_t size32 = load_u32(chunk + 4);
    const std::uint64_t body = pos + 8;
    const std::uint64_t body_present = file_size - body;

    // RF64 and BW64 begin with ds64, whose sizes stand in for every 32-bit field that defers.
    if (sizes_in_ds64 && !ds64) {
      if (!is_id(chunk, "ds64")) {
        return failure(path, Problem::bad_ds64,
                       {.text = "the first chunk is \"" + id_text(chunk) + "\", not \"ds64\""});
      }
      ds64.emplace();
      if (Status s = parse_ds64(source, body, size32, body_present, path, &*ds64); !s) return s;
      if (info->riff_size == kSizeInDs64) info->riff_size = ds64->riff_size;
    }
    std::uint64_t size = size32;
    bool size_from_ds64 = false;
    if (ds64 && size32 == kSizeInDs64 && !is_id(chunk, "ds64")) {
      if (const std::optional<std::uint64_t> wide = ds64->size_of(chunk); wide) {
        size = *wide;
        size_from_ds64 = true;
      }
    }
    if (info->chunks.size() < kListedChunks) {
      info->chunks.push_back({id_text(chunk), size, body});
    } else {
      ++info->unlisted_chunks;
      const std::string id = id_text(chunk);
      if (info->unlisted_ids.size() < 8 &&
          std::find(info->unlisted_ids.begin(), info->unlisted_ids.end(), id) ==
              info->unlisted_ids.end()) {
        info->unlisted_ids.push_back(id);
      }
    }

    if (is_id(chunk, "fmt ") && !have_fmt) {
      if (size > body_present) {
        return failure(path, Problem::header_cut,
                       {.text = "the \"fmt \" chunk",
                        .a = static_cast<std::int64_t>(size),
                        .b = static_cast<std::int64_t>(body_present)});
      }
      // A fmt chunk is small by nature; anything past what a format here needs is not read.
      std::array<std::uint8_t, kFmtBytesRead> fmt{};
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kFmtBytesRead));
      std::size_t got_fmt = 0;
      if (!source.read_some(body, fmt.data(), want, &got_fmt)) {
        return failure(path, Problem::read_failed, {.text = source.error_text()});
      }
      if (got_fmt < want) {
        return failure(path, Problem::header_cut,
                       {.text = "the \"fmt \" chunk",
                        .a = static_cast<std::int64_t>(size),
                        .b = static_cast<std::int64_t>(got_fmt)});
      }
      if (Status s = parse_fmt(fmt.data(), size, path, info); !s) return s;
      have_fmt = true;
    } else if (is_id(chunk, "fact") && !info->fact_samples && size >= 4 && body_present >= 4) {
      std::uint8_t count[4];
      if (!source.read_at(body, count, 4)) {
        return failure(path, Problem::read_failed, {.text = source.error_text()});
      }
      info->fact_samples = load_u32(count);
      // A ds64 sample count of 0 is a writer's way of giving none: the data then decides.
      if (ds64 && *info->fact_samples == kSizeInDs64) {
        info->fact_samples = ds64->sample_count != 0
                                 ? std::optional<std::uint64_t>(ds64->sample_count)
                                 : std::nullopt;
      }
    } else if (is_id(chunk, "data") && !have_data) {
      if (!have_fmt) return failure(path, Problem::data_before_fmt);
      have_data = true;
      info->data_offset = body;
      info->data_size = size;
      info->data_available = std::min<std::uint64_t>(size, body_present);
      // A size from ds64 is meant: more than the file holds is a cut, not a placeholder.
      if (!size_from_ds64 && size >= kPlaceholderDataSize &&
          (source.sequential() || size > body_present)) {
        info->data_to_end = true;
      } else if (size == 0) {
        if (Status s = zero_size_is_placeholder(source, body, path, &info->data_to_end); !s) {
          return s;
        }
      }
      if (info->data_to_end) {
        info->data_available = body_present;
        break;  // whatever follows is audio
      }
    }

    // Only the audio may run past the end (a recording cut short, a streaming writer's
    // placeholder size); anything else that does is a damaged header. The pad byte after an
    // odd size counts, and no sum here can wrap.
    if (size > body_present || (size & 1u) > body_present - size) {
      if (have_data) break;
      return failure(path, Problem::chunk_overrun,
                     {.text = id_text(chunk),
                      .a = static_cast<std::int64_t>(size),
                      .b = static_cast<std::int64_t>(body_present)});
    }
    pos = body + size + (size & 1u);
  }

  if (!have_fmt) return failure(path, Problem::no_fmt);
  if (!have_data) return failure(path, Problem::no_data);
  return {};
}

}  // namespace wavio::detail
