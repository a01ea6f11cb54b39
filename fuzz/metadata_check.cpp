// The metadata invariants: what the reader parses of any bytes is stored again by
// metadata_chunks() and parses back the same; and a tag edit of a copy of the bytes leaves a
// file that describes as before, with the tags the edits ask for.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_entry.hpp"
#include "wavio/wavio.hpp"

namespace wavio_fuzz {
namespace {

// Feeds arbitrary bytes through two checks and aborts at the first broken rule. The first check
// stays in memory: parse, store, parse again, compare. The second writes the bytes to a file,
// edits its tags through the library and compares descriptions taken before and after. Both use
// the same comparison helpers, which give a bool or a text naming the first difference, where an
// empty text means equal. Since a failed check never returns, the code after it may rely on what
// was checked.
[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Compares field by field, so a field added to the struct has to be added here too, or its loss in
// storing would go unnoticed.
bool same_point(const wavio::CuePoint& a, const wavio::CuePoint& b) {
  return a.id == b.id && a.position == b.position && a.data_chunk_id == b.data_chunk_id &&
         a.chunk_start == b.chunk_start && a.block_start == b.block_start &&
         a.sample_offset == b.sample_offset && a.in_cue_chunk == b.in_cue_chunk &&
         a.label == b.label && a.note == b.note && a.has_region == b.has_region &&
         a.region_length == b.region_length && a.region_purpose == b.region_purpose &&
         a.region_country == b.region_country && a.region_language == b.region_language &&
         a.region_dialect == b.region_dialect && a.region_code_page == b.region_code_page &&
         a.region_text == b.region_text;
}

bool same_bext(const wavio::BroadcastExtension& a, const wavio::BroadcastExtension& b) {
  return a.description == b.description && a.originator == b.originator &&
         a.originator_reference == b.originator_reference &&
         a.origination_date == b.origination_date && a.origination_time == b.origination_time &&
         a.time_reference == b.time_reference && a.version == b.version && a.umid == b.umid &&
         a.loudness_value == b.loudness_value && a.loudness_range == b.loudness_range &&
         a.max_true_peak_level == b.max_true_peak_level &&
         a.max_momentary_loudness == b.max_momentary_loudness &&
         a.max_short_term_loudness == b.max_short_term_loudness &&
         a.coding_history == b.coding_history;
}

bool same_sampler(const wavio::SamplerInfo& a, const wavio::SamplerInfo& b) {
  // The sizes must agree before the loop, which indexes both lists with one counter.
  if (a.loops.size() != b.loops.size()) return false;
  for (std::size_t i = 0; i < a.loops.size(); ++i) {
    const wavio::SampleLoop& x = a.loops[i];
    const wavio::SampleLoop& y = b.loops[i];
    if (x.cue_id != y.cue_id || x.type != y.type || x.start != y.start || x.end != y.end ||
        x.fraction != y.fraction || x.play_count != y.play_count) {
      return false;
    }
  }
  return a.manufacturer == b.manufacturer && a.product == b.product &&
         a.sample_period == b.sample_period && a.unity_note == b.unity_note &&
         a.pitch_fraction == b.pitch_fraction && a.smpte_format == b.smpte_format &&
         a.smpte_offset == b.smpte_offset && a.sampler_data == b.sampler_data;
}

// Two absent values count as the same and an absent one never equals a present one.
template <class T, class Same>
bool same_optional(const std::optional<T>& a, const std::optional<T>& b, Same same) {
  // The comparison runs only when both sides hold a value: the first test makes the two agree, and
  // an empty a ends the expression before either is dereferenced.
  return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

// What differs between two parsed metadata, but for the tags and the warnings; empty where
// nothing does.
std::string difference_but_tags(const wavio::Metadata& a, const wavio::Metadata& b) {
  // Only the first difference is named, so later ones stay hidden until it is gone. Unequal counts
  // return here, before the loop could index past the shorter list.
  if (a.cues.size() != b.cues.size()) {
    return std::to_string(a.cues.size()) + " cue points, then " + std::to_string(b.cues.size());
  }
  for (std::size_t i = 0; i < a.cues.size(); ++i) {
    if (!same_point(a.cues[i], b.cues[i])) return "cue point " + std::to_string(i);
  }
  if (!same_optional(a.bext, b.bext, same_bext)) return "bext";
  if (!same_optional(a.sampler, b.sampler, same_sampler)) return "smpl";
  if (a.ixml != b.ixml) return "iXML";
  if (a.axml != b.axml) return "axml";
  if (a.id3 != b.id3) return "id3";
  // The remaining chunks are compared by place, so the same chunks in another order count as a
  // difference.
  if (a.other.size() != b.other.size()) return "other chunks";
  for (std::size_t i = 0; i < a.other.size(); ++i) {
    if (a.other[i].id != b.other[i].id || a.other[i].body != b.other[i].body) {
      return "other chunk " + std::to_string(i);
    }
  }
  return {};
}

// Order and duplicates matter: the same tags in another sequence are not the same.
bool same_tags(const std::vector<wavio::InfoTag>& a, const std::vector<wavio::InfoTag>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
  }
  return true;
}

// The tags after `edit`, as edit_info_tags documents it.
void apply(const wavio::TagEdit& edit, std::vector<wavio::InfoTag>* tags) {
  // The result is built in a second list, so the input can be walked while entries are dropped or
  // replaced.
  std::vector<wavio::InfoTag> out;
  bool set = false;
  for (const wavio::InfoTag& tag : *tags) {
    // Tags with other keys keep their places. The first tag with the edited key takes the new
    // value and later duplicates are dropped; without a value, all of them go. Setting INAM to x
    // in INAM=a, ICMT=b, INAM=c gives INAM=x, ICMT=b.
    if (tag.key != edit.key) {
      out.push_back(tag);
    } else if (edit.value && !set) {
      out.push_back({tag.key, *edit.value});
      set = true;
    }
  }
  // A key that was not there is appended at the end, so the order of the edits decides the order
  // of new tags.
  if (edit.value && !set) out.push_back({edit.key, *edit.value});
  *tags = std::move(out);
}

// What describes the file's audio: everything but the sizes and places of its chunks.
std::string description_difference(const wavio::FileDescription& a,
                                   const wavio::FileDescription& b) {
  if (a.format_tag != b.format_tag || a.sub_format != b.sub_format ||
      a.sub_format_guid != b.sub_format_guid || a.format_name != b.format_name) {
    return "format";
  }
  if (a.channels != b.channels || a.sample_rate != b.sample_rate || a.byte_rate != b.byte_rate ||
      a.block_align != b.block_align || a.bits_per_sample != b.bits_per_sample ||
      a.valid_bits_per_sample != b.valid_bits_per_sample || a.channel_mask != b.channel_mask) {
    return "fmt fields";
  }
  if (a.frames != b.frames) {
    return "frames " + std::to_string(a.frames) + ", then " + std::to_string(b.frames);
  }
  if (a.has_data != b.has_data || a.data_size != b.data_size) return "data size";
  if (a.container != b.container) return "container";
  if (a.decodable != b.decodable || a.encoding != b.encoding ||
      a.cannot_decode != b.cannot_decode) {
    return "decoding";
  }
  // Warnings must match word for word, so an edit that adds or removes one is reported.
  if (a.warning != b.warning) return "warning \"" + a.warning + "\", then \"" + b.warning + "\"";
  return {};
}

// Reads through the stream buffer, which keeps whitespace bytes. A file that cannot be opened
// gives an empty vector.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

// Reads the metadata of the bytes and checks that storing it again changes nothing.
void check_metadata_round_trip(const std::uint8_t* data, std::size_t size) {
  wavio::Reader reader;
  // Bytes the reader refuses have no metadata to store, so they pass.
  if (!reader.open_memory(data, size, "fuzz.wav")) return;
  wavio::Metadata parsed;
  const wavio::Status read = reader.metadata(&parsed);
  // Once the bytes are open, damaged metadata may not make the call fail.
  if (!read) broken("metadata", "failed on bytes the reader opened: " + read.message());
  wavio::Metadata again;
  wavio::parse_metadata(wavio::metadata_chunks(parsed), "fuzz.wav", &again);
  // The first parse may warn, as its input is arbitrary. The second reads chunks the library has
  // just built, so any warning means that storing went wrong.
  if (!again.warnings.empty()) broken("metadata again", again.warnings.front());
  if (!same_tags(parsed.tags, again.tags)) broken("metadata again", "tags");
  if (const std::string d = difference_but_tags(parsed, again); !d.empty()) {
    broken("metadata again", d);
  }
}

// Edits the tags of a copy of the bytes: where that succeeds the file describes as before, with
// the tags asked for; where it fails the copy is as it was.
void check_tag_edit(const std::uint8_t* data, std::size_t size, const char* folder) {
  // The name is fixed, so each call overwrites the last copy, and calls running at once need
  // separate folders.
  const std::string path = std::string(folder) + "/fuzz-tags.wav";
  {
    // The inner scope closes the stream, so that all bytes are written out before the library
    // opens the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  wavio::FileDescription before;
  wavio::Metadata meta_before;
  // A failure here is allowed and only remembered: the edit is still tried on such a file.
  const bool described = wavio::describe_file(path.c_str(), &before, &meta_before).ok();
  // One edit of each kind: set a value, remove a key, and set an empty value, which is not a
  // removal.
  const std::vector<wavio::TagEdit> edits = {
      {"INAM", std::string("fuzzed title")}, {"ICMT", std::nullopt}, {"IART", std::string("")}};
  const wavio::Status edited = wavio::edit_info_tags(path.c_str(), edits);
  if (!edited) {
    if (edited.message().empty()) broken("edit_info_tags", "failure without a message");
    const std::vector<std::uint8_t> now = file_bytes(path);
    // The size is tested first, so that the comparison never reads past the end of the input.
    if (now.size() != size || !std::equal(now.begin(), now.end(), data)) {
      broken("edit_info_tags", "failed and changed the file: " + edited.message());
    }
    std::remove(path.c_str());
    return;
  }
  wavio::FileDescription after;
  wavio::Metadata meta_after;
  const wavio::Status described_after = wavio::describe_file(path.c_str(), &after, &meta_after);
  // The file is removed before the remaining checks, which need only the descriptions in memory
  // and may abort.
  std::remove(path.c_str());
  if (!described) return;  // not a file whose audio can be described: nothing to compare
  if (!described_after) broken("edited file", "no longer described: " + described_after.message());
  if (const std::string d = description_difference(before, after); !d.empty()) {
    broken("edited file", d);
  }
  // The expected tags come from applying the edits in order to the tags read earlier. A file
  // without tags should end with INAM, then IART with an empty value; removing ICMT changes
  // nothing.
  std::vector<wavio::InfoTag> expected = meta_before.tags;
  for (const wavio::TagEdit& edit : edits) apply(edit, &expected);
  if (!same_tags(expected, meta_after.tags)) broken("edited file", "tags");
  if (const std::string d = difference_but_tags(meta_before, meta_after); !d.empty()) {
    broken("edited file", d);
  }
}

}  // namespace

// The checks are independent: when the first returns early on bytes the reader refuses, the tag
// edit still runs on them.
void check_metadata(const std::uint8_t* data, std::size_t size, const char* folder) {
  check_metadata_round_trip(data, size);
  check_tag_edit(data, size, folder);
}

}  // namespace wavio_fuzz
