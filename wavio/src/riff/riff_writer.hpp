// The canonical layouts the writer produces, and every size in them, computed in one place.
// Every header field is derived from what follows it, so a header always agrees with its data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wavio/wavio.hpp"

namespace wavio::detail {

// The IMA ADPCM blocks written here: 256 bytes, the header sample and 504 codes.
inline constexpr std::uint16_t kImaBlockAlign = 256;
inline constexpr std::uint32_t kImaSamplesPerBlock = 505;

// Bytes of the data chunk that holds `frames` frames (no pad byte): for IMA ADPCM whole
// blocks, the last one completed.
std::uint64_t data_bytes(Encoding encoding, int channels, std::uint64_t frames);

// Bytes per second as the header states them, in 64 bits so that no rate overflows.
std::uint64_t byte_rate(Encoding encoding, int channels, std::uint32_t sample_rate);

struct Header {
  std::array<std::uint8_t, 60> bytes{};
  std::size_t size = 0;  // 44 for linear PCM, 58 for G.711, 60 for IMA ADPCM
};

// The header of a file of `frames` frames; the caller has checked that its data fits in
// 2^31 - 1 bytes.
Header canonical_header(Encoding encoding, int channels, std::uint32_t sample_rate,
                        std::uint32_t frames);

}  // namespace wavio::detail
