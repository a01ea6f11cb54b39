// 16-bit signed linear PCM, one or two channels.
#include <cstdint>

#include "little_endian.hpp"
#include "quantize.hpp"
#include "readers.hpp"
#include "riff_writer.hpp"
#include "wave_io.hpp"

namespace wavio {
namespace detail {

constexpr double kScale = 1.0 / 32768.0;  // exact: v / 32768 == v * 2^-15

Status read_mono_s16(MonoSignal* signal, ByteSource& source, const char* name) {
  return finish_read(
      signal, guarded(name, [&]() -> Status {
        *signal = MonoSignal{};
        WaveInfo info;
        std::uint64_t frames = 0;
        Status status = whole_frames(source, name, kPcm16Mono, &info, &frames);
        if (!status) return status;
        signal->samples.resize(frames);
        double* out = signal->samples.data();
        Status read = stream_data(
            source, name, info, frames, 2,
            [&](std::span<const std::uint8_t> bytes, std::uint64_t first, std::size_t n) {
              for (std::size_t i = 0; i < n; ++i) {
                out[first + i] = load_s16(&bytes[2 * i]) * kScale;
              }
            });
        if (!read) return read;
        signal->sample_rate = static_cast<std::int32_t>(info.sample_rate);
        signal->bits_per_sample = info.bits_per_sample;
        signal->length = static_cast<std::int32_t>(frames);
        return status;
      }));
}

Status read_stereo_s16(StereoSignal* signal, ByteSource& source, const char* name) {
  return finish_read(
      signal, guarded(name, [&]() -> Status {
        *signal = StereoSignal{};
        WaveInfo info;
        std::uint64_t frames = 0;
        Status status = whole_frames(source, name, kPcm16Stereo, &info, &frames);
        if (!status) return status;
        signal->left.resize(frames);
        signal->right.resize(frames);
        double* left = signal->left.data();
        double* right = signal->right.data();
        Status read = stream_data(
            source, name, info, frames, 4,
            [&](std::span<const std::uint8_t> bytes, std::uint64_t first, std::size_t n) {
              for (std::size_t i = 0; i < n; ++i) {
                left[first + i] = load_s16(&bytes[4 * i]) * kScale;
                right[first + i] = load_s16(&bytes[4 * i + 2]) * kScale;
              }
            });
        if (!read) return read;
        signal->sample_rate = static_cast<std::int32_t>(info.sample_rate);
        signal->bits_per_sample = info.bits_per_sample;
        signal->length = static_cast<std::int32_t>(frames);
        return status;
      }));
}

}  // namespace detail

Status read_mono_s16(MonoSignal* signal, const char* path) {
  return detail::finish_read(signal, detail::read_file(path, [&](detail::ByteSource& source) {
                               return detail::read_mono_s16(signal, source, path);
                             }));
}

Status read_stereo_s16(StereoSignal* signal, const char* path) {
  return detail::finish_read(signal, detail::read_file(path, [&](detail::ByteSource& source) {
                               return detail::read_stereo_s16(signal, source, path);
                             }));
}

Status write_mono_s16(const MonoSignal* signal, const char* path) {
  return detail::guarded(path, [&]() -> Status {
    const std::uint64_t data_bytes = 2 * static_cast<std::uint64_t>(std::max(signal->length, 0));
    if (Status s = detail::check_storable(path, signal->sample_rate, signal->length,
                                          {{"samples", signal->samples.size()}}, data_bytes,
                                          2 * static_cast<std::uint64_t>(signal->sample_rate));
        !s) {
      return s;
    }
    const auto header =
        detail::linear_pcm_header(1, static_cast<std::uint32_t>(signal->sample_rate), 16,
                                  static_cast<std::uint32_t>(data_bytes));
    const double* in = signal->samples.data();
    return detail::write_wave(
        path, header, static_cast<std::uint64_t>(signal->length), 2,
        [&](std::span<std::uint8_t> out, std::uint64_t first, std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) {
            detail::store_u16(&out[2 * i],
                              static_cast<std::uint16_t>(detail::quantize_s16(in[first + i])));
          }
        });
  });
}

Status write_stereo_s16(const StereoSignal* signal, const char* path) {
  return detail::guarded(path, [&]() -> Status {
    const std::uint64_t data_bytes = 4 * static_cast<std::uint64_t>(std::max(signal->length, 0));
    if (Status s =
            detail::check_storable(path, signal->sample_rate, signal->length,
                                   {{"left", signal->left.size()}, {"right", signal->right.size()}},
                                   data_bytes, 4 * static_cast<std::uint64_t>(signal->sample_rate));
        !s) {
      return s;
    }
    const auto header =
        detail::linear_pcm_header(2, static_cast<std::uint32_t>(signal->sample_rate), 16,
                                  static_cast<std::uint32_t>(data_bytes));
    const double* left = signal->left.data();
    const double* right = signal->right.data();
    return detail::write_wave(
        path, header, static_cast<std::uint64_t>(signal->length), 4,
        [&](std::span<std::uint8_t> out, std::uint64_t first, std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) {
            detail::store_u16(&out[4 * i],
                              static_cast<std::uint16_t>(detail::quantize_s16(left[first + i])));
            detail::store_u16(&out[4 * i + 2],
                              static_cast<std::uint16_t>(detail::quantize_s16(right[first + i])));
          }
        });
  });
}

}  // namespace wavio
