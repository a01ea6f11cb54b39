// libsndfile as a peer: what it makes of a file, and files written by it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wavio_interop {

// True when the tests were built with libsndfile.
bool have_sndfile();

struct PeerDecode {
  bool opened = false;
  std::string error;
  int major_format = 0;  // SF_FORMAT_WAV, SF_FORMAT_WAVEX, ...
  int subtype = 0;       // SF_FORMAT_PCM_16, SF_FORMAT_ULAW, ...
  int channels = 0;
  int sample_rate = 0;
  std::int64_t frames = 0;
  std::vector<std::int16_t> samples;  // interleaved, libsndfile's 16-bit decoding
};

PeerDecode sndfile_decode(const std::string& path);

// Writes interleaved 16-bit samples; `format` is a full libsndfile format (major | subtype).
bool sndfile_write(const std::string& path, int format, int channels, int sample_rate,
                   const std::vector<std::int16_t>& interleaved, std::string* error);

// libsndfile's constants, so that tests need not include its header.
struct SndfileFormats {
  int wav, wavex, pcm_16, pcm_u8, ulaw, alaw, ima_adpcm, ms_adpcm;
};
SndfileFormats sndfile_formats();

}  // namespace wavio_interop
