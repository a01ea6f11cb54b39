// A-law arrays on 256-bit vectors, for processors that have AVX2. Each function codes the longest
// prefix of whole vectors it can and returns its length; the caller codes the rest one sample at
// a time. On other processors, or in builds for other machines, they return 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wavio::detail {

// The 16-bit values of `count` A-law codes.
std::size_t alaw_decode_vector(const std::uint8_t* in, std::size_t count, std::int16_t* out);

// The A-law codes of `count` 16-bit values.
std::size_t alaw_encode_vector(const std::int16_t* in, std::size_t count, std::uint8_t* out);

}  // namespace wavio::detail
