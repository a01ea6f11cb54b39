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

// What libsndfile reads as doubles (normalised, so an integer v of B bits is v * 2^-(B-1) and a
// float is itself) and as 32-bit integers (an integer shifted up to 32 bits).
struct PeerValues {
  bool opened = false;
  std::string error;
  int major_format = 0;
  int subtype = 0;
  int channels = 0;
  int sample_rate = 0;
  std::int64_t frames = 0;
  std::vector<double> doubles;  // interleaved
  std::vector<std::int32_t> ints;
};
PeerValues sndfile_values(const std::string& path);

// What libsndfile reads of up to `count` frames from frame `first` on, as 16-bit values, after a
// seek there; `frames` is the count it gives the whole file.
PeerDecode sndfile_frames_at(const std::string& path, std::int64_t first, std::int64_t count);

// Writes interleaved doubles on the same scale.
bool sndfile_write_double(const std::string& path, int format, int channels, int sample_rate,
                          const std::vector<double>& interleaved, std::string* error);

// Writes interleaved 16-bit samples; `format` is a full libsndfile format (major | subtype).
bool sndfile_write(const std::string& path, int format, int channels, int sample_rate,
                   const std::vector<std::int16_t>& interleaved, std::string* error);

// libsndfile's constants, so that tests need not include its header.
struct SndfileFormats {
  int wav, wavex, pcm_16, pcm_u8, ulaw, alaw, ima_adpcm, pcm_24, pcm_32, float32, float64, ms_adpcm,
      rf64;
};
SndfileFormats sndfile_formats();

}  // namespace wavio_interop
