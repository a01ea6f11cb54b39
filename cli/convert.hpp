// wavio convert: a WAVE file of any of the seven formats written again in one of them.
#pragma once

#include <string>

#include "wavio/wavio.hpp"

namespace wavio_cli {

struct ConvertJob {
  std::string input;   // "-": standard input
  std::string output;  // "-": standard output
  wavio::Encoding encoding = wavio::Encoding::pcm16;
  bool mono = false;  // average two channels into one
};

// Streams the input into the output in the job's encoding, with the input's rate and channels
// (one with `mono`), exactly as the library's writer codes the input's samples. Silent on
// success; failures and warnings go to stderr. Returns the exit status, 0 or 1.
int convert(const ConvertJob& job);

}  // namespace wavio_cli
