// IMA ADPCM blocks of any channel count, apart from any file. A block starts with one 4-byte
// header per channel (the channel's first sample as signed 16-bit little-endian, its step
// index, a zero byte); then come groups of 8 frames, each group 4 bytes of codes for channel 0,
// 4 for channel 1, and so on, two codes to a byte, low nibble first. With one channel this is
// the layout of ima_encode_block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wavio/wavio.hpp"

namespace wavio::detail {

// Bytes of a block of `frames` frames: a header and a 4-byte share of each group per channel.
// A last group short of 8 frames still takes its 4 bytes.
constexpr std::size_t ima_frames_block_bytes(std::size_t frames, std::size_t channels) {
  if (frames == 0) return 0;
  return channels * (4 + 4 * ((frames - 1 + 7) / 8));
}

// Frames in a block of `block_align` bytes: the header frame and 8 per group. 0 when the
// block align is not a positive multiple of 4 bytes per channel holding at least the headers.
constexpr std::size_t ima_samples_per_block(std::size_t block_align, std::size_t channels) {
  if (channels == 0 || block_align % (4 * channels) != 0 || block_align < 4 * channels) return 0;
  return (block_align / channels - 4) * 2 + 1;
}

// Frames that the first `size` bytes of a block hold: none under the headers, then the header
// frame and those whose codes are present for every channel.
std::size_t ima_frames_in_part(std::size_t size, std::size_t channels);

// Encodes `frames` (at least 1) interleaved frames of `channels` channels as one block of
// ima_frames_block_bytes(frames, channels) bytes. `states` holds one state per channel: the
// predicted value restarts from the channel's first sample; the step index is taken from the
// state and left there at the end, so that the next block runs on from it. When frames - 1 is
// not a multiple of 8, the last group is completed by repeating the last frame.
void ima_encode_frames(const std::int16_t* interleaved, std::size_t frames, std::size_t channels,
                       ImaState* states, std::uint8_t* out);

// Decodes the block held in `size` bytes into at most `max_frames` interleaved frames, of at
// most `samples_per_block` frames in all. `samples` counts the frames written. A frame is
// decoded when every channel's code for it is present, so a block cut short gives none under
// the headers (4 bytes per channel), then the header frame, then the frames whose codes of the
// last channel are present: 8 for each whole group, and 2 for each byte that the last channel
// holds of a group cut short (with one channel: 1 + 2 per code byte, as ima_decode_block).
// A step index above 88 in any header writes nothing and is reported.
ImaBlockDecode ima_decode_frames(const std::uint8_t* bytes, std::size_t size, std::size_t channels,
                                 std::size_t samples_per_block, std::size_t max_frames,
                                 std::int16_t* interleaved_out);

}  // namespace wavio::detail
