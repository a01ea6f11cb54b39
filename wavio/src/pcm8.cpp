// 8-bit unsigned linear PCM, one or two channels: code 128 is silence.
#include <cstdint>

#include "linear_pcm.hpp"
#include "quantize.hpp"
#include "readers.hpp"

namespace wavio {
namespace detail {
namespace {

double decode_u8(const std::uint8_t* bytes) {
  return (bytes[0] - 128) * (1.0 / 128.0);  // exact
}

void encode_u8(double sample, std::uint8_t* bytes) {
  bytes[0] = static_cast<std::uint8_t>(quantize<8>(sample));
}

}  // namespace

Status read_mono_u8(MonoSignal* signal, ByteSource& source, const char* name) {
  return read_linear_pcm(signal, source, name, kPcm8Mono, decode_u8);
}

Status read_stereo_u8(StereoSignal* signal, ByteSource& source, const char* name) {
  return read_linear_pcm(signal, source, name, kPcm8Stereo, decode_u8);
}

}  // namespace detail

Status read_mono_u8(MonoSignal* signal, const char* path) {
  return detail::read_path(signal, path, detail::read_mono_u8);
}

Status read_stereo_u8(StereoSignal* signal, const char* path) {
  return detail::read_path(signal, path, detail::read_stereo_u8);
}

// An odd number of mono codes is followed by a pad byte; stereo data is always even.
Status write_mono_u8(const MonoSignal* signal, const char* path) {
  return detail::write_linear_pcm<8>(signal, path, detail::encode_u8);
}

Status write_stereo_u8(const StereoSignal* signal, const char* path) {
  return detail::write_linear_pcm<8>(signal, path, detail::encode_u8);
}

}  // namespace wavio
