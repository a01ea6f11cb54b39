// The seven formats as this library and each peer name them, with our own reader and writer
// over interleaved samples.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "wavio/wavio.hpp"

namespace wavio_interop {

struct Format {
  const char* name;  // for test names: "s16_mono"
  int channels;
  int sndfile_subtype;        // libsndfile's subtype constant
  const char* sox_encoding;   // SoX's -e and -b options that write this format
  const char* soxi_encoding;  // what soxi -e prints for it
  const char* ffmpeg_codec;   // FFmpeg's codec name, as ffprobe reports it
  bool lossless;              // a decoded file written again gives the same codes
  wavio::Status (*write)(const std::string& path, int rate, const std::vector<double>& interleaved);
  wavio::Status (*read)(const std::string& path, int* rate, std::vector<double>* interleaved);
};

const std::vector<Format>& all_formats();

// How GoogleTest prints a format in test names and failures.
inline void PrintTo(const Format& format, std::ostream* os) {
  *os << format.name;
}

}  // namespace wavio_interop
