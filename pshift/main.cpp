// pshift: raises the pitch of a 16-bit mono WAVE file by an octave, keeping its duration.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pitch_shift.hpp"
#include "wavio/wavio.hpp"

namespace {

constexpr const char* kProgram = "pshift";
constexpr const char* kUsage =
    "usage: pshift [INPUT [OUTPUT]]\n"
    "Raises the pitch of a 16-bit mono WAVE file by an octave and keeps its duration.\n"
    "INPUT defaults to sine_500hz.wav, OUTPUT to pshift.wav (both in the current folder).\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n";

// What the command line asks for: a run on `paths`, or an exit with `exit_code` once its
// text has been printed.
struct CommandLine {
  bool run = false;
  int exit_code = 0;
  std::vector<const char*> paths;
};

// Reads the arguments in order: -h/--help and --version print their text and end the parse;
// any other argument starting with '-' is refused, and so are more than `max_paths` paths.
CommandLine parse_command_line(int argc, char** argv, std::size_t max_paths) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return line;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("%s %s\n", kProgram, PSHIFT_VERSION);
      return line;
    }
    if (arg[0] == '-') {
      std::fprintf(stderr, "%s: unknown option '%s'\n%s", kProgram, arg, kUsage);
      line.exit_code = 2;
      return line;
    }
    line.paths.push_back(arg);
  }
  if (line.paths.size() > max_paths) {
    std::fprintf(stderr, "%s: too many arguments\n%s", kProgram, kUsage);
    line.exit_code = 2;
    return line;
  }
  line.run = true;
  return line;
}

// Prints a warning and returns true for success, prints the failure and returns false.
bool report(const wavio::Status& status) {
  if (!status) {
    std::fprintf(stderr, "%s: %s\n", kProgram, status.message.c_str());
    return false;
  }
  if (status.has_warning()) {
    std::fprintf(stderr, "%s: warning: %s\n", kProgram, status.message.c_str());
  }
  return true;
}

int process_file(const char* input_path, const char* output_path) {
  wavio::MonoSignal input;
  if (!report(wavio::read_mono_s16(&input, input_path))) return 1;

  wavio::MonoSignal output;
  if (wavio::Status status = pshift::pitch_shift(&input, &output); !status) {
    status.message = std::string(input_path) + ": " + status.message;
    report(status);
    return 1;
  }
  return report(wavio::write_mono_s16(&output, output_path)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = parse_command_line(argc, argv, 2);
  if (!line.run) return line.exit_code;
  const char* input_path = line.paths.size() > 0 ? line.paths[0] : "sine_500hz.wav";
  const char* output_path = line.paths.size() > 1 ? line.paths[1] : "pshift.wav";
  return process_file(input_path, output_path);
}
