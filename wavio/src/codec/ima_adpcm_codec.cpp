// IMA ADPCM: the reconstruction step shared by encoder and decoder, and whole blocks.
#include <algorithm>
#include <cstdint>

#include "little_endian.hpp"
#include "wavio/wavio.hpp"

WAVIO_BEGIN_NAMESPACE
namespace {

std::int32_t clamp_sample(std::int32_t v) {
  return std::clamp<std::int32_t>(v, -32768, 32767);
}

std::int32_t clamp_index(std::int32_t i) {
  return std::clamp<std::int32_t>(i, 0, ima_max_step_index);
}

}  // namespace

void ima_reconstruct(ImaState* state, std::uint8_t code) {
  if (state == nullptr) return;
  const std::int32_t index = clamp_index(state->step_index);
  const std::int32_t step = ima_step_table[static_cast<std::size_t>(index)];
  // Each piece is truncated on its own, so the sum differs from (2 * magnitude + 1) * step / 8.
  std::int32_t diff = step >> 3;
  if (code & 1) diff += step >> 2;
  if (code & 2) diff += step >> 1;
  if (code & 4) diff += step;
  const std::int32_t predicted = clamp_sample(state->predicted);
  state->predicted = clamp_sample((code & 8) ? predicted - diff : predicted + diff);
  state->step_index = clamp_index(index + ima_index_table[code & 0x0F]);
}

std::uint8_t ima_encode_sample(ImaState* state, std::int16_t linear) {
  if (state == nullptr) return 0;
  const std::int32_t step =
      ima_step_table[static_cast<std::size_t>(clamp_index(state->step_index))];
  std::int32_t error = linear - clamp_sample(state->predicted);
  std::uint8_t code = 0;
  if (error < 0) {
    code = 8;
    error = -error;
  }
  if (error >= step) {
    code |= 4;
    error -= step;
  }
  if (error >= step >> 1) {
    code |= 2;
    error -= step >> 1;
  }
  if (error >= step >> 2) code |= 1;
  ima_reconstruct(state, code);
  return code;
}

// The same steps as ima_encode_sample and ima_reconstruct, with the state kept in registers
// and the difference that the decoder will add built up while the code is chosen: the pieces
// step, step/2 and step/4 are the ones the reconstruction adds for bits 2, 1 and 0.
void ima_encode_block(const std::int16_t* samples, std::size_t count, ImaState* state,
                      std::uint8_t* out) {
  // No samples make no block (ima_block_bytes(0) is 0); a null pointer has nothing to code.
  if (count == 0 || samples == nullptr || state == nullptr || out == nullptr) return;
  std::int32_t index = clamp_index(state->step_index);
  std::int32_t predicted = samples[0];
  detail::store_u16(out, static_cast<std::uint16_t>(samples[0]));
  out[2] = static_cast<std::uint8_t>(index);
  out[3] = 0;
  // Sample 2j + 1 goes to the low nibble of code byte j, sample 2j + 2 to its high nibble.
  std::uint8_t* codes = out + 4;
  for (std::size_t i = 1; i < count; ++i) {
    const std::int32_t step = ima_step_table[static_cast<std::size_t>(index)];
    std::int32_t error = samples[i] - predicted;
    std::uint8_t code = 0;
    if (error < 0) {
      code = 8;
      error = -error;
    }
    std::int32_t diff = step >> 3;
    if (error >= step) {
      code |= 4;
      error -= step;
      diff += step;
    }
    if (error >= step >> 1) {
      code |= 2;
      error -= step >> 1;
      diff += step >> 1;
    }
    if (error >= step >> 2) {
      code |= 1;
      diff += step >> 2;
    }
    predicted = clamp_sample((code & 8) ? predicted - diff : predicted + diff);
    index = clamp_index(index + ima_index_table[code]);
    if (i % 2 == 1) {
      codes[(i - 1) / 2] = code;
    } else {
      codes[(i - 1) / 2] |= static_cast<std::uint8_t>(code << 4);
    }
  }
  state->predicted = predicted;
  state->step_index = index;
}

ImaBlockDecode ima_decode_block(const std::uint8_t* bytes, std::size_t size,
                                std::size_t max_samples, std::int16_t* out) {
  ImaBlockDecode result;
  if (size < 4 || max_samples == 0 || bytes == nullptr || out == nullptr) return result;
  if (bytes[2] > ima_max_step_index) {
    result.bad_step_index = true;
    return result;
  }
  // ima_reconstruct with the state kept in registers; both stay within bounds throughout.
  std::int32_t predicted = detail::load_s16(bytes);
  std::int32_t index = bytes[2];
  out[0] = static_cast<std::int16_t>(predicted);
  const std::size_t held = 1 + 2 * (size - 4);
  const std::size_t count = std::min(held, max_samples);
  const std::uint8_t* codes = bytes + 4;
  for (std::size_t i = 1; i < count; ++i) {
    const std::uint8_t byte = codes[(i - 1) / 2];
    const int code = i % 2 == 1 ? byte & 0x0F : byte >> 4;
    const std::int32_t step = ima_step_table[static_cast<std::size_t>(index)];
    std::int32_t diff = step >> 3;
    if (code & 1) diff += step >> 2;
    if (code & 2) diff += step >> 1;
    if (code & 4) diff += step;
    predicted = clamp_sample((code & 8) ? predicted - diff : predicted + diff);
    index = clamp_index(index + ima_index_table[static_cast<std::size_t>(code)]);
    out[i] = static_cast<std::int16_t>(predicted);
  }
  result.samples = count;
  return result;
}

WAVIO_END_NAMESPACE
