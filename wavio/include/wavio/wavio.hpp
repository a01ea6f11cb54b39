// wavio: read and write WAVE files in seven sample formats.
//
// Every operation takes a pointer to a record and a path and returns a Status. A failed read
// leaves the record empty; a write never changes its record and never leaves a half-written
// file behind. No exception leaves the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wavio {

// One channel. Samples are scaled so that full scale runs from -1 up to (excluding) +1.
struct MonoSignal {
  std::int32_t sample_rate = 0;
  std::int32_t bits_per_sample = 0;  // width the record was read from or is meant for
  std::int32_t length = 0;           // equals samples.size() after a read
  std::vector<double> samples;
};

// Two channels; `length` counts the samples of each channel.
struct StereoSignal {
  std::int32_t sample_rate = 0;
  std::int32_t bits_per_sample = 0;
  std::int32_t length = 0;
  std::vector<double> left;
  std::vector<double> right;
};

// The outcome of an operation. `ok` with an empty message is a clean success; `ok` with a
// message is a success with a warning (a file cut short, read as far as it goes); otherwise
// `message` says which file failed and why, on one line.
struct [[nodiscard]] Status {
  bool ok = true;
  std::string message;

  explicit operator bool() const noexcept { return ok; }
  bool has_warning() const noexcept { return ok && !message.empty(); }
};

// Turns a sample into an unsigned code of `bits` bits (8 or 16): x = ((s + 1) * 0.5) * 2^bits,
// clamped to [0, 2^bits - 1] (NaN gives 0), then rounded half up on the exact value.
int quantize_sample(double s, int bits);

// 16-bit signed linear PCM, 44-byte header.
Status read_mono_s16(MonoSignal* signal, const char* path);
Status write_mono_s16(const MonoSignal* signal, const char* path);
Status read_stereo_s16(StereoSignal* signal, const char* path);
Status write_stereo_s16(const StereoSignal* signal, const char* path);

// 8-bit unsigned linear PCM, 44-byte header.
Status read_mono_u8(MonoSignal* signal, const char* path);
Status write_mono_u8(const MonoSignal* signal, const char* path);
Status read_stereo_u8(StereoSignal* signal, const char* path);
Status write_stereo_u8(const StereoSignal* signal, const char* path);

// G.711 mu-law and A-law, one channel, 58-byte header with a fact chunk.
Status read_mono_mulaw(MonoSignal* signal, const char* path);
Status write_mono_mulaw(const MonoSignal* signal, const char* path);
Status read_mono_alaw(MonoSignal* signal, const char* path);
Status write_mono_alaw(const MonoSignal* signal, const char* path);

// IMA ADPCM, one channel, 60-byte header, 256-byte blocks of 505 samples.
Status read_mono_ima_adpcm(MonoSignal* signal, const char* path);
Status write_mono_ima_adpcm(const MonoSignal* signal, const char* path);

// Pure codecs: one sample or one block, no files. A "linear" value is a signed 16-bit sample,
// the value quantize_sample(s, 16) - 32768.

std::uint8_t alaw_encode(std::int16_t linear);
std::int16_t alaw_decode(std::uint8_t code);
std::uint8_t mulaw_encode(std::int16_t linear);
std::int16_t mulaw_decode(std::uint8_t code);

}  // namespace wavio
