// ADPCM WAVE files taken apart and put together in the tests, so that the block codecs meet
// the peers without our reader and writer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "wave_bytes.hpp"

namespace wavio_interop {

struct AdpcmWave {
  bool found = false;  // a fmt and a data chunk
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t block_align = 0;
  wavio_test::Bytes extra;  // the fmt bytes after the extra-size field
  wavio_test::Bytes data;
};

inline std::uint32_t le(const wavio_test::Bytes& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Walks the chunks of a RIFF WAVE file (trusted: written by a peer in the test).
inline AdpcmWave parse_adpcm_wave(const wavio_test::Bytes& file) {
  AdpcmWave wave;
  bool have_fmt = false;
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::size_t size = le(file, at + 4, 4);
    const std::size_t body = at + 8;
    const std::size_t held = std::min(size, file.size() - body);
    if (std::equal(file.begin() + at, file.begin() + at + 4, "fmt ")) {
      wave.tag = static_cast<std::uint16_t>(le(file, body, 2));
      wave.channels = static_cast<std::uint16_t>(le(file, body + 2, 2));
      wave.rate = le(file, body + 4, 4);
      wave.block_align = static_cast<std::uint16_t>(le(file, body + 12, 2));
      if (size >= 18) {
        const std::size_t extra = std::min<std::size_t>(le(file, body + 16, 2), size - 18);
        wave.extra.assign(file.begin() + body + 18, file.begin() + body + 18 + extra);
      }
      have_fmt = true;
    } else if (std::equal(file.begin() + at, file.begin() + at + 4, "data")) {
      wave.data.assign(file.begin() + body, file.begin() + body + held);
      wave.found = have_fmt;
      return wave;
    }
    at = body + size + size % 2;
  }
  return wave;
}

// A file as the ADPCM writers lay it out: fmt with its extra bytes, fact, data.
inline wavio_test::Bytes adpcm_wave_file(std::uint16_t tag, std::uint16_t channels,
                                         std::uint32_t rate, std::uint16_t block_align,
                                         std::uint32_t samples_per_block,
                                         const wavio_test::Bytes& extra, std::uint32_t frames,
                                         const wavio_test::Bytes& data) {
  const std::uint32_t byte_rate = static_cast<std::uint32_t>(static_cast<std::uint64_t>(rate) *
                                                             block_align / samples_per_block);
  wavio_test::Bytes fmt = wavio_test::WaveBytes()
                              .u16(tag)
                              .u16(channels)
                              .u32(rate)
                              .u32(byte_rate)
                              .u16(block_align)
                              .u16(4)
                              .u16(static_cast<std::uint16_t>(extra.size()))
                              .raw(extra)
                              .bytes();
  return wavio_test::WaveBytes::riff()
      .chunk("fmt ", fmt)
      .chunk("fact", wavio_test::WaveBytes().u32(frames).bytes())
      .chunk("data", data)
      .finish();
}

}  // namespace wavio_interop
