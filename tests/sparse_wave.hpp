// Large 16-bit stereo WAVE files that take almost no disk: a header, a hole, and a few real
// frames at chosen places (the start, 2^31 and 4 GiB bytes into the data, the end). The frames
// that are written carry values that tell where they stand; the hole reads as silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "wave_bytes.hpp"

namespace wavio_test {

// 4.5 GiB of 16-bit stereo: 1,207,959,552 frames, past both 2^31 and 2^32 bytes.
inline constexpr std::uint64_t kLargeDataBytes = 4831838208;
inline constexpr std::uint32_t kFrameBytes = 4;
inline constexpr std::uint64_t kLargeFrames = kLargeDataBytes / kFrameBytes;
// Frames written at each place, and the places (frame numbers) where runs of them start in a
// file of `frames` frames: across 2^31 and 2^32 bytes of data where it reaches them.
inline constexpr std::uint64_t kRunFrames = 8;
inline std::vector<std::uint64_t> planted_runs(std::uint64_t frames) {
  std::vector<std::uint64_t> runs = {0};
  for (const std::uint64_t at :
       {(std::uint64_t{1} << 31) / kFrameBytes - 3, (std::uint64_t{1} << 32) / kFrameBytes - 5}) {
    if (at + kRunFrames <= frames) runs.push_back(at);
  }
  runs.push_back(frames - kRunFrames);
  return runs;
}

// The value planted for frame `frame`, channel `channel`: never 0, so a read of the hole instead
// shows.
inline std::int16_t planted_value(std::uint64_t frame, int channel) {
  return static_cast<std::int16_t>(static_cast<std::int32_t>((frame * 2 + 1) % 30011) *
                                   (channel == 0 ? 1 : -1));
}

// The header of a 16-bit stereo file at 48 kHz with `data_bytes` of data: RIFF with its 32-bit
// sizes as they are (unsigned past 2^31), or RF64/BW64 with a ds64 chunk that holds them.
inline Bytes large_header(const char* container, std::uint64_t data_bytes) {
  const bool wide = std::string(container) != "RIFF";
  const Bytes fmt = fmt_body(1, 2, 48000, 4, 16);
  const std::uint64_t riff_size = 4 + (wide ? 36 : 0) + 8 + fmt.size() + 8 + data_bytes;
  WaveBytes w;
  w.id(container).u32(wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(riff_size)).id("WAVE");
  if (wide) {
    w.id("ds64").u32(28);
    w.u32(static_cast<std::uint32_t>(riff_size)).u32(static_cast<std::uint32_t>(riff_size >> 32));
    w.u32(static_cast<std::uint32_t>(data_bytes)).u32(static_cast<std::uint32_t>(data_bytes >> 32));
    const std::uint64_t frames = data_bytes / kFrameBytes;
    w.u32(static_cast<std::uint32_t>(frames)).u32(static_cast<std::uint32_t>(frames >> 32));
    w.u32(0);
  }
  w.chunk("fmt ", fmt);
  w.id("data").u32(wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(data_bytes));
  return w.bytes();
}

// Writes `header`, a hole of `data_bytes` and the planted runs into `path`; false on failure.
inline bool make_sparse_wave(const std::string& path, const Bytes& header,
                             std::uint64_t data_bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
  ok = ok && ::ftruncate(fd, static_cast<off_t>(header.size() + data_bytes)) == 0;
  for (const std::uint64_t first : planted_runs(data_bytes / kFrameBytes)) {
    Bytes run;
    for (std::uint64_t f = first; f < first + kRunFrames; ++f) {
      for (int c = 0; c < 2; ++c) {
        const auto v = static_cast<std::uint16_t>(planted_value(f, c));
        run.push_back(static_cast<std::uint8_t>(v));
        run.push_back(static_cast<std::uint8_t>(v >> 8));
      }
    }
    const auto at = static_cast<off_t>(header.size() + first * kFrameBytes);
    ok = ok && ::pwrite(fd, run.data(), run.size(), at) == static_cast<ssize_t>(run.size());
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace wavio_test
