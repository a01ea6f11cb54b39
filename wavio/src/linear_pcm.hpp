// Reading and writing linear PCM, shared by the 8-bit and 16-bit formats: a format supplies
// its encoding and how one sample is decoded from or coded into its bytes.
#pragma once

#include <cstdint>

#include "record_io.hpp"
#include "riff_writer.hpp"

namespace wavio::detail {

// Reads a file of `encoding` into a mono or stereo record; a failed read leaves it empty.
template <class Record, class Decode>
Status read_linear_pcm(Record* signal, ByteSource& source, const char* name,
                       const Encoding& encoding, Decode&& decode) {
  return finish_read(
      signal, guarded(name, [&]() -> Status {
        *signal = Record{};
        WaveInfo info;
        std::uint64_t frames = 0;
        Status status = whole_frames(source, name, encoding, &info, &frames);
        if (!status) return status;
        const std::size_t sample_bytes = encoding.bits_per_sample / 8;
        if (Status s = read_frames(signal, source, name, info, frames, sample_bytes, decode); !s) {
          return s;
        }
        signal->bits_per_sample = info.bits_per_sample;
        return status;
      }));
}

// Writes a mono or stereo record as `Bits`-bit linear PCM with the 44-byte header, whose
// rate, block align and width follow the width written, not the record's bits_per_sample.
template <int Bits, class Record, class Encode>
Status write_linear_pcm(const Record* signal, const char* path, Encode&& encode) {
  return guarded(path, [&]() -> Status {
    constexpr std::size_t sample_bytes = Bits / 8;
    if (Status s = check_record(path, *signal, sample_bytes); !s) return s;
    const auto header =
        linear_pcm_header(static_cast<std::uint16_t>(channel_arrays(signal).size()),
                          static_cast<std::uint32_t>(signal->sample_rate), Bits,
                          static_cast<std::uint32_t>(data_bytes(*signal, sample_bytes)));
    return write_frames(path, header, *signal, sample_bytes, encode);
  });
}

}  // namespace wavio::detail
