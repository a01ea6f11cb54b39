// IMA ADPCM blocks in a stream: the layout a header gives, and the step index of every channel,
// which runs on from block to block while writing.
#include <string>
#include <vector>

#include "codec/ima_adpcm_blocks.hpp"
#include "status.hpp"
#include "stream/block_coder.hpp"

namespace wavio::detail {
namespace {

class ImaBlocks final : public BlockCodec {
 public:
  explicit ImaBlocks(BlockLayout layout)
      : BlockCodec(std::move(layout)), states_(layout_.channels) {}

  std::uint64_t frames_in_part(std::uint64_t bytes) const override {
    return ima_frames_in_part(static_cast<std::size_t>(bytes), layout_.channels);
  }

  Status decode(const std::uint8_t* bytes, std::size_t size, std::size_t max_frames,
                std::uint64_t block, const char* name, std::int16_t* out,
                std::size_t* frames) override {
    const ImaBlockDecode got = layout_.channels == 1
                                   ? ima_decode_block(bytes, size, max_frames, out)
                                   : ima_decode_frames(bytes, size, layout_.channels,
                                                       layout_.samples_per_block, max_frames, out);
    if (got.bad_step_index) {
      std::uint8_t step = 0;
      for (std::uint32_t c = 0; c < layout_.channels && step <= ima_max_step_index; ++c) {
        step = bytes[4 * c + 2];
      }
      return failure(name, Problem::bad_step_index,
                     {.a = static_cast<std::int64_t>(block + 1), .b = step});
    }
    *frames = got.samples;
    return {};
  }

  void encode(const std::int16_t* frames, std::uint8_t* out) override {
    if (layout_.channels == 1) {
      ima_encode_block(frames, layout_.samples_per_block, &states_[0], out);
    } else {
      ima_encode_frames(frames, layout_.samples_per_block, layout_.channels, states_.data(), out);
    }
  }

 private:
  std::vector<ImaState> states_;  // the step indexes start at 0 once per file
};

}  // namespace

// One channel: a block of A bytes holds its header sample and two codes per byte after the
// header, so the samples per block must be (A - 4) * 2 + 1. More channels: a header and whole
// 4-byte groups per channel. A fmt chunk without that word gets it derived.
Status open_ima_blocks(const WaveInfo& wave, int channels, const char* name,
                       std::unique_ptr<BlockCodec>* codec) {
  const auto count = static_cast<std::uint32_t>(channels);
  if (wave.block_align < 4 * count) {
    return failure(name, Problem::block_align_too_small, {.a = wave.block_align});
  }
  const std::uint32_t derived =
      count == 1 ? (std::uint32_t{wave.block_align} - 4) * 2 + 1
                 : static_cast<std::uint32_t>(ima_samples_per_block(wave.block_align, count));
  if (derived == 0) {
    return failure(
        name, Problem::bad_block_layout,
        {.text = "block align " + std::to_string(wave.block_align) +
                 " is not whole 4-byte groups of " + std::to_string(channels) + " channels"});
  }
  if (wave.extra_word && *wave.extra_word != derived) {
    return failure(name, Problem::wrong_samples_per_block,
                   {.text = std::to_string(derived), .a = wave.block_align, .b = *wave.extra_word});
  }
  *codec = std::make_unique<ImaBlocks>(BlockLayout{count, wave.block_align, derived, {}});
  return {};
}

std::unique_ptr<BlockCodec> new_ima_blocks(int channels) {
  const auto count = static_cast<std::uint32_t>(channels);
  return std::make_unique<ImaBlocks>(
      BlockLayout{count, kAdpcmBlockBytesPerChannel * count, kImaSamplesPerBlock, {}});
}

}  // namespace wavio::detail
