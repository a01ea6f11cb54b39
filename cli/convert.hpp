// wavio convert: a WAVE file of any encoding the library reads, written again in one it writes.
#pragma once

#include <string>

#include "wavio/wavio.hpp"

namespace wavio_cli {

struct ConvertJob {
  std::string input;   // "-": standard input
  std::string output;  // "-": standard output
  wavio::Encoding encoding = wavio::Encoding::pcm16;
  bool mono = false;                // average the channels into one
  bool no_clobber = false;          // refuse to replace an existing output file
  bool strip = false;               // write the audio alone, no metadata
  bool force_wave = false;          // write WAVE under a name of another audio format
  bool verbose = false;             // say on stderr which chunks the output holds, and sizes
  double* audio_seconds = nullptr;  // where set, receives the input's length as its header says
};

// Streams the input into the output in the job's encoding, with the input's rate and channels
// (one with `mono`), exactly as the library's writer codes the input's samples. Silent on
// success; failures and warnings go to stderr. Every chunk that stays true of the output is
// carried over byte for byte (see carried_chunks.hpp) unless `strip` is set. Returns the exit
// status, 0 or 1. An output that --no-clobber keeps is refused before the input is opened.
int convert(const ConvertJob& job);

}  // namespace wavio_cli
