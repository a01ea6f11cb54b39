// wavio tag: shows tags one KEY=VALUE line each, edits them in place through the library, and
// refuses what it cannot edit with a usage error (2) or a failure naming the file (1).
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::ProgramRun;
using wavio_test::WaveBytes;

// 16-bit mono with the tags given, in a LIST/INFO chunk before the data.
Bytes tagged(const std::vector<wavio::InfoTag>& tags) {
  // The RIFF size starts as 0 and is filled in by finish(), so the chunks have to be added between
  // the two calls.
  WaveBytes w = WaveBytes::riff();
  w.chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16));
  // With no tags the chunk is left out altogether rather than written empty, so comparing with
  // tagged({}) also checks that no LIST chunk is present.
  if (!tags.empty()) w.chunk("LIST", wavio_test::info_list_body(tags));
  // Two samples, 1 and 2, in little-endian order. Without tags the file is 12 + 24 + 12 = 48
  // bytes, so finish() stores 40 as the RIFF size.
  return w.chunk("data", {1, 0, 2, 0}).finish();
}

// The tests write files through file() but name them bare on the command line, so run() has to
// start the program in that same folder.
class TagProgram : public wavio_test::ProgramTest {
 protected:
  TagProgram() : ProgramTest("wavio", wavio_test::kWavio) {}
};

TEST_F(TagProgram, ShowsOneLinePerTagInFileOrderWithTextEscaped) {
  // The comment tag holds a real newline, one backslash and an escape byte, each of which would
  // garble or blur a one-line listing if printed raw.
  wavio_test::write_bytes(file("a.wav"),
                          tagged({{"INAM", "Take one"}, {"ICMT", "two\nlines\\ \x1b"}}));
  wavio_test::write_bytes(file("b.wav"), tagged({}));
  // A valid two-byte UTF-8 character followed by 0xFF, which can't occur in UTF-8: the first must
  // pass through unchanged and the second must be escaped.
  wavio_test::write_bytes(file("c.wav"), tagged({{"IART", "Caf\xc3\xa9 \xff"}}));

  const ProgramRun one = run("tag a.wav");
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out, "INAM=Take one\nICMT=two\\nlines\\\\ \\x1b\n");
  EXPECT_EQ(one.err, "");

  const ProgramRun none = run("tag b.wav");
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "");

  // With several files each gets a heading and a blank line separates them; b.wav keeps its
  // heading although it has no tags.
  const ProgramRun many = run("tag a.wav b.wav c.wav");
  ASSERT_EQ(many.exit_code, 0) << many.err;
  EXPECT_EQ(
      many.out,
      "a.wav:\nINAM=Take one\nICMT=two\\nlines\\\\ \\x1b\n\nb.wav:\n\nc.wav:\nIART=Caf\xc3\xa9 "
      "\\xff\n");

  // JSON output is one object per line. It can't carry the stray 0xFF byte, so U+FFFD (EF BF BD)
  // replaces it, where the plain listing shows \xff.
  const ProgramRun json = run("tag --json a.wav c.wav");
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"file\":\"a.wav\",\"tags\":[{\"key\":\"INAM\",\"value\":\"Take one\"},{\"key\":"
            "\"ICMT\",\"value\":\"two\\u000alines\\\\ \\u001b\"}]}\n"
            "{\"file\":\"c.wav\",\"tags\":[{\"key\":\"IART\",\"value\":\"Caf\xc3\xa9 "
            "\xef\xbf\xbd\"}]}\n");

  // Standard input: the tags before the audio are kept as the stream passes.
  const ProgramRun piped = run("tag - < a.wav");
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, one.out);
}

TEST_F(TagProgram, AFileThatIsNoWaveIsReportedAndTheOthersShown) {
  wavio_test::write_bytes(file("a.wav"), tagged({{"INAM", "x"}}));
  wavio_test::write_bytes(file("bad.wav"), {'n', 'o', 'p', 'e'});
  // The bad file comes first, so a.wav is shown only if the run goes on after a failure. Its
  // heading stays because two files were named, even though one is listed.
  const ProgramRun r = run("tag bad.wav a.wav");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "a.wav:\nINAM=x\n");
  EXPECT_EQ(r.err, "wavio: bad.wav: not a WAVE file: it starts with \"nope\", not \"RIFF\"\n");

  // With --json the file keeps its line, with the message and the kind of failure.
  const ProgramRun json = run("tag --json bad.wav");
  EXPECT_EQ(json.exit_code, 1);
  // The error is part of standard output here, without the "wavio: " prefix and with its quotes
  // escaped for JSON.
  EXPECT_EQ(json.out,
            "{\"file\":\"bad.wav\",\"error\":\"bad.wav: not a WAVE file: it starts with "
            "\\\"nope\\\", not \\\"RIFF\\\"\",\"error_kind\":\"not_wave\"}\n");
}

TEST_F(TagProgram, EditsInOrderAndIsSilent) {
  wavio_test::write_bytes(file("a.wav"), tagged({{"INAM", "Old"}, {"ICMT", "c"}}));
  wavio_test::write_bytes(file("b.wav"), tagged({}));
  // Covers both spellings, "--set X" and "--set=X". 'IART=A = B' splits at its first '=', giving
  // the value "A = B", and deleting a tag that isn't there, such as IGNR, is no error.
  const ProgramRun r =
      run("tag --set INAM=New --delete ICMT --set 'IART=A = B' --set=ICRD=2024 "
          "--delete=IGNR a.wav b.wav");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // INAM keeps its place with the new text, while IART and ICRD are appended in command order.
  // Comparing whole files also checks the chunk sizes, the pad byte after "2024" and its NUL, and
  // the audio.
  EXPECT_EQ(wavio_test::read_bytes(file("a.wav")),
            tagged({{"INAM", "New"}, {"IART", "A = B"}, {"ICRD", "2024"}}));
  // This file had no LIST chunk, so the edit has to create one, and to put it before the data as
  // tagged() does.
  EXPECT_EQ(wavio_test::read_bytes(file("b.wav")),
            tagged({{"INAM", "New"}, {"IART", "A = B"}, {"ICRD", "2024"}}));
  ASSERT_EQ(run("tag --delete INAM --delete IART --delete ICRD a.wav").exit_code, 0);
  // Deleting the last tag removes the LIST chunk itself, not just its contents.
  EXPECT_EQ(wavio_test::read_bytes(file("a.wav")), tagged({}));
}

// Usage errors: status 2, the reason and where the help is on stderr, no file touched.
TEST_F(TagProgram, UsageErrorsChangeNothing) {
  const Bytes input = tagged({{"INAM", "x"}});
  wavio_test::write_bytes(file("a.wav"), input);
  struct Case {
    const char* args;
    const char* first_line;
  };
  // The single quotes inside args are for the shell that run() goes through.
  const Case cases[] = {
      {"tag --set INAME=x a.wav",
       "wavio: tag key 'INAME' is not four characters (INFO keys are four, as INAM, IART, ICMT)"},
      {"tag --set inam=x a.wav",
       "wavio: tag key 'inam' has lowercase letters; INFO keys are upper case: INAM"},
      {"tag --set 'I-NM=x' a.wav",
       "wavio: tag key 'I-NM' holds '-'; INFO keys are of A-Z, 0-9 and space"},
      {"tag --set INAM a.wav", "wavio: --set needs KEY=VALUE, not 'INAM'"},
      {"tag --delete NAM a.wav",
       "wavio: tag key 'NAM' is not four characters (INFO keys are four, as INAM, IART, ICMT)"},
      {"tag a.wav --delete", "wavio: option '--delete' needs an argument"},
      {"tag --json --delete INAM a.wav",
       "wavio: --json shows tags; it cannot be combined with --set or --delete"},
      {"tag --set INAM=x", "wavio: tag needs a FILE"},
      {"tag --bogus a.wav", "wavio: unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    // If the output had no newline, find() would give npos, and npos + 1 wraps to 0; the whole
    // text would then be compared and the check would fail without throwing.
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "try 'wavio tag --help'\n");
    // Checked inside the loop, so a change to the file is reported under the arguments that caused
    // it.
    EXPECT_EQ(wavio_test::read_bytes(file("a.wav")), input);
  }
  // Help succeeds without a FILE, unlike the case above that lacks one.
  EXPECT_EQ(run("tag --help").exit_code, 0);
}

// Failures name the file, exit 1, and leave every file as it was with nothing beside it.
TEST_F(TagProgram, AFailedEditNamesTheFileAndWritesNothing) {
  const Bytes input = tagged({{"INAM", "x"}});
  wavio_test::write_bytes(file("ro.wav"), input);
  ::chmod(file("ro.wav").c_str(), 0444);
  wavio_test::write_bytes(file("ok.wav"), input);
  // Standard input is given a valid WAVE file, so "-" is refused for being a stream and not for
  // its contents. ok.wav comes last to show that three failures before it don't stop its edit.
  const ProgramRun r = run("tag --set ICMT=c missing.wav ro.wav - ok.wav < ok.wav");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "wavio: missing.wav: cannot open: No such file or directory\n"
            "wavio: ro.wav: cannot edit: the file is read-only\n"
            "wavio: -: cannot edit: standard input cannot be edited, the tags are written into "
            "the file itself; give its name\n");
  EXPECT_EQ(wavio_test::read_bytes(file("ro.wav")), input);
  // The others are still edited.
  EXPECT_EQ(wavio_test::read_bytes(file("ok.wav")), tagged({{"INAM", "x"}, {"ICMT", "c"}}));
  // Directory entries come in no fixed order, hence the sort. The exact list shows that
  // missing.wav was not created and that no temporary file was left.
  std::vector<std::string> names = entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ok.wav", "ro.wav"}));
}

// info reads metadata from a stream too: the chunks before its audio.
TEST_F(TagProgram, InfoFromStandardInputShowsTheTags) {
  wavio_test::write_bytes(file("a.wav"), tagged({{"INAM", "Piped"}}));
  const ProgramRun r = run("info - < a.wav");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Searches for one line because info prints other facts about the file as well.
  EXPECT_NE(r.out.find("  tags             INAM  Piped\n"), std::string::npos) << r.out;
  const ProgramRun json = run("info --json - < a.wav");
  // The closing bracket right after the tag means that INAM is the sole entry in the array.
  EXPECT_NE(json.out.find("\"metadata\":{\"tags\":[{\"key\":\"INAM\",\"value\":\"Piped\"}]"),
            std::string::npos)
      << json.out;
}

}  // namespace
