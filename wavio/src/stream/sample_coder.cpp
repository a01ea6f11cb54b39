// Streams of the encodings that code every sample in a fixed number of bytes: linear PCM,
// float and G.711. A frame is `channels` samples side by side, so frames convert as flat arrays.
#include <algorithm>

#include "codec/sample_codec.hpp"
#include "status.hpp"
#include "stream/frame_coder.hpp"

namespace wavio::detail {
namespace {

// Blocks of at least this many bytes that need no conversion skip the buffer. Smaller ones go
// through the 64 KiB window: one system call and a copy from cache for several blocks costs
// less than a system call for each (about a tenth less time for blocks of 16 KiB).
constexpr std::size_t kDirectBytes = kWindowBytes;

class SampleDecoder final : public FrameDecoder {
 public:
  SampleDecoder(const SampleCodec& codec, std::size_t channels, const DecoderInput& input)
      : codec_(codec),
        channels_(channels),
        frame_bytes_(codec.bytes_per_sample * channels),
        name_(input.name),
        source_(input.source),
        data_offset_(input.data_offset),
        in_memory_(input.source->contiguous() != nullptr) {
    window_.attach(input.source, input.data_offset, input.data_bytes);
  }

  Status decode(std::uint64_t first, std::size_t count, double* out,
                std::size_t* decoded) override {
    return run(first, count, out, codec_.decode_double, decoded);
  }
  Status decode(std::uint64_t first, std::size_t count, std::int16_t* out,
                std::size_t* decoded) override {
    return run(first, count, out, codec_.decode_s16, decoded);
  }
  Status decode(std::uint64_t first, std::size_t count, std::int32_t* out,
                std::size_t* decoded) override {
    return run(first, count, out, codec_.decode_s32, decoded);
  }
  Status decode(std::uint64_t first, std::size_t count, float* out, std::size_t* decoded) override {
    return run(first, count, out, codec_.decode_float, decoded);
  }
  std::uint64_t bytes_seen() const override { return window_.bytes_seen(); }

 private:
  template <class Sample>
  Status run(std::uint64_t first, std::size_t count, Sample* out,
             void (*convert)(const std::uint8_t*, std::size_t, Sample*), std::size_t* decoded) {
    // Large blocks whose bytes are the caller's values go from a file straight into its block.
    if (codec_.same_bytes == same_bytes_of<Sample>() && !in_memory_ && !source_->sequential() &&
        count * frame_bytes_ >= kDirectBytes) {
      if (!source_->read_at(data_offset_ + first * frame_bytes_, out, count * frame_bytes_)) {
        return failure(name_, Problem::read_failed, {.text = source_->error_text()});
      }
      *decoded = count;
      return {};
    }
    *decoded = 0;
    while (*decoded < count) {
      std::span<const std::uint8_t> bytes;
      if (!window_.view(first * frame_bytes_, frame_bytes_, &bytes)) {
        return failure(name_, Problem::read_failed, {.text = source_->error_text()});
      }
      const std::size_t n = std::min(count - *decoded, bytes.size() / frame_bytes_);
      if (n == 0) break;  // the stream has ended
      convert(bytes.data(), n * channels_, out);
      out += n * channels_;
      first += n;
      *decoded += n;
    }
    return {};
  }

  const SampleCodec& codec_;
  std::size_t channels_;
  std::size_t frame_bytes_;
  const char* name_;
  ByteSource* source_;
  std::uint64_t data_offset_;
  bool in_memory_;
  DataWindow window_;
};

class SampleEncoder final : public FrameEncoder {
 public:
  SampleEncoder(const SampleCodec& codec, std::size_t channels, DataSink* sink)
      : codec_(codec), channels_(channels), sink_(sink) {}

  Status encode(const double* in, std::size_t count) override {
    return run(in, count, codec_.encode_double);
  }
  Status encode(const std::int16_t* in, std::size_t count) override {
    return run(in, count, codec_.encode_s16);
  }
  Status encode(const std::int32_t* in, std::size_t count) override {
    return run(in, count, codec_.encode_s32);
  }
  Status encode(const float* in, std::size_t count) override {
    return run(in, count, codec_.encode_float);
  }
  Status finish() override { return {}; }

 private:
  template <class Sample>
  Status run(const Sample* in, std::size_t count,
             void (*convert)(const Sample*, std::size_t, std::uint8_t*)) {
    const std::size_t frame_bytes = codec_.bytes_per_sample * channels_;
    if (codec_.same_bytes == same_bytes_of<Sample>() && count * frame_bytes >= kDirectBytes) {
      return sink_->write_through(in, count * frame_bytes);
    }
    while (count > 0) {
      if (Status s = sink_->reserve(frame_bytes); !s) return s;
      const std::size_t n = std::min(count, sink_->room() / frame_bytes);
      convert(in, n * channels_, sink_->cursor());
      sink_->advance(n * frame_bytes);
      in += n * channels_;
      count -= n;
    }
    return {};
  }

  const SampleCodec& codec_;
  std::size_t channels_;
  DataSink* sink_;
};

}  // namespace

std::unique_ptr<FrameDecoder> make_sample_decoder(const SampleCodec& codec, std::size_t channels,
                                                  const DecoderInput& input) {
  return std::make_unique<SampleDecoder>(codec, channels, input);
}

std::unique_ptr<FrameEncoder> make_sample_encoder(const SampleCodec& codec, std::size_t channels,
                                                  DataSink* sink) {
  return std::make_unique<SampleEncoder>(codec, channels, sink);
}

}  // namespace wavio::detail
