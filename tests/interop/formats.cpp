/*
 * Builds the table of formats the interop tests run over, joining the peers' names for a format to
 * a reader and a writer. The library works on mono or stereo signal structs, while a table row
 * wants plain function pointers over interleaved samples. Four templates bridge this by taking the
 * library function as a template argument, so an instantiation needs no captured state and fits
 * the row's pointer type.
 */
#include "formats.hpp"

#include "peer_sndfile.hpp"

namespace wavio_interop {
namespace {

template <wavio::Status (*Write)(const wavio::MonoSignal*, const char*)>
wavio::Status write_mono(const std::string& path, int rate, const std::vector<double>& samples) {
  const wavio::MonoSignal s{rate, 16, static_cast<std::int32_t>(samples.size()), samples};
  return Write(&s, path.c_str());
}

template <wavio::Status (*Read)(wavio::MonoSignal*, const char*)>
wavio::Status read_mono(const std::string& path, int* rate, std::vector<double>* samples) {
  wavio::MonoSignal s;
  wavio::Status st = Read(&s, path.c_str());
  *rate = s.sample_rate;
  *samples = std::move(s.samples);
  // The outputs are filled whatever the status says, so a caller checks the status before using
  // them.
  return st;
}

template <wavio::Status (*Write)(const wavio::StereoSignal*, const char*)>
wavio::Status write_stereo(const std::string& path, int rate,
                           const std::vector<double>& interleaved) {
  // The length counts frames, not values: six interleaved values give a length of 3.
  wavio::StereoSignal s{rate, 16, static_cast<std::int32_t>(interleaved.size() / 2), {}, {}};
  // Stopping at i + 1 drops an unpaired last value, in step with the halved length: five values
  // give two pairs and a length of 2.
  for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
    s.left.push_back(interleaved[i]);
    s.right.push_back(interleaved[i + 1]);
  }
  return Write(&s, path.c_str());
}

template <wavio::Status (*Read)(wavio::StereoSignal*, const char*)>
wavio::Status read_stereo(const std::string& path, int* rate, std::vector<double>* interleaved) {
  wavio::StereoSignal s;
  wavio::Status st = Read(&s, path.c_str());
  *rate = s.sample_rate;
  interleaved->clear();
  // The left channel sets the frame count, so the right one must be at least as long.
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    interleaved->push_back(s.left[i]);
    interleaved->push_back(s.right[i]);
  }
  return st;
}

}  // namespace

const std::vector<Format>& all_formats() {
  // Built once, on the first call; later calls return the same vector, so references to its rows
  // stay valid until program exit.
  static const std::vector<Format> formats = [] {
    const SndfileFormats sf = sndfile_formats();
    return std::vector<Format>{
        {"s16_mono", 1, sf.pcm_16, "-e signed-integer -b 16", "Signed Integer PCM", "pcm_s16le",
         true, write_mono<wavio::write_mono_s16>, read_mono<wavio::read_mono_s16>},
        {"s16_stereo", 2, sf.pcm_16, "-e signed-integer -b 16", "Signed Integer PCM", "pcm_s16le",
         true, write_stereo<wavio::write_stereo_s16>, read_stereo<wavio::read_stereo_s16>},
        {"alaw", 1, sf.alaw, "-e a-law", "A-law", "pcm_alaw", true,
         write_mono<wavio::write_mono_alaw>, read_mono<wavio::read_mono_alaw>},
        {"u8_mono", 1, sf.pcm_u8, "-e unsigned-integer -b 8", "Unsigned Integer PCM", "pcm_u8",
         true, write_mono<wavio::write_mono_u8>, read_mono<wavio::read_mono_u8>},
        {"u8_stereo", 2, sf.pcm_u8, "-e unsigned-integer -b 8", "Unsigned Integer PCM", "pcm_u8",
         true, write_stereo<wavio::write_stereo_u8>, read_stereo<wavio::read_stereo_u8>},
        {"mulaw", 1, sf.ulaw, "-e mu-law", "u-law", "pcm_mulaw", false,
         write_mono<wavio::write_mono_mulaw>, read_mono<wavio::read_mono_mulaw>},
    };
  }();
  return formats;
}

}  // namespace wavio_interop
