// IMA ADPCM streams, one channel. The decoder keeps the block it decoded last; the encoder keeps
// the block it is filling and the step index, which runs on from block to block.
#include <algorithm>
#include <array>
#include <vector>

#include "codec/quantize.hpp"
#include "status.hpp"
#include "stream/ima_adpcm_coder.hpp"

namespace wavio::detail {
namespace {

class ImaDecoder final : public FrameDecoder {
 public:
  explicit ImaDecoder(const DecoderInput& input) : input_(input), block_(input.samples_per_block) {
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

 private:
  template <class Sample, class Convert>
  Status run(std::uint64_t first, std::size_t count, Sample* out, Convert convert,
             std::size_t* decoded) {
    const std::uint64_t per_block = input_.samples_per_block;
    *decoded = 0;
    while (*decoded < count) {
      const std::uint64_t block = first / per_block;
      if (block != cached_block_) {
        if (Status s = load(block); !s) return s;
      }
      const auto at = static_cast<std::size_t>(first % per_block);
      if (at >= cached_samples_) break;  // the stream has ended inside this block
      const std::size_t n = std::min(count - *decoded, cached_samples_ - at);
      const std::int16_t* from = block_.data() + at;
      for (std::size_t i = 0; i < n; ++i) out[i] = convert(from[i]);
      out += n;
      first += n;
      *decoded += n;
    }
    return {};
  }

  // Decodes block `block`, a cut last block as far as its bytes go, and no further than the
  // frames handed out: the samples that complete a last block are not part of the signal.
  Status load(std::uint64_t block) {
    const std::uint64_t offset = block * input_.block_align;
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(input_.block_align, input_.data_bytes - offset));
    std::span<const std::uint8_t> bytes;
    if (!window_.view(offset, size, &bytes)) {
      return failure(input_.name, Problem::read_failed, {.text = input_.source->error_text()});
    }
    // A stream may end inside the block: its bytes then hold fewer samples.
    const std::size_t present = std::min(size, bytes.size());
    const std::uint64_t wanted = std::min<std::uint64_t>(
        input_.samples_per_block, input_.frames - block * input_.samples_per_block);
    const ImaBlockDecode got =
        ima_decode_block(bytes.data(), present, static_cast<std::size_t>(wanted), block_.data());
    if (got.bad_step_index) {
      return failure(input_.name, Problem::bad_step_index,
                     {.a = static_cast<std::int64_t>(block + 1), .b = bytes[2]});
    }
    if (got.samples < wanted && !input_.source->sequential()) {
      return failure(input_.name, Problem::internal,
                     {.text = "block holds fewer samples than counted"});
    }
    cached_block_ = block;
    cached_samples_ = got.samples;
    return {};
  }

  DecoderInput input_;
  DataWindow window_;
  std::vector<std::int16_t> block_;
  std::uint64_t cached_block_ = ~std::uint64_t{0};
  std::size_t cached_samples_ = 0;
};

class ImaEncoder final : public FrameEncoder {
 public:
  explicit ImaEncoder(DataSink* sink) : sink_(sink) {}

  Status encode(const double* in, std::size_t count) override {
    std::array<std::int32_t, kImaSamplesPerBlock> q;
    while (count > 0) {
      const std::size_t n = std::min(count, block_.size() - pending_);
      quantize_array<16>(in, n, q.data());
      for (std::size_t i = 0; i < n; ++i)
        block_[pending_ + i] = static_cast<std::int16_t>(q[i] - 32768);
      if (Status s = took(n); !s) return s;
      in += n;
      count -= n;
    }
    return {};
  }
  Status encode(const std::int16_t* in, std::size_t count) override {
    return take(in, count, [](std::int16_t v) { return v; });
  }
  // A 32-bit value is coded as its top 16 bits.
  Status encode(const std::int32_t* in, std::size_t count) override {
    return take(in, count, [](std::int32_t v) { return static_cast<std::int16_t>(v >> 16); });
  }
  Status encode(const float* in, std::size_t count) override {
    return take(in, count, [](float v) { return quantize_s16(v); });
  }

  // A last partial block is completed by repeating its last sample.
  Status finish() override {
    if (pending_ == 0) return {};
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(pending_), block_.end(),
              block_[pending_ - 1]);
    return emit();
  }

 private:
  template <class Sample, class Convert>
  Status take(const Sample* in, std::size_t count, Convert convert) {
    while (count > 0) {
      const std::size_t n = std::min(count, block_.size() - pending_);
      for (std::size_t i = 0; i < n; ++i) block_[pending_ + i] = convert(in[i]);
      if (Status s = took(n); !s) return s;
      in += n;
      count -= n;
    }
    return {};
  }

  // Counts `n` more samples in the block, and codes it once it is full.
  Status took(std::size_t n) {
    pending_ += n;
    return pending_ == block_.size() ? emit() : Status{};
  }

  Status emit() {
    if (Status s = sink_->reserve(kImaBlockAlign); !s) return s;
    ima_encode_block(block_.data(), block_.size(), &state_, sink_->cursor());
    sink_->advance(kImaBlockAlign);
    pending_ = 0;
    return {};
  }

  DataSink* sink_;
  std::array<std::int16_t, kImaSamplesPerBlock> block_{};
  std::size_t pending_ = 0;
  ImaState state_;  // the step index starts at 0 once per file
};

}  // namespace

std::unique_ptr<FrameDecoder> make_ima_decoder(const DecoderInput& input) {
  return std::make_unique<ImaDecoder>(input);
}

std::unique_ptr<FrameEncoder> make_ima_encoder(int /*channels*/, DataSink* sink) {
  return std::make_unique<ImaEncoder>(sink);
}

}  // namespace wavio::detail
