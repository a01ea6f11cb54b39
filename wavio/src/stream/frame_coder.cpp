#include "stream/frame_coder.hpp"

#include "codec/sample_codec.hpp"

namespace wavio::detail {

// Defined beside their coders.
std::unique_ptr<FrameDecoder> make_sample_decoder(const SampleCodec& codec, std::size_t channels,
                                                  const DecoderInput& input);
std::unique_ptr<FrameEncoder> make_sample_encoder(const SampleCodec& codec, std::size_t channels,
                                                  DataSink* sink);
std::unique_ptr<FrameDecoder> make_ima_decoder(const DecoderInput& input);
std::unique_ptr<FrameEncoder> make_ima_encoder(DataSink* sink);

namespace {

const SampleCodec* sample_codec(Encoding encoding) {
  switch (encoding) {
    case Encoding::pcm16:
      return &pcm16_codec;
    case Encoding::pcm8:
      return &pcm8_codec;
    case Encoding::mulaw:
      return &mulaw_codec;
    case Encoding::alaw:
      return &alaw_codec;
    case Encoding::ima_adpcm:
      break;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<FrameDecoder> make_decoder(const FormatSpec& format, const DecoderInput& input) {
  if (const SampleCodec* codec = sample_codec(format.encoding)) {
    return make_sample_decoder(*codec, format.channels, input);
  }
  return make_ima_decoder(input);
}

std::unique_ptr<FrameEncoder> make_encoder(const FormatSpec& format, DataSink* sink) {
  if (const SampleCodec* codec = sample_codec(format.encoding)) {
    return make_sample_encoder(*codec, format.channels, sink);
  }
  return make_ima_encoder(sink);
}

}  // namespace wavio::detail
