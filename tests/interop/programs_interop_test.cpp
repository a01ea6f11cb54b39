// pshift and alawrt take the files that SoX, FFmpeg and libsndfile write, and what they write
// opens in each of those.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_sndfile.hpp"
#include "program_run.hpp"
#include "tools.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace wavio_interop {
namespace {

// The SoX and FFmpeg commands and the ffprobe check spell out 16000 and 0.5 themselves, so a
// change here has to be made there too: 16000 * 0.5 = 8000 frames.
constexpr int kRate = 16000;
constexpr int kFrames = 8000;  // 0.5 s

// One source of input files. The name becomes part of the test's name, where GoogleTest takes only
// letters, digits and underscores.
struct PeerInput {
  const char* name;
  bool (*make)(const std::string& path, std::string* error);
};

// Standard error is folded into the output, so a failed run leaves SoX's message in `error`.
bool from_sox(const std::string& path, std::string* error) {
  const RunResult r = run("sox -n -r 16000 -c 1 -e signed-integer -b 16 " + quoted(path) +
                          " synth 0.5 sine 220 sine 440 gain -6 2>&1");
  *error = r.output;
  return r.exit_code == 0;
}

// -nostdin keeps FFmpeg from reading the test's own input, and -v error limits what it prints to
// errors.
bool from_ffmpeg(const std::string& path, std::string* error) {
  const RunResult r =
      run("ffmpeg -nostdin -v error -y -f lavfi -i "
          "sine=frequency=220:sample_rate=16000:duration=0.5 -c:a pcm_s16le " +
          quoted(path) + " 2>&1");
  *error = r.output;
  return r.exit_code == 0;
}

bool from_sndfile(const std::string& path, std::string* error) {
  std::vector<std::int16_t> samples(kFrames);
  // A sawtooth with a period of 73 samples, from -11000 up to 72 * 300 - 11000 = 10600, which fits
  // 16 bits.
  for (int i = 0; i < kFrames; ++i) samples[i] = static_cast<std::int16_t>((i % 73) * 300 - 11000);
  const SndfileFormats sf = sndfile_formats();
  // Asks for the extensible form of the header, so the programs have to take that one as well.
  return sndfile_write(path, sf.wavex | sf.pcm_16, 1, kRate, samples, error);
}

// Each peer opens the file and sees `frames` frames of 16-bit or A-law mono at kRate.
void expect_peers_open(const std::string& path, int sndfile_subtype, const char* ffmpeg_codec) {
  SCOPED_TRACE(path);
  const PeerDecode peer = sndfile_decode(path);
  // A failed ASSERT leaves only this helper; the calling test goes on to its next check.
  ASSERT_TRUE(peer.opened) << peer.error;
  EXPECT_EQ(peer.subtype, sndfile_subtype);
  EXPECT_EQ(peer.channels, 1);
  EXPECT_EQ(peer.sample_rate, kRate);
  // The programs must keep the input's length as well as its format.
  EXPECT_EQ(peer.frames, kFrames);

  // The output is compared untrimmed, so the expected text includes the newline that soxi prints.
  EXPECT_EQ(run("soxi -s " + quoted(path)).output, std::to_string(kFrames) + "\n");
  // nw=1 drops the section markers and leaves key=value lines, which ffprobe prints in its own
  // order, codec_name first.
  EXPECT_EQ(run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate "
                "-of default=nw=1 " +
                quoted(path))
                .output,
            "codec_name=" + std::string(ffmpeg_codec) + "\nsample_rate=16000\n");
}

// Gives each test an in.wav written by the peer it is run for, so a test body only runs the
// programs and checks what they wrote.
class ProgramsOnPeerFiles : public ::testing::TestWithParam<PeerInput> {
 protected:
  // The checks for tools and programs come first, because making the input already runs a peer.
  void SetUp() override {
    WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
    WAVIO_REQUIRE_PEER(have_command("sox") && have_command("soxi"), "SoX");
    WAVIO_REQUIRE_PEER(have_command("ffmpeg") && have_command("ffprobe"), "FFmpeg");
    if (wavio_test::kPshift == nullptr || wavio_test::kAlawrt == nullptr) {
      GTEST_SKIP() << "the programs are not built (WAVIO_BUILD_PROGRAMS=OFF)";
    }
    std::string error;
    // A fatal failure in SetUp keeps the test body from running on a missing input.
    ASSERT_TRUE(GetParam().make(dir_.file("in.wav"), &error)) << error;
  }

  wavio_test::TempDir dir_;
};

TEST_P(ProgramsOnPeerFiles, PshiftOutputOpensEverywhere) {
  const auto result = wavio_test::run_program(wavio_test::kPshift, dir_, "in.wav up.wav");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Standard error must be empty even on success, so a warning about a peer's file fails the test.
  EXPECT_EQ(result.err, "");
  expect_peers_open(dir_.file("up.wav"), sndfile_formats().pcm_16, "pcm_s16le");
}

TEST_P(ProgramsOnPeerFiles, AlawrtOutputsOpenEverywhere) {
  // The first output is the A-law file, the second its decoding to 16-bit PCM; both are checked.
  const auto result = wavio_test::run_program(wavio_test::kAlawrt, dir_, "in.wav pcma.wav pcm.wav");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  expect_peers_open(dir_.file("pcma.wav"), sndfile_formats().alaw, "pcm_alaw");
  expect_peers_open(dir_.file("pcm.wav"), sndfile_formats().pcm_16, "pcm_s16le");

  // The decoded file holds libsndfile's own decoding of the A-law file.
  EXPECT_EQ(sndfile_decode(dir_.file("pcm.wav")).samples,
            sndfile_decode(dir_.file("pcma.wav")).samples);
}

const PeerInput kPeers[] = {
    {"sox", from_sox}, {"ffmpeg", from_ffmpeg}, {"libsndfile", from_sndfile}};

// Names the cases after their peers; without the function GoogleTest would number them.
INSTANTIATE_TEST_SUITE_P(Peers, ProgramsOnPeerFiles, ::testing::ValuesIn(kPeers),
                         [](const auto& info) { return std::string(info.param.name); });

// Every format SoX writes, mono and stereo: each program takes it as its samples, so its
// outputs are those of the same samples written as 16-bit PCM first (as 8-bit PCM for pshift on
// an 8-bit input, whose encoding it keeps). alawrt stays one-channel.
TEST(ProgramsOnSoxFormats, EveryFormatIsTakenAsItsSamples) {
  // SoX alone is needed: it makes the inputs, and the references are written with the library.
  WAVIO_REQUIRE_PEER(have_command("sox"), "SoX");
  if (wavio_test::kPshift == nullptr || wavio_test::kAlawrt == nullptr) {
    GTEST_SKIP() << "the programs are not built (WAVIO_BUILD_PROGRAMS=OFF)";
  }
  // The encoding column goes into the SoX command as it stands. The two u8 rows take the 8-bit
  // branch below, and the two-channel rows the one where alawrt refuses.
  const struct {
    const char* name;
    const char* encoding;
    int channels;
  } formats[] = {
      {"s16 mono", "-e signed-integer -b 16", 1},
      {"s16 stereo", "-e signed-integer -b 16", 2},
      {"u8 mono", "-e unsigned-integer -b 8", 1},
      {"u8 stereo", "-e unsigned-integer -b 8", 2},
      {"mu-law", "-e mu-law -b 8", 1},
      {"A-law", "-e a-law -b 8", 1},
      {"IMA ADPCM", "-e ima-adpcm -b 4", 1},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    wavio_test::TempDir dir;
    const RunResult made =
        run("sox -n -r 16000 -c " + std::to_string(f.channels) + " " + f.encoding + " " +
            quoted(dir.file("in.wav")) + " synth 0.5 sine 220 sine 330 gain -6 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;

    // The same samples as 16-bit PCM, as the library reads them.
    wavio::Reader in;
    ASSERT_TRUE(in.open(dir.file("in.wav").c_str()));
    ASSERT_EQ(in.info().channels, f.channels);
    // Samples are interleaved, so 8000 stereo frames need 16000 values. The count is taken from
    // the file, as ADPCM is coded in whole blocks and need not give exactly 8000 frames.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(in.info().frames * f.channels));
    std::int64_t got = 0;
    ASSERT_TRUE(in.read(samples.data(), in.info().frames, &got));
    wavio::Writer as16;
    // The length declared is the number of frames really read, the same number that is then
    // written.
    ASSERT_TRUE(as16.open(dir.file("as16.wav").c_str(), wavio::Encoding::pcm16, f.channels,
                          in.info().sample_rate, got));
    ASSERT_TRUE(as16.write(samples.data(), got));
    ASSERT_TRUE(as16.commit());

    // pshift keeps an 8-bit input's encoding, so its reference holds the same samples as 8-bit.
    const bool eight_bit = in.info().encoding == wavio::Encoding::pcm8;
    if (eight_bit) {
      wavio::Writer as8;
      ASSERT_TRUE(as8.open(dir.file("as8.wav").c_str(), wavio::Encoding::pcm8, f.channels,
                           in.info().sample_rate, got));
      ASSERT_TRUE(as8.write(samples.data(), got));
      ASSERT_TRUE(as8.commit());
    }
    const auto shifted = wavio_test::run_program(wavio_test::kPshift, dir, "in.wav up.wav");
    ASSERT_EQ(shifted.exit_code, 0) << shifted.err;
    ASSERT_EQ(wavio_test::run_program(wavio_test::kPshift, dir,
                                      eight_bit ? "as8.wav up16.wav" : "as16.wav up16.wav")
                  .exit_code,
              0);
    // Whole files are compared, so the headers must match as well as the samples.
    EXPECT_EQ(wavio_test::read_bytes(dir.file("up.wav")),
              wavio_test::read_bytes(dir.file("up16.wav")));

    const auto coded = wavio_test::run_program(wavio_test::kAlawrt, dir, "in.wav a.wav out.wav");
    // alawrt must refuse stereo with exit code 1 and name the command that makes a usable input.
    // The loop then goes on to the next format, as there are no outputs to compare.
    if (f.channels == 2) {
      EXPECT_EQ(coded.exit_code, 1);
      EXPECT_NE(coded.err.find("wavio convert --to s16 --mono"), std::string::npos) << coded.err;
      continue;
    }
    ASSERT_EQ(coded.exit_code, 0) << coded.err;
    // The reference is as16.wav for 8-bit inputs too: unlike pshift, alawrt does not keep the
    // input's encoding.
    ASSERT_EQ(
        wavio_test::run_program(wavio_test::kAlawrt, dir, "as16.wav a16.wav out16.wav").exit_code,
        0);
    // Both outputs are compared, so a difference shows whether it arose in the A-law coding or
    // only in the decoded file.
    EXPECT_EQ(wavio_test::read_bytes(dir.file("a.wav")),
              wavio_test::read_bytes(dir.file("a16.wav")));
    EXPECT_EQ(wavio_test::read_bytes(dir.file("out.wav")),
              wavio_test::read_bytes(dir.file("out16.wav")));
  }
}

}  // namespace
}  // namespace wavio_interop
