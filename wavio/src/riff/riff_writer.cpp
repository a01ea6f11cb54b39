#include "riff/riff_writer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "little_endian.hpp"
#include "riff/format_tags.hpp"

namespace wavio::detail {
namespace {

// Appends fields in file order to a fixed-size header.
template <std::size_t N>
class HeaderBuilder {
 public:
  HeaderBuilder& id(const char* four) {
    std::memcpy(bytes_.data() + pos_, four, 4);
    pos_ += 4;
    return *this;
  }
  HeaderBuilder& u16(std::uint16_t v) {
    store_u16(bytes_.data() + pos_, v);
    pos_ += 2;
    return *this;
  }
  HeaderBuilder& u32(std::uint32_t v) {
    store_u32(bytes_.data() + pos_, v);
    pos_ += 4;
    return *this;
  }
  std::array<std::uint8_t, N> done() const { return bytes_; }

 private:
  std::array<std::uint8_t, N> bytes_{};
  std::size_t pos_ = 0;
};

std::array<std::uint8_t, 44> linear_pcm_header(std::uint16_t channels, std::uint32_t sample_rate,
                                               std::uint16_t bits_per_sample,
                                               std::uint32_t data_size) {
  const std::uint16_t block_align = static_cast<std::uint16_t>(bits_per_sample / 8 * channels);
  return HeaderBuilder<44>()
      .id("RIFF")
      .u32(36 + data_size)
      .id("WAVE")
      .id("fmt ")
      .u32(16)
      .u16(format_tag::pcm)
      .u16(channels)
      .u32(sample_rate)
      .u32(sample_rate * block_align)
      .u16(block_align)
      .u16(bits_per_sample)
      .id("data")
      .u32(data_size)
      .done();
}

std::array<std::uint8_t, 58> g711_header(std::uint16_t format_tag, std::uint32_t sample_rate,
                                         std::uint32_t sample_count) {
  return HeaderBuilder<58>()
      .id("RIFF")
      .u32(50 + sample_count)
      .id("WAVE")
      .id("fmt ")
      .u32(18)
      .u16(format_tag)
      .u16(1)
      .u32(sample_rate)
      .u32(sample_rate)
      .u16(1)
      .u16(8)
      .u16(0)
      .id("fact")
      .u32(4)
      .u32(sample_count)
      .id("data")
      .u32(sample_count)
      .done();
}

std::array<std::uint8_t, 60> ima_adpcm_header(std::uint32_t sample_rate, std::uint32_t blocks,
                                              std::uint32_t sample_count, std::uint16_t block_align,
                                              std::uint16_t samples_per_block) {
  const std::uint32_t data_size = blocks * block_align;
  // Bytes per second of whole blocks, truncated; formed in 64 bits so that no rate overflows.
  const auto byte_rate =
      static_cast<std::uint32_t>(std::uint64_t{block_align} * sample_rate / samples_per_block);
  return HeaderBuilder<60>()
      .id("RIFF")
      .u32(52 + data_size)
      .id("WAVE")
      .id("fmt ")
      .u32(20)
      .u16(format_tag::ima_adpcm)
      .u16(1)
      .u32(sample_rate)
      .u32(byte_rate)
      .u16(block_align)
      .u16(4)
      .u16(2)
      .u16(samples_per_block)
      .id("fact")
      .u32(4)
      .u32(sample_count)
      .id("data")
      .u32(data_size)
      .done();
}

}  // namespace

std::uint64_t data_bytes(Encoding encoding, int channels, std::uint64_t frames) {
  switch (encoding) {
    case Encoding::pcm16:
      return frames * 2 * static_cast<std::uint64_t>(channels);
    case Encoding::pcm8:
      return frames * static_cast<std::uint64_t>(channels);
    case Encoding::mulaw:
    case Encoding::alaw:
      return frames;
    case Encoding::ima_adpcm:
      return (frames + kImaSamplesPerBlock - 1) / kImaSamplesPerBlock * kImaBlockAlign;
  }
  return 0;
}

std::uint64_t byte_rate(Encoding encoding, int channels, std::uint32_t sample_rate) {
  switch (encoding) {
    case Encoding::pcm16:
      return std::uint64_t{sample_rate} * 2 * static_cast<std::uint64_t>(channels);
    case Encoding::pcm8:
      return std::uint64_t{sample_rate} * static_cast<std::uint64_t>(channels);
    case Encoding::mulaw:
    case Encoding::alaw:
      return sample_rate;
    case Encoding::ima_adpcm:
      return std::uint64_t{kImaBlockAlign} * sample_rate / kImaSamplesPerBlock;
  }
  return 0;
}

Header canonical_header(Encoding encoding, int channels, std::uint32_t sample_rate,
                        std::uint32_t frames) {
  Header header;
  auto keep = [&header](const auto& bytes) {
    std::copy(bytes.begin(), bytes.end(), header.bytes.begin());
    header.size = bytes.size();
  };
  const auto data = static_cast<std::uint32_t>(data_bytes(encoding, channels, frames));
  switch (encoding) {
    case Encoding::pcm16:
    case Encoding::pcm8:
      keep(linear_pcm_header(static_cast<std::uint16_t>(channels), sample_rate,
                             encoding == Encoding::pcm16 ? 16 : 8, data));
      break;
    case Encoding::mulaw:
      keep(g711_header(format_tag::mulaw, sample_rate, frames));
      break;
    case Encoding::alaw:
      keep(g711_header(format_tag::alaw, sample_rate, frames));
      break;
    case Encoding::ima_adpcm:
      keep(ima_adpcm_header(sample_rate, data / kImaBlockAlign, frames, kImaBlockAlign,
                            kImaSamplesPerBlock));
      break;
  }
  return header;
}

}  // namespace wavio::detail
