// Runs a built program in a folder and collects its exit status and output.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace wavio_test {

// The built programs, or nullptr where they are not built: their tests then report SKIPPED.
#ifdef PSHIFT_PROGRAM
inline constexpr const char* kPshift = PSHIFT_PROGRAM;
#else
inline constexpr const char* kPshift = nullptr;
#endif
#ifdef ALAWRT_PROGRAM
inline constexpr const char* kAlawrt = ALAWRT_PROGRAM;
#else
inline constexpr const char* kAlawrt = nullptr;
#endif
#ifdef WAVIO_CLI_PROGRAM
inline constexpr const char* kWavio = WAVIO_CLI_PROGRAM;
#else
inline constexpr const char* kWavio = nullptr;
#endif

struct ProgramRun {
  int exit_code;
  std::string out;
  std::string err;
};

// A shell word that stands for exactly `s`.
inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string text_of(const std::string& path) {
  const Bytes bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs `program` with `args` (already quoted as needed) in `folder`; its output goes to files in
// a folder of its own, so that `folder` holds only what the program made.
inline ProgramRun run_program(const std::string& program, const TempDir& folder,
                              const std::string& args) {
  const TempDir logs;
  const std::string command = "cd " + quoted(folder.path().string()) + " && " + quoted(program) +
                              " " + args + " >" + quoted(logs.file("out")) + " 2>" +
                              quoted(logs.file("err"));
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text_of(logs.file("out")),
          text_of(logs.file("err"))};
}

// Runs `program` with `args` and its standard output into a copy of the full device made in
// `folder` (as "full"); the error output lands in "err" there. Nothing when the node cannot be
// made (it needs root).
inline std::optional<int> run_into_full_device(const std::string& program, const TempDir& folder,
                                               const std::string& args) {
  if (::mknod(folder.file("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    return std::nullopt;
  }
  const std::string command = quoted(program) + " " + args + " >" + quoted(folder.file("full")) +
                              " 2>" + quoted(folder.file("err"));
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The one-channel formats, each with its record writer and reader, for tests that run a
// program on every format.
struct MonoFormat {
  const char* name;
  wavio::Status (*write)(const wavio::MonoSignal*, const char*);
  wavio::Status (*read)(wavio::MonoSignal*, const char*);
};
inline const MonoFormat kMonoFormats[] = {
    {"s16", wavio::write_mono_s16, wavio::read_mono_s16},
    {"u8", wavio::write_mono_u8, wavio::read_mono_u8},
    {"mulaw", wavio::write_mono_mulaw, wavio::read_mono_mulaw},
    {"alaw", wavio::write_mono_alaw, wavio::read_mono_alaw},
    {"ima", wavio::write_mono_ima_adpcm, wavio::read_mono_ima_adpcm}};

// The seven layouts a program may be given, each named as its test file is (with ".wav").
struct Source {
  const char* name;
  wavio::Encoding encoding;
  int channels;
};
inline const Source kSources[] = {
    {"s16_mono", wavio::Encoding::pcm16, 1}, {"s16_stereo", wavio::Encoding::pcm16, 2},
    {"u8_mono", wavio::Encoding::pcm8, 1},   {"u8_stereo", wavio::Encoding::pcm8, 2},
    {"mulaw", wavio::Encoding::mulaw, 1},    {"alaw", wavio::Encoding::alaw, 1},
    {"ima", wavio::Encoding::ima_adpcm, 1},
};

// A test that runs one program in a fresh folder; skipped when the program is not built
// (`path` null).
class ProgramTest : public testing::Test {
 protected:
  ProgramTest(const char* name, const char* path) : name_(name), path_(path) {}

  void SetUp() override {
    if (path_ == nullptr) {
      GTEST_SKIP() << "the " << name_ << " program is not built (WAVIO_BUILD_PROGRAMS=OFF)";
    }
  }

  ProgramRun run(const std::string& args) const { return run_program(path_, dir_, args); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::vector<std::string> entries() const { return dir_.entries(); }
  std::optional<int> run_into_full_device(const std::string& args) const {
    return wavio_test::run_into_full_device(path_, dir_, args);
  }

 private:
  const char* name_;
  const char* path_;
  TempDir dir_;
};

}  // namespace wavio_test
