// Microsoft ADPCM blocks in a stream, with the predictor table the file's fmt chunk lists.
#include <string>

#include "codec/ms_adpcm_codec.hpp"
#include "status.hpp"
#include "stream/block_coder.hpp"

namespace wavio::detail {
namespace {

// The base class holds the block's sizes and counts, and codec_layout_ the form the codec
// functions take. Both are made from the same MsAdpcmLayout, so they agree.
class MsAdpcmBlocks final : public BlockCodec {
 public:
  MsAdpcmBlocks(BlockLayout layout, MsAdpcmLayout codec_layout)
      : BlockCodec(std::move(layout)), codec_layout_(std::move(codec_layout)) {}

  // The headers of all channels (7 bytes each) give two frames; each further frame takes a
  // 4-bit code per channel.
  std::uint64_t frames_in_part(std::uint64_t bytes) const override {
    const std::uint64_t headers = 7 * std::uint64_t{layout_.channels};
    // Without this test the unsigned subtraction below would wrap to a huge frame count.
    if (bytes < headers) return 0;
    // Two channels and 256 bytes: 14 header bytes leave 242, or 484 codes, so 2 + 242 = 244
    // frames. The division drops a frame whose codes are incomplete.
    return 2 + (bytes - headers) * 2 / layout_.channels;
  }

  Status decode(const std::uint8_t* bytes, std::size_t size, std::size_t max_frames,
                std::uint64_t block, const char* name, std::int16_t* out,
                std::size_t* frames) override {
    const MsAdpcmBlockDecode got =
        ms_adpcm_decode_block(codec_layout_, bytes, size, max_frames, out);
    if (got.bad_predictor) {
      std::uint8_t predictor = 0;
      // The codec reports only that some predictor is bad. The block begins with one predictor
      // byte per channel, so this finds the first outside the table: with 7 coefficient pairs,
      // bytes 3 and 9 report 9.
      for (std::uint32_t c = 0; c < layout_.channels; ++c) {
        predictor = bytes[c];
        if (predictor >= codec_layout_.coefficients.size()) break;
      }
      // Blocks count from 0 in the code but from 1 in the message.
      return failure(name, Problem::bad_predictor,
                     {.text = std::to_string(codec_layout_.coefficients.size()),
                      .a = static_cast<std::int64_t>(block + 1),
                      .b = predictor});
    }
    *frames = got.frames;
    return {};
  }

  void encode(const std::int16_t* frames, std::size_t blocks, std::uint8_t* out) override {
    ms_adpcm_encode_blocks(codec_layout_, frames, blocks, out);
  }
  // Each block is coded on its own, so blocks coded side by side overlap their work.
  std::size_t blocks_per_batch() const override { return 4; }

 private:
  MsAdpcmLayout codec_layout_;
};

BlockLayout block_layout_of(const MsAdpcmLayout& layout) {
  return {static_cast<std::uint32_t>(layout.channels),
          static_cast<std::uint32_t>(layout.block_align),
          static_cast<std::uint32_t>(layout.samples_per_block), layout.coefficients};
}

}  // namespace

Status open_ms_adpcm_blocks(const WaveInfo& wave, int channels, const char* name,
                            std::unique_ptr<BlockCodec>* codec) {
  // The channel count comes from the chosen format, the block align and the extra fmt bytes from
  // the header; a parse error leaves *codec untouched.
  MsAdpcmFormatParse parse =
      parse_ms_adpcm_format(static_cast<std::size_t>(channels), wave.block_align,
                            wave.fmt_extra.data(), wave.fmt_extra.size());
  if (!parse.error.empty()) return failure(name, Problem::bad_block_layout, {.text = parse.error});
  *codec = std::make_unique<MsAdpcmBlocks>(block_layout_of(parse.layout), std::move(parse.layout));
  return {};
}

std::unique_ptr<BlockCodec> new_ms_adpcm_blocks(int channels) {
  MsAdpcmLayout layout = ms_adpcm_standard_layout(static_cast<std::size_t>(channels));
  // Using `layout` twice here is sound in either order of evaluation: std::move only casts, and
  // the move itself happens in the constructor, after block_layout_of() has read it.
  return std::make_unique<MsAdpcmBlocks>(block_layout_of(layout), std::move(layout));
}

}  // namespace wavio::detail
