// IMA ADPCM blocks of any channel count, on the one-channel encoder and reconstruction.
#include "codec/ima_adpcm_blocks.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "little_endian.hpp"

namespace wavio::detail {

// Works through one channel at a time over the whole block, striding across the other channels in
// both input and output.
void ima_encode_frames(const std::int16_t* interleaved, std::size_t frames, std::size_t channels,
                       ImaState* states, std::uint8_t* out) {
  // Without this return, frames - 1 would wrap to a huge count.
  if (frames == 0) return;
  // Rounds up as ima_frames_block_bytes does, so the writes fill exactly that size: 10 frames
  // leave 9 after the header, hence 2 groups.
  const std::size_t groups = (frames - 1 + 7) / 8;
  const std::size_t group_bytes = 4 * channels;
  for (std::size_t c = 0; c < channels; ++c) {
    const std::int16_t first = interleaved[c];
    // The index is clamped before it goes into the header, since ima_decode_frames refuses a block
    // whose index is too large.
    ImaState state{first, std::clamp<std::int32_t>(states[c].step_index, 0, ima_max_step_index)};
    std::uint8_t* header = out + 4 * c;
    store_u16(header, static_cast<std::uint16_t>(first));
    header[2] = static_cast<std::uint8_t>(state.step_index);
    header[3] = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      std::uint8_t* codes = out + group_bytes * (1 + g) + 4 * c;
      for (std::size_t j = 0; j < 8; j += 2) {
        const std::size_t f = 1 + 8 * g + j;
        // Past the end both indices stick to the last frame: with 4 frames, the group codes frames
        // 1, 2, 3 and then frame 3 five more times.
        const std::size_t low = std::min(f, frames - 1);
        const std::size_t high = std::min(f + 1, frames - 1);
        // Each call advances the state, so the earlier frame must be coded first; it takes the low
        // nibble.
        const std::uint8_t a = ima_encode_sample(&state, interleaved[low * channels + c]);
        const std::uint8_t b = ima_encode_sample(&state, interleaved[high * channels + c]);
        codes[j / 2] = static_cast<std::uint8_t>(a | (b << 4));
      }
    }
    states[c].predicted = state.predicted;
    states[c].step_index = state.step_index;
  }
}

// Frames whose codes are all present in `size` bytes (at least the headers).
std::size_t ima_frames_in_part(std::size_t size, std::size_t channels) {
  const std::size_t group_bytes = 4 * channels;
  // The zero test also guards the divisions by group_bytes below.
  if (channels == 0 || size < group_bytes) return 0;
  const std::size_t after_headers = size - group_bytes;
  const std::size_t whole = after_headers / group_bytes;
  const std::size_t rest = after_headers % group_bytes;
  // The last channel's 4 bytes close a group; of a cut group only they count.
  const std::size_t last_channel_bytes = rest > group_bytes - 4 ? rest - (group_bytes - 4) : 0;
  // With 2 channels and 22 bytes, 14 follow the headers: one whole group and 6 bytes, 2 of them
  // the last channel's, so 1 + 8 + 4 = 13 frames.
  return 1 + 8 * whole + 2 * last_channel_bytes;
}

ImaBlockDecode ima_decode_frames(const std::uint8_t* bytes, std::size_t size, std::size_t channels,
                                 std::size_t samples_per_block, std::size_t max_frames,
                                 std::int16_t* interleaved_out) {
  ImaBlockDecode result;
  if (channels == 0 || size < 4 * channels || samples_per_block == 0 || max_frames == 0) {
    return result;
  }
  // All headers are checked before any output, so a bad index in the last channel still leaves the
  // buffer untouched.
  for (std::size_t c = 0; c < channels; ++c) {
    if (bytes[4 * c + 2] > ima_max_step_index) {
      result.bad_step_index = true;
      return result;
    }
  }
  // The guards above make each of the three limits at least 1, so the header frame can be written
  // unconditionally.
  const std::size_t frames =
      std::min({ima_frames_in_part(size, channels), samples_per_block, max_frames});
  const std::size_t group_bytes = 4 * channels;
  for (std::size_t c = 0; c < channels; ++c) {
    ImaState state{load_s16(bytes + 4 * c), bytes[4 * c + 2]};
    interleaved_out[c] = static_cast<std::int16_t>(state.predicted);
    for (std::size_t f = 1; f < frames; ++f) {
      const std::size_t g = (f - 1) / 8;
      const std::size_t j = (f - 1) % 8;
      // For frame 12 of channel 1 of 2, g = 1 and j = 3, which gives byte 8 * 2 + 4 + 1 = 21, high
      // nibble.
      const std::uint8_t byte = bytes[group_bytes * (1 + g) + 4 * c + j / 2];
      ima_reconstruct(&state, j % 2 == 0 ? byte & 0x0F : byte >> 4);
      interleaved_out[f * channels + c] = static_cast<std::int16_t>(state.predicted);
    }
  }
  // Counts frames, so the buffer holds this many values for each channel.
  result.samples = frames;
  return result;
}

}  // namespace wavio::detail
