// Microsoft ADPCM (format tag 2), apart from any file. Each channel predicts a sample from the
// two before it with a coefficient pair chosen per block, and codes the difference as a signed
// 4-bit multiple of a step ("delta") that adapts after every code.
//
// A block starts with the headers of all channels, field by field: one predictor index byte
// per channel, then the initial delta of each channel (16-bit), then each channel's second
// sample, then each channel's first sample (signed 16-bit, little-endian); the first sample is
// output first. The 4-bit codes of the further frames follow, interleaved across channels in
// frame order, two to a byte, high nibble first.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wavio::detail {

struct MsAdpcmCoefficients {
  std::int16_t coef1;  // weight of the sample before, scaled by 256
  std::int16_t coef2;  // weight of the sample before that, scaled by 256
};

// The seven predictor coefficient pairs of Microsoft's ADPCM format description, which every
// file lists first in its fmt chunk.
inline constexpr std::array<MsAdpcmCoefficients, 7> ms_adpcm_coefficients = {{
    {256, 0},
    {512, -256},
    {0, 0},
    {192, 64},
    {240, 0},
    {460, -208},
    {392, -232},
}};

// Microsoft ADPCM's factor (scaled by 256) by which the delta changes after each 4-bit code:
// it shrinks after small codes and grows after large ones, of either sign.
inline constexpr std::array<std::int32_t, 16> ms_adpcm_adaptation_table = {
    230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// The delta never adapts below this.
inline constexpr std::int32_t ms_adpcm_min_delta = 16;

// The delta grows whole past the 16 bits of its header field and saturates only here, so that
// 768 * delta fits in 32 bits. (Decoders that keep it in 16 bits wrap it past 32767; the
// encoder never lets it get there.)
inline constexpr std::int32_t ms_adpcm_max_delta = 2147483647 / 768;

// A predictor index is one byte, so no table needs more pairs than this.
inline constexpr std::size_t ms_adpcm_max_coefficients = 256;

// The prediction from the two samples before, rounded down (an arithmetic shift). 64-bit sums,
// as a table from a file may hold any 16-bit coefficients.
inline std::int32_t ms_adpcm_predict(std::int32_t sample1, std::int32_t sample2,
                                     MsAdpcmCoefficients c) {
  return static_cast<std::int32_t>(
      (std::int64_t{sample1} * c.coef1 + std::int64_t{sample2} * c.coef2) >> 8);
}

// The delta after a code with 4-bit pattern `nibble`.
inline std::int32_t ms_adpcm_next_delta(std::int32_t delta, unsigned nibble) {
  return std::clamp((ms_adpcm_adaptation_table[nibble & 0x0F] * delta) >> 8, ms_adpcm_min_delta,
                    ms_adpcm_max_delta);
}

// A sum brought into the 16-bit range.
inline std::int32_t ms_adpcm_clamp(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

struct MsAdpcmLayout {
  std::size_t channels = 0;
  std::size_t block_align = 0;        // bytes per block
  std::size_t samples_per_block = 0;  // frames per block
  std::vector<MsAdpcmCoefficients> coefficients;
};

// Frames a block of `block_align` bytes holds: the two header frames and one 4-bit code per
// channel for each further frame. 0 when the block cannot hold the headers.
constexpr std::size_t ms_adpcm_samples_per_block(std::size_t block_align, std::size_t channels) {
  if (channels == 0 || block_align < 7 * channels) return 0;
  return (block_align - 7 * channels) * 8 / (4 * channels) + 2;
}

// What the writer uses: 256 bytes per channel (500 frames a block) and the seven standard
// pairs.
MsAdpcmLayout ms_adpcm_standard_layout(std::size_t channels);

struct MsAdpcmBlockDecode {
  std::size_t frames = 0;      // frames written
  bool bad_predictor = false;  // a predictor index beyond the table; nothing was written
};

// Decodes the block held in `size` bytes (at most layout.block_align are used) into at most
// `max_frames` interleaved frames. A block cut short gives no frame without all headers, then
// the two header frames, then each frame whose codes are all present.
MsAdpcmBlockDecode ms_adpcm_decode_block(const MsAdpcmLayout& layout, const std::uint8_t* bytes,
                                         std::size_t size, std::size_t max_frames,
                                         std::int16_t* interleaved_out);

// Encodes `frames` interleaved frames (1 to layout.samples_per_block) as one block of
// layout.block_align bytes, choosing each channel's predictor from the layout's table and its
// initial delta from the block's own samples. A block short of samples_per_block frames is
// completed by repeating the last frame; bytes past the last code are 0. The same input always
// gives the same bytes.
void ms_adpcm_encode_block(const MsAdpcmLayout& layout, const std::int16_t* interleaved,
                           std::size_t frames, std::uint8_t* out);

// Encodes `blocks` whole blocks of layout.samples_per_block frames each, consecutive in
// `interleaved` and in `out`: the bytes of encoding each block on its own. Blocks do not
// depend on each other, so their coders run side by side.
void ms_adpcm_encode_blocks(const MsAdpcmLayout& layout, const std::int16_t* interleaved,
                            std::size_t blocks, std::uint8_t* out);

// The bytes that follow the fmt chunk's extra-size field (which is their count): samples per
// block, the number of coefficient pairs, and the pairs. 32 bytes for the standard table.
std::vector<std::uint8_t> ms_adpcm_format_extra(const MsAdpcmLayout& layout);

struct MsAdpcmFormatParse {
  MsAdpcmLayout layout;
  std::string error;  // empty when the layout is usable; else what is wrong, for a message
};

// Reads the fmt chunk's extra bytes (`size` of them, after the extra-size field) of a file
// with `channels` channels and blocks of `block_align` bytes, checking each field before use.
MsAdpcmFormatParse parse_ms_adpcm_format(std::size_t channels, std::size_t block_align,
                                         const std::uint8_t* extra, std::size_t size);

}  // namespace wavio::detail
