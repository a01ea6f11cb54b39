// The registry: one descriptor per encoding. A new encoding is a row here, its codec, and its
// frame coder.
#include <array>

#include "codec/ms_adpcm_codec.hpp"
#include "codec/sample_codec.hpp"
#include "format/format.hpp"
#include "format/format_tags.hpp"
#include "stream/block_coder.hpp"

namespace wavio::detail {
namespace {

std::vector<std::uint8_t> no_extension(int) {
  return {};
}

// An extra size of 0: the 18-byte form that non-PCM formats carry.
std::vector<std::uint8_t> empty_extension(int) {
  return {0, 0};
}

// The extra size, 2, and the samples per block.
std::vector<std::uint8_t> ima_extension(int) {
  constexpr std::uint16_t spb = kImaSamplesPerBlock;
  return {2, 0, static_cast<std::uint8_t>(spb & 0xFF), static_cast<std::uint8_t>(spb >> 8)};
}

// The extra size, 32, then the samples per block and the seven standard predictor pairs.
std::vector<std::uint8_t> ms_adpcm_extension(int channels) {
  std::vector<std::uint8_t> extension = {32, 0};
  const std::vector<std::uint8_t> table =
      ms_adpcm_format_extra(ms_adpcm_standard_layout(static_cast<std::size_t>(channels)));
  extension.insert(extension.end(), table.begin(), table.end());
  return extension;
}

constexpr std::uint16_t kWide = 1024;  // the most channels a file of any encoding may hold
// A block of 256 bytes per channel must fit the 16-bit block align.
constexpr std::uint16_t kImaChannels = 255;
// Microsoft ADPCM beyond two channels has no layout that the peers agree on.
constexpr std::uint16_t kMsAdpcmChannels = 2;

constexpr std::array<FormatDescriptor, 10> kFormats = {{
    {Encoding::pcm16, "16-bit PCM", "s16", format_tag::pcm, 16, kWide, FrameCount::whole_frames,
     true, false, 1, 2, no_extension, &pcm16_codec, nullptr, nullptr},
    {Encoding::pcm8, "8-bit PCM", "u8", format_tag::pcm, 8, kWide, FrameCount::whole_frames, true,
     false, 1, 1, no_extension, &pcm8_codec, nullptr, nullptr},
    {Encoding::mulaw, "mu-law", "mulaw", format_tag::mulaw, 8, kWide, FrameCount::fact_limited,
     false, true, 1, 1, empty_extension, &mulaw_codec, nullptr, nullptr},
    {Encoding::alaw, "A-law", "alaw", format_tag::alaw, 8, kWide, FrameCount::fact_limited, false,
     true, 1, 1, empty_extension, &alaw_codec, nullptr, nullptr},
    {Encoding::ima_adpcm, "IMA ADPCM", "ima", format_tag::ima_adpcm, 4, kImaChannels,
     FrameCount::blocks, false, true, kImaSamplesPerBlock, kAdpcmBlockBytesPerChannel,
     ima_extension, nullptr, open_ima_blocks, new_ima_blocks},
    {Encoding::pcm24, "24-bit PCM", "s24", format_tag::pcm, 24, kWide, FrameCount::whole_frames,
     true, false, 1, 3, no_extension, &pcm24_codec, nullptr, nullptr},
    {Encoding::pcm32, "32-bit PCM", "s32", format_tag::pcm, 32, kWide, FrameCount::whole_frames,
     true, false, 1, 4, no_extension, &pcm32_codec, nullptr, nullptr},
    {Encoding::float32, "32-bit float", "f32", format_tag::ieee_float, 32, kWide,
     FrameCount::whole_frames, true, true, 1, 4, empty_extension, &float32_codec, nullptr, nullptr},
    {Encoding::float64, "64-bit float", "f64", format_tag::ieee_float, 64, kWide,
     FrameCount::whole_frames, true, true, 1, 8, empty_extension, &float64_codec, nullptr, nullptr},
    {Encoding::ms_adpcm, "Microsoft ADPCM", "msadpcm", format_tag::ms_adpcm, 4, kMsAdpcmChannels,
     FrameCount::blocks, false, true, kMsAdpcmSamplesPerBlock, kAdpcmBlockBytesPerChannel,
     ms_adpcm_extension, nullptr, open_ms_adpcm_blocks, new_ms_adpcm_blocks},
}};

}  // namespace

std::span<const FormatDescriptor> formats() {
  return kFormats;
}

namespace {

// The public view of the registry, built once from the descriptors.
const std::vector<EncodingInfo>& public_view() {
  static const std::vector<EncodingInfo> view = [] {
    std::vector<EncodingInfo> out;
    for (const FormatDescriptor& f : kFormats) {
      out.push_back({f.encoding, f.name, f.cli_name, f.bits, f.max_channels, f.linear,
                     f.format_tag == format_tag::ieee_float});
    }
    return out;
  }();
  return view;
}

}  // namespace

const FormatDescriptor* find_format(Encoding encoding) {
  for (const FormatDescriptor& f : kFormats) {
    if (f.encoding == encoding) return &f;
  }
  return nullptr;
}

const FormatDescriptor* format_for_tag(std::uint16_t format_tag, std::uint16_t bits_per_sample) {
  const FormatDescriptor* by_tag = nullptr;
  for (const FormatDescriptor& f : kFormats) {
    if (f.format_tag != format_tag) continue;
    if (f.bits == bits_per_sample) return &f;
    // Linear PCM is told apart by its width; the coded formats by their tag alone, and a
    // wrong width is reported against them.
    if (!f.linear && by_tag == nullptr) by_tag = &f;
  }
  return by_tag;
}

const FormatDescriptor* format_named(std::string_view cli_name) {
  for (const FormatDescriptor& f : kFormats) {
    if (cli_name == f.cli_name) return &f;
  }
  return nullptr;
}

bool writes_extensible(const FormatDescriptor& format, int channels) {
  if (!format.linear) return false;
  // Float of one or two channels keeps its own tag, as SoX and libsndfile write it: SoX warns
  // about the extensible form of float.
  return channels > 2 || (format.bits > 16 && format.format_tag == format_tag::pcm);
}

std::uint32_t speaker_mask(int channels) {
  // Front centre for one channel; front left and right; then 3.0, quad, 5.0, 5.1, 6.1 and 7.1.
  constexpr std::uint32_t kMasks[] = {0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
  return channels >= 1 && channels <= 8 ? kMasks[channels - 1] : 0;
}

std::uint16_t block_align(const FormatDescriptor& format, int channels) {
  return static_cast<std::uint16_t>(format.block_bytes_per_channel *
                                    static_cast<std::uint32_t>(channels));
}

std::uint64_t byte_rate(const FormatDescriptor& format, int channels, std::uint32_t sample_rate) {
  return std::uint64_t{block_align(format, channels)} * sample_rate / format.frames_per_block;
}

std::uint64_t data_bytes(const FormatDescriptor& format, int channels, std::uint64_t frames) {
  const std::uint64_t blocks = (frames + format.frames_per_block - 1) / format.frames_per_block;
  return blocks * block_align(format, channels);
}

}  // namespace wavio::detail

WAVIO_BEGIN_NAMESPACE

const char* encoding_name(Encoding encoding) noexcept {
  const detail::FormatDescriptor* format = detail::find_format(encoding);
  return format != nullptr ? format->name : "unknown encoding";
}

EncodingList encodings() noexcept {
  const std::vector<EncodingInfo>& view = detail::public_view();
  return {view.data(), view.size()};
}

const EncodingInfo* find_encoding(const char* short_name) noexcept {
  if (short_name == nullptr) return nullptr;
  for (const EncodingInfo& e : encodings()) {
    if (std::string_view(short_name) == e.short_name) return &e;
  }
  return nullptr;
}

const EncodingInfo* encoding_info(Encoding encoding) noexcept {
  for (const EncodingInfo& e : encodings()) {
    if (e.encoding == encoding) return &e;
  }
  return nullptr;
}

WAVIO_END_NAMESPACE
