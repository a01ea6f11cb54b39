// Runs the pshift program on files in a temporary folder.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "example_signals.hpp"
#include "program_run.hpp"
#include "pshift_reference.hpp"
#include "shift_settings.hpp"
#include "stretch.hpp"
#include "vector_path.hpp"
#include "wave_bytes.hpp"
#include "wavio/pitch_shifter.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::kPshift;

using wavio_test::TempDir;

using Outcome = wavio_test::ProgramRun;
using wavio_test::quoted;
using wavio_test::text_of;

// Checks the program from outside: a test writes input files into the fixture's folder, calls run
// with a command line, then compares the exit code, both output streams, the files left behind and
// their bytes. The expected files are built in this process, from the direct-form reference or the
// library's own shifter, and stored through the same wavio writers, so that a byte comparison
// covers header and samples alike. The folder is shared state within a test, so a later run sees
// what an earlier one wrote, and checks on entries() depend on that order.
class PshiftProgram : public wavio_test::ProgramTest {
 protected:
  PshiftProgram() : ProgramTest("pshift", kPshift) {}

  // Writes a 16-bit mono file into the folder.
  void write_input(const std::string& name, std::int32_t sample_rate, std::vector<double> x) {
    // Taken before x is moved into the signal, because a moved-from vector no longer tells its old
    // size.
    const auto length = static_cast<std::int32_t>(x.size());
    const wavio::MonoSignal signal{sample_rate, 16, length, std::move(x)};
    // A failed ASSERT here returns only from this helper; the calling test goes on and fails
    // later, with the cause reported first.
    ASSERT_TRUE(wavio::write_mono_s16(&signal, file(name).c_str()));
  }

  // The bytes of the file that the direct form gives for the 16-bit samples x.
  static wavio_test::Bytes expected_file(std::int32_t sample_rate, const std::vector<double>& x) {
    // A folder apart from the fixture's, so that the expected file is not counted by the tests
    // that look at entries().
    const TempDir scratch;
    const wavio::MonoSignal out{sample_rate, 16, static_cast<std::int32_t>(x.size()),
                                pshift_reference::pitch_shift(x, sample_rate)};
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_TRUE(wavio::write_mono_s16(&out, scratch.file("expected.wav").c_str()));
    return wavio_test::read_bytes(scratch.file("expected.wav"));
  }
};

TEST_F(PshiftProgram, WithoutArgumentsShiftsTheToneInTheCurrentFolder) {
  // The same vector goes into the input file and into the reference, so it has to hold values that
  // 16 bits store exactly; otherwise the program would read other samples than the reference gets.
  const std::vector<double> tone = examples::as_16bit(examples::sine_500hz(8000));
  write_input("sine_500hz.wav", 8000, tone);
  const Outcome r = run("");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(wavio_test::read_bytes(file("pshift.wav")), expected_file(8000, tone));

  wavio::MonoSignal shifted;
  ASSERT_TRUE(wavio::read_mono_s16(&shifted, file("pshift.wav").c_str()));
  EXPECT_EQ(shifted.sample_rate, 8000);
  ASSERT_EQ(shifted.length, 8000);
  // A 500 Hz tone at 8000 Hz repeats every 16 samples, and an octave up steps through it two
  // samples at a time: k = 9 reads tone[18 % 16] = tone[2]. The check stops at 7680 = 8000 - 2 *
  // 160, because splicing ends once no more than twice the longest period (160 samples at this
  // rate) of input is left, and the output after that is not the tone.
  for (std::size_t k = 0; k < 7680; ++k) {
    ASSERT_EQ(shifted.samples[k], tone[(2 * k) % 16]) << k;  // 1000 Hz, exact after rounding
  }
}

TEST_F(PshiftProgram, TakesPathsAndMayOverwriteItsInput) {
  const std::vector<double> voice = examples::as_16bit(examples::voiced(16000, 0.4, 120, 220));
  write_input("take.wav", 16000, voice);
  const Outcome to_other = run("take.wav " + quoted(file("up.wav")));
  EXPECT_EQ(to_other.exit_code, 0);
  EXPECT_EQ(to_other.err, "");
  const wavio_test::Bytes expected = expected_file(16000, voice);
  EXPECT_EQ(wavio_test::read_bytes(file("up.wav")), expected);

  // The first run wrote only up.wav, so take.wav still holds the original voice, and the same
  // expected bytes serve for the run that replaces its own input.
  const Outcome in_place = run("take.wav take.wav");
  EXPECT_EQ(in_place.exit_code, 0);
  EXPECT_EQ(in_place.err, "");
  EXPECT_EQ(wavio_test::read_bytes(file("take.wav")), expected);
  EXPECT_EQ(entries().size(), 2u);  // take.wav and up.wav, nothing left behind
}

TEST_F(PshiftProgram, HelpAndVersionGoToStandardOutput) {
  // The last form names a file that does not exist: help has to win before any input is opened,
  // which the exit code of 0 and the empty folder at the end confirm.
  for (const char* option : {"-h", "--help", "in.wav --help"}) {
    const Outcome r = run(option);
    EXPECT_EQ(r.exit_code, 0) << option;
    // rfind with position 0 can match only at the very start, so this tests for a prefix and
    // leaves the rest of the help text free to change.
    EXPECT_EQ(r.out.rfind("usage: pshift [OPTIONS] [INPUT [OUTPUT]]\n", 0), 0u) << option;
    EXPECT_EQ(r.err, "") << option;
  }
  const Outcome version = run("--version");
  EXPECT_EQ(version.exit_code, 0);
  // The path is picked in this process and expected of the child; the two agree because both run
  // on the same machine.
  EXPECT_EQ(version.out, std::string("pshift ") + WAVIO_VERSION + "\nvector path: " +
                             pshift::vector_path_name(pshift::best_vector_path()) + "\n");
  EXPECT_TRUE(entries().empty());
}

TEST_F(PshiftProgram, WrongUsageExitsWithTwo) {
  // The default input is present on purpose: a run that passed over its wrong argument would find
  // something to shift and leave a pshift.wav, which the check of the entries at the end would
  // show.
  write_input("sine_500hz.wav", 8000, examples::sine_500hz(8000));
  // "-" names standard input or output and "--" ends the options, so neither is wrong.
  // One line says what is wrong, and one where the help is; the help itself is not printed.
  const struct {
    // The arguments go to run as they stand; first_line leaves out the "pshift: " prefix and the
    // pointer to the help, which the check adds for all cases.
    const char* args;
    const char* first_line;
  } wrong[] = {
      {"-x", "unknown option '-x'"},
      {"--bogus", "unknown option '--bogus'"},
      {"--pitches=3", "unknown option '--pitches=3'"},
      {"a.wav b.wav c.wav",
       "3 files given, and a run takes INPUT [OUTPUT]; to shift many files into a folder: pshift "
       "-o DIR INPUT..."},
      {"a.wav -v", "unknown option '-v'"},
      {"-- a b c",
       "3 files given, and a run takes INPUT [OUTPUT]; to shift many files into a folder: pshift "
       "-o DIR INPUT..."},
      {"-j 0 -o out a.wav", "-j takes a number of jobs from 1 to 1024, not '0'"},
  };
  for (const auto& w : wrong) {
    const Outcome r = run(w.args);
    EXPECT_EQ(r.exit_code, 2) << w.args;
    EXPECT_EQ(r.out, "") << w.args;
    EXPECT_EQ(r.err, "pshift: " + std::string(w.first_line) + "\ntry 'pshift --help'\n");
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"sine_500hz.wav"});
}

TEST_F(PshiftProgram, FailuresPrintOneLineAndLeaveOutputsAlone) {
  // Stands in the place of the default output. The cases that name no OUTPUT would write here, so
  // finding "old" at the end shows that a failed run leaves an existing target untouched.
  wavio_test::write_bytes(file("pshift.wav"), {'o', 'l', 'd'});
  write_input("slow.wav", 100, examples::sine_500hz(800));
  // The library reads 1 to 1024 channels; more are refused as it refuses them.
  wavio_test::write_bytes(file("many.wav"),
                          wavio_test::WaveBytes::riff()
                              .chunk("fmt ", wavio_test::fmt_body(1, 1025, 8000, 2050, 16))
                              .chunk("data", wavio_test::Bytes(2050, 0))
                              .finish());
  // A valid input for the last case, so that its failure can come only from the output folder that
  // does not exist.
  write_input("fine.wav", 8000, examples::sine_500hz(400));

  struct Case {
    std::string args;
    std::string message;
  };
  // The cases cover failures at different points: no default input, an input that cannot be
  // opened, inputs refused for their rate or channel count, and an output that cannot be created.
  // Each exits with 1, where wrong usage exits with 2.
  const Case cases[] = {
      {"",
       "pshift: no INPUT given, and the default input sine_500hz.wav is not in this folder (the "
       "defaults are INPUT sine_500hz.wav and OUTPUT pshift.wav); see pshift --help\n"},
      {"missing.wav", "pshift: missing.wav: cannot open: No such file or directory\n"},
      {"slow.wav", "pshift: slow.wav: sample rate 100 is below the minimum of 200\n"},
      {"many.wav", "pshift: many.wav: expected 1 to 1024 channels, found 1025\n"},
      {"fine.wav no/such/folder/out.wav",
       "pshift: no/such/folder/out.wav: cannot create: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, c.message) << c.args;
  }
  EXPECT_EQ(text_of(file("pshift.wav")), "old");
  EXPECT_EQ(entries().size(), 4u);  // the four files written above, nothing new
}

TEST_F(PshiftProgram, WarnsAboutAFileCutShortAndGoesOn) {
  const std::vector<double> tone = examples::as_16bit(examples::sine_500hz(1000));
  write_input("cut.wav", 8000, tone);
  // After the 44 bytes of header, 2 * 600 + 1 = 1201 of the 2000 data bytes remain. The odd byte
  // is half a sample and is dropped, so 600 samples are read and the header's claim of 1000 is not
  // met.
  std::filesystem::resize_file(file("cut.wav"), 44 + 2 * 600 + 1);  // 600.5 samples left
  const Outcome r = run("cut.wav");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "pshift: warning: cut.wav: data chunk claims 2000 bytes but the file holds "
            "1201; read 600 of 1000 samples\n");
  // The reference gets just the 600 samples that were left, so the output must be that of a whole
  // file of 600, in length as well as in sound, with no padding up to 1000.
  EXPECT_EQ(wavio_test::read_bytes(file("pshift.wav")),
            expected_file(8000, std::vector<double>(tone.begin(), tone.begin() + 600)));
}

TEST_F(PshiftProgram, OutputEqualsTheDirectFormAtEveryRateAndAroundItsBlocks) {
  // Lengths around 2 x pmax (20 to 40 ms of silence at the end, or no splice at all), and
  // around the program's blocks: 16384 input samples read at a time, 8192 outputs written at a
  // time, 65536 stretched samples in the queue (an input of 32768).
  struct Case {
    std::int32_t rate;
    std::int32_t length;
  };
  std::vector<Case> cases;
  for (const std::int32_t rate : {200, 8000, 11025, 44100, 48000, 96000}) {
    const std::int32_t pmax = pshift::splice_lengths(rate).longest_period;
    // At 8000 Hz the longest period is 160, so the lengths are 320, 321 and 487. A splice needs
    // strictly more than two longest periods of input: 320 allows none, 321 is the shortest that
    // allows one.
    for (const std::int32_t length : {2 * pmax, 2 * pmax + 1, 3 * pmax + 7}) {
      cases.push_back({rate, length});
    }
  }
  // One less and one more than a block, and the block itself, bring out mistakes in the handover
  // between blocks. An input of 32769 stretches to twice its length, just past the 65536 samples
  // that the queue holds.
  for (const std::int32_t length : {8191, 8193, 16383, 16384, 16385, 32769, 40000}) {
    cases.push_back({8000, length});
  }
  cases.push_back({44100, 44100});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.length << " samples");
    // Makes 10 ms more than needed, so that rounding the duration to samples cannot leave fewer
    // than c.length and put the end of the copy below past the end of the voice.
    const std::vector<double> voice = examples::as_16bit(
        examples::voiced(c.rate, static_cast<double>(c.length) / c.rate + 0.01, 95, 240, 0.95));
    const std::vector<double> x(voice.begin(), voice.begin() + c.length);
    write_input("in.wav", c.rate, x);
    const Outcome r = run("in.wav out.wav");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // No splice fits twice the longest period, 40 ms, or less: the output is silent.
    const std::int32_t needed = 2 * (c.rate / 50);
    // At 11025 Hz needed is 2 * (11025 / 50) = 440, as the integer division drops the half. An
    // input of 440 samples still warns and one of 441 does not. The warning leaves the exit code
    // at 0, and the silent output is compared like the others.
    EXPECT_EQ(r.err, c.length > needed
                         ? ""
                         : "pshift: warning: in.wav: " + std::to_string(c.length) +
                               " samples are too short to shift: more than " +
                               std::to_string(needed) + " (40 ms at " + std::to_string(c.rate) +
                               " Hz) are needed, and the output is silent\n");
    EXPECT_EQ(wavio_test::read_bytes(file("out.wav")), expected_file(c.rate, x));
  }
}

TEST_F(PshiftProgram, ADiskFullWhileWritingLeavesNoOutput) {
  // The output goes to a 64 KiB tmpfs, mounted by a child in a mount namespace of its own: the
  // 200 KB of output cannot fit, the write fails on the resampler's thread, both threads stop,
  // and the old target stays, with no temporary file beside it.
  constexpr int kSkip = 77;
  const std::vector<double> tone = examples::as_16bit(examples::sine_500hz(100000));
  write_input("long.wav", 8000, tone);
  const std::string mount_point = file("small");
  // Empties the stdio buffers before the fork; the child would otherwise inherit a copy of pending
  // text, which could then come out twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Runs in the child, where a gtest assertion would be recorded only in the child's copy of the
    // test state. The outcome therefore travels as an exit code: 0 for success, 1 to 4 for the
    // check that failed, kSkip when the mounts are not permitted.
    const auto body = [&]() -> int {
      // The new namespace belongs to the child, so the tmpfs goes away with it and the parent has
      // nothing to unmount.
      if (unshare(CLONE_NEWNS) != 0) return kSkip;
      // A new namespace starts with the parent's propagation settings. Without making the whole
      // tree private, a mount made here could spread back to the parent's namespace on systems
      // where / is shared.
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSkip;
      std::filesystem::create_directory(mount_point);
      if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) return kSkip;
      const std::string target = mount_point + "/out.wav";
      // Written after the mount, so that the old target lies on the small file system itself and
      // not in the folder that the mount covers.
      wavio_test::write_bytes(target, {'o', 'l', 'd'});
      const Outcome r = run("long.wav " + quoted(target));
      if (r.exit_code != 1) return 1;
      if (r.err != "pshift: " + target + ": write error: " + std::strerror(ENOSPC) + "\n") {
        std::fprintf(stderr, "message: %s", r.err.c_str());
        return 2;
      }
      if (text_of(target) != "old") return 3;
      int entries = 0;
      // The target alone gives a count of 1; a temporary file left beside it would raise the count
      // and return 4.
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(mount_point)) {
        ++entries;
      }
      return entries == 1 ? 0 : 4;
    };
    // Leaves without running destructors or exit handlers: the child is a copy of the test
    // process, and the fixture and the test report belong to the parent.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives 128 plus its number, 137 for signal 9 for example, which
  // cannot be taken for 0, for a failed check or for kSkip.
  const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (rc == kSkip)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount namespaces)";
  EXPECT_EQ(rc, 0);
}

TEST_F(PshiftProgram, StandardStreamsDoubleDashAndTheHighestRate) {
  const std::vector<double> voice = examples::as_16bit(examples::voiced(16000, 0.4, 140.0, 180.0));
  write_input("in.wav", 16000, voice);
  const wavio_test::Bytes expected = expected_file(16000, voice);

  // A pipe in and out gives the file-to-file audio. A stream may end before its header says, so
  // the output's header goes out before its length is known: with the placeholder sizes.
  wavio_test::Bytes placeholder = expected;
  // In the 44-byte header, offset 4 holds the RIFF size and offset 40 the size of the data chunk.
  // Both become 0xFFFFFFFF, while the header's other fields and the samples must equal those of
  // the file-to-file run.
  for (const std::size_t field : {std::size_t{4}, std::size_t{40}}) {
    std::fill_n(placeholder.begin() + static_cast<std::ptrdiff_t>(field), 4, 0xFF);
  }
  // The redirection shows that run hands its text to a shell. The audio arrives in piped.out, so
  // any message of the program has to go to standard error, where it cannot mix with the samples.
  const Outcome piped = run("- - < in.wav");
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(wavio_test::Bytes(piped.out.begin(), piped.out.end()), placeholder);

  // After --, names that start with '-' are files.
  std::filesystem::copy_file(file("in.wav"), file("-x.wav"));
  // Without the "--", a name such as -x.wav would be read as an option, as "-x" is in the test of
  // wrong usage.
  const Outcome dashed = run("-- -x.wav -y.wav");
  EXPECT_EQ(dashed.exit_code, 0) << dashed.err;
  EXPECT_EQ(wavio_test::read_bytes(file("-y.wav")), expected);

  // Above 768000 samples per second the input is refused at once.
  write_input("fast.wav", 768001, std::vector<double>(100, 0.0));
  // One above the limit, with samples that are all zero, so the rate alone decides. The input is
  // refused before the output is created, which the check that fast-up.wav does not exist
  // confirms.
  const Outcome fast = run("fast.wav fast-up.wav");
  EXPECT_EQ(fast.exit_code, 1);
  EXPECT_EQ(fast.err, "pshift: fast.wav: sample rate 768001 is above the maximum of 768000\n");
  EXPECT_FALSE(std::filesystem::exists(file("fast-up.wav")));
}

TEST_F(PshiftProgram, HelpThatCannotBeWrittenIsAFailure) {
  // Text this short may sit in a buffer and fail only when it is flushed, so a program that did
  // not look at the result of the flush would exit with 0 and lose the help unnoticed. An empty
  // result means that the device could not be made, not that the program failed.
  const std::optional<int> exit_code = run_into_full_device("--help");
  if (!exit_code) GTEST_SKIP() << "cannot make a device node here (needs root)";
  EXPECT_EQ(*exit_code, 1);
  EXPECT_EQ(text_of(file("err")),
            "pshift: cannot write to standard output: No space left on device\n");
}

TEST_F(PshiftProgram, TakesEveryMonoFormatAsItsSamples) {
  // The output of an input in any format is that of its samples, written as 8-bit PCM for an
  // 8-bit input and as 16-bit PCM for the others.
  const std::vector<double> voice = examples::voiced(8000, 0.3, 150.0, 170.0);
  const wavio::MonoSignal signal{8000, 16, static_cast<std::int32_t>(voice.size()), voice};
  for (const auto& f : wavio_test::kMonoFormats) {
    ASSERT_TRUE(f.write(&signal, file("in.wav").c_str())) << f.name;
    // The file is read back first because encoding changes the samples. The reference must start
    // from the values that the program will decode, not from the voice before it was encoded.
    wavio::MonoSignal decoded;
    ASSERT_TRUE(f.read(&decoded, file("in.wav").c_str())) << f.name;
    const Outcome r = run("in.wav out.wav");
    EXPECT_EQ(r.exit_code, 0) << f.name << ": " << r.err;
    wavio_test::Bytes expected = expected_file(8000, decoded.samples);
    // Only the 8-bit format differs: the reference output is the same kind of signal but is stored
    // through the 8-bit writer, so the 16-bit file made above is replaced.
    if (std::string(f.name) == "u8") {
      const TempDir scratch;
      const wavio::MonoSignal out{8000, 8, decoded.length,
                                  pshift_reference::pitch_shift(decoded.samples, 8000)};
      ASSERT_TRUE(wavio::write_mono_u8(&out, scratch.file("expected.wav").c_str()));
      expected = wavio_test::read_bytes(scratch.file("expected.wav"));
    }
    EXPECT_EQ(wavio_test::read_bytes(file("out.wav")), expected) << f.name;
  }
}

// Writes `frames` (interleaved, `channels` wide) as a file of `encoding`.
void write_frames(const std::string& path, wavio::Encoding encoding, std::int32_t channels,
                  std::int32_t rate, const std::vector<double>& frames) {
  wavio::Writer writer;
  // Counts frames, not samples: 4800 values in 6 channels are 800 frames. The size of frames must
  // be a multiple of channels, or the division would drop the incomplete last frame.
  const auto count = static_cast<std::int64_t>(frames.size()) / channels;
  ASSERT_TRUE(writer.open(path.c_str(), encoding, channels, rate, count));
  ASSERT_TRUE(writer.write(frames.data(), count));
  ASSERT_TRUE(writer.commit());
}

// All the frames of a file as doubles.
std::vector<double> read_frames(const std::string& path, wavio::StreamInfo* info) {
  wavio::Reader reader;
  EXPECT_TRUE(reader.open(path.c_str()));
  *info = reader.info();
  // Holds frames * channels values, since read counts in frames but fills interleaved samples. The
  // info is passed out as well, so that callers who want only the format and length can ignore the
  // returned vector.
  std::vector<double> frames(static_cast<std::size_t>(info->frames * info->channels));
  std::int64_t got = 0;
  EXPECT_TRUE(reader.read(frames.data(), info->frames, &got));
  EXPECT_EQ(got, info->frames);
  return frames;
}

TEST_F(PshiftProgram, WritesTheInputsEncodingForPcmAndFloatAnd16BitPcmForCodedInputs) {
  struct Case {
    const char* input;
    std::int32_t channels;
    const char* output;
  };
  const Case cases[] = {{"s16", 6, "s16"},  {"u8", 3, "u8"},   {"s24", 2, "s24"},
                        {"s32", 8, "s32"},  {"f32", 1, "f32"}, {"f64", 3, "f64"},
                        {"alaw", 2, "s16"}, {"ima", 3, "s16"}, {"msadpcm", 2, "s16"}};
  const std::vector<double> voice = examples::voiced(8000, 0.1, 150.0, 170.0, 0.8);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input << " x" << c.channels);
    const wavio::EncodingInfo* input = wavio::find_encoding(c.input);
    const wavio::EncodingInfo* output = wavio::find_encoding(c.output);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    std::vector<double> frames;
    // Repeats each sample once per channel, which makes interleaved frames whose channels are all
    // equal.
    for (const double v : voice) frames.insert(frames.end(), c.channels, v);
    write_frames(file("in.wav"), input->encoding, c.channels, 8000, frames);
    const Outcome r = run("in.wav out.wav");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    wavio::StreamInfo in_info, out_info;
    read_frames(file("in.wav"), &in_info);
    read_frames(file("out.wav"), &out_info);
    EXPECT_EQ(out_info.encoding, output->encoding);
    EXPECT_EQ(out_info.channels, c.channels);
    EXPECT_EQ(out_info.sample_rate, 8000);
    // Compared with the frame count read back from the input file, so that the check follows what
    // the reader reports for each encoding.
    EXPECT_EQ(out_info.frames, in_info.frames);
    // Any setting, the same way: a fifth down, 20 % faster, so 800 frames give 667.
    const Outcome shifted = run("-p -7 -t 20 in.wav shifted.wav");
    ASSERT_EQ(shifted.exit_code, 0) << shifted.err;
    EXPECT_EQ(shifted.err, "");
    read_frames(file("shifted.wav"), &out_info);
    EXPECT_EQ(out_info.encoding, output->encoding);
    EXPECT_EQ(out_info.channels, c.channels);
    // Only the tempo changes the length here, the pitch does not: 800 / 1.2 = 666.67, rounded to
    // 667.
    EXPECT_EQ(out_info.frames, 667);
  }
}

// What the library's shifter gives for the same request, frame for frame, in one put.
std::vector<double> library_shift(const std::vector<double>& x, std::int32_t fs,
                                  const pshift::ShiftRequest& request) {
  wavio::PitchShifter shifter;
  // Only the options that were given are set, so the cases without them also compare the program's
  // defaults with the library's. When both semitones and a ratio are given, both setters are
  // called, as in the case "-p 7 --ratio 0.5".
  if (request.semitones) {
    EXPECT_TRUE(shifter.set_pitch_semitones(*request.semitones));
  }
  if (request.ratio) {
    EXPECT_TRUE(shifter.set_pitch_ratio(*request.ratio));
  }
  if (request.tempo_percent) {
    EXPECT_TRUE(shifter.set_tempo_change(*request.tempo_percent));
  }
  if (request.rate_percent) {
    EXPECT_TRUE(shifter.set_rate_change(*request.rate_percent));
  }
  EXPECT_TRUE(shifter.set_clean_end(request.clean_end));
  EXPECT_TRUE(shifter.start(fs, 1));
  EXPECT_TRUE(shifter.put(x.data(), static_cast<std::int64_t>(x.size())));
  // The flush ends the input, so it comes before output_frames is asked for the size of the
  // buffer; the single take that follows must then deliver exactly that many frames.
  const wavio::Status flushed = shifter.flush();
  EXPECT_TRUE(flushed) << flushed.message();
  std::vector<double> out(static_cast<std::size_t>(shifter.output_frames()));
  EXPECT_EQ(shifter.take(out.data(), static_cast<std::int64_t>(out.size())),
            static_cast<std::int64_t>(out.size()));
  return out;
}

TEST_F(PshiftProgram, EveryOptionGivesTheLibrarysOutput) {
  // NaN stands for an option not given.
  struct Case {
    const char* args;
    double semitones, ratio, tempo, rate;
    bool flush;
  };
  // Zero could not mark a missing option, as it is a value that an option may take. NaN does not
  // compare equal even to itself, so the conversion to an empty optional has to use isnan.
  const double no = std::nan("");
  const Case cases[] = {
      {"", no, no, no, no, false},
      {"--flush", no, no, no, no, true},
      {"-p 12", 12, no, no, no, false},
      {"--ratio 2", no, 2, no, no, false},
      {"-p 7", 7, no, no, no, false},
      {"--pitch=-12", -12, no, no, no, false},
      {"--pitch -0.5", -0.5, no, no, no, false},
      {"-p 24", 24, no, no, no, false},
      {"-p -24", -24, no, no, no, false},
      {"-t 25", no, no, 25, no, false},
      {"-p 12 -t 25", 12, no, 25, no, false},
      {"--tempo=-20", no, no, -20, no, false},
      {"-t 300", no, no, 300, no, false},
      {"-t -80", no, no, -80, no, false},
      {"-r 50", no, no, no, 50, false},
      {"-r -75", no, no, no, -75, false},
      {"--ratio 0.75 -t -10", no, 0.75, -10, no, false},
      {"-p 7 --ratio 0.5 -r -25 -t 10", 7, 0.5, 10, -25, false},
      // Values attached as getopt takes them, and soundstretch's spellings.
      {"-p3", 3, no, no, no, false},
      {"-p=-3", -3, no, no, no, false},
      {"-t-20", no, no, -20, no, false},
      {"-r=10", no, no, no, 10, false},
      {"-pitch=-3", -3, no, no, no, false},
      {"-tempo=25", no, no, 25, no, false},
      {"-rate=-10", no, no, no, -10, false},
      {"-pitch=5 -tempo=-20 --flush", 5, no, -20, no, true},
  };
  const auto given = [](double v) { return std::isnan(v) ? std::optional<double>() : v; };
  const std::vector<double> voice = examples::as_16bit(examples::voiced(8000, 0.4, 110, 230));
  write_input("in.wav", 8000, voice);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(std::string(c.args) + " in.wav out.wav");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    pshift::ShiftRequest request;
    request.semitones = given(c.semitones);
    request.ratio = given(c.ratio);
    request.tempo_percent = given(c.tempo);
    request.rate_percent = given(c.rate);
    request.clean_end = c.flush;
    const std::vector<double> expected = library_shift(voice, 8000, request);
    wavio::MonoSignal out;
    ASSERT_TRUE(wavio::read_mono_s16(&out, file("out.wav").c_str()));
    ASSERT_EQ(out.samples.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n) {
      // The library gives doubles while the file holds 16-bit samples, so both sides are brought
      // to 16-bit steps before they are compared.
      ASSERT_EQ(wavio::quantize_sample(out.samples[n], 16), wavio::quantize_sample(expected[n], 16))
          << n;
    }
  }
}

TEST_F(PshiftProgram, ValuesOutOfRangeOrNotNumbersStateTheRangeAndExitWithTwo) {
  write_input("in.wav", 8000, examples::sine_500hz(8000));
  struct Case {
    const char* args;
    const char* message;
  };
  // Messages about a value use the long name even when the short one was typed, while "needs a
  // value" repeats the option as given. Two cases fail only in combination: 24 semitones are a
  // factor of 4, and 4 * 1.5 = 6 is above 4; a tempo factor of 4 over a frequency factor of 0.25
  // compresses 16 times.
  const Case cases[] = {
      {"-p 24.5", "--pitch 24.5 is out of range: -24 to 24 semitones"},
      {"--pitch=-25", "--pitch -25 is out of range: -24 to 24 semitones"},
      {"-t 301", "--tempo 301 is out of range: -80 to 300 percent"},
      {"--tempo -81", "--tempo -81 is out of range: -80 to 300 percent"},
      {"-r -76", "--rate -76 is out of range: -75 to 300 percent"},
      {"--ratio 4.5", "--ratio 4.5 is out of range: 0.25 to 4"},
      {"--ratio 0", "--ratio 0 is out of range: 0.25 to 4"},
      {"-p 24 --ratio 1.5",
       "pitch 24 semitones with ratio 1.5 gives a frequency factor of 6, out of range: together "
       "0.25 to 4 (two octaves either way)"},
      {"-t 300 -p -24",
       "a tempo factor of 4 with a frequency factor of 0.25 would compress time 16 times, more "
       "than the most, 4"},
      {"-p seven", "--pitch takes a number, not 'seven'"},
      {"-t nan", "--tempo takes a number, not 'nan'"},
      {"--rate=", "--rate takes a number, not ''"},
      {"in.wav out.wav -p", "-p needs a value"},
      {"in.wav out.wav -pitch", "-pitch needs a value"},
      {"-p=25", "--pitch 25 is out of range: -24 to 24 semitones"},
      {"-p25", "--pitch 25 is out of range: -24 to 24 semitones"},
      {"-pitch=x", "--pitch takes a number, not 'x'"},
      {"-tempo=", "--tempo takes a number, not ''"},
      {"-rate=400", "--rate 400 is out of range: -75 to 300 percent"},
      {"-px", "--pitch takes a number, not 'x'"},
  };
  for (const Case& c : cases) {
    const std::string args = c.args;
    // The file names are added only where a case has none. The cases that end in an option without
    // a value name their files first, because names added after it would be taken as the value.
    const Outcome r = run(args.find(".wav") == std::string::npos ? args + " in.wav out.wav" : args);
    EXPECT_EQ(r.exit_code, 2) << c.args;
    EXPECT_EQ(r.err, "pshift: " + std::string(c.message) + "\ntry 'pshift --help'\n");
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"in.wav"});
}

TEST_F(PshiftProgram, WideSamplesGiveTheDirectFormOfTheMeanSpliceInTheirOwnEncoding) {
  // 24-bit PCM at full scale and floats past it (which no step clips), on the mean of the
  // channels in doubles; the output is the direct form stored as the writer stores doubles.
  struct Case {
    wavio::Encoding encoding;
    std::int32_t channels;
    double peak;
  };
  const Case cases[] = {{wavio::Encoding::pcm24, 2, 1.0}, {wavio::Encoding::float32, 3, 1.8}};
  constexpr std::int32_t kRate = 11025;
  for (const Case& c : cases) {
    SCOPED_TRACE(wavio::encoding_name(c.encoding));
    std::vector<std::vector<double>> x;
    for (std::int32_t ch = 0; ch < c.channels; ++ch) {
      // Each channel glides between other pitches, 95 to 200, 155 to 170 and 215 to 140, so that
      // splicing by one channel instead of the mean would show.
      std::vector<double> v = examples::voiced(kRate, 0.5, 95.0 + 60 * ch, 200.0 - 30 * ch, 0.9);
      // Scales the voice from 0.9 to the wanted peak: for 1.8 the factor is 2. The clamp holds the
      // samples to that peak, so the 24-bit case stays within full scale.
      for (double& s : v) s = std::clamp(s * c.peak / 0.9, -c.peak, c.peak);
      x.push_back(std::move(v));
    }
    std::vector<double> frames;
    for (std::size_t i = 0; i < x[0].size(); ++i) {
      for (const std::vector<double>& v : x) frames.push_back(v[i]);
    }
    write_frames(file("in.wav"), c.encoding, c.channels, kRate, frames);
    wavio::StreamInfo info;
    const std::vector<double> stored = read_frames(file("in.wav"), &info);
    // Replaces the channels by what the file really holds, rounded to its encoding, so the
    // reference starts from the program's input. In interleaved order i % channels is the channel
    // and i / channels the frame: with 3 channels, i = 7 is channel 1 of frame 2.
    for (std::size_t i = 0; i < stored.size(); ++i) x[i % x.size()][i / x.size()] = stored[i];
    const Outcome r = run("in.wav out.wav");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const std::vector<std::vector<double>> y =
        pshift_reference::pitch_shift_channels(x, kRate, false);
    std::vector<double> expected;
    for (std::size_t i = 0; i < y[0].size(); ++i) {
      for (const std::vector<double>& v : y) expected.push_back(v[i]);
    }
    write_frames(file("expected.wav"), c.encoding, c.channels, kRate, expected);
    EXPECT_EQ(wavio_test::read_bytes(file("out.wav")),
              wavio_test::read_bytes(file("expected.wav")));
    wavio::StreamInfo out_info;
    const std::vector<double> out = read_frames(file("out.wav"), &out_info);
    // The expected file passes through the same writer, so clipping there would change both files
    // alike and the byte comparison would still hold. This looks for a sample above 1 to rule that
    // out.
    if (c.peak > 1.0) {
      EXPECT_GT(*std::max_element(out.begin(), out.end()), 1.0);  // stored as it is
    }
  }
}

TEST_F(PshiftProgram, ShiftsAStereoFileWithTheMidPeriodsInBothChannels) {
  // Different channels give the direct form of the linked splice; equal channels give the mono
  // output in each. At two rates, around 2 x pmax and around the program's input block.
  struct Case {
    std::int32_t rate;
    std::int32_t length;
  };
  std::vector<Case> cases;
  for (const std::int32_t rate : {8000, 44100}) {
    const std::int32_t pmax = pshift::splice_lengths(rate).longest_period;
    // The shortest length that allows a splice, 321 frames at 8000 Hz; the next case is one frame
    // more than the input block of 16384.
    cases.push_back({rate, 2 * pmax + 1});
    cases.push_back({rate, 16385});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.length << " frames");
    const double seconds = static_cast<double>(c.length) / c.rate + 0.01;
    // The two channels differ in pitch and level, so their own best periods can differ, and a
    // result spliced separately in each channel would not match the linked reference.
    const std::vector<double> low =
        examples::as_16bit(examples::voiced(c.rate, seconds, 95, 140, 0.9));
    const std::vector<double> high =
        examples::as_16bit(examples::voiced(c.rate, seconds, 230, 180, 0.6));
    const std::vector<double> l(low.begin(), low.begin() + c.length);
    const std::vector<double> r(high.begin(), high.begin() + c.length);

    const wavio::StereoSignal in{c.rate, 16, c.length, l, r};
    ASSERT_TRUE(wavio::write_stereo_s16(&in, file("in.wav").c_str()));
    Outcome run_result = run("in.wav out.wav");
    ASSERT_EQ(run_result.exit_code, 0) << run_result.err;
    EXPECT_EQ(run_result.err, "");
    const std::vector<std::vector<double>> e =
        pshift_reference::pitch_shift_channels({l, r}, c.rate, false);
    const wavio::StereoSignal expected{c.rate, 16, c.length, e[0], e[1]};
    ASSERT_TRUE(wavio::write_stereo_s16(&expected, file("expected.wav").c_str()));
    EXPECT_EQ(wavio_test::read_bytes(file("out.wav")),
              wavio_test::read_bytes(file("expected.wav")));

    // With equal channels the mean (l + l) / 2 is l exactly, so the search finds the periods of
    // the mono file and each channel must come out as the mono output does.
    const wavio::StereoSignal same{c.rate, 16, c.length, l, l};
    ASSERT_TRUE(wavio::write_stereo_s16(&same, file("same.wav").c_str()));
    // Overwrites out.wav of the run above, which has already been compared.
    run_result = run("same.wav out.wav");
    ASSERT_EQ(run_result.exit_code, 0) << run_result.err;
    write_input("mono.wav", c.rate, l);
    run_result = run("mono.wav mono_out.wav");
    ASSERT_EQ(run_result.exit_code, 0) << run_result.err;
    wavio::StereoSignal out;
    wavio::MonoSignal mono;
    ASSERT_TRUE(wavio::read_stereo_s16(&out, file("out.wav").c_str()));
    ASSERT_TRUE(wavio::read_mono_s16(&mono, file("mono_out.wav").c_str()));
    // Exact equality of doubles is right here: both files hold 16-bit samples, and equal stored
    // values decode to equal doubles.
    EXPECT_EQ(out.left, mono.samples);
    EXPECT_EQ(out.right, mono.samples);
  }
}

}  // namespace
