// IMA ADPCM files, one channel. The writer makes 256-byte blocks of 505 samples; the reader
// takes the block size from the header, as other writers choose theirs by sample rate.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "quantize.hpp"
#include "readers.hpp"
#include "riff_writer.hpp"
#include "wave_io.hpp"

namespace wavio {
namespace detail {
namespace {

constexpr std::uint16_t kBlockAlign = 256;
constexpr std::uint32_t kSamplesPerBlock = 505;  // the first sample in the header, 504 codes

struct BlockLayout {
  std::uint32_t block_align = 0;
  std::uint32_t samples_per_block = 0;
};

// A block of A bytes holds its header sample and two codes per byte after the header, so the
// samples per block must be (A - 4) * 2 + 1. A fmt chunk without that word gets it derived.
Status check_block_layout(const WaveInfo& info, const char* name, BlockLayout* layout) {
  if (info.block_align < 4) {
    return failure(name, Problem::block_align_too_small, {.a = info.block_align});
  }
  const std::uint32_t derived = (std::uint32_t{info.block_align} - 4) * 2 + 1;
  if (info.extra_word && *info.extra_word != derived) {
    return failure(name, Problem::wrong_samples_per_block,
                   {.a = info.block_align, .b = *info.extra_word});
  }
  *layout = {info.block_align, derived};
  return {};
}

// Samples that `bytes` bytes of data hold: every whole block, then the header sample and
// two per code byte of a block cut short.
std::uint64_t samples_held(std::uint64_t bytes, const BlockLayout& layout) {
  const std::uint64_t rest = bytes % layout.block_align;
  return bytes / layout.block_align * layout.samples_per_block +
         (rest >= 4 ? 1 + 2 * (rest - 4) : 0);
}

}  // namespace

Status read_mono_ima_adpcm(MonoSignal* signal, ByteSource& source, const char* name) {
  return finish_read(
      signal, guarded(name, [&]() -> Status {
        *signal = MonoSignal{};
        WaveInfo info;
        if (Status s = parse_wave(source, name, &info); !s) return s;
        if (Status s = check_encoding(info, kImaAdpcmMono, name); !s) return s;
        BlockLayout layout;
        if (Status s = check_block_layout(info, name, &layout); !s) return s;

        // The count never exceeds what the bytes present hold, so a forged fact count cannot
        // make the record larger than the file justifies.
        const std::uint64_t held = samples_held(info.data_available, layout);
        const std::uint64_t claimed =
            info.fact_samples ? *info.fact_samples : samples_held(info.data_size, layout);
        const std::uint64_t count = std::min(held, claimed);
        if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
          return failure(name, Problem::too_many_samples, {.a = static_cast<std::int64_t>(count)});
        }
        Status status;
        if (info.data_cut_short()) {
          status = cut_short_warning(name, info.data_size, info.data_available, count, claimed);
        } else if (count < claimed) {
          status = fact_exceeds_data_warning(name, count, claimed);
        }

        const std::uint32_t per_block = layout.samples_per_block;
        signal->samples.resize(count);
        double* out = signal->samples.data();
        std::vector<std::int16_t> decoded(std::min<std::uint64_t>(per_block, count));
        // Decoding stops at the count: the padding that completes a last block is dropped.
        auto decode_block = [&](const std::uint8_t* bytes, std::size_t size,
                                std::uint64_t block) -> Status {
          const std::uint64_t first = block * per_block;
          const ImaBlockDecode got = ima_decode_block(
              bytes, size, std::min<std::uint64_t>(per_block, count - first), decoded.data());
          if (got.bad_step_index) {
            return failure(name, Problem::bad_step_index,
                           {.a = static_cast<std::int64_t>(block + 1), .b = bytes[2]});
          }
          for (std::size_t i = 0; i < got.samples; ++i) out[first + i] = decoded[i] * kS16Scale;
          return {};
        };

        const std::uint64_t blocks_needed = (count + per_block - 1) / per_block;
        const std::uint64_t whole_blocks =
            std::min<std::uint64_t>(blocks_needed, info.data_available / layout.block_align);
        Status read = stream_data(
            source, name, info, whole_blocks, layout.block_align,
            [&](std::span<const std::uint8_t> bytes, std::uint64_t first, std::size_t n) -> Status {
              for (std::size_t j = 0; j < n; ++j) {
                Status s =
                    decode_block(&bytes[j * layout.block_align], layout.block_align, first + j);
                if (!s) return s;
              }
              return {};
            });
        if (!read) return read;
        if (whole_blocks < blocks_needed) {
          // The data ends inside this block; it holds the rest of the count.
          std::vector<std::uint8_t> cut(
              static_cast<std::size_t>(info.data_available % layout.block_align));
          if (!source.read_at(info.data_offset + whole_blocks * layout.block_align, cut.data(),
                              cut.size())) {
            return failure(name, Problem::read_failed, {.text = source.error_text()});
          }
          if (Status s = decode_block(cut.data(), cut.size(), whole_blocks); !s) return s;
        }

        signal->sample_rate = static_cast<std::int32_t>(info.sample_rate);
        signal->bits_per_sample = 16;
        signal->length = static_cast<std::int32_t>(count);
        return status;
      }));
}

}  // namespace detail

Status read_mono_ima_adpcm(MonoSignal* signal, const char* path) {
  return detail::read_path(signal, path, detail::read_mono_ima_adpcm);
}

Status write_mono_ima_adpcm(const MonoSignal* signal, const char* path) {
  using detail::kBlockAlign;
  using detail::kSamplesPerBlock;
  return detail::guarded(path, [&]() -> Status {
    const auto length = static_cast<std::uint64_t>(std::max(signal->length, 0));
    // Every sample is coded: a last partial block is completed by repeating the last sample.
    const std::uint64_t blocks = (length + kSamplesPerBlock - 1) / kSamplesPerBlock;
    const std::uint64_t byte_rate = std::uint64_t{kBlockAlign} *
                                    static_cast<std::uint64_t>(std::max(signal->sample_rate, 0)) /
                                    kSamplesPerBlock;
    if (Status s = detail::check_storable(path, signal->sample_rate, signal->length,
                                          {{"samples", signal->samples.size()}},
                                          blocks * kBlockAlign, byte_rate);
        !s) {
      return s;
    }
    const auto header = detail::ima_adpcm_header(
        static_cast<std::uint32_t>(signal->sample_rate), static_cast<std::uint32_t>(blocks),
        static_cast<std::uint32_t>(length), kBlockAlign, kSamplesPerBlock);
    const double* in = signal->samples.data();
    // The step index starts at 0 once per file and runs on from block to block.
    ImaState state;
    std::array<std::int16_t, kSamplesPerBlock> linear{};
    return detail::write_wave(
        path, header, blocks, kBlockAlign,
        [&](std::span<std::uint8_t> out, std::uint64_t first, std::size_t n) {
          for (std::size_t j = 0; j < n; ++j) {
            const std::uint64_t base = (first + j) * kSamplesPerBlock;
            for (std::size_t i = 0; i < kSamplesPerBlock; ++i) {
              linear[i] = detail::quantize_s16(in[std::min<std::uint64_t>(base + i, length - 1)]);
            }
            ima_encode_block(linear.data(), kSamplesPerBlock, &state, &out[j * kBlockAlign]);
          }
        });
  });
}

}  // namespace wavio
