#include "info.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "format_names.hpp"
#include "json_text.hpp"
#include "report.hpp"
#include "stream_path.hpp"
#include "wavio/wavio.hpp"

namespace wavio_cli {
namespace {

constexpr std::int64_t kBlockFrames = 16384;

// Opens `path`. A stream (standard input, a pipe, a device) cannot be measured, so it is read
// to its end: its frames are those it really holds, and one cut short shows its warning.
wavio::Status inspect(const std::string& path, wavio::StreamInfo* info) {
  wavio::Reader reader;
  if (wavio::Status st = path == "-" ? reader.open_stream(stdin, "-") : reader.open(path.c_str());
      !st) {
    return st;
  }
  if (is_stream(path)) {
    std::vector<std::int16_t> block(kBlockFrames * reader.info().channels);
    for (std::int64_t got = 1; got > 0;) {
      if (wavio::Status st = reader.read(block.data(), kBlockFrames, &got); !st) return st;
    }
  }
  *info = reader.info();
  return {};
}

// The size that the data chunk's header gives, when the chunk is among those listed.
std::optional<std::uint32_t> data_size(const wavio::StreamInfo& info) {
  for (const wavio::ChunkInfo& chunk : info.chunks) {
    if (chunk.id == "data") return chunk.size;
  }
  return std::nullopt;
}

double duration(const wavio::StreamInfo& info) {
  return static_cast<double>(info.frames) / info.sample_rate;
}

// The shortest decimal form that reads back as `v`.
std::string shortest(double v) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

std::string as_text(const std::string& path, const wavio::StreamInfo& info) {
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.3f s", duration(info));
  const std::optional<std::uint32_t> data = data_size(info);
  std::string text = wavio::printable_name(path) + "\n";
  const auto field = [&text](const char* name, const std::string& value) {
    char label[24];
    std::snprintf(label, sizeof label, "  %-17s", name);
    text += label + value + "\n";
  };
  field("encoding",
        std::string(wavio::encoding_name(info.encoding)) + " (" + format_name(info.encoding) + ")");
  field("channels", std::to_string(info.channels));
  field("sample rate", std::to_string(info.sample_rate) + " Hz");
  field("bits per sample", std::to_string(info.bits_per_sample));
  field("frames", std::to_string(info.frames));
  field("duration", seconds);
  field("data size", data ? std::to_string(*data) + " bytes" : std::string("not listed"));
  for (std::size_t i = 0; i < info.chunks.size(); ++i) {
    field(i == 0 ? "chunks" : "",
          info.chunks[i].id + "  " + std::to_string(info.chunks[i].size) + " bytes");
  }
  if (!info.warning.empty()) field("warning", info.warning);
  return text;
}

std::string as_json(const std::string& path, const wavio::StreamInfo& info) {
  const std::optional<std::uint32_t> data = data_size(info);
  std::string json = "{\"file\":" + json_string(path) +
                     ",\"encoding\":" + json_string(wavio::encoding_name(info.encoding)) +
                     ",\"format\":" + json_string(format_name(info.encoding)) +
                     ",\"channels\":" + std::to_string(info.channels) +
                     ",\"sample_rate\":" + std::to_string(info.sample_rate) +
                     ",\"bits_per_sample\":" + std::to_string(info.bits_per_sample) +
                     ",\"frames\":" + std::to_string(info.frames) +
                     ",\"duration\":" + shortest(duration(info)) +
                     ",\"data_size\":" + (data ? std::to_string(*data) : "null") + ",\"chunks\":[";
  for (std::size_t i = 0; i < info.chunks.size(); ++i) {
    const wavio::ChunkInfo& chunk = info.chunks[i];
    json += (i == 0 ? "" : ",") + std::string("{\"id\":") + json_string(chunk.id) +
            ",\"size\":" + std::to_string(chunk.size) +
            ",\"offset\":" + std::to_string(chunk.offset) + "}";
  }
  json += "],\"warning\":" + (info.warning.empty() ? "null" : json_string(info.warning)) + "}\n";
  return json;
}

}  // namespace

int show_info(const std::vector<std::string>& files, bool json) {
  bool all_read = true;
  bool first_block = true;
  for (const std::string& path : files) {
    wavio::StreamInfo info;
    if (const wavio::Status st = inspect(path, &info); !st) {
      // What was shown so far goes out first, so that the lines keep the order of the files.
      std::fflush(stdout);
      report(st);
      if (json) {
        write_out("{\"file\":" + json_string(path) + ",\"error\":" + json_string(st.message) +
                  "}\n");
      }
      all_read = false;
      continue;
    }
    if (json) {
      write_out(as_json(path, info));
    } else {
      write_out((first_block ? "" : "\n") + as_text(path, info));
      first_block = false;
    }
  }
  const bool written = finish_out();
  return all_read && written ? 0 : 1;
}

}  // namespace wavio_cli
