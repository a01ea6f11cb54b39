/*
 * Sends messages to stderr and text to stdout, remembering the first write error so that callers
 * may ignore write_out's result and ask finish_out once at the end.
 */
#include "report.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure_note.hpp"

namespace wavio_cli {
namespace {

// The first error that writing to stdout met, kept for the message at the end.
int stdout_error = 0;

}  // namespace

bool report(const wavio::Status& status) {
  if (!status) {
    wavio_batch::note_failure(status.error());
    report_failure(status.message());
    return false;
  }
  report_warning(status.warning_line());
  return true;
}

void report_warning(std::string_view warning) {
  if (warning.empty()) return;
  // The precision bounds the print, as a string_view need not end in a null byte.
  std::fprintf(stderr, "wavio: warning: %.*s\n", static_cast<int>(warning.size()), warning.data());
}

void report_failure(std::string_view message) {
  std::fprintf(stderr, "wavio: %.*s\n", static_cast<int>(message.size()), message.data());
}

bool write_out(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
  // Saved at once, since later calls may overwrite errno.
  if (stdout_error == 0) stdout_error = errno;
  return false;
}

bool finish_out() {
  if (std::fflush(stdout) != 0 && stdout_error == 0) stdout_error = errno;
  // The stream's own error flag also counts; where no errno was kept for it, the message falls
  // back to EIO.
  if (stdout_error == 0 && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "wavio: cannot write to standard output: %s\n",
               std::strerror(stdout_error != 0 ? stdout_error : EIO));
  return false;
}

int print_text(std::string_view text) {
  write_out(text);
  return finish_out() ? 0 : 1;
}

}  // namespace wavio_cli
