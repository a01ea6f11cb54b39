// Runs the pshift program on files in a temporary folder.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "example_signals.hpp"
#include "program_run.hpp"
#include "pshift_oracle.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::TempDir;

using Outcome = wavio_test::ProgramRun;
using wavio_test::quoted;
using wavio_test::text_of;

#ifdef PSHIFT_PROGRAM
constexpr const char* kPshift = PSHIFT_PROGRAM;
#else
constexpr const char* kPshift = nullptr;
#endif

class PshiftProgram : public wavio_test::ProgramTest {
 protected:
  PshiftProgram() : ProgramTest("pshift", kPshift) {}

  // Writes a 16-bit mono file into the folder.
  void write_input(const std::string& name, std::int32_t sample_rate, std::vector<double> x) {
    const auto length = static_cast<std::int32_t>(x.size());
    const wavio::MonoSignal signal{sample_rate, 16, length, std::move(x)};
    ASSERT_TRUE(wavio::write_mono_s16(&signal, file(name).c_str()));
  }

  // The bytes of the file that the direct form gives for the 16-bit samples x.
  static wavio_test::Bytes expected_file(std::int32_t sample_rate, const std::vector<double>& x) {
    const TempDir scratch;
    const wavio::MonoSignal out{sample_rate, 16, static_cast<std::int32_t>(x.size()),
                                pshift_oracle::pitch_shift(x, sample_rate)};
    EXPECT_TRUE(wavio::write_mono_s16(&out, scratch.file("expected.wav").c_str()));
    return wavio_test::read_bytes(scratch.file("expected.wav"));
  }
};

TEST_F(PshiftProgram, WithoutArgumentsShiftsTheToneInTheCurrentFolder) {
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

  const Outcome in_place = run("take.wav take.wav");
  EXPECT_EQ(in_place.exit_code, 0);
  EXPECT_EQ(in_place.err, "");
  EXPECT_EQ(wavio_test::read_bytes(file("take.wav")), expected);
  EXPECT_EQ(entries().size(), 2u);  // take.wav and up.wav, nothing left behind
}

TEST_F(PshiftProgram, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"-h", "--help", "in.wav --help"}) {
    const Outcome r = run(option);
    EXPECT_EQ(r.exit_code, 0) << option;
    EXPECT_EQ(r.out.rfind("usage: pshift [INPUT [OUTPUT]]\n", 0), 0u) << option;
    EXPECT_EQ(r.err, "") << option;
  }
  const Outcome version = run("--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("pshift ") + WAVIO_VERSION + "\n");
  EXPECT_TRUE(entries().empty());
}

TEST_F(PshiftProgram, WrongUsageExitsWithTwo) {
  write_input("sine_500hz.wav", 8000, examples::sine_500hz(8000));
  for (const char* args : {"-x", "--bogus", "-", "--", "a.wav b.wav c.wav", "a.wav -v"}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.exit_code, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err.find("usage: pshift [INPUT [OUTPUT]]\n"), std::string::npos) << args;
    EXPECT_EQ(r.err.rfind("pshift: ", 0), 0u) << args;  // says what is wrong first
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"sine_500hz.wav"});
}

TEST_F(PshiftProgram, FailuresPrintOneLineAndLeaveOutputsAlone) {
  wavio_test::write_bytes(file("pshift.wav"), {'o', 'l', 'd'});
  write_input("slow.wav", 100, examples::sine_500hz(800));
  const wavio::StereoSignal stereo{8000, 16, 2, {0.1, 0.2}, {0.3, 0.4}};
  ASSERT_TRUE(wavio::write_stereo_s16(&stereo, file("stereo.wav").c_str()));
  write_input("fine.wav", 8000, examples::sine_500hz(400));

  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"", "pshift: sine_500hz.wav: cannot open: No such file or directory\n"},
      {"missing.wav", "pshift: missing.wav: cannot open: No such file or directory\n"},
      {"slow.wav", "pshift: slow.wav: sample rate 100 is below the minimum of 200\n"},
      {"stereo.wav", "pshift: stereo.wav: expected 1 channel, found 2\n"},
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
  std::filesystem::resize_file(file("cut.wav"), 44 + 2 * 600 + 1);  // 600.5 samples left
  const Outcome r = run("cut.wav");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "pshift: warning: cut.wav: data chunk claims 2000 bytes but the file holds "
            "1201; read 600 of 1000 samples\n");
  EXPECT_EQ(wavio_test::read_bytes(file("pshift.wav")),
            expected_file(8000, std::vector<double>(tone.begin(), tone.begin() + 600)));
}

}  // namespace
