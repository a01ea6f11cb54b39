// Running the peer tools (SoX, FFmpeg) and deciding what a missing peer means: outside CI its
// tests are skipped with the reason; in CI (CI=true) a missing peer is a failure.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace wavio_interop {

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

struct RunResult {
  int exit_code = -1;
  std::string output;  // standard output
};

// Runs a shell command; stderr goes to stdout only when asked, so that tools' chatter does not
// mix with what is parsed.
inline RunResult run(const std::string& command) {
  RunResult result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline bool have_command(const std::string& name) {
  return run("command -v " + name + " 2>&1").exit_code == 0;  // output captured
}

inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace wavio_interop

// Skips the test (or fails it in CI) when a peer is missing.
#define WAVIO_REQUIRE_PEER(available, what)                                               \
  do {                                                                                    \
    if (!(available)) {                                                                   \
      if (wavio_interop::in_ci()) FAIL() << what << " is missing in CI";                  \
      GTEST_SKIP() << what << " is not installed (Debian: libsndfile1-dev, sox, ffmpeg)"; \
    }                                                                                     \
  } while (0)
