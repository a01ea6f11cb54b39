/*
 * Gives the tests libsndfile's view of a WAV file through plain calls that take a path, and lets
 * them write files with it. Every read opens the file through one helper that records its format,
 * rate and length, then copies the frames out and closes the handle, so no handle outlives a call.
 * Both writers share one template. Built without the library, the same functions exist as stubs
 * with nothing to report, so callers ask have_sndfile() first.
 */
#include "peer_sndfile.hpp"

#if WAVIO_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace wavio_interop {

#if WAVIO_HAVE_SNDFILE

bool have_sndfile() {
  return true;
}

namespace {

// These overloads let the templates below pick libsndfile's function by sample type. All of them
// count in frames, not single values, so a stereo frame is two samples.
sf_count_t read_frames(SNDFILE* file, short* out, sf_count_t frames) {
  return sf_readf_short(file, out, frames);
}
sf_count_t read_frames(SNDFILE* file, int* out, sf_count_t frames) {
  return sf_readf_int(file, out, frames);
}
sf_count_t read_frames(SNDFILE* file, double* out, sf_count_t frames) {
  return sf_readf_double(file, out, frames);
}
sf_count_t write_frames(SNDFILE* file, const short* in, sf_count_t frames) {
  return sf_writef_short(file, in, frames);
}
sf_count_t write_frames(SNDFILE* file, const double* in, sf_count_t frames) {
  return sf_writef_double(file, in, frames);
}

// Opens `path` and fills what every peer decode says of the file; nullptr where libsndfile
// refuses it, with its reason in peer->error.
template <class Peer>
SNDFILE* open_peer(const std::string& path, Peer* peer, SF_INFO* info) {
  // The caller passes info zeroed, as libsndfile expects before opening a file to read, and has to
  // close the handle it gets back.
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
  if (file == nullptr) {
    // There is no handle to ask after a failed open; a null one gives the reason for the last
    // failure.
    peer->error = sf_strerror(nullptr);
    return nullptr;
  }
  peer->opened = true;
  // The format word packs container, sample format and byte order together; the masks split off
  // the first two and drop the rest.
  peer->major_format = info->format & SF_FORMAT_TYPEMASK;
  peer->subtype = info->format & SF_FORMAT_SUBMASK;
  peer->channels = info->channels;
  peer->sample_rate = info->samplerate;
  peer->frames = info->frames;
  return file;
}

// Every frame of the open file from its start, interleaved.
template <class Sample>
std::vector<Sample> read_all(SNDFILE* file, const SF_INFO& info) {
  std::vector<Sample> samples(static_cast<std::size_t>(info.frames) *
                              static_cast<std::size_t>(info.channels));
  // A handle keeps its position, so a second call on the same file would otherwise start at the
  // end and read nothing.
  sf_seek(file, 0, SEEK_SET);
  const sf_count_t got = read_frames(file, samples.data(), info.frames);
  // Cut to what was really read, so a file with less data than it claims gives fewer samples
  // instead of trailing zeros.
  samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
  return samples;
}

template <class Sample>
bool write_all(const std::string& path, int format, int channels, int sample_rate,
               const std::vector<Sample>& interleaved, std::string* error) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sample_rate;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    *error = sf_strerror(nullptr);
    return false;
  }
  // Whole frames only: 5 values on 2 channels make 2 frames, and the last value is not written.
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  const bool ok = write_frames(file, interleaved.data(), frames) == frames;
  // The reason is taken before the close, after which the handle is no longer valid.
  if (!ok) *error = sf_strerror(file);
  // The close stands first so that it runs even after a short write; a failed close makes the
  // result false as well.
  return sf_close(file) == 0 && ok;
}

}  // namespace

PeerDecode sndfile_decode(const std::string& path) {
  PeerDecode d;
  SF_INFO info{};
  if (SNDFILE* file = open_peer(path, &d, &info)) {
    d.samples = read_all<std::int16_t>(file, info);
    sf_close(file);
  }
  return d;
}

bool sndfile_write(const std::string& path, int format, int channels, int sample_rate,
                   const std::vector<std::int16_t>& interleaved, std::string* error) {
  return write_all(path, format, channels, sample_rate, interleaved, error);
}

PeerValues sndfile_values(const std::string& path) {
  PeerValues v;
  SF_INFO info{};
  if (SNDFILE* file = open_peer(path, &v, &info)) {
    // Both reads use one open handle, and each starts again from frame 0.
    v.doubles = read_all<double>(file, info);
    v.ints = read_all<std::int32_t>(file, info);
    sf_close(file);
  }
  return v;
}

PeerDecode sndfile_frames_at(const std::string& path, std::int64_t first, std::int64_t count) {
  PeerDecode d;
  SF_INFO info{};
  if (SNDFILE* file = open_peer(path, &d, &info)) {
    // libsndfile returns the new position, or -1 on failure. A refused seek leaves opened true and
    // the samples empty, with the reason in error.
    if (sf_seek(file, first, SEEK_SET) == first) {
      d.samples.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(info.channels));
      const sf_count_t got = sf_readf_short(file, d.samples.data(), count);
      // A range past the end is cut short: 20 frames asked for at frame 990 of 1000 give 10. The
      // count must not be negative, since it sizes the buffer.
      d.samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
    } else {
      d.error = sf_strerror(file);
    }
    sf_close(file);
  }
  return d;
}

bool sndfile_write_double(const std::string& path, int format, int channels, int sample_rate,
                          const std::vector<double>& interleaved, std::string* error) {
  return write_all(path, format, channels, sample_rate, interleaved, error);
}

SndfileFormats sndfile_formats() {
  // Filled by position, so this order must match the order of the fields in SndfileFormats; a
  // swapped pair would still compile.
  return {SF_FORMAT_WAV,    SF_FORMAT_WAVEX, SF_FORMAT_PCM_16,    SF_FORMAT_PCM_U8,
          SF_FORMAT_ULAW,   SF_FORMAT_ALAW,  SF_FORMAT_IMA_ADPCM, SF_FORMAT_PCM_24,
          SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE,    SF_FORMAT_MS_ADPCM,
          SF_FORMAT_RF64};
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
PeerValues sndfile_values(const std::string&) {
  return {};
}
PeerDecode sndfile_frames_at(const std::string&, std::int64_t, std::int64_t) {
  return {};
}
bool sndfile_write_double(const std::string&, int, int, int, const std::vector<double>&,
                          std::string* error) {
  *error = "built without libsndfile";
  return false;
}
SndfileFormats sndfile_formats() {
  return {};
}

#endif

}  // namespace wavio_interop
