#include "format_names.hpp"

namespace wavio_cli {
namespace {

struct Named {
  const char* name;
  wavio::Encoding encoding;
};

constexpr Named kFormats[] = {
    {"s16", wavio::Encoding::pcm16},     {"u8", wavio::Encoding::pcm8},
    {"mulaw", wavio::Encoding::mulaw},   {"alaw", wavio::Encoding::alaw},
    {"ima", wavio::Encoding::ima_adpcm},
};

}  // namespace

const char* format_name(wavio::Encoding encoding) {
  for (const Named& f : kFormats) {
    if (f.encoding == encoding) return f.name;
  }
  return "unknown";
}

std::optional<wavio::Encoding> parse_format(std::string_view name) {
  for (const Named& f : kFormats) {
    if (name == f.name) return f.encoding;
  }
  return std::nullopt;
}

bool holds_stereo(wavio::Encoding encoding) {
  return encoding == wavio::Encoding::pcm16 || encoding == wavio::Encoding::pcm8;
}

}  // namespace wavio_cli
