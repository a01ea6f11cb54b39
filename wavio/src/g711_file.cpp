// G.711 files: one channel, one code byte per sample, the 58-byte header with a fact chunk.
// A-law and mu-law differ only in format tag and codec.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "quantize.hpp"
#include "readers.hpp"
#include "record_io.hpp"
#include "riff_writer.hpp"

namespace wavio {
namespace detail {
namespace {

using Decoder = std::int16_t (*)(std::uint8_t);
using Encoder = std::uint8_t (*)(std::int16_t);

// The fact count when the data holds that many codes; otherwise (or without a fact chunk)
// as many as the data holds, with a warning when that is fewer than claimed.
Status code_count(const char* name, const WaveInfo& info, std::uint64_t* count) {
  const std::uint64_t claimed = info.fact_samples.value_or(info.data_size);
  *count = std::min<std::uint64_t>(claimed, info.data_available);
  if (*count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return failure(name, Problem::too_many_samples, {.a = static_cast<std::int64_t>(*count)});
  }
  if (info.data_cut_short()) {
    return cut_short_warning(name, info.data_size, info.data_available, *count, claimed);
  }
  if (*count < claimed) return fact_exceeds_data_warning(name, *count, claimed);
  return {};
}

Status read_g711(MonoSignal* signal, ByteSource& source, const char* name, const Encoding& encoding,
                 Decoder decode) {
  return finish_read(
      signal, guarded(name, [&]() -> Status {
        *signal = MonoSignal{};
        WaveInfo info;
        if (Status s = parse_wave(source, name, &info); !s) return s;
        if (Status s = check_encoding(info, encoding, name); !s) return s;
        std::uint64_t count = 0;
        Status status = code_count(name, info, &count);
        if (!status) return status;
        std::array<double, 256> sample_of_code;
        for (int code = 0; code < 256; ++code) {
          sample_of_code[code] = decode(static_cast<std::uint8_t>(code)) * kS16Scale;
        }
        if (Status s = read_frames(signal, source, name, info, count, 1,
                                   [&](const std::uint8_t* code) { return sample_of_code[*code]; });
            !s) {
          return s;
        }
        // The decoded values have 16-bit resolution, whatever the header says.
        signal->bits_per_sample = 16;
        return status;
      }));
}

// The header's rate, block align and width are constants; the record's bits_per_sample
// plays no part.
Status write_g711(const MonoSignal* signal, const char* path, const Encoding& encoding,
                  Encoder encode) {
  return guarded(path, [&]() -> Status {
    if (Status s = check_record(path, *signal, 1); !s) return s;
    const auto header =
        g711_header(encoding.format_tag, static_cast<std::uint32_t>(signal->sample_rate),
                    static_cast<std::uint32_t>(signal->length));
    return write_frames(path, header, *signal, 1, [&](double sample, std::uint8_t* code) {
      *code = encode(quantize_s16(sample));
    });
  });
}

}  // namespace

Status read_mono_alaw(MonoSignal* signal, ByteSource& source, const char* name) {
  return read_g711(signal, source, name, kAlawMono, alaw_decode);
}

Status read_mono_mulaw(MonoSignal* signal, ByteSource& source, const char* name) {
  return read_g711(signal, source, name, kMulawMono, mulaw_decode);
}

}  // namespace detail

Status read_mono_alaw(MonoSignal* signal, const char* path) {
  return detail::read_path(signal, path, detail::read_mono_alaw);
}

Status write_mono_alaw(const MonoSignal* signal, const char* path) {
  return detail::write_g711(signal, path, detail::kAlawMono, alaw_encode);
}

Status read_mono_mulaw(MonoSignal* signal, const char* path) {
  return detail::read_path(signal, path, detail::read_mono_mulaw);
}

Status write_mono_mulaw(const MonoSignal* signal, const char* path) {
  return detail::write_g711(signal, path, detail::kMulawMono, mulaw_encode);
}

}  // namespace wavio
