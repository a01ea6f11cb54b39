// JSON string literals for text that may hold any bytes (paths, chunk IDs, messages).
#pragma once

#include <string>
#include <string_view>

namespace wavio_cli {

// `bytes` as a quoted JSON string in valid UTF-8. Well-formed UTF-8 passes through; '"' and
// '\' are escaped, control characters and DEL become \u00XX, and each byte that is not part
// of a well-formed UTF-8 sequence becomes U+FFFD, the replacement character, so that the
// output always parses, while the bytes a path had cannot all be recovered from it.
std::string json_string(std::string_view bytes);

}  // namespace wavio_cli
