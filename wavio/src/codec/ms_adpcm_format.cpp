// Microsoft ADPCM: the layout of the standard writer and the fmt chunk's extra bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/ms_adpcm_codec.hpp"
#include "little_endian.hpp"

namespace wavio::detail {

// By the decoder's count, 256 bytes a channel hold 2 + 2 * 249 = 500 frames, whatever the number
// of channels.
MsAdpcmLayout ms_adpcm_standard_layout(std::size_t channels) {
  MsAdpcmLayout layout;
  layout.channels = channels;
  layout.block_align = 256 * channels;
  layout.samples_per_block = ms_adpcm_samples_per_block(layout.block_align, channels);
  layout.coefficients.assign(ms_adpcm_coefficients.begin(), ms_adpcm_coefficients.end());
  return layout;
}

// Writes samples per block, the pair count and then the pairs, two bytes a value: seven pairs make
// 4 + 28 = 32 bytes. The casts keep only the low 16 bits of each value.
std::vector<std::uint8_t> ms_adpcm_format_extra(const MsAdpcmLayout& layout) {
  std::vector<std::uint8_t> extra(4 + 4 * layout.coefficients.size());
  store_u16(extra.data(), static_cast<std::uint16_t>(layout.samples_per_block));
  store_u16(extra.data() + 2, static_cast<std::uint16_t>(layout.coefficients.size()));
  for (std::size_t i = 0; i < layout.coefficients.size(); ++i) {
    store_u16(extra.data() + 4 + 4 * i, static_cast<std::uint16_t>(layout.coefficients[i].coef1));
    store_u16(extra.data() + 6 + 4 * i, static_cast<std::uint16_t>(layout.coefficients[i].coef2));
  }
  return extra;
}

// Checks run from the block's geometry to the coefficient list, and the first to fail sets the
// error and returns with the layout not filled in.
MsAdpcmFormatParse parse_ms_adpcm_format(std::size_t channels, std::size_t block_align,
                                         const std::uint8_t* extra, std::size_t size) {
  MsAdpcmFormatParse parse;
  if (channels == 0) {
    parse.error = "fmt chunk gives 0 channels";
    return parse;
  }
  const std::size_t held = ms_adpcm_samples_per_block(block_align, channels);
  if (held == 0) {
    parse.error = "block align " + std::to_string(block_align) + " cannot hold the " +
                  std::to_string(7 * channels) + "-byte block header of " +
                  std::to_string(channels) + " channel" + (channels == 1 ? "" : "s");
    return parse;
  }
  // Nothing is read from extra before this test, which covers the two 16-bit fields at its start.
  if (size < 4) {
    parse.error = "fmt chunk has " + std::to_string(size) +
                  " extra bytes, too few for samples per block and coefficient count";
    return parse;
  }
  const std::size_t samples_per_block = load_u16(extra);
  // The match must be exact: a count below what the block holds is refused as well.
  if (samples_per_block != held) {
    parse.error = "samples per block is " + std::to_string(samples_per_block) +
                  ", but a block of " + std::to_string(block_align) + " bytes holds " +
                  std::to_string(held);
    return parse;
  }
  const std::size_t count = load_u16(extra + 2);
  if (count == 0) {
    parse.error = "fmt chunk lists no predictor coefficients";
    return parse;
  }
  // Seven pairs need size to be at least 32; bytes beyond the list are accepted and ignored. The
  // subtraction in the message cannot wrap, as size is at least 4 here.
  if (4 + 4 * count > size) {
    parse.error = "fmt chunk lists " + std::to_string(count) + " coefficient pairs in " +
                  std::to_string(size - 4) + " bytes";
    return parse;
  }
  // A predictor index is one byte: pairs past the 256th can never be used.
  const std::size_t kept = std::min(count, ms_adpcm_max_coefficients);
  parse.layout.channels = channels;
  parse.layout.block_align = block_align;
  parse.layout.samples_per_block = samples_per_block;
  parse.layout.coefficients.resize(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    // Coefficients are signed, so they are loaded as such, in the order ms_adpcm_format_extra
    // stores them.
    parse.layout.coefficients[i] = {load_s16(extra + 4 + 4 * i), load_s16(extra + 6 + 4 * i)};
  }
  return parse;
}

}  // namespace wavio::detail
