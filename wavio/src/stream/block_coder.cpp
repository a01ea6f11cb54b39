// The decoder keeps the block it decoded last; the encoder keeps the block it is filling. What
// runs on from block to block (IMA ADPCM's step index) is the codec's.
#include "stream/block_coder.hpp"

#include <algorithm>
#include <limits>

#include "codec/quantize.hpp"
#include "status.hpp"

namespace wavio::detail {
namespace {

class BlockDecoder final : public FrameDecoder {
 public:
  BlockDecoder(std::unique_ptr<BlockCodec> codec, const DecoderInput& input)
      : codec_(std::move(codec)),
        input_(input),
        channels_(codec_->layout().channels),
        per_block_(codec_->layout().samples_per_block),
        block_(static_cast<std::size_t>(per_block_) * channels_) {
    window_.attach(input.source, input.data_offset, input.data_bytes);
  }

  Status decode(std::uint64_t first, std::size_t count, double* out,
                std::size_t* decoded) override {
    return run(
        first, count, out, [](std::int16_t v) { return v * kS16Scale; }, decoded);
  }
  Status decode(std::uint64_t first, std::size_t count, std::int16_t* out,
                std::size_t* decoded) override {
    return run(
        first, count, out, [](std::int16_t v) { return v; }, decoded);
  }
  Status decode(std::uint64_t first, std::size_t count, std::int32_t* out,
                std::size_t* decoded) override {
    return run(
        first, count, out, [](std::int16_t v) { return v * 65536; }, decoded);
  }
  Status decode(std::uint64_t first, std::size_t count, float* out, std::size_t* decoded) override {
    return run(
        first, count, out, [](std::int16_t v) { return v * (1.0f / 32768.0f); }, decoded);
  }
  std::uint64_t bytes_seen() const override { return window_.bytes_seen(); }

 private:
  template <class Sample, class Convert>
  Status run(std::uint64_t first, std::size_t count, Sample* out, Convert convert,
             std::size_t* decoded) {
    *decoded = 0;
    while (*decoded < count) {
      const std::uint64_t block = first / per_block_;
      if (block != cached_block_) {
        if (Status s = load(block); !s) return s;
      }
      const auto at = static_cast<std::size_t>(first % per_block_);
      if (at >= cached_frames_) break;  // the stream has ended inside this block
      const std::size_t n = std::min(count - *decoded, cached_frames_ - at);
      const std::int16_t* from = block_.data() + at * channels_;
      for (std::size_t i = 0; i < n * channels_; ++i) out[i] = convert(from[i]);
      out += n * channels_;
      first += n;
      *decoded += n;
    }
    return {};
  }

  // Decodes block `block`, a cut last block as far as its bytes go, and no further than the
  // frames handed out: the frames that complete a last block are not part of the signal.
  Status load(std::uint64_t block) {
    const std::uint32_t align = codec_->layout().block_align;
    const std::uint64_t offset = block * align;
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(align, input_.data_bytes - offset));
    std::span<const std::uint8_t> bytes;
    if (!window_.view(offset, size, &bytes)) {
      return failure(input_.name, Problem::read_failed, {.text = input_.source->error_text()});
    }
    // A stream may end inside the block: its bytes then hold fewer frames.
    const std::size_t present = std::min(size, bytes.size());
    const std::uint64_t wanted =
        std::min<std::uint64_t>(per_block_, input_.frames - block * per_block_);
    std::size_t frames = 0;
    if (Status s = codec_->decode(bytes.data(), present, static_cast<std::size_t>(wanted), block,
                                  input_.name, block_.data(), &frames);
        !s) {
      return s;
    }
    if (frames < wanted && !input_.source->sequential()) {
      return failure(input_.name, Problem::internal,
                     {.text = "block holds fewer samples than counted"});
    }
    cached_block_ = block;
    cached_frames_ = frames;
    return {};
  }

  std::unique_ptr<BlockCodec> codec_;
  DecoderInput input_;
  std::size_t channels_;
  std::uint64_t per_block_;
  DataWindow window_;
  std::vector<std::int16_t> block_;
  std::uint64_t cached_block_ = ~std::uint64_t{0};
  std::size_t cached_frames_ = 0;
};

// A converter of arrays into 16-bit values that converts each sample with `convert`.
template <class Convert>
auto each(Convert convert) {
  return [convert](const auto* from, std::size_t n, std::int16_t* to) {
    for (std::size_t i = 0; i < n; ++i) to[i] = convert(from[i]);
  };
}

class BlockEncoder final : public FrameEncoder {
 public:
  BlockEncoder(std::unique_ptr<BlockCodec> codec, DataSink* sink)
      : codec_(std::move(codec)),
        sink_(sink),
        channels_(codec_->layout().channels),
        per_block_(codec_->layout().samples_per_block),
        per_batch_(per_block_ * codec_->blocks_per_batch()),
        batch_(per_batch_ * channels_) {}

  Status encode(const double* in, std::size_t count) override {
    return take(in, count, [](const double* from, std::size_t n, std::int16_t* to) {
      quantize_s16_array(from, n, to);
    });
  }
  Status encode(const std::int16_t* in, std::size_t count) override {
    return take(in, count, each([](std::int16_t v) { return v; }));
  }
  // A 32-bit value is coded as its top 16 bits.
  Status encode(const std::int32_t* in, std::size_t count) override {
    return take(in, count, each([](std::int32_t v) { return static_cast<std::int16_t>(v >> 16); }));
  }
  Status encode(const float* in, std::size_t count) override {
    return take(in, count, each([](float v) { return quantize_s16(v); }));
  }

  // A last partial block is completed by repeating its last frame.
  Status finish() override {
    if (pending_ == 0) return {};
    const std::size_t blocks = (pending_ + per_block_ - 1) / per_block_;
    for (std::size_t f = pending_; f < blocks * per_block_; ++f) {
      std::copy_n(batch_.begin() + static_cast<std::ptrdiff_t>((pending_ - 1) * channels_),
                  channels_, batch_.begin() + static_cast<std::ptrdiff_t>(f * channels_));
    }
    return emit(blocks);
  }

 private:
  // `convert(from, n, to)` turns n samples into 16-bit values.
  template <class Sample, class Convert>
  Status take(const Sample* in, std::size_t count, Convert convert) {
    while (count > 0) {
      const std::size_t n = std::min(count, per_batch_ - pending_);
      std::int16_t* to = batch_.data() + pending_ * channels_;
      convert(in, n * channels_, to);
      pending_ += n;
      if (pending_ == per_batch_) {
        if (Status s = emit(per_batch_ / per_block_); !s) return s;
      }
      in += n * channels_;
      count -= n;
    }
    return {};
  }

  Status emit(std::size_t blocks) {
    const std::size_t bytes = blocks * codec_->layout().block_align;
    if (Status s = sink_->reserve(bytes); !s) return s;
    codec_->encode(batch_.data(), blocks, sink_->cursor());
    sink_->advance(bytes);
    pending_ = 0;
    return {};
  }

  std::unique_ptr<BlockCodec> codec_;
  DataSink* sink_;
  std::size_t channels_;
  std::size_t per_block_;
  std::size_t per_batch_;  // frames of the blocks coded together
  std::vector<std::int16_t> batch_;
  std::size_t pending_ = 0;  // frames in batch_
};

}  // namespace

std::uint64_t frames_in_blocks(std::uint64_t bytes, const BlockCodec& codec) {
  const BlockLayout& layout = codec.layout();
  const std::uint64_t rest = bytes % layout.block_align;
  const std::uint64_t blocks = bytes / layout.block_align;
  // A ds64 size near 2^64 claims more frames than 64 bits count: as many as they do.
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  if (blocks >= kMost / layout.samples_per_block) return kMost;
  return blocks * layout.samples_per_block +
         (rest > 0 ? std::min<std::uint64_t>(codec.frames_in_part(rest), layout.samples_per_block)
                   : 0);
}

std::unique_ptr<FrameDecoder> make_block_decoder(std::unique_ptr<BlockCodec> codec,
                                                 const DecoderInput& input) {
  return std::make_unique<BlockDecoder>(std::move(codec), input);
}

std::unique_ptr<FrameEncoder> make_block_encoder(std::unique_ptr<BlockCodec> codec,
                                                 DataSink* sink) {
  return std::make_unique<BlockEncoder>(std::move(codec), sink);
}

}  // namespace wavio::detail
