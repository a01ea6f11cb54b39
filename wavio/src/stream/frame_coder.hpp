// The one shape every encoding takes in a stream: a decoder that turns frames of the data
// chunk into samples, and an encoder that turns samples into the bytes of the data chunk.
// The reader and writer pick one at open and call it for every block after that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "format/format_check.hpp"
#include "stream/data_sink.hpp"
#include "stream/data_window.hpp"

namespace wavio::detail {

class FrameDecoder {
 public:
  virtual ~FrameDecoder() = default;
  // Decodes frames [first, first + count) into `out`, interleaved, and sets *decoded to how
  // many it decoded: all of them, or fewer where a stream ends before its header says. The
  // caller keeps them within the frames the header promises.
  virtual Status decode(std::uint64_t first, std::size_t count, double* out,
                        std::size_t* decoded) = 0;
  virtual Status decode(std::uint64_t first, std::size_t count, std::int16_t* out,
                        std::size_t* decoded) = 0;
  virtual Status decode(std::uint64_t first, std::size_t count, std::int32_t* out,
                        std::size_t* decoded) = 0;
  virtual Status decode(std::uint64_t first, std::size_t count, float* out,
                        std::size_t* decoded) = 0;
  // The bytes of the data chunk that a stream has given so far: once it has ended, what it held.
  virtual std::uint64_t bytes_seen() const = 0;
};

// Where the decoders find the data chunk: `data_bytes` is what the file really holds of it.
struct DecoderInput {
  ByteSource* source;
  const char* name;  // for messages
  std::uint64_t data_offset;
  std::uint64_t data_bytes;
  std::uint64_t frames;  // frames the reader hands out
  std::uint32_t channels;
};

class BlockCodec;

// The decoder of `format`; a block codec's needs the codec that its header's layout made.
std::unique_ptr<FrameDecoder> make_decoder(const FileFormat& format, const DecoderInput& input,
                                           std::unique_ptr<BlockCodec> blocks);

class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;
  virtual Status encode(const double* in, std::size_t count) = 0;
  virtual Status encode(const std::int16_t* in, std::size_t count) = 0;
  virtual Status encode(const std::int32_t* in, std::size_t count) = 0;
  virtual Status encode(const float* in, std::size_t count) = 0;
  // Codes whatever is still pending (the last IMA ADPCM block).
  virtual Status finish() = 0;
};

std::unique_ptr<FrameEncoder> make_encoder(const FileFormat& format, DataSink* sink);

}  // namespace wavio::detail
