#include "peer_sndfile.hpp"

#if WAVIO_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace wavio_interop {

#if WAVIO_HAVE_SNDFILE

bool have_sndfile() {
  return true;
}

PeerDecode sndfile_decode(const std::string& path) {
  PeerDecode d;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    d.error = sf_strerror(nullptr);
    return d;
  }
  d.opened = true;
  d.major_format = info.format & SF_FORMAT_TYPEMASK;
  d.subtype = info.format & SF_FORMAT_SUBMASK;
  d.channels = info.channels;
  d.sample_rate = info.samplerate;
  d.frames = info.frames;
  d.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t got = sf_readf_short(file, d.samples.data(), info.frames);
  d.samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
  sf_close(file);
  return d;
}

bool sndfile_write(const std::string& path, int format, int channels, int sample_rate,
                   const std::vector<std::int16_t>& interleaved, std::string* error) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sample_rate;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    *error = sf_strerror(nullptr);
    return false;
  }
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  const bool ok = sf_writef_short(file, interleaved.data(), frames) == frames;
  if (!ok) *error = sf_strerror(file);
  return sf_close(file) == 0 && ok;
}

SndfileFormats sndfile_formats() {
  return {SF_FORMAT_WAV,  SF_FORMAT_WAVEX, SF_FORMAT_PCM_16,    SF_FORMAT_PCM_U8,
          SF_FORMAT_ULAW, SF_FORMAT_ALAW,  SF_FORMAT_IMA_ADPCM, SF_FORMAT_MS_ADPCM};
}

#else

bool have_sndfile() {
  return false;
}
PeerDecode sndfile_decode(const std::string&) {
  return {};
}
bool sndfile_write(const std::string&, int, int, int, const std::vector<std::int16_t>&,
                   std::string* error) {
  *error = "built without libsndfile";
  return false;
}
SndfileFormats sndfile_formats() {
  return {};
}

#endif

}  // namespace wavio_interop
