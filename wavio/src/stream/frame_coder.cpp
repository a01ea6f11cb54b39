/*
 * Picks the coder by one test in both directions: a format with a sample_codec gets the sample
 * coder, and one without it gets the block coder.
 */
#include "stream/frame_coder.hpp"

#include "codec/sample_codec.hpp"
#include "stream/block_coder.hpp"

namespace wavio::detail {

// Defined beside their coders.
std::unique_ptr<FrameDecoder> make_sample_decoder(const SampleCodec& codec, std::size_t channels,
                                                  const DecoderInput& input);
std::unique_ptr<FrameEncoder> make_sample_encoder(const SampleCodec& codec, std::size_t channels,
                                                  DataSink* sink);

std::unique_ptr<FrameDecoder> make_decoder(const FileFormat& format, const DecoderInput& input,
                                           std::unique_ptr<BlockCodec> blocks) {
  if (const SampleCodec* codec = format.format->sample_codec) {
    return make_sample_decoder(*codec, static_cast<std::size_t>(format.channels), input);
  }
  // The block coder takes over ownership of `blocks`; the sample path above ignores it, and the
  // reader leaves it null unless the format counts its frames by blocks.
  return make_block_decoder(std::move(blocks), input);
}

std::unique_ptr<FrameEncoder> make_encoder(const FileFormat& format, DataSink* sink) {
  if (const SampleCodec* codec = format.format->sample_codec) {
    return make_sample_encoder(*codec, static_cast<std::size_t>(format.channels), sink);
  }
  // No header dictates a layout when writing, so the format makes one from the channel count.
  return make_block_encoder(format.format->new_blocks(format.channels), sink);
}

}  // namespace wavio::detail
