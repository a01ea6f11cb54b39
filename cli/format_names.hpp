// The names that the command line gives the five encodings it writes.
#pragma once

#include <optional>
#include <string_view>

#include "wavio/wavio.hpp"

namespace wavio_cli {

// "s16", "u8", "mulaw", "alaw" or "ima".
const char* format_name(wavio::Encoding encoding);

// The encoding that `name` stands for, if it is one of the five names.
std::optional<wavio::Encoding> parse_format(std::string_view name);

// Whether files of `encoding` may hold two channels (linear PCM) or one alone.
bool holds_stereo(wavio::Encoding encoding);

}  // namespace wavio_cli
