// What a batch shows on standard error: the lines of its jobs, and a status line.
#pragma once

#include <chrono>
#include <string>

#include "batch_progress.hpp"

namespace wavio_batch {

// On a terminal the status line is redrawn in place, at most every 200 ms, and taken away
// before any other line is printed; elsewhere (with --progress) it is printed as a line of its
// own every 10 seconds.
class Display {
 public:
  Display(const char* program, bool show_progress, bool terminal)
      : program_(program), show_(show_progress), terminal_(terminal) {}

  // Prints a whole line.
  void message(const std::string& line);
  // Shows the counts, unless they were shown a moment ago.
  void progress(const BatchCounts& counts, double elapsed_seconds);
  // Takes the status line away.
  void clear();
  // How long the runner may wait for its jobs before the status line is due again (-1: no
  // limit).
  int poll_timeout() const;

 private:
  const char* program_;
  bool show_;
  bool terminal_;
  bool on_screen_ = false;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace wavio_batch
