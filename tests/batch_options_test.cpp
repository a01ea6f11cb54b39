// The batch form's options as every program reads them, and the status and summary lines.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "batch_options.hpp"
#include "batch_progress.hpp"

namespace {

using wavio_batch::BatchOptions;
using wavio_batch::OptionTaken;

TEST(BatchOptions, ReadsEachFormAndRefusesBadValues) {
  struct Case {
    std::vector<std::string_view> args;  // the option first
    OptionTaken taken;
    // Index of the last argument used up, not the one after it: 1 when the value is a separate
    // argument, 0 when it is attached or the option has none. A refused separate value still
    // counts as used, so "-j", "0" gives 1, while a lone "-j" stays at 0.
    std::size_t next;  // where the parse goes on
    std::string out_dir;
    int jobs;
    const char* error;  // part of the message, for errors
  };
  const Case cases[] = {
      {{"-o", "out"}, OptionTaken::yes, 1, "out", 0, ""},
      {{"-oout"}, OptionTaken::yes, 0, "out", 0, ""},
      {{"--output-dir", "a b"}, OptionTaken::yes, 1, "a b", 0, ""},
      {{"--output-dir=out/"}, OptionTaken::yes, 0, "out/", 0, ""},
      {{"-j", "4"}, OptionTaken::yes, 1, "", 4, ""},
      {{"-j12"}, OptionTaken::yes, 0, "", 12, ""},
      {{"--jobs=1024"}, OptionTaken::yes, 0, "", 1024, ""},
      {{"-q"}, OptionTaken::yes, 0, "", 0, ""},
      {{"--progress"}, OptionTaken::yes, 0, "", 0, ""},
      {{"-n"}, OptionTaken::no, 0, "", 0, ""},
      {{"--mono"}, OptionTaken::no, 0, "", 0, ""},
      {{"-o"}, OptionTaken::error, 0, "", 0, "needs a folder"},
      {{"-o", ""}, OptionTaken::error, 1, "", 0, "empty folder"},
      {{"-o", "-"}, OptionTaken::error, 1, "", 0, "cannot hold many files"},
      {{"-j"}, OptionTaken::error, 0, "", 0, "needs a number"},
      {{"-j", "0"}, OptionTaken::error, 1, "", 0, "from 1 to 1024, not '0'"},
      {{"-j", "1025"}, OptionTaken::error, 1, "", 0, "not '1025'"},
      {{"-j2x"}, OptionTaken::error, 0, "", 0, "not '2x'"},
      {{"--jobs=-3"}, OptionTaken::error, 0, "", 0, "not '-3'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args[0]));
    // Fresh for each case, so an option that sets no folder or job count must show the defaults,
    // an empty folder and 0 jobs.
    BatchOptions options;
    std::string error;
    std::size_t i = 0;
    EXPECT_EQ(wavio_batch::take_batch_option(c.args, &i, &options, &error), c.taken);
    EXPECT_EQ(i, c.next);
    if (c.taken == OptionTaken::error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      // After an error only the result, the index and the message are checked; what the options
      // then hold is left open.
      continue;
    }
    EXPECT_EQ(options.out_dir, c.out_dir);
    // Only a folder turns the batch form on; "-j 4" alone sets the jobs and leaves it off.
    EXPECT_EQ(options.batch, !c.out_dir.empty());
    EXPECT_EQ(options.jobs, c.jobs);
  }
}

TEST(BatchProgress, CountsTimesAndTheTimeLeft) {
  wavio_batch::BatchCounts counts;
  counts.total = 300;
  // With no file worked on there is no pace to project from, so the line ends without a time left.
  EXPECT_EQ(wavio_batch::progress_line(counts, 0.4),
            "0/300 files, 0 failed, 0.00 h of audio, 0:00 elapsed");
  // 20 worked on in 12 s, 10 skipped: 270 left at 0.6 s each.
  counts.done = 18;
  counts.failed = 2;
  // Skipped files count as progress, 18 + 2 + 10 = 30, but not towards the pace. Counting them
  // would give 12 / 30 = 0.4 s a file and 1:48 left, instead of 270 * 0.6 = 162 s, or 2:42.
  counts.skipped = 10;
  counts.audio_seconds = 5400;
  EXPECT_EQ(wavio_batch::progress_line(counts, 12),
            "30/300 files, 2 failed, 1.50 h of audio, 0:12 elapsed, 2:42 left");
  // From an hour up the time gains an hours field: 3725 = 3600 + 2 * 60 + 5. The audio is 5400 /
  // 3600 = 1.50 h.
  EXPECT_EQ(wavio_batch::summary_line(counts, 3725),
            "18 done, 10 skipped, 2 failed (1.50 h of audio in 1:02:05)");
}

TEST(BatchProgress, FailuresAreCountedByKindInTheOrderOfTheNames) {
  wavio_batch::BatchCounts counts;
  // No failures give an empty string rather than a line of zeros.
  EXPECT_EQ(wavio_batch::failed_kinds_line(counts), "");
  // Listed out of order to show the sorting. The total of failed files stays 0 here, so the line
  // rests on these counts alone.
  counts.failed_kinds = {{"not_found", 2}, {"damaged", 1}, {"other", 1}};
  EXPECT_EQ(wavio_batch::failed_kinds_line(counts), "1 damaged, 2 not_found, 1 other");
}

}  // namespace
