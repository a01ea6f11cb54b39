// Moving samples between a record's arrays and the frames of a data chunk, for the formats
// that code every sample on its own (linear PCM, G.711).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wave_io.hpp"

namespace wavio::detail {

// A record's arrays in the order their samples stand in a frame.
inline std::array<std::vector<double>*, 1> channel_arrays(MonoSignal* signal) {
  return {&signal->samples};
}
inline std::array<std::vector<double>*, 2> channel_arrays(StereoSignal* signal) {
  return {&signal->left, &signal->right};
}
inline std::array<const std::vector<double>*, 1> channel_arrays(const MonoSignal* signal) {
  return {&signal->samples};
}
inline std::array<const std::vector<double>*, 2> channel_arrays(const StereoSignal* signal) {
  return {&signal->left, &signal->right};
}

// The data size of a record coded in `sample_bytes` bytes per sample; 0 for a negative
// length, which check_record refuses.
template <class Record>
std::uint64_t data_bytes(const Record& signal, std::size_t sample_bytes) {
  return static_cast<std::uint64_t>(std::max(signal.length, 0)) * sample_bytes *
         channel_arrays(&signal).size();
}

// check_storable for a record coded in `sample_bytes` bytes per sample.
inline Status check_record(const char* path, const MonoSignal& signal, std::size_t sample_bytes) {
  return check_storable(path, signal.sample_rate, signal.length,
                        {{"samples", signal.samples.size()}}, data_bytes(signal, sample_bytes),
                        sample_bytes * static_cast<std::uint64_t>(signal.sample_rate));
}
inline Status check_record(const char* path, const StereoSignal& signal, std::size_t sample_bytes) {
  return check_storable(path, signal.sample_rate, signal.length,
                        {{"left", signal.left.size()}, {"right", signal.right.size()}},
                        data_bytes(signal, sample_bytes),
                        2 * sample_bytes * static_cast<std::uint64_t>(signal.sample_rate));
}

// Fills the record's arrays with the first `frames` frames of the data chunk, each sample
// decoded by decode(const std::uint8_t* its_bytes), and sets the record's rate and length.
template <class Record, class Decode>
Status read_frames(Record* signal, ByteSource& source, const char* name, const WaveInfo& info,
                   std::uint64_t frames, std::size_t sample_bytes, Decode&& decode) {
  const auto channels = channel_arrays(signal);
  for (std::vector<double>* channel : channels) channel->resize(frames);
  const std::size_t frame_bytes = sample_bytes * channels.size();
  Status read =
      stream_data(source, name, info, frames, frame_bytes,
                  [&](std::span<const std::uint8_t> bytes, std::uint64_t first, std::size_t n) {
                    for (std::size_t c = 0; c < channels.size(); ++c) {
                      double* out = channels[c]->data() + first;
                      const std::uint8_t* in = bytes.data() + c * sample_bytes;
                      for (std::size_t i = 0; i < n; ++i) out[i] = decode(in + i * frame_bytes);
                    }
                  });
  if (!read) return read;
  signal->sample_rate = static_cast<std::int32_t>(info.sample_rate);
  signal->length = static_cast<std::int32_t>(frames);
  return {};
}

// Writes the header and then the record's samples frame by frame, each coded into its
// `sample_bytes` bytes by encode(double sample, std::uint8_t* its_bytes), atomically.
// The record must have passed check_record.
template <class Record, class Encode>
Status write_frames(const char* path, std::span<const std::uint8_t> header, const Record& signal,
                    std::size_t sample_bytes, Encode&& encode) {
  const auto channels = channel_arrays(&signal);
  const std::size_t frame_bytes = sample_bytes * channels.size();
  return write_wave(path, header, static_cast<std::uint64_t>(signal.length), frame_bytes,
                    [&](std::span<std::uint8_t> bytes, std::uint64_t first, std::size_t n) {
                      for (std::size_t c = 0; c < channels.size(); ++c) {
                        const double* in = channels[c]->data() + first;
                        std::uint8_t* out = bytes.data() + c * sample_bytes;
                        for (std::size_t i = 0; i < n; ++i) encode(in[i], out + i * frame_bytes);
                      }
                    });
}

}  // namespace wavio::detail
