// The caller's own Source as the readers' input: read at any offset where it can seek and knows
// its size, once from front to back otherwise.
#pragma once

#include <memory>

#include "io/byte_source.hpp"
#include "wavio/io.hpp"

namespace wavio::detail {

// Asks `source` for its size and whether it can seek to its start, and wraps it accordingly.
// The result refers to `source`, which must outlive it.
std::unique_ptr<ByteSource> adapt_source(Source& source);

}  // namespace wavio::detail
