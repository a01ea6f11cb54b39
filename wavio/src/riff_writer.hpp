// The three canonical headers the writers produce. Every field is derived from what follows
// it, so a header always agrees with its data.
#pragma once

#include <array>
#include <cstdint>

namespace wavio::detail {

// 44 bytes: RIFF, "fmt " of 16 bytes (format tag 1), data.
std::array<std::uint8_t, 44> linear_pcm_header(std::uint16_t channels, std::uint32_t sample_rate,
                                               std::uint16_t bits_per_sample,
                                               std::uint32_t data_size);

// 58 bytes: RIFF, "fmt " of 18 bytes, fact, data; one channel, one byte per sample.
std::array<std::uint8_t, 58> g711_header(std::uint16_t format_tag, std::uint32_t sample_rate,
                                         std::uint32_t sample_count);

// 60 bytes: RIFF, "fmt " of 20 bytes (format tag 17, samples per block), fact, data.
std::array<std::uint8_t, 60> ima_adpcm_header(std::uint32_t sample_rate, std::uint32_t blocks,
                                              std::uint32_t sample_count, std::uint16_t block_align,
                                              std::uint16_t samples_per_block);

}  // namespace wavio::detail
