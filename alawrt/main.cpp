// alawrt: passes a 16-bit mono recording through G.711 A-law coding and back.
//
//   alawrt [INPUT [ALAW [OUTPUT]]]
//
// Streams INPUT through the A-law coder into ALAW, then ALAW back through the decoder into
// OUTPUT as 16-bit PCM, a block at a time, so memory stays the same for any length. Every stage
// works on 16-bit values: a 16-bit sample, its A-law code and the code's value are all a double
// would hold, so the files are the same as through doubles. Silent on success; stops at the
// first step that fails.
#include <cstdio>
#include <cstring>
#include <string>

#include "wavio/wavio.hpp"

namespace {

constexpr const char* kUsage =
    "usage: alawrt [INPUT [ALAW [OUTPUT]]]\n"
    "Passes a 16-bit mono WAVE file through G.711 A-law coding and back: writes INPUT A-law\n"
    "coded to ALAW, reads ALAW back and writes the decoded signal to OUTPUT as 16-bit PCM.\n"
    "INPUT defaults to vocal.wav, ALAW to pcma.wav, OUTPUT to pcm.wav (in the current folder).\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n";

constexpr std::int64_t kBlockFrames = 16384;

// Prints a failure or a warning; true when the program may go on.
bool report(const wavio::Status& status) {
  if (!status) {
    std::fprintf(stderr, "alawrt: %s\n", status.message.c_str());
    return false;
  }
  if (status.has_warning()) std::fprintf(stderr, "alawrt: warning: %s\n", status.message.c_str());
  return true;
}

// Opens `path` and refuses anything but one channel of `encoding`.
bool open_input(wavio::Reader* reader, const char* path, wavio::Encoding encoding) {
  if (!report(reader->open(path))) return false;
  const wavio::StreamInfo& info = reader->info();
  std::string problem;
  if (info.encoding != encoding) {
    problem = std::string("expected ") + wavio::encoding_name(encoding) + ", found " +
              wavio::encoding_name(info.encoding);
  } else if (info.channels != 1) {
    problem = "expected 1 channel, found " + std::to_string(info.channels);
  }
  if (problem.empty()) return true;
  std::fprintf(stderr, "alawrt: %s: %s\n", path, problem.c_str());
  return false;
}

// Copies every frame of `in` into a new file at `path` in `encoding`, with the input's rate and
// its frame count declared up front.
bool transcode(wavio::Reader* in, const char* path, wavio::Encoding encoding) {
  const wavio::StreamInfo& info = in->info();
  wavio::Writer out;
  if (!report(out.open(path, encoding, 1, info.sample_rate, info.frames))) return false;
  std::int16_t block[kBlockFrames];
  for (;;) {
    std::int64_t got = 0;
    if (!report(in->read(block, kBlockFrames, &got))) return false;
    if (got == 0) break;
    if (!report(out.write(block, got))) return false;
  }
  return report(out.commit());
}

}  // namespace

int main(int argc, char** argv) {
  const char* paths[] = {"vocal.wav", "pcma.wav", "pcm.wav"};
  int given = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("alawrt %s\n", ALAWRT_VERSION);
      return 0;
    }
    if (arg[0] == '-') {
      std::fprintf(stderr, "alawrt: unknown option '%s'\n%s", arg, kUsage);
      return 2;
    }
    if (given < 3) paths[given] = arg;
    ++given;
  }
  if (given > 3) {
    std::fprintf(stderr, "alawrt: too many arguments\n%s", kUsage);
    return 2;
  }

  wavio::Reader input;
  if (!open_input(&input, paths[0], wavio::Encoding::pcm16)) return 1;
  if (!transcode(&input, paths[1], wavio::Encoding::alaw)) return 1;
  input.close();
  wavio::Reader coded;
  if (!open_input(&coded, paths[1], wavio::Encoding::alaw)) return 1;
  if (!transcode(&coded, paths[2], wavio::Encoding::pcm16)) return 1;
  return 0;
}
