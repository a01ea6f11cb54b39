/*
 * Answers questions about an encoding from its entry in the library's registry, so that no second
 * table is kept here.
 */
#include "format_names.hpp"

#include <string>

namespace wavio_cli {

const char* format_name(wavio::Encoding encoding) {
  const wavio::EncodingInfo* info = wavio::encoding_info(encoding);
  return info != nullptr ? info->short_name : "unknown";
}

std::optional<wavio::Encoding> parse_format(std::string_view name) {
  // A string_view need not end in a NUL, so the name is copied to give it one.
  const wavio::EncodingInfo* info = wavio::find_encoding(std::string(name).c_str());
  if (info == nullptr) return std::nullopt;
  return info->encoding;
}

int max_channels(wavio::Encoding encoding) {
  const wavio::EncodingInfo* info = wavio::encoding_info(encoding);
  return info != nullptr ? info->max_channels : 0;
}

}  // namespace wavio_cli
