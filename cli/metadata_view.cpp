/*
 * Turns an already decoded wavio::Metadata into two renderings: label and value pairs for people,
 * and one JSON object for programs. Both walk the parts in the same order and test each optional
 * before reading it. The text form leaves an absent part out, while the JSON form writes null or
 * an empty array in its place. Nothing is printed or kept between calls; the caller receives the
 * finished strings.
 */
#include "metadata_view.hpp"

#include <cstdio>
#include <string>

#include "json_text.hpp"

namespace wavio_cli {
namespace {

// Escapes control characters, so that a line break inside a tag value or a coding history cannot
// split the output line.
std::string one_line(const std::string& text) {
  return wavio::printable_name(text);
}

// Hundredths as the loudness fields keep them: -2300 is "-23.00".
std::string hundredths(std::int16_t v) {
  // The longest result, "-327.68", needs 8 bytes with its terminator.
  char text[16];
  // The sign is printed apart from the digits because integer division loses it for small values:
  // -50 / 100 is 0, so "%d" alone would turn "-0.50" into "0.50".
  std::snprintf(text, sizeof text, "%s%d.%02d", v < 0 ? "-" : "", v < 0 ? -(v / 100) : v / 100,
                v < 0 ? -(v % 100) : v % 100);
  return text;
}

// Types from 3 up all read "other"; metadata_json keeps the number itself.
const char* loop_type(std::uint32_t type) {
  return type == 0 ? "forward" : type == 1 ? "alternating" : type == 2 ? "backward" : "other";
}

// A play count of 0 stands for an endless loop: type 0, start 0, end 999 and count 0 give "forward
// 0 to 999, for ever".
std::string loop_text(const wavio::SampleLoop& l) {
  return std::string(loop_type(l.type)) + " " + std::to_string(l.start) + " to " +
         std::to_string(l.end) + ", " +
         (l.play_count == 0 ? std::string("for ever") : std::to_string(l.play_count) + " times");
}

// Appends only the parts the cue has: id 1 at 44100 with the label Verse and a region of 22050
// gives: 1 at 44100 "Verse", region of 22050 frames. A cue known only from its label or region,
// with no entry in the cue chunk, shows "(no point)" in place of a position that would mean
// nothing.
std::string cue_text(const wavio::CuePoint& c) {
  std::string s = std::to_string(c.id) + (c.in_cue_chunk ? " at " + std::to_string(c.position)
                                                         : std::string(" (no point)"));
  if (!c.label.empty()) s += " \"" + one_line(c.label) + "\"";
  if (!c.note.empty()) s += ", note \"" + one_line(c.note) + "\"";
  if (c.has_region) {
    s += ", region of " + std::to_string(c.region_length) + " frames";
    if (!c.region_text.empty()) s += " \"" + one_line(c.region_text) + "\"";
  }
  return s;
}

// Keeps absent and empty apart: only a missing optional becomes a bare null, a present but empty
// string still goes through json_string.
std::string json_or_null(const std::optional<std::string>& s) {
  return s ? json_string(*s) : "null";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> metadata_lines(const wavio::Metadata& m) {
  std::vector<std::pair<std::string, std::string>> lines;
  const auto add = [&lines](std::string label, std::string value) {
    lines.emplace_back(std::move(label), std::move(value));
  };
  for (std::size_t i = 0; i < m.tags.size(); ++i) {
    // Only the first row of a group carries the label; the rows after it have an empty one. Cue
    // points and loops follow the same rule.
    add(i == 0 ? "tags" : "", one_line(m.tags[i].key) + "  " + one_line(m.tags[i].value));
  }
  if (m.bext) {
    const wavio::BroadcastExtension& b = *m.bext;
    add("bext version", std::to_string(b.version));
    add("description", one_line(b.description));
    add("originator", one_line(b.originator));
    add("originator ref", one_line(b.originator_reference));
    add("origination", one_line(b.origination_date) + " " + one_line(b.origination_time));
    add("time reference", std::to_string(b.time_reference));
    // The loudness fields came with version 2 of the bext chunk, so for earlier versions they are
    // left out here. metadata_json writes them whatever the version.
    if (b.version >= 2) {
      add("loudness", hundredths(b.loudness_value) + " LUFS, range " +
                          hundredths(b.loudness_range) + " LU, true peak " +
                          hundredths(b.max_true_peak_level) + " dBTP");
    }
    if (!b.coding_history.empty()) add("coding history", one_line(b.coding_history));
  }
  for (std::size_t i = 0; i < m.cues.size(); ++i)
    add(i == 0 ? "cue points" : "", cue_text(m.cues[i]));
  if (m.sampler) {
    // The fraction counts in units of 1/2^32 and is shown unreduced: note 60 with 2147483648 reads
    // "60 + 2147483648/2^32", half a step above 60.
    add("unity note", std::to_string(m.sampler->unity_note) +
                          (m.sampler->pitch_fraction != 0
                               ? " + " + std::to_string(m.sampler->pitch_fraction) + "/2^32"
                               : std::string()));
    for (std::size_t i = 0; i < m.sampler->loops.size(); ++i) {
      add(i == 0 ? "loops" : "", loop_text(m.sampler->loops[i]));
    }
  }
  if (m.ixml) add("iXML", std::to_string(m.ixml->size()) + " bytes of text");
  if (m.axml) add("axml", std::to_string(m.axml->size()) + " bytes of text");
  if (m.id3) add("id3", std::to_string(m.id3->size()) + " bytes");
  for (const wavio::RawChunk& c : m.other) {
    add("other", one_line(c.id) + "  " + std::to_string(c.body.size()) + " bytes");
  }
  for (const std::string& w : m.warnings) add("metadata warning", w);
  return lines;
}

std::string metadata_json(const wavio::Metadata& m) {
  std::string j = "{\"tags\":[";
  for (std::size_t i = 0; i < m.tags.size(); ++i) {
    // The comma goes before each element but the first, so an empty list closes as "[]" and no
    // comma trails. The other arrays are built the same way.
    if (i != 0) j += ',';
    j += std::string("{\"key\":") + json_string(m.tags[i].key) +
         ",\"value\":" + json_string(m.tags[i].value) + "}";
  }
  j += "],\"bext\":";
  if (m.bext) {
    const wavio::BroadcastExtension& b = *m.bext;
    // Loudness values stay integers in hundredths here: -2300, where the text form shows "-23.00".
    j += "{\"version\":" + std::to_string(b.version) +
         ",\"description\":" + json_string(b.description) +
         ",\"originator\":" + json_string(b.originator) +
         ",\"originator_reference\":" + json_string(b.originator_reference) +
         ",\"origination_date\":" + json_string(b.origination_date) +
         ",\"origination_time\":" + json_string(b.origination_time) +
         ",\"time_reference\":" + std::to_string(b.time_reference) +
         ",\"loudness_value\":" + std::to_string(b.loudness_value) +
         ",\"loudness_range\":" + std::to_string(b.loudness_range) +
         ",\"max_true_peak_level\":" + std::to_string(b.max_true_peak_level) +
         ",\"max_momentary_loudness\":" + std::to_string(b.max_momentary_loudness) +
         ",\"max_short_term_loudness\":" + std::to_string(b.max_short_term_loudness) +
         ",\"coding_history\":" + json_string(b.coding_history) + "}";
  } else {
    j += "null";
  }
  j += ",\"cues\":[";
  for (std::size_t i = 0; i < m.cues.size(); ++i) {
    const wavio::CuePoint& c = m.cues[i];
    if (i != 0) j += ',';
    // A missing point or region gives null, so that it differs from a real position or length of
    // 0; label, note and region text are plain strings even when empty.
    j += std::string("{\"id\":") + std::to_string(c.id) +
         ",\"position\":" + (c.in_cue_chunk ? std::to_string(c.position) : "null") +
         ",\"label\":" + json_string(c.label) + ",\"note\":" + json_string(c.note) +
         ",\"region_length\":" + (c.has_region ? std::to_string(c.region_length) : "null") +
         ",\"region_text\":" + json_string(c.region_text) + "}";
  }
  j += "],\"sampler\":";
  if (m.sampler) {
    j += "{\"unity_note\":" + std::to_string(m.sampler->unity_note) +
         ",\"pitch_fraction\":" + std::to_string(m.sampler->pitch_fraction) + ",\"loops\":[";
    for (std::size_t i = 0; i < m.sampler->loops.size(); ++i) {
      const wavio::SampleLoop& l = m.sampler->loops[i];
      if (i != 0) j += ',';
      j += std::string("{\"type\":") + std::to_string(l.type) +
           ",\"start\":" + std::to_string(l.start) + ",\"end\":" + std::to_string(l.end) +
           ",\"play_count\":" + std::to_string(l.play_count) + "}";
    }
    j += "]}";
  } else {
    j += "null";
  }
  // iXML and axml go out as whole strings, but ID3 and the other chunks only by size.
  j += ",\"ixml\":" + json_or_null(m.ixml) + ",\"axml\":" + json_or_null(m.axml) +
       ",\"id3_size\":" + (m.id3 ? std::to_string(m.id3->size()) : "null") + ",\"other\":[";
  for (std::size_t i = 0; i < m.other.size(); ++i) {
    if (i != 0) j += ',';
    j += std::string("{\"id\":") + json_string(m.other[i].id) +
         ",\"size\":" + std::to_string(m.other[i].body.size()) + "}";
  }
  j += "],\"warnings\":[";
  for (std::size_t i = 0; i < m.warnings.size(); ++i) {
    if (i != 0) j += ',';
    j += json_string(m.warnings[i]);
  }
  // No newline is added, so the object can be placed inside a larger one.
  return j + "]}";
}

}  // namespace wavio_cli
