// Runs a built program in a folder and collects its exit status and output.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wave_bytes.hpp"

namespace wavio_test {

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

 private:
  const char* name_;
  const char* path_;
  TempDir dir_;
};

}  // namespace wavio_test
