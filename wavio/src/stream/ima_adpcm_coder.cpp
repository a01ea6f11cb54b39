// IMA ADPCM blocks in a stream: the layout a header gives, and the step index of every channel,
// which runs on from block to block while writing.
#include <algorithm>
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

  // The step index runs on from block to block, so blocks are coded in turn.
  void encode(const std::int16_t* frames, std::size_t blocks, std::uint8_t* out) override {
    for (std::size_t b = 0; b < blocks; ++b) {
      encode_block(frames + b * layout_.samples_per_block * layout_.channels,
                   out + b * layout_.block_align);
    }
  }

 private:
  // Each channel is coded as a one-channel block, whose code bytes are then dealt out in the
  // 4-byte groups of the interleaved layout: the same bytes, on the one-channel coder's loop.
  void encode_block(const std::int16_t* frames, std::uint8_t* out) {
    const std::size_t channels = layout_.channels;
    const std::size_t count = layout_.samples_per_block;
    if (channels == 1) {
      ima_encode_block(frames, count, &states_[0], out);
      return;
    }
    channel_.resize(count);
    mono_block_.resize(ima_block_bytes(count));
    const std::size_t groups = (count - 1) / 8;
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t f = 0; f < count; ++f) channel_[f] = frames[f * channels + c];
      ima_encode_block(channel_.data(), count, &states_[c], mono_block_.data());
      std::copy_n(mono_block_.data(), 4, out + 4 * c);
      for (std::size_t g = 0; g < groups; ++g) {
        std::copy_n(mono_block_.data() + 4 + 4 * g, 4, out + 4 * channels * (g + 1) + 4 * c);
      }
    }
  }

  std::vector<ImaState> states_;  // the step indexes start at 0 once per file
  std::vector<std::int16_t> channel_;
  std::vector<std::uint8_t> mono_block_;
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
