// Both directions for every format: files we write open in libsndfile, SoX and FFmpeg with
// the same format, rate, length and samples; files they write read here to exactly the
// samples libsndfile decodes.
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats.hpp"
#include "peer_samples.hpp"
#include "peer_sndfile.hpp"
#include "tools.hpp"
#include "wave_bytes.hpp"

namespace wavio_interop {
namespace {

// A test signal: two tones and a little deterministic noise, with full-scale and beyond-scale
// samples at fixed places so that clipping paths are crossed too.
std::vector<double> test_signal(std::size_t frames, int channels, int rate) {
  // The noise comes from a fixed seed and wraps in 32-bit unsigned arithmetic, so every call with
  // the same arguments gives the same samples and a failure can be repeated.
  std::vector<double> s;
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // The generator steps once per sample, not once per frame, so the channels get different
      // noise.
      noise = noise * 1664525u + 1013904223u;
      const double t = static_cast<double>(i) / rate;
      // The parts add up to at most 0.6 + 0.25 + 0.025 = 0.875, so the tones alone never reach
      // full scale; only the two lines below do. Channel 0 carries 440 Hz and channel 1 550 Hz, so
      // swapped channels would show as different samples.
      double v = 0.6 * std::sin(2 * M_PI * (440 + 110 * c) * t) +
                 0.25 * std::sin(2 * M_PI * 1330 * t) + ((noise >> 16) / 65536.0 - 0.5) * 0.05;
      // Frames 5, 102, 199 and so on hold exact full scale, with the opposite sign on the channels
      // after the first.
      if (i % 97 == 5) v = c == 0 ? 1.0 : -1.0;
      // Frames 7, 138, 269 and so on go beyond full scale. This comes second, so it wins where
      // both rules meet on one frame. A signal of 7 frames ends at frame 6: it has the full-scale
      // sample but none beyond it.
      if (i % 131 == 7) v = c == 0 ? -1.5 : 1.25;
      s.push_back(v);
    }
  }
  return s;
}

// soxi's report as key/value pairs ("Channels" -> "1").
std::map<std::string, std::string> soxi(const std::string& path) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(run("soxi " + quoted(path) + " 2>&1").output);
  for (std::string line; std::getline(lines, line);) {
    // Only the first colon splits the line, so a value with colons of its own, such as a duration
    // of 00:00:00.06, stays whole.
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    fields[key] = value;
  }
  return fields;
}

// Cuts the frame count out of soxi's duration text: in "00:00:00.06 = 505 samples" the "= " is at
// 12 and " samples" at 17, so 17 - 12 - 2 = 3 characters from 14 give "505". Text without these
// marks gives "?", which equals no frame count, so the comparison fails visibly.
std::string soxi_samples(const std::map<std::string, std::string>& fields) {
  const auto it = fields.find("Duration");
  if (it == fields.end()) return "?";
  const auto eq = it->second.find("= ");
  const auto end = it->second.find(" samples");
  if (eq == std::string::npos || end == std::string::npos) return "?";
  return it->second.substr(eq + 2, end - eq - 2);
}

// The result is compared as one whole string, so the key=value lines must come in the order codec,
// rate, channels, with nothing else between them.
std::string ffprobe(const std::string& path) {
  return run("ffprobe -v error -select_streams a:0 -show_entries "
             "stream=codec_name,sample_rate,channels -of default=nw=1 " +
             quoted(path))
      .output;
}

// The samples come through standard output as raw bytes, so error text must not be merged into it
// here as the soxi call does.
std::vector<std::int16_t> ffmpeg_decode(const std::string& path) {
  return from_s16le(
      run("ffmpeg -nostdin -v error -i " + quoted(path) + " -f s16le -acodec pcm_s16le -").output);
}

// Writes a test signal with our writer and gives back what our reader makes of the file.
void write_and_read_back(const Format& f, const std::string& path, int rate, std::size_t frames,
                         std::vector<double>* ours) {
  // The ASSERT macros return from the function they stand in, which is why this one is void and
  // hands its samples back through a pointer. Callers wrap it in ASSERT_NO_FATAL_FAILURE, or they
  // would carry on with a file that was never finished.
  ASSERT_TRUE(f.write(path, rate, test_signal(frames, f.channels, rate)));
  int our_rate = 0;
  ASSERT_TRUE(f.read(path, &our_rate, ours));
  ASSERT_EQ(our_rate, rate);
}

// Empty on purpose: it carries the Format parameter and gives this direction its own suite name.
class OursInPeers : public ::testing::TestWithParam<Format> {};

TEST_P(OursInPeers, LibsndfileReadsTheSameFormatLengthAndSamples) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  const Format& f = GetParam();
  wavio_test::TempDir dir;
  for (int rate : {8000, 44100}) {
    // The lengths include an empty file and a single frame, then step across 505 from one below to
    // one above; 1011 is 2 * 505 + 1. A format that packs 505 frames to a block thus meets a short
    // block, a full one and a lone frame left over.
    for (std::size_t frames : {0, 1, 7, 504, 505, 506, 1011}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(frames) + " frames");
      const std::string path = dir.file("ours.wav");
      std::vector<double> ours;
      ASSERT_NO_FATAL_FAILURE(write_and_read_back(f, path, rate, frames, &ours));

      const PeerDecode peer = sndfile_decode(path);
      ASSERT_TRUE(peer.opened) << peer.error;
      EXPECT_EQ(peer.major_format, sndfile_formats().wav);
      EXPECT_EQ(peer.subtype, f.sndfile_subtype);
      EXPECT_EQ(peer.channels, f.channels);
      EXPECT_EQ(peer.sample_rate, rate);
      // The frame count is what libsndfile takes from opening the file, while the samples below
      // are what it could really read, so a wrong length in the header and missing data are caught
      // separately.
      EXPECT_EQ(peer.frames, static_cast<std::int64_t>(frames));
      // The peer is held to our decoding, not to the test signal, since a lossy format does not
      // give the signal back.
      EXPECT_EQ(peer.samples, to_int16(ours));
    }
  }
}

TEST_P(OursInPeers, SoxAndFfmpegReportTheSameFormatRateAndLength) {
  WAVIO_REQUIRE_PEER(have_command("soxi"), "SoX (soxi)");
  WAVIO_REQUIRE_PEER(have_command("ffprobe") && have_command("ffmpeg"), "FFmpeg");
  const Format& f = GetParam();
  wavio_test::TempDir dir;
  for (int rate : {8000, 44100}) {
    for (std::size_t frames : {1, 7, 505, 1011}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(frames) + " frames");
      const std::string path = dir.file("ours.wav");
      std::vector<double> ours;
      ASSERT_NO_FATAL_FAILURE(write_and_read_back(f, path, rate, frames, &ours));

      const auto info = soxi(path);
      // A field missing from soxi's report makes at() throw, which fails the test instead of
      // comparing with an empty string.
      EXPECT_EQ(info.at("Channels"), std::to_string(f.channels));
      EXPECT_EQ(info.at("Sample Rate"), std::to_string(rate));
      // Only part of the text has to match, so soxi may say more about the encoding than the table
      // does.
      EXPECT_NE(info.at("Sample Encoding").find(f.soxi_encoding), std::string::npos)
          << info.at("Sample Encoding");
      EXPECT_EQ(soxi_samples(info), std::to_string(frames));

      EXPECT_EQ(ffprobe(path), "codec_name=" + std::string(f.ffmpeg_codec) +
                                   "\nsample_rate=" + std::to_string(rate) +
                                   "\nchannels=" + std::to_string(f.channels) + "\n");
      EXPECT_EQ(ffmpeg_decode(path), to_int16(ours));
    }
  }
}

// What our reader makes of a peer's file must equal what libsndfile makes of it.
void expect_read_as_libsndfile_does(const Format& f, const std::string& path, int rate) {
  // The helper's own assertions end only this check; the calling loops go on to their next file.
  SCOPED_TRACE(path);
  const PeerDecode peer = sndfile_decode(path);
  ASSERT_TRUE(peer.opened) << peer.error;
  int our_rate = 0;
  std::vector<double> ours;
  const wavio::Status st = f.read(path, &our_rate, &ours);
  ASSERT_TRUE(st) << st.message();
  // A peer's ordinary file must not only open but open without a warning.
  EXPECT_FALSE(st.has_warning()) << st.warning_line();
  EXPECT_EQ(our_rate, rate);
  EXPECT_EQ(peer.sample_rate, rate);
  // Two empty decodes would compare equal below, so an empty result has to fail here.
  EXPECT_FALSE(ours.empty());
  EXPECT_EQ(to_int16(ours), peer.samples);
}

class PeersInOurs : public ::testing::TestWithParam<Format> {};

TEST_P(PeersInOurs, SoxFiles) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("sox"), "SoX");
  const Format& f = GetParam();
  wavio_test::TempDir dir;
  for (int rate : {8000, 44100}) {
    const std::string path = dir.file("sox.wav");
    // SoX makes the tones itself from a null input, 0.3 seconds long: 2400 frames at 8000 Hz. Its
    // messages are merged into the output so that a failure can show them.
    const RunResult r =
        run("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(f.channels) + " " +
            f.sox_encoding + " " + quoted(path) + " synth 0.3 sine 440 sine 660 gain -2 2>&1");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    expect_read_as_libsndfile_does(f, path, rate);
  }
}

TEST_P(PeersInOurs, FfmpegFilesWithAndWithoutTheirListChunk) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("ffmpeg"), "FFmpeg");
  const Format& f = GetParam();
  wavio_test::TempDir dir;
  for (int rate : {8000, 16000, 44100}) {
    // By default FFmpeg adds a LIST chunk naming its encoder; the bitexact flag leaves it out, so
    // the reader meets both layouts.
    for (const char* flags : {"", "-fflags +bitexact"}) {
      const std::string path = dir.file("ffmpeg.wav");
      const RunResult r =
          run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=" +
              std::to_string(rate) + ":duration=0.3 -ac " + std::to_string(f.channels) + " -c:a " +
              f.ffmpeg_codec + " " + flags + " " + quoted(path) + " 2>&1");
      ASSERT_EQ(r.exit_code, 0) << r.output;
      expect_read_as_libsndfile_does(f, path, rate);
    }
  }
}

TEST_P(PeersInOurs, LibsndfileFilesPlainAndExtensible) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  const Format& f = GetParam();
  wavio_test::TempDir dir;
  const SndfileFormats sf = sndfile_formats();
  // The container and the sample format are separate bit fields that are or-ed into one libsndfile
  // format. A refusal is accepted for WAVEX only; for plain WAV it fails the test.
  for (int major : {sf.wav, sf.wavex}) {
    for (int rate : {8000, 22050, 44100}) {
      const std::string path = dir.file("sndfile.wav");
      std::string error;
      const auto samples = to_int16(test_signal(2000, f.channels, rate));
      if (!sndfile_write(path, major | f.sndfile_subtype, f.channels, rate, samples, &error)) {
        // libsndfile itself refuses some pairs (IMA ADPCM in WAVEX); nothing to read then.
        ASSERT_EQ(major, sf.wavex) << error;
        continue;
      }
      expect_read_as_libsndfile_does(f, path, rate);
    }
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique
// within the suite, so the name of every format has to keep to that.
std::string format_name(const ::testing::TestParamInfo<Format>& info) {
  return info.param.name;
}

// Both suites draw on the same list, so a format added to all_formats() is tested in both
// directions.
INSTANTIATE_TEST_SUITE_P(AllFormats, OursInPeers, ::testing::ValuesIn(all_formats()), format_name);
INSTANTIATE_TEST_SUITE_P(AllFormats, PeersInOurs, ::testing::ValuesIn(all_formats()), format_name);

}  // namespace
}  // namespace wavio_interop
