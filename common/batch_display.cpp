/*
 * Writes messages and a throttled status line to standard error; on_screen_ records whether a
 * status line must be erased before other text goes out.
 */
#include "batch_display.hpp"

#include <cstdio>

namespace wavio_batch {
namespace {

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void Display::message(const std::string& line) {
  clear();
  print(line + "\n");
}

void Display::progress(const BatchCounts& counts, double elapsed_seconds) {
  if (!show_) return;
  const auto now = std::chrono::steady_clock::now();
  const auto every = terminal_ ? std::chrono::milliseconds(200) : std::chrono::seconds(10);
  // drawn_ lets the first call through, as last_ holds no real drawing time until then.
  if (drawn_ && now - last_ < every) return;
  last_ = now;
  drawn_ = true;
  const std::string line = std::string(program_) + ": " + progress_line(counts, elapsed_seconds);
  if (terminal_) {
    // Back to the start of the line, and the old text erased.
    print("\r\033[K" + line);
    on_screen_ = true;
  } else {
    print(line + "\n");
  }
}

void Display::clear() {
  if (on_screen_) print("\r\033[K");
  on_screen_ = false;
}

int Display::poll_timeout() const {
  if (!show_) return -1;
  // Lines are 10 s apart here, but waking each second keeps a due one from coming much later.
  return terminal_ ? 200 : 1000;
}

}  // namespace wavio_batch
