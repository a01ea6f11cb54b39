// The readers over any byte source, so that tests and fuzz targets parse from memory. The
// public path-taking readers open the file and call these.
#pragma once

#include "io/byte_source.hpp"
#include "wavio/wavio.hpp"

namespace wavio::detail {

Status read_mono_s16(MonoSignal* signal, ByteSource& source, const char* name);
Status read_stereo_s16(StereoSignal* signal, ByteSource& source, const char* name);
Status read_mono_u8(MonoSignal* signal, ByteSource& source, const char* name);
Status read_stereo_u8(StereoSignal* signal, ByteSource& source, const char* name);
Status read_mono_mulaw(MonoSignal* signal, ByteSource& source, const char* name);
Status read_mono_alaw(MonoSignal* signal, ByteSource& source, const char* name);
Status read_mono_ima_adpcm(MonoSignal* signal, ByteSource& source, const char* name);
Status read_signal(Signal* signal, ByteSource& source, const char* name);

}  // namespace wavio::detail
