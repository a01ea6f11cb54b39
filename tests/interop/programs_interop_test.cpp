// pshift and alawrt take the 16-bit mono files that SoX, FFmpeg and libsndfile write, and what
// they write opens in each of those.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_sndfile.hpp"
#include "program_run.hpp"
#include "tools.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

#ifndef PSHIFT_PROGRAM
#define PSHIFT_PROGRAM nullptr
#endif
#ifndef ALAWRT_PROGRAM
#define ALAWRT_PROGRAM nullptr
#endif

namespace wavio_interop {
namespace {

constexpr int kRate = 16000;
constexpr int kFrames = 8000;  // 0.5 s

struct PeerInput {
  const char* name;
  bool (*make)(const std::string& path, std::string* error);
};

bool from_sox(const std::string& path, std::string* error) {
  const RunResult r = run("sox -n -r 16000 -c 1 -e signed-integer -b 16 " + quoted(path) +
                          " synth 0.5 sine 220 sine 440 gain -6 2>&1");
  *error = r.output;
  return r.exit_code == 0;
}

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
  for (int i = 0; i < kFrames; ++i) samples[i] = static_cast<std::int16_t>((i % 73) * 300 - 11000);
  const SndfileFormats sf = sndfile_formats();
  return sndfile_write(path, sf.wavex | sf.pcm_16, 1, kRate, samples, error);
}

// Each peer opens the file and sees `frames` frames of 16-bit or A-law mono at kRate.
void expect_peers_open(const std::string& path, int sndfile_subtype, const char* ffmpeg_codec) {
  SCOPED_TRACE(path);
  const PeerDecode peer = sndfile_decode(path);
  ASSERT_TRUE(peer.opened) << peer.error;
  EXPECT_EQ(peer.subtype, sndfile_subtype);
  EXPECT_EQ(peer.channels, 1);
  EXPECT_EQ(peer.sample_rate, kRate);
  EXPECT_EQ(peer.frames, kFrames);

  EXPECT_EQ(run("soxi -s " + quoted(path)).output, std::to_string(kFrames) + "\n");
  EXPECT_EQ(run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate "
                "-of default=nw=1 " +
                quoted(path))
                .output,
            "codec_name=" + std::string(ffmpeg_codec) + "\nsample_rate=16000\n");
}

class ProgramsOnPeerFiles : public ::testing::TestWithParam<PeerInput> {
 protected:
  void SetUp() override {
    WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
    WAVIO_REQUIRE_PEER(have_command("sox") && have_command("soxi"), "SoX");
    WAVIO_REQUIRE_PEER(have_command("ffmpeg") && have_command("ffprobe"), "FFmpeg");
    if (PSHIFT_PROGRAM == nullptr || ALAWRT_PROGRAM == nullptr) {
      GTEST_SKIP() << "the programs are not built (WAVIO_BUILD_PROGRAMS=OFF)";
    }
    std::string error;
    ASSERT_TRUE(GetParam().make(dir_.file("in.wav"), &error)) << error;
  }

  wavio_test::TempDir dir_;
};

TEST_P(ProgramsOnPeerFiles, PshiftOutputOpensEverywhere) {
  const auto result = wavio_test::run_program(PSHIFT_PROGRAM, dir_, "in.wav up.wav");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  expect_peers_open(dir_.file("up.wav"), sndfile_formats().pcm_16, "pcm_s16le");
}

TEST_P(ProgramsOnPeerFiles, AlawrtOutputsOpenEverywhere) {
  const auto result = wavio_test::run_program(ALAWRT_PROGRAM, dir_, "in.wav pcma.wav pcm.wav");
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

INSTANTIATE_TEST_SUITE_P(Peers, ProgramsOnPeerFiles, ::testing::ValuesIn(kPeers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wavio_interop
