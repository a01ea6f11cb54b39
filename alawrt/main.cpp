// alawrt: passes a 16-bit mono recording through G.711 A-law coding and back.
//
//   alawrt [INPUT [ALAW [OUTPUT]]]
//
// Reads INPUT, writes it A-law coded to ALAW, reads ALAW back and writes the decoded signal
// to OUTPUT as 16-bit PCM. Silent on success; stops at the first step that fails.
#include <cstdio>
#include <cstring>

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

// Prints a failure or a warning; true when the program may go on.
bool report(const wavio::Status& status) {
  if (!status) {
    std::fprintf(stderr, "alawrt: %s\n", status.message.c_str());
    return false;
  }
  if (status.has_warning()) std::fprintf(stderr, "alawrt: warning: %s\n", status.message.c_str());
  return true;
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

  wavio::MonoSignal input;
  if (!report(wavio::read_mono_s16(&input, paths[0]))) return 1;
  if (!report(wavio::write_mono_alaw(&input, paths[1]))) return 1;
  wavio::MonoSignal decoded;
  if (!report(wavio::read_mono_alaw(&decoded, paths[1]))) return 1;
  if (!report(wavio::write_mono_s16(&decoded, paths[2]))) return 1;
  return 0;
}
