// The names that the command line gives the encodings, as the library's registry has them.
#pragma once

#include <optional>
#include <string_view>

#include "wavio/wavio.hpp"

namespace wavio_cli {

// The short name: "s16", "u8", "mulaw", "alaw", "ima", ...
const char* format_name(wavio::Encoding encoding);

// The encoding that `name` stands for, if it is one of the short names.
std::optional<wavio::Encoding> parse_format(std::string_view name);

// The most channels a file of `encoding` may hold.
int max_channels(wavio::Encoding encoding);

}  // namespace wavio_cli
