/*
 * Turns the counts of a batch into the texts shown to the user. The functions keep no state, and
 * the progress and summary lines share hours_text and clock_text, so amounts read alike in both.
 */
#include "batch_progress.hpp"

#include <cstdio>

namespace wavio_batch {
namespace {

std::string hours_text(double audio_seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f h of audio", audio_seconds / 3600.0);
  return text;
}

}  // namespace

std::string failed_kinds_line(const BatchCounts& counts) {
  std::string line;
  for (const auto& [kind, count] : counts.failed_kinds) {
    line += (line.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
  }
  return line;
}

std::string clock_text(double seconds) {
  // A negative time or a NaN becomes 0, and fractions are cut off: 59.9 shows as 0:59.
  const long long whole = seconds > 0 ? static_cast<long long>(seconds) : 0;
  char text[48];
  if (whole >= 3600) {
    // For 3723 s the parts are 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, which gives
    // "1:02:03".
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string progress_line(const BatchCounts& counts, double elapsed_seconds) {
  const std::size_t finished = counts.done + counts.skipped + counts.failed;
  std::string line = std::to_string(finished) + "/" + std::to_string(counts.total) + " files, " +
                     std::to_string(counts.failed) + " failed, " +
                     hours_text(counts.audio_seconds) + ", " + clock_text(elapsed_seconds) +
                     " elapsed";
  // Skipped files take no time, so they say nothing of the time the others take.
  const std::size_t worked = counts.done + counts.failed;
  // With 300 files, 100 skipped and 20 worked on in 10 s, 180 are left: 10 / 20 * 180 = 90 s,
  // shown as "1:30 left". The second test keeps the unsigned subtraction from wrapping round.
  if (worked > 0 && finished <= counts.total) {
    const double left = elapsed_seconds / static_cast<double>(worked) *
                        static_cast<double>(counts.total - finished);
    line += ", " + clock_text(left) + " left";
  }
  return line;
}

std::string summary_line(const BatchCounts& counts, double elapsed_seconds) {
  return std::to_string(counts.done) + " done, " + std::to_string(counts.skipped) + " skipped, " +
         std::to_string(counts.failed) + " failed (" + hours_text(counts.audio_seconds) + " in " +
         clock_text(elapsed_seconds) + ")";
}

}  // namespace wavio_batch
