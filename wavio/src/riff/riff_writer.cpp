/*
 * Builds the bytes that precede the audio data of a WAVE file. wave_header() and
 * placeholder_wave_header() collect the leading chunks through chunks_before_data(), then
 * ChunkList::header() adds up the sizes and writes the chunks in file order. The put_ helpers
 * append to the end of one growing vector, so the order of the calls is the layout of the file.
 * placeholder_wave_header() relies on that layout when it overwrites two size fields by position.
 */
#include "riff/riff_writer.hpp"

#include <cstring>

#include "format/format_tags.hpp"
#include "little_endian.hpp"

namespace wavio::detail {
namespace {

// Copies exactly four bytes, so `id` needs no terminator; Chunk::id has none. The resize comes
// first because it can move the buffer that data() points into.
void put_id(std::vector<std::uint8_t>* out, const char* id) {
  out->resize(out->size() + 4);
  std::memcpy(out->data() + out->size() - 4, id, 4);
}

void put_bytes(std::vector<std::uint8_t>* out, const std::vector<std::uint8_t>& bytes) {
  out->resize(out->size() + bytes.size());
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!bytes.empty())
    std::memcpy(out->data() + out->size() - bytes.size(), bytes.data(), bytes.size());
}

void put_u16(std::vector<std::uint8_t>* out, std::uint16_t v) {
  out->resize(out->size() + 2);
  store_u16(out->data() + out->size() - 2, v);
}

void put_u32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  out->resize(out->size() + 4);
  store_u32(out->data() + out->size() - 4, v);
}

void put_u64(std::vector<std::uint8_t>* out, std::uint64_t v) {
  out->resize(out->size() + 8);
  store_u64(out->data() + out->size() - 8, v);
}

// The 16 bytes every `fmt ` chunk starts with, then the format's own extension, or the 22 bytes
// of WAVE_FORMAT_EXTENSIBLE: valid bits, speaker mask and the sub-format GUID.
std::vector<std::uint8_t> fmt_body(const FormatDescriptor& format, int channels,
                                   std::uint32_t sample_rate) {
  const bool extensible = writes_extensible(format, channels);
  std::vector<std::uint8_t> body;
  put_u16(&body, extensible ? format_tag::extensible : format.format_tag);
  put_u16(&body, static_cast<std::uint16_t>(channels));
  put_u32(&body, sample_rate);
  put_u32(&body, static_cast<std::uint32_t>(byte_rate(format, channels, sample_rate)));
  put_u16(&body, block_align(format, channels));
  put_u16(&body, format.bits);
  if (!extensible) {
    put_bytes(&body, format.fmt_extension(channels));
    return body;
  }
  // Size of the extension: 2 bytes of valid bits, 4 of speaker mask and 16 of GUID. The GUID is
  // the 2-byte format tag followed by kGuidTail, so the count holds only with a tail of 14 bytes.
  put_u16(&body, 22);
  put_u16(&body, format.bits);
  put_u32(&body, speaker_mask(channels));
  put_u16(&body, format.format_tag);
  const std::size_t at = body.size();
  body.resize(at + format_tag::kGuidTail.size());
  std::memcpy(body.data() + at, format_tag::kGuidTail.data(), format_tag::kGuidTail.size());
  return body;
}

}  // namespace

// `id` must point to at least four readable bytes. The body is stored without padding; header()
// adds the pad byte.
void ChunkList::add(const char* id, std::vector<std::uint8_t> body) {
  Chunk chunk;
  std::memcpy(chunk.id, id, 4);
  chunk.body = std::move(body);
  chunks_.push_back(std::move(chunk));
}

std::vector<std::uint8_t> ChunkList::header(std::uint64_t data_size, std::uint64_t frames,
                                            bool reserve_ds64, std::uint64_t trailing) const {
  constexpr std::uint32_t kInDs64 = 0xFFFFFFFF;
  const bool rf64 = data_size >= kRf64DataBytes;
  const bool ds64_room = rf64 || reserve_ds64;
  // 4 is the "WAVE" id and 8 the data chunk's header; the "RIFF" id and the size field itself are
  // not counted. With one 16-byte `fmt ` body, 1000 data bytes and no reserve the sum ends at 4 +
  // 8 + 1000 + 24 = 1036, and the header is 44 bytes long.
  std::uint64_t riff_size = 4 + 8 + data_size + (ds64_room ? 8 + kDs64BodyBytes : 0);
  // 5 bytes of data before 10 trailing bytes add 11 here, the pad byte included.
  if (trailing > 0) riff_size += (data_size & 1u) + trailing;
  for (const Chunk& chunk : chunks_) riff_size += 8 + chunk.body.size() + chunk.body.size() % 2;
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(riff_size - data_size - trailing + 8));
  put_id(&out, rf64 ? "RF64" : "RIFF");
  put_u32(&out, rf64 ? kInDs64 : static_cast<std::uint32_t>(riff_size));
  put_id(&out, "WAVE");
  if (rf64) {
    put_id(&out, "ds64");
    put_u32(&out, kDs64BodyBytes);
    put_u64(&out, riff_size);
    put_u64(&out, data_size);
    put_u64(&out, frames);
    put_u32(&out, 0);  // no table: no other chunk passes 32 bits
  } else if (reserve_ds64) {
    put_id(&out, "JUNK");
    put_u32(&out, kDs64BodyBytes);
    // Together with its 8-byte chunk header this fills the same 36 bytes as ds64, so the chunks
    // behind it keep their offsets.
    out.resize(out.size() + kDs64BodyBytes, 0);
  }
  for (const Chunk& chunk : chunks_) {
    put_id(&out, chunk.id);
    // The size field leaves out the pad byte: a 5-byte body is announced as 5 but takes 14 bytes
    // in the file.
    put_u32(&out, static_cast<std::uint32_t>(chunk.body.size()));
    put_bytes(&out, chunk.body);
    if (chunk.body.size() % 2 != 0) out.push_back(0);
  }
  put_id(&out, "data");
  // This has to stay the last field, because placeholder_wave_header() finds it as the final four
  // bytes.
  put_u32(&out, rf64 ? kInDs64 : static_cast<std::uint32_t>(data_size));
  return out;
}

namespace {

ChunkList chunks_before_data(const FormatDescriptor& format, int channels,
                             std::uint32_t sample_rate, std::uint32_t fact_count,
                             const ExtraChunks* extra) {
  ChunkList chunks;
  chunks.add("fmt ", fmt_body(format, channels, sample_rate));
  if (format.writes_fact) {
    std::vector<std::uint8_t> count;
    put_u32(&count, fact_count);
    chunks.add("fact", std::move(count));
  }
  if (extra != nullptr) {
    for (const RawChunk& chunk : extra->before) chunks.add(chunk.id.c_str(), chunk.body);
  }
  return chunks;
}

// A result of 0 also makes header() leave the data's pad byte out of the RIFF size.
std::uint64_t trailing_bytes(const ExtraChunks* extra) {
  return extra != nullptr ? extra->after.size() : 0;
}

}  // namespace

std::vector<std::uint8_t> wave_header(const FormatDescriptor& format, int channels,
                                      std::uint32_t sample_rate, std::uint64_t frames,
                                      bool reserve_ds64, const ExtraChunks* extra) {
  const std::uint64_t data_size = data_bytes(format, channels, frames);
  // In RF64 the fact count defers to ds64's sample count, as the other sizes do.
  const std::uint32_t fact_count = data_size >= kRf64DataBytes || frames > 0xFFFFFFFF
                                       ? 0xFFFFFFFF
                                       : static_cast<std::uint32_t>(frames);
  return chunks_before_data(format, channels, sample_rate, fact_count, extra)
      .header(data_size, frames, reserve_ds64, trailing_bytes(extra));
}

std::vector<std::uint8_t> placeholder_wave_header(const FormatDescriptor& format, int channels,
                                                  std::uint32_t sample_rate,
                                                  const ExtraChunks* extra) {
  constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
  // A data size of 0 selects the plain RIFF form, without ds64 or JUNK. The RIFF size computed
  // here is overwritten below, so `extra->after` need not be counted.
  std::vector<std::uint8_t> header =
      chunks_before_data(format, channels, sample_rate, kUnknown, extra).header(0, 0, false);
  store_u32(header.data() + 4, kUnknown);
  store_u32(header.data() + header.size() - 4, kUnknown);
  return header;
}

}  // namespace wavio::detail
