// Streams of the block codecs (IMA ADPCM, Microsoft ADPCM): a block holds a fixed number of
// frames of every channel, coded together. The codec says how its blocks are laid out and
// coded; the decoder and encoder here move frames in and out of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/ms_adpcm_codec.hpp"
#include "riff/riff_reader.hpp"
#include "stream/frame_coder.hpp"

namespace wavio::detail {

struct BlockLayout {
  std::uint32_t channels = 0;
  std::uint32_t block_align = 0;                  // bytes per block
  std::uint32_t samples_per_block = 0;            // frames per block
  std::vector<MsAdpcmCoefficients> coefficients;  // Microsoft ADPCM's predictor table
};

class BlockCodec {
 public:
  explicit BlockCodec(BlockLayout layout) : layout_(std::move(layout)) {}
  virtual ~BlockCodec() = default;
  const BlockLayout& layout() const { return layout_; }

  // Frames that the first `bytes` bytes of a block cut short hold (bytes < block_align).
  virtual std::uint64_t frames_in_part(std::uint64_t bytes) const = 0;
  // Decodes block number `block` (from 0; messages count from 1), held in `size` bytes, into at
  // most `max_frames` interleaved frames, and sets *frames to how many.
  virtual Status decode(const std::uint8_t* bytes, std::size_t size, std::size_t max_frames,
                        std::uint64_t block, const char* name, std::int16_t* out,
                        std::size_t* frames) = 0;
  // Codes `blocks` blocks of samples_per_block interleaved frames each, consecutive in
  // `frames` and in `out`, each into block_align bytes.
  virtual void encode(const std::int16_t* frames, std::size_t blocks, std::uint8_t* out) = 0;
  // How many blocks the encoder gathers before coding them together (the bytes are those of
  // coding each on its own).
  virtual std::size_t blocks_per_batch() const { return 1; }

 protected:
  BlockLayout layout_;
};

// Frames that `bytes` bytes of data hold: every whole block, then those of a block cut short.
std::uint64_t frames_in_blocks(std::uint64_t bytes, const BlockCodec& codec);

std::unique_ptr<FrameDecoder> make_block_decoder(std::unique_ptr<BlockCodec> codec,
                                                 const DecoderInput& input);
std::unique_ptr<FrameEncoder> make_block_encoder(std::unique_ptr<BlockCodec> codec, DataSink* sink);

// The codecs: the layout a file's header gives (checked) and the layout the writer uses.
Status open_ima_blocks(const WaveInfo& wave, int channels, const char* name,
                       std::unique_ptr<BlockCodec>* codec);
std::unique_ptr<BlockCodec> new_ima_blocks(int channels);
Status open_ms_adpcm_blocks(const WaveInfo& wave, int channels, const char* name,
                            std::unique_ptr<BlockCodec>* codec);
std::unique_ptr<BlockCodec> new_ms_adpcm_blocks(int channels);

// The blocks written here: 256 bytes per channel, the header frame and 504 further frames for
// IMA ADPCM, the two header frames and 498 further frames for Microsoft ADPCM.
inline constexpr std::uint32_t kAdpcmBlockBytesPerChannel = 256;
inline constexpr std::uint32_t kImaSamplesPerBlock = 505;
inline constexpr std::uint32_t kMsAdpcmSamplesPerBlock = 500;

}  // namespace wavio::detail
