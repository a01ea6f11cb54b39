// 16-bit signed linear PCM, one or two channels.
#include <cstdint>

#include "linear_pcm.hpp"
#include "little_endian.hpp"
#include "quantize.hpp"
#include "readers.hpp"

namespace wavio {
namespace detail {
namespace {

// Scaling by a power of two is exact: -32768 gives -1.0 and 16384 gives 0.5, while 32767 stays
// just below 1.0.
double decode_s16(const std::uint8_t* bytes) {
  return load_s16(bytes) * kS16Scale;
}

// Out-of-range samples are clipped: 1.0 becomes 32767, and NaN becomes -32768. The cast to
// unsigned keeps the two's complement bits, so -1 is stored as 0xFFFF.
void encode_s16(double sample, std::uint8_t* bytes) {
  store_u16(bytes, static_cast<std::uint16_t>(quantize_s16(sample)));
}

}  // namespace

Status read_mono_s16(MonoSignal* signal, ByteSource& source, const char* name) {
  return read_linear_pcm(signal, source, name, kPcm16Mono, decode_s16);
}

Status read_stereo_s16(StereoSignal* signal, ByteSource& source, const char* name) {
  return read_linear_pcm(signal, source, name, kPcm16Stereo, decode_s16);
}

}  // namespace detail

Status read_mono_s16(MonoSignal* signal, const char* path) {
  return detail::read_path(signal, path, detail::read_mono_s16);
}

Status read_stereo_s16(StereoSignal* signal, const char* path) {
  return detail::read_path(signal, path, detail::read_stereo_s16);
}

// The width of 16 has to agree with the two bytes that encode_s16 stores for a sample.
Status write_mono_s16(const MonoSignal* signal, const char* path) {
  return detail::write_linear_pcm<16>(signal, path, detail::encode_s16);
}

Status write_stereo_s16(const StereoSignal* signal, const char* path) {
  return detail::write_linear_pcm<16>(signal, path, detail::encode_s16);
}

}  // namespace wavio
