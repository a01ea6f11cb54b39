// IMA ADPCM against libsndfile, SoX and FFmpeg. The peers count the samples of whole blocks
// and ignore the fact chunk, so they also see the padding that completes our last block; we
// return exactly the fact count. FFmpeg forms each difference in one piece, as
// ((2 * magnitude + 1) * step) >> 3, where the others add the truncated pieces, so its
// decoding lands a little apart.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_samples.hpp"
#include "peer_sndfile.hpp"
#include "tools.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace wavio_interop {
namespace {

// Two tones with a full-scale and a beyond-scale sample at fixed places.
std::vector<double> tones(std::size_t n, int rate) {
  std::vector<double> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    s[i] = 0.6 * std::sin(2 * M_PI * 440 * t) + 0.25 * std::sin(2 * M_PI * 1330 * t);
    if (i % 97 == 5) s[i] = 1.0;
    if (i % 131 == 7) s[i] = -1.5;
  }
  return s;
}

std::vector<std::int16_t> decode_with(const std::string& command) {
  return from_s16le(run(command).output);
}

std::vector<std::int16_t> head(const std::vector<std::int16_t>& v, std::size_t n) {
  return std::vector<std::int16_t>(v.begin(),
                                   v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

std::size_t whole_blocks(std::size_t n) {
  return (n + 504) / 505 * 505;
}

// Writes `n` samples with our writer and gives back what our reader makes of them.
std::vector<std::int16_t> write_ours(const std::string& path, int rate, std::size_t n) {
  const wavio::MonoSignal signal{rate, 16, static_cast<std::int32_t>(n), tones(n, rate)};
  EXPECT_TRUE(wavio::write_mono_ima_adpcm(&signal, path.c_str()));
  wavio::MonoSignal back;
  const wavio::Status st = wavio::read_mono_ima_adpcm(&back, path.c_str());
  EXPECT_TRUE(st && !st.has_warning()) << st.message();
  EXPECT_EQ(back.samples.size(), n);
  return to_int16(back.samples);
}

TEST(ImaInterop, LibsndfileAndSoxDecodeOurFilesToOurSamples) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("sox"), "SoX");
  wavio_test::TempDir dir;
  const std::string path = dir.file("ours.wav");
  for (int rate : {8000, 44100}) {
    for (std::size_t n : {1, 7, 504, 505, 506, 1011}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(n) + " samples");
      const std::vector<std::int16_t> ours = write_ours(path, rate, n);

      const PeerDecode peer = sndfile_decode(path);
      ASSERT_TRUE(peer.opened) << peer.error;
      EXPECT_EQ(peer.subtype, sndfile_formats().ima_adpcm);
      EXPECT_EQ(peer.channels, 1);
      EXPECT_EQ(peer.sample_rate, rate);
      EXPECT_EQ(peer.frames, static_cast<std::int64_t>(whole_blocks(n)));
      EXPECT_EQ(head(peer.samples, n), ours);

      const std::vector<std::int16_t> sox =
          decode_with("sox " + quoted(path) + " -t raw -e signed-integer -b 16 -");
      EXPECT_EQ(sox.size(), whole_blocks(n));
      EXPECT_EQ(head(sox, n), ours);
    }
  }
}

TEST(ImaInterop, FfmpegDecodesOurFilesWithinItsRounding) {
  WAVIO_REQUIRE_PEER(have_command("ffprobe") && have_command("ffmpeg"), "FFmpeg");
  wavio_test::TempDir dir;
  const std::string path = dir.file("ours.wav");
  for (int rate : {8000, 44100}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    const std::vector<std::int16_t> ours = write_ours(path, rate, 3000);
    EXPECT_EQ(run("ffprobe -v error -select_streams a:0 -show_entries "
                  "stream=codec_name,sample_rate,channels -of default=nw=1 " +
                  quoted(path))
                  .output,
              "codec_name=adpcm_ima_wav\nsample_rate=" + std::to_string(rate) + "\nchannels=1\n");
    const std::vector<std::int16_t> ffmpeg = decode_with(
        "ffmpeg -nostdin -v error -i " + quoted(path) + " -f s16le -acodec pcm_s16le -");
    ASSERT_EQ(ffmpeg.size(), whole_blocks(3000));
    int largest = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      largest = std::max(largest, std::abs(ffmpeg[i] - ours[i]));
    }
    // The rounding differences add up within a block and vanish at the next block header;
    // this signal shows about 20.
    EXPECT_LE(largest, 64) << "largest difference from FFmpeg's decoding";
  }
}

// What our reader makes of a peer's file must equal what libsndfile makes of it, for as many
// samples as the file's fact chunk counts.
void expect_read_as_libsndfile_does(const std::string& path, int rate) {
  SCOPED_TRACE(path);
  const PeerDecode peer = sndfile_decode(path);
  ASSERT_TRUE(peer.opened) << peer.error;
  wavio::MonoSignal ours;
  const wavio::Status st = wavio::read_mono_ima_adpcm(&ours, path.c_str());
  ASSERT_TRUE(st && !st.has_warning()) << st.message();
  EXPECT_EQ(ours.sample_rate, rate);
  EXPECT_EQ(peer.sample_rate, rate);
  ASSERT_GT(ours.length, 0);
  EXPECT_LE(static_cast<std::int64_t>(ours.length), peer.frames);
  EXPECT_EQ(to_int16(ours.samples), head(peer.samples, ours.samples.size()));
}

TEST(ImaInterop, PeerFilesReadAsLibsndfileDecodesThem) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("sox") && have_command("ffmpeg"), "SoX and FFmpeg");
  wavio_test::TempDir dir;
  const std::string path = dir.file("peer.wav");
  for (int rate : {8000, 22050, 44100}) {
    // SoX counts the true length in its fact chunk; 0.3 s is not a whole number of blocks.
    const RunResult r = run("sox -n -r " + std::to_string(rate) + " -c 1 -e ima-adpcm " +
                            quoted(path) + " synth 0.3 sine 440 sine 660 gain -2 2>&1");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    expect_read_as_libsndfile_does(path, rate);
    wavio::MonoSignal sox;
    ASSERT_TRUE(wavio::read_mono_ima_adpcm(&sox, path.c_str()));
    EXPECT_EQ(sox.length, static_cast<std::int32_t>(std::lround(0.3 * rate)));

    // libsndfile picks its block size by sample rate.
    std::string error;
    const std::vector<std::int16_t> samples = to_int16(tones(3000, rate));
    ASSERT_TRUE(sndfile_write(path, sndfile_formats().wav | sndfile_formats().ima_adpcm, 1, rate,
                              samples, &error))
        << error;
    expect_read_as_libsndfile_does(path, rate);
  }
  for (int rate : {8000, 16000, 44100}) {
    for (const char* flags : {"", "-fflags +bitexact"}) {
      const RunResult r =
          run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=" +
              std::to_string(rate) + ":duration=0.3 -c:a adpcm_ima_wav " + flags + " " +
              quoted(path) + " 2>&1");
      ASSERT_EQ(r.exit_code, 0) << r.output;
      expect_read_as_libsndfile_does(path, rate);
    }
  }
}

}  // namespace
}  // namespace wavio_interop
