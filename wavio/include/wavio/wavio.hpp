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

// IMA ADPCM codec, one channel, apart from any file. A block is a 4-byte header (the first
// sample as signed 16-bit little-endian, the step index, a zero byte) and then one 4-bit code
// per further sample, two to a byte, low nibble first.
namespace wavio {

// The 89 step sizes of the IMA (DVI) ADPCM standard, each about 1.1 times the one before.
inline constexpr std::array<std::int32_t, 89> ima_step_table = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// The IMA standard's step index adjustment for each 4-bit code: a small magnitude (bits 0-2
// below 4) steps down by one, a larger one up by 2, 4, 6 or 8; the sign bit does not matter.
inline constexpr std::array<std::int8_t, 16> ima_index_table = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                                -1, -1, -1, -1, 2, 4, 6, 8};

inline constexpr int ima_max_step_index = 88;

// What encoder and decoder track from sample to sample.
struct ImaState {
  std::int32_t predicted = 0;   // the last reconstructed sample, -32768 to 32767
  std::int32_t step_index = 0;  // into ima_step_table, 0 to 88
};

// Advances the state by one code (the low 4 bits of `code`): bit 3 is the sign, bits 2, 1
// and 0 weigh the step by 1, 1/2 and 1/4, and step/8 is always added. A state outside its
// bounds is brought into them first, so the table is never read outside its entries.
void ima_reconstruct(ImaState* state, std::uint8_t code);

// Chooses the code that brings the predicted value towards `linear`, advances the state with
// it exactly as the decoder will, and returns it.
std::uint8_t ima_encode_sample(ImaState* state, std::int16_t linear);

// Bytes of a block of `samples` samples: the header and a nibble for each sample after the
// first.
constexpr std::size_t ima_block_bytes(std::size_t samples) {
  return samples == 0 ? 0 : 4 + samples / 2;
}

// Encodes `count` (at least 1) linear samples as one block of ima_block_bytes(count) bytes.
// The predicted value restarts from the block's first sample; the step index is taken from
// `state` and left there at the end, so that the next block runs on from it.
void ima_encode_block(const std::int16_t* samples, std::size_t count, ImaState* state,
                      std::uint8_t* out);

struct ImaBlockDecode {
  std::size_t samples = 0;      // samples written
  bool bad_step_index = false;  // the header's step index is above 88; nothing was written
};

// Decodes the block held in `size` bytes into at most `max_samples` linear samples. A block
// cut short gives the samples its bytes hold: none under 4 bytes, then 1 + 2 per code byte.
ImaBlockDecode ima_decode_block(const std::uint8_t* bytes, std::size_t size,
                                std::size_t max_samples, std::int16_t* out);

}  // namespace wavio
