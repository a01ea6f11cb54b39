// IMA ADPCM streams: the block layout the writer uses, and the coders.
#pragma once

#include <cstdint>
#include <memory>

#include "stream/frame_coder.hpp"

namespace wavio::detail {

// The IMA ADPCM blocks written here: 256 bytes, the header sample and 504 codes.
inline constexpr std::uint16_t kImaBlockAlign = 256;
inline constexpr std::uint32_t kImaSamplesPerBlock = 505;

std::unique_ptr<FrameDecoder> make_ima_decoder(const DecoderInput& input);
std::unique_ptr<FrameEncoder> make_ima_encoder(int channels, DataSink* sink);

}  // namespace wavio::detail
