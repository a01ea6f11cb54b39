// make_examples: writes the example inputs of the programs into a folder.
#include <cstdio>
#include <cstring>
#include <string>

#include "example_signals.hpp"
#include "wavio/wavio.hpp"

namespace {

constexpr const char* kUsage =
    "usage: make_examples [DIR]\n"
    "Writes sine_500hz.wav (1 s of 500 Hz at 8000 Hz) and vocal.wav (3 s of a synthetic voice\n"
    "at 16000 Hz), both 16-bit mono, into DIR (default: the current folder).\n";

// Reports a failure on standard error itself and returns false, so main only has to turn the
// outcome into an exit status.
bool write(const wavio::MonoSignal& signal, const std::string& path) {
  const wavio::Status status = wavio::write_mono_s16(&signal, path.c_str());
  if (!status) {
    std::fprintf(stderr, "make_examples: %s\n", status.message().c_str());
    return false;
  }
  return true;
}

wavio::MonoSignal mono16(std::int32_t sample_rate, std::vector<double> samples) {
  // Counted before the vector is moved from: 8000 samples give length 8000, one second at 8000 Hz.
  const auto length = static_cast<std::int32_t>(samples.size());
  return wavio::MonoSignal{sample_rate, 16, length, std::move(samples)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A lone argument that starts with a dash is refused as an unknown option, so a folder with such
  // a name must be given as ./-name.
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string folder = argc == 2 ? std::string(argv[1]) + "/" : "";
  // The second file is tried only when the first was written, since && stops at the first false.
  const bool ok =
      write(mono16(8000, examples::sine_500hz(8000)), folder + "sine_500hz.wav") &&
      write(mono16(16000, examples::voiced(16000, 3.0, 120.0, 220.0)), folder + "vocal.wav");
  return ok ? 0 : 1;
}
