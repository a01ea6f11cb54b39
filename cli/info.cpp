/*
 * Describes WAVE files as text blocks, JSON lines or chosen values alone. show_info has the
 * library describe a file, fields_of turns the description into an ordered list of fields, and
 * as_json, as_text or a lookup by name draws on that list. Its order matters: as_json puts the
 * chunks in before "decodable" and closes the object after "warning". The names that --field
 * accepts come from the same list, built from a default description, so a field added to fields_of
 * is accepted there too.
 */
#include "info.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format_names.hpp"
#include "json_text.hpp"
#include "metadata_view.hpp"
#include "report.hpp"
#include "speaker_layout.hpp"
#include "wavio/wavio.hpp"

namespace wavio_cli {
namespace {

// One fact about a file: its name as JSON and --field have it, its value as JSON, and as a
// script reads it (strings unquoted, null empty).
struct Field {
  std::string name;
  std::string json;
  std::string plain;
};

Field number(const char* name, std::int64_t v) {
  return {name, std::to_string(v), std::to_string(v)};
}

// Sizes are 64-bit unsigned: an RF64 file's ds64 chunk may claim up to 2^64 - 1.
Field size_number(const char* name, std::uint64_t v) {
  return {name, std::to_string(v), std::to_string(v)};
}

// Only the JSON form is quoted and escaped; the plain form keeps the bytes of `v`, so a script
// gets them unchanged.
Field text(const char* name, const std::string& v) {
  return {name, json_string(v), v};
}

Field null(const char* name) {
  return {name, "null", ""};
}

// The shortest decimal form that reads back as `v`.
std::string shortest(double v) {
  char digits[32];
  // to_chars writes no terminating NUL, so the string is built from the two ends. The shortest
  // form of a double takes at most 24 characters, which fit.
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  return std::string(digits, end);
}

// A length as hh:mm:ss.ss, the hundredths rounded half up from the exact frame count, so that
// 59.999 s reads 00:01:00.00; hours take more digits past 99.
std::string clock_time(std::int64_t frames, std::int32_t sample_rate) {
  // The caller makes sure that sample_rate is above zero; both divisions here depend on it.
  std::int64_t seconds = frames / sample_rate;
  const std::int64_t rest = frames % sample_rate;
  // Adding half the divisor before dividing rounds half up in integers alone. For 59999 frames at
  // 1000 Hz, `seconds` is 59 and `rest` 999, so this gives (199800 + 1000) / 2000 = 100.
  std::int64_t hundredths =
      (rest * 200 + sample_rate) / (2 * static_cast<std::int64_t>(sample_rate));
  // A full 100 has to carry into the seconds, or the example above would read 00:00:59.100.
  if (hundredths == 100) {
    ++seconds;
    hundredths = 0;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%02lld",
                static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60), static_cast<long long>(hundredths));
  return text;
}

std::string hex16(std::uint16_t v) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "0x%04X", static_cast<unsigned>(v));
  return digits;
}

// Every field of a description, in the order that JSON shows them; the chunks come apart.
std::vector<Field> fields_of(const std::string& path, const wavio::FileDescription& d) {
  // Each field is pushed whatever the description holds, as null where it has no value.
  // info_field_names relies on this: it takes the names from a default description.
  std::vector<Field> f;
  f.push_back(text("file", path));
  f.push_back(text("container", d.container));
  f.push_back(text("encoding", d.decodable ? wavio::encoding_name(d.encoding) : d.format_name));
  f.push_back(d.decodable ? text("format", format_name(d.encoding)) : null("format"));
  f.push_back(number("format_tag", d.format_tag));
  // 0xFFFE is the extensible format tag, under which the actual format stands in the sub-format;
  // for other tags the field is null.
  f.push_back(d.format_tag == 0xFFFE ? number("sub_format", d.sub_format) : null("sub_format"));
  f.push_back(number("channels", d.channels));
  f.push_back(number("channel_mask", d.channel_mask));
  f.push_back(d.channel_mask != 0 ? text("speakers", speaker_names(d.channel_mask))
                                  : null("speakers"));
  const char* layout = wavio_cli::layout_name(d.channel_mask);
  f.push_back(layout != nullptr ? text("layout", layout) : null("layout"));
  f.push_back(number("sample_rate", d.sample_rate));
  f.push_back(number("bits_per_sample", d.bits_per_sample));
  f.push_back(number("valid_bits_per_sample", d.valid_bits_per_sample));
  f.push_back(number("block_align", d.block_align));
  f.push_back(number("byte_rate", d.byte_rate));
  // A duration needs both a known frame count and a rate to divide by. The frame count has its own
  // test below, so it is still shown when the rate is zero.
  const bool timed = d.frames != wavio::StreamInfo::unknown_frames && d.sample_rate > 0;
  f.push_back(d.frames != wavio::StreamInfo::unknown_frames ? number("frames", d.frames)
                                                            : null("frames"));
  if (timed) {
    const std::string seconds = shortest(static_cast<double>(d.frames) / d.sample_rate);
    f.push_back({"duration", seconds, seconds});
    f.push_back(text("duration_time", clock_time(d.frames, d.sample_rate)));
  } else {
    f.push_back(null("duration"));
    f.push_back(null("duration_time"));
  }
  // The two sizes go through size_number because number takes a signed value, in which sizes from
  // 2^63 up would turn negative.
  f.push_back(size_number("riff_size", d.riff_size));
  f.push_back(size_number("data_size", d.data_size));
  f.push_back({"decodable", d.decodable ? "true" : "false", d.decodable ? "yes" : "no"});
  f.push_back(d.decodable ? null("cannot_decode") : text("cannot_decode", d.cannot_decode));
  f.push_back(d.warning.empty() ? null("warning") : text("warning", d.warning));
  return f;
}

// Returns a reference into `fields`, which must outlive it. An unknown name gets the static empty
// field, so that the reference stays valid and the value reads as empty.
const Field& field(const std::vector<Field>& fields, const std::string& name) {
  for (const Field& f : fields) {
    if (f.name == name) return f;
  }
  static const Field none{};
  return none;
}

// Each field but "warning" is followed by a comma, so "warning" must stay the last one that
// fields_of pushes; a field after it would make the JSON invalid.
std::string as_json(const std::vector<Field>& fields, const wavio::FileDescription& d,
                    const wavio::Metadata& metadata) {
  std::string json = "{";
  for (const Field& f : fields) {
    if (f.name == "decodable") {  // the chunks stand before what is said of decoding
      json += "\"chunks\":[";
      for (std::size_t i = 0; i < d.chunks.size(); ++i) {
        const wavio::ChunkInfo& chunk = d.chunks[i];
        if (i != 0) json += ',';
        json += "{\"id\":" + json_string(chunk.id);
        json += ",\"size\":" + std::to_string(chunk.size);
        json += ",\"offset\":" + std::to_string(chunk.offset) + "}";
      }
      json += "],";
      // The "metadata" member is left out altogether when there is neither metadata nor a warning
      // about it, so readers of the JSON cannot count on it.
      if (!metadata.empty() || !metadata.warnings.empty()) {
        json += "\"metadata\":" + metadata_json(metadata) + ",";
      }
    }
    json += "\"" + f.name + "\":" + f.json + (f.name == "warning" ? "" : ",");
  }
  return json + "}\n";
}

std::string as_text(const std::vector<Field>& fields, const wavio::FileDescription& d,
                    const wavio::Metadata& metadata) {
  std::string out = wavio::printable_name(field(fields, "file").plain) + "\n";
  const auto line = [&out](const char* label, const std::string& value) {
    // Two spaces and a label padded to 17 put the values in column 20. The buffer has room for
    // labels of up to 21 characters; snprintf cuts longer ones.
    char padded[24];
    std::snprintf(padded, sizeof padded, "  %-17s", label);
    out += padded + value + "\n";
  };
  const auto plain = [&fields](const char* name) { return field(fields, name).plain; };
  if (d.container != "RIFF") {
    // The 64-bit forms: the sizes below come from their ds64 chunk.
    line("container", plain("container") + ", RIFF size " + plain("riff_size") + " bytes");
  }
  line("encoding",
       d.decodable ? plain("encoding") + " (" + plain("format") + ")" : plain("encoding"));
  line("format tag", hex16(d.format_tag) + (d.format_tag == 0xFFFE
                                                ? " (extensible), sub-format " + hex16(d.sub_format)
                                                : std::string()));
  std::string channels = plain("channels");
  if (d.channel_mask != 0) {
    channels += " (" + plain("speakers") +
                (plain("layout").empty() ? std::string() : ": " + plain("layout")) + ")";
  }
  line("channels", channels);
  line("sample rate", plain("sample_rate") + " Hz");
  line("bits per sample", plain("bits_per_sample"));
  // Valid bits are worth a line only where they differ from the container's bits, as with 24 valid
  // bits in 32.
  if (d.valid_bits_per_sample != d.bits_per_sample) {
    line("valid bits", plain("valid_bits_per_sample"));
  }
  line("block align", plain("block_align"));
  if (d.frames == wavio::StreamInfo::unknown_frames) {
    line("frames", "unknown");
  } else {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.3f s",
                  d.sample_rate > 0 ? static_cast<double>(d.frames) / d.sample_rate : 0.0);
    line("frames", plain("frames"));
    if (d.sample_rate > 0) line("duration", seconds);
  }
  line("data size", plain("data_size") + " bytes");
  for (std::size_t i = 0; i < d.chunks.size(); ++i) {
    // Only the first chunk carries the label; the empty label of the others is padded alike, so
    // the chunk IDs line up.
    line(i == 0 ? "chunks" : "",
         d.chunks[i].id + "  " + std::to_string(d.chunks[i].size) + " bytes");
  }
  for (const auto& [label, value] : metadata_lines(metadata)) line(label.c_str(), value);
  if (!d.decodable) line("cannot decode", d.cannot_decode);
  if (!d.warning.empty()) line("warning", d.warning);
  return out;
}

}  // namespace

const std::vector<std::string>& info_field_names() {
  // Built once, on the first call, and kept for the life of the program, so callers may hold on to
  // the reference.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const Field& f : fields_of("", wavio::FileDescription{})) all.push_back(f.name);
    return all;
  }();
  return names;
}

bool is_info_field(const std::string& name) {
  for (const std::string& known : info_field_names()) {
    if (known == name) return true;
  }
  return false;
}

int show_info(const std::vector<std::string>& files, const InfoOptions& options) {
  // One failed file sets this to false and the loop goes on; the exit status is worked out after
  // the last file.
  bool all_described = true;
  bool first_block = true;
  for (const std::string& path : files) {
    wavio::FileDescription description;
    wavio::Metadata metadata;
    // Single fields leave the metadata out, which is not read then.
    wavio::Metadata* wanted = options.fields.empty() ? &metadata : nullptr;
    const wavio::Status st = path == "-" ? wavio::describe_stream(stdin, "-", &description, wanted)
                                         : wavio::describe_file(path.c_str(), &description, wanted);
    if (!st) {
      // What was shown so far goes out first, so that the lines keep the order of the files.
      std::fflush(stdout);
      report(st);
      if (options.json) {
        write_out("{\"file\":" + json_string(path) + ",\"error\":" + json_string(st.message()) +
                  ",\"error_kind\":" + json_string(wavio::error_name(st.error())) + "}\n");
      }
      all_described = false;
      continue;
    }
    const std::vector<Field> fields = fields_of(path, description);
    if (!options.fields.empty()) {
      for (const std::string& name : options.fields) write_out(field(fields, name).plain + "\n");
    } else if (options.json) {
      write_out(as_json(fields, description, metadata));
    } else {
      // The empty line goes before a block and not after it, so the output neither starts nor ends
      // with one. Files that failed leave first_block as it is and add no empty line of their own.
      std::string block = first_block ? std::string() : std::string("\n");
      block += as_text(fields, description, metadata);
      write_out(block);
      first_block = false;
    }
  }
  // Called before the result is combined, so the output is finished even when a file has failed.
  const bool written = finish_out();
  return all_described && written ? 0 : 1;
}

}  // namespace wavio_cli
