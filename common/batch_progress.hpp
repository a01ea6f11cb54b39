// The counts of a batch and the lines that show them.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace wavio_batch {

struct BatchCounts {
  std::size_t total = 0;
  std::size_t done = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
  double audio_seconds = 0;  // of the files done
  // The failed files by the kind of their failure (wavio::error_name, or "other").
  std::map<std::string, std::size_t> failed_kinds;
};

// "12/300 files, 1 failed, 0.05 h of audio, 0:12 elapsed, 4:48 left": the remaining time is
// the time per file worked on so far times the files still to do, and is left out until one
// file has been worked on.
std::string progress_line(const BatchCounts& counts, double elapsed_seconds);

// "298 done, 0 skipped, 2 failed (0.83 h of audio in 1:02)".
std::string summary_line(const BatchCounts& counts, double elapsed_seconds);

// "1 damaged, 2 not_found": the failed files by kind, in the order of the names; empty where
// none failed.
std::string failed_kinds_line(const BatchCounts& counts);

// "1:02", "1:02:03".
std::string clock_text(double seconds);

}  // namespace wavio_batch
