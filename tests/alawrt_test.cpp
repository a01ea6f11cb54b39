// Runs the alawrt program on files in a temporary folder.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::kAlawrt;

// Runs the program in a temporary folder, with helpers that turn 16-bit values into an input file
// and an output file back into values. Both hold the rate at 8000 Hz, so a changed rate shows in
// read_output.
class AlawrtProgram : public wavio_test::ProgramTest {
 protected:
  AlawrtProgram() : ProgramTest("alawrt", kAlawrt) {}

  // Throws when the file does not exist, which fails the test, so a size check also proves that
  // the file was made.
  std::uintmax_t size_of(const std::string& name) const {
    return std::filesystem::file_size(file(name));
  }

  // A 16-bit mono input at 8000 Hz holding the given 16-bit values.
  void write_input(const std::string& name, const std::vector<int>& values) {
    // The length field must equal the number of samples, so both come from the same vector; an
    // empty one gives a file without samples.
    wavio::MonoSignal signal{8000, 16, static_cast<std::int32_t>(values.size()), {}};
    for (int v : values) signal.samples.push_back(v / 32768.0);
    ASSERT_TRUE(wavio::write_mono_s16(&signal, file(name).c_str()));
  }

  // The 16-bit values of a 16-bit output, which must keep the input's rate.
  std::vector<int> read_output(const std::string& name) {
    wavio::MonoSignal signal;
    // EXPECT_TRUE, because ASSERT_TRUE needs a function that returns void.
    EXPECT_TRUE(wavio::read_mono_s16(&signal, file(name).c_str()));
    EXPECT_EQ(signal.sample_rate, 8000);
    EXPECT_EQ(signal.bits_per_sample, 16);
    std::vector<int> values;
    // Multiplying by 32768 undoes the division exactly, since both only move the binary exponent,
    // so the cast has no fraction to cut off.
    for (double s : signal.samples) values.push_back(static_cast<int>(s * 32768));
    return values;
  }
};

TEST_F(AlawrtProgram, CodesEachSampleToItsReconstructionValue) {
  // Eleven samples, so that the A-law file gets a pad byte.
  write_input("in.wav", {0, 1, -1, 16, 100, 1000, -1000, 4096, 32767, -32768, 2});
  const wavio_test::ProgramRun r = run("in.wav a.wav out.wav");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // 1000 lies in the segment from 512 to 1023 with steps of 32: step (1000 - 512) / 32 = 15,
  // middle 512 + 15 * 32 + 16 = 1008. -32768 is clamped in magnitude to 32767 and gives -32256.
  // Zero has no code of its own and comes back as 8.
  EXPECT_EQ(read_output("out.wav"),
            (std::vector<int>{8, 8, -8, 24, 104, 1008, -1008, 4224, 32256, -32256, 8}));
  // 58 bytes of headers, 11 one-byte codes and one pad byte, since a RIFF chunk is padded to an
  // even length. The 22 bytes of 16-bit data need none.
  EXPECT_EQ(size_of("a.wav"), 59u + 11);
  EXPECT_EQ(size_of("out.wav"), 44u + 2 * 11);
}

TEST_F(AlawrtProgram, WithoutArgumentsUsesTheFixedNamesInTheCurrentFolder) {
  write_input("vocal.wav", {100, -100, 5000, -5000});
  const wavio_test::ProgramRun r = run("");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(size_of("pcma.wav"), 58u + 4);
  EXPECT_EQ(read_output("pcm.wav"), (std::vector<int>{104, -104, 4992, -4992}));
}

TEST_F(AlawrtProgram, EmptyInputGivesHeadersAlone) {
  write_input("in.wav", {});
  // An input without samples is not an error: both files are still written, and their sizes are
  // the header sizes that the other tests add to.
  EXPECT_EQ(run("in.wav a.wav out.wav").exit_code, 0);
  EXPECT_EQ(size_of("a.wav"), 58u);
  EXPECT_EQ(size_of("out.wav"), 44u);
}

TEST_F(AlawrtProgram, HelpVersionAndWrongArguments) {
  const wavio_test::ProgramRun help = run("--help");
  EXPECT_EQ(help.exit_code, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
  // rest of the text free.
  EXPECT_EQ(help.out.rfind("usage: alawrt [-n] [INPUT [ALAW [OUTPUT]]]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(run("-h").out, help.out);

  const wavio_test::ProgramRun version = run("--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("alawrt ") + WAVIO_VERSION + "\n");

  const struct {
    const char* args;
    std::string first_line;
  } wrong[] = {
      {"-x", "alawrt: unknown option '-x'\n"},
      {"in.wav --frobnicate", "alawrt: unknown option '--frobnicate'\n"},
      {"a b c d",
       "alawrt: 4 files given, and a run takes INPUT [ALAW [OUTPUT]]; to pass many files through "
       "A-law into a folder: alawrt -o DIR INPUT...\n"},
  };
  for (const auto& w : wrong) {
    const wavio_test::ProgramRun r = run(w.args);
    // Exit code 2 marks a wrong command line; a run that fails on its files gives 1.
    EXPECT_EQ(r.exit_code, 2) << w.args;
    EXPECT_EQ(r.out, "") << w.args;
    EXPECT_EQ(r.err, std::string(w.first_line) + "try 'alawrt --help'\n") << w.args;
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(AlawrtProgram, StopsAtTheFirstFailedStepAndLeavesNoOutputOfIt) {
  // The folder is still empty, so the default input is missing; this counts as a failed run, not
  // as a wrong command line.
  const wavio_test::ProgramRun missing = run("");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "alawrt: no INPUT given, and the default input vocal.wav is not in this folder (the "
            "defaults are INPUT vocal.wav, ALAW pcma.wav and OUTPUT pcm.wav); see alawrt --help\n");
  EXPECT_TRUE(entries().empty());

  // The A-law file cannot be created: nothing is written after it.
  write_input("in.wav", {1, 2, 3});
  const wavio_test::ProgramRun no_folder = run("in.wav none/a.wav out.wav");
  EXPECT_EQ(no_folder.exit_code, 1);
  EXPECT_EQ(no_folder.err.rfind("alawrt: none/a.wav: ", 0), 0u) << no_folder.err;
  EXPECT_EQ(entries(), std::vector<std::string>{"in.wav"});

  // A stereo input is refused, and the message says how to make it mono.
  const wavio::StereoSignal stereo{8000, 16, 2, {0.5, -0.5}, {0.25, 0.0}};
  ASSERT_TRUE(wavio::write_stereo_s16(&stereo, file("in.wav").c_str()));
  const wavio_test::ProgramRun wrong = run("in.wav a.wav out.wav");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.err,
            "alawrt: in.wav: alawrt codes one channel, and this file has 2; make a mono file "
            "with: wavio convert --to s16 --mono in.wav mono.wav\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"in.wav"});
}

TEST_F(AlawrtProgram, TakesEveryMonoFormatAsItsSamples) {
  // The outputs of an input in any format are those of its samples written as 16-bit PCM.
  std::vector<double> samples;
  for (int i = 0; i < 1200; ++i) samples.push_back(std::sin(i * 0.05) * 0.7);
  const wavio::MonoSignal signal{8000, 16, 1200, samples};
  for (const auto& f : wavio_test::kMonoFormats) {
    ASSERT_TRUE(f.write(&signal, file("in.wav").c_str())) << f.name;
    wavio::MonoSignal decoded;
    // Reads back what the format really kept, so a lossy format's error is in the reference run
    // too and the two runs can be compared byte for byte.
    ASSERT_TRUE(f.read(&decoded, file("in.wav").c_str())) << f.name;
    decoded.bits_per_sample = 16;
    ASSERT_TRUE(wavio::write_mono_s16(&decoded, file("as16.wav").c_str())) << f.name;
    ASSERT_EQ(run("as16.wav a16.wav o16.wav").exit_code, 0) << f.name;

    const wavio_test::ProgramRun r = run("in.wav a.wav out.wav");
    EXPECT_EQ(r.exit_code, 0) << f.name << ": " << r.err;
    EXPECT_EQ(wavio_test::read_bytes(file("a.wav")), wavio_test::read_bytes(file("a16.wav")))
        << f.name;
    EXPECT_EQ(wavio_test::read_bytes(file("out.wav")), wavio_test::read_bytes(file("o16.wav")))
        << f.name;
  }
}

TEST_F(AlawrtProgram, WarnsAboutAnInputCutShortAndGoesOn) {
  write_input("in.wav", {100, 200, 300, 400});
  // The header still claims 8 bytes. Of the 5 left, 4 make the samples 100 and 200, and the odd
  // fifth byte is dropped.
  std::filesystem::resize_file(file("in.wav"), 44 + 5);  // two and a half samples left
  const wavio_test::ProgramRun r = run("in.wav a.wav out.wav");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "alawrt: warning: in.wav: data chunk claims 8 bytes but the file holds 5; read 2 of 4 "
            "samples\n");
  EXPECT_EQ(read_output("out.wav"), (std::vector<int>{104, 200}));
}

TEST_F(AlawrtProgram, StandardInputAndOutputAndDoubleDash) {
  // Five samples, an odd number, so the A-law data needs its pad byte on the piped run too.
  write_input("in.wav", {0, 100, -1000, 32767, 5});
  ASSERT_EQ(run("in.wav a.wav out.wav").exit_code, 0);
  const wavio_test::Bytes alaw = wavio_test::read_bytes(file("a.wav"));
  const wavio_test::Bytes pcm = wavio_test::read_bytes(file("out.wav"));

  // A pipe in and out: the same files, byte for byte, but that the A-law file, whose length was
  // known only when the stream ended, keeps the room for ds64 that its header was opened with.
  const wavio_test::ProgramRun piped = run("- b.wav - < in.wav");
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(wavio_test::read_bytes(file("b.wav")), wavio_test::with_ds64_reserve(alaw));
  // The captured output is a WAVE file with zero bytes in it, so it is copied by its iterators and
  // not as a C string.
  EXPECT_EQ(wavio_test::Bytes(piped.out.begin(), piped.out.end()), pcm);

  // After --, a name that starts with '-' is a path.
  std::filesystem::copy_file(file("in.wav"), file("-x.wav"));
  // Without the double dash -x.wav would be read as an option. OUTPUT starts with a dash too, so
  // the effect must last to the end of the line.
  const wavio_test::ProgramRun dashed = run("-- -x.wav c.wav -y.wav");
  EXPECT_EQ(dashed.exit_code, 0) << dashed.err;
  EXPECT_EQ(wavio_test::read_bytes(file("-y.wav")), pcm);

  // ALAW is read back, so it cannot be a stream.
  const wavio_test::ProgramRun alaw_out = run("in.wav - out.wav");
  EXPECT_EQ(alaw_out.exit_code, 2);
  EXPECT_EQ(alaw_out.err.rfind("alawrt: ALAW is read back, so it must be a file, not -\n", 0), 0u);
}

TEST_F(AlawrtProgram, RefusesAnAlawFileThatIsTheInputOrTheOutput) {
  write_input("in.wav", {100, 200});
  const wavio_test::Bytes input = wavio_test::read_bytes(file("in.wav"));
  // A second name for the same file: comparing the paths as text would not find it.
  std::filesystem::create_hard_link(file("in.wav"), file("other-name.wav"));
  // Links whose targets do not exist yet: what they lead to is the name to compare.
  std::filesystem::create_symlink("o.wav", file("to-o.wav"));
  // A chain of two links, so following one link is not enough.
  std::filesystem::create_symlink("to-o.wav", file("to-to-o.wav"));
  std::filesystem::create_symlink("sub/../a2.wav", file("to-a2.wav"));
  // sub has to exist, or the system could not walk through sub/.. to a2.wav.
  std::filesystem::create_directory(file("sub"));
  // An A-law file that would be written in order cannot be read back.
  std::filesystem::create_symlink("/proc/self/fd/1", file("to-stdout.wav"));
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"in.wav in.wav out.wav",
       "alawrt: in.wav: the A-law file must not be the same file as INPUT\n"},
      {"in.wav ./in.wav out.wav",
       "alawrt: ./in.wav: the A-law file must not be the same file as INPUT\n"},
      {"in.wav other-name.wav out.wav",
       "alawrt: other-name.wav: the A-law file must not be the same file as INPUT\n"},
      {"in.wav a.wav a.wav", "alawrt: a.wav: the A-law file must not be the same file as OUTPUT\n"},
      {"- in.wav out.wav < in.wav",
       "alawrt: in.wav: the A-law file must not be the same file as INPUT\n"},
      {"in.wav to-o.wav o.wav",
       "alawrt: to-o.wav: the A-law file must not be the same file as OUTPUT\n"},
      {"in.wav to-to-o.wav to-o.wav",
       "alawrt: to-to-o.wav: the A-law file must not be the same file as OUTPUT\n"},
      {"in.wav a2.wav to-a2.wav",
       "alawrt: a2.wav: the A-law file must not be the same file as OUTPUT\n"},
      {"in.wav to-stdout.wav out.wav",
       "alawrt: to-stdout.wav: ALAW is read back, so it must be a file, not a pipe, a device or "
       "an open descriptor\n"},
  };
  for (const auto& c : cases) {
    const wavio_test::ProgramRun r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args;
    EXPECT_EQ(r.err, c.message) << c.args;
    // A clash must be found before the A-law file is opened for writing, as that would truncate
    // the very input it is the same file as.
    EXPECT_EQ(wavio_test::read_bytes(file("in.wav")), input) << c.args;
  }
  // Sorted, as a folder is listed in no fixed order. The list has no out.wav, a.wav, o.wav or
  // a2.wav: the refused runs created nothing, not even through a link.
  std::vector<std::string> left = entries();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"in.wav", "other-name.wav", "sub", "to-a2.wav",
                                            "to-o.wav", "to-stdout.wav", "to-to-o.wav"}));

  // INPUT and OUTPUT may be the same file.
  EXPECT_EQ(run("in.wav a.wav in.wav").exit_code, 0);
  EXPECT_EQ(read_output("in.wav"), (std::vector<int>{104, 200}));
}

TEST_F(AlawrtProgram, HelpThatCannotBeWrittenIsAFailure) {
  // Empty when the device node cannot be made, which takes root; the test is then skipped rather
  // than failed.
  const std::optional<int> exit_code = run_into_full_device("--help");
  if (!exit_code) GTEST_SKIP() << "cannot make a device node here (needs root)";
  EXPECT_EQ(*exit_code, 1);
  EXPECT_EQ(wavio_test::text_of(file("err")),
            "alawrt: cannot write to standard output: No space left on device\n");
  struct stat st {};
  // The target must still be a character device: the program may neither remove it nor put a
  // regular file in its place after the failed write.
  EXPECT_TRUE(::stat(file("full").c_str(), &st) == 0 && S_ISCHR(st.st_mode));
}

}  // namespace
