// Microsoft ADPCM blocks against libsndfile, SoX and FFmpeg, on the block codec alone.
// libsndfile and SoX round each prediction down; FFmpeg truncates it towards zero, so its
// decoding lands a little apart. libsndfile takes 1 or 2 channels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_wave.hpp"
#include "codec/ms_adpcm_codec.hpp"
#include "peer_samples.hpp"
#include "peer_sndfile.hpp"
#include "tools.hpp"
#include "wave_bytes.hpp"

namespace wavio_interop {
namespace {

using Samples = std::vector<std::int16_t>;
using wavio::detail::MsAdpcmLayout;

// Tones per channel with a full-scale sample now and then.
Samples tones(std::size_t frames, std::size_t channels) {
  Samples x(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      const double t = static_cast<double>(f);
      const double v = 15000 * std::sin(0.021 * (c + 1) * t) + 6000 * std::sin(0.43 * t + c);
      x[f * channels + c] = static_cast<std::int16_t>(std::lround(v));
      if (f % 411 == 30 + c) x[f * channels + c] = c % 2 ? 32767 : -32768;
    }
  }
  return x;
}

// A full-scale square wave of period 6 on every channel: the deltas grow as far as they go.
Samples square(std::size_t frames, std::size_t channels) {
  Samples x(frames * channels);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = (i / channels / 3) % 2 ? 32767 : -32768;
  return x;
}

// Slow ramps that the two-tap predictors follow exactly, broken by bursts of full-scale
// alternation where their predictions overshoot the range.
Samples ramp_bursts(std::size_t frames, std::size_t channels) {
  Samples x(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    const auto ramp = static_cast<std::int32_t>(f % 500) * 120 - 30000;
    const bool burst = f % 500 >= 250 && f % 500 < 256;
    for (std::size_t c = 0; c < channels; ++c) {
      x[f * channels + c] = static_cast<std::int16_t>(burst ? (f % 2 ? 32767 : -32768) : ramp);
    }
  }
  return x;
}

Samples head(const Samples& v, std::size_t n) {
  return Samples(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

// Our decoding of every block of the data, the last as far as its bytes go.
Samples decode_ours(const MsAdpcmLayout& layout, const wavio_test::Bytes& data) {
  Samples out;
  Samples block(layout.samples_per_block * layout.channels);
  for (std::size_t at = 0; at < data.size(); at += layout.block_align) {
    const std::size_t size = std::min(layout.block_align, data.size() - at);
    const wavio::detail::MsAdpcmBlockDecode got = wavio::detail::ms_adpcm_decode_block(
        layout, data.data() + at, size, layout.samples_per_block, block.data());
    EXPECT_FALSE(got.bad_predictor);
    out.insert(out.end(), block.begin(),
               block.begin() + static_cast<std::ptrdiff_t>(got.frames * layout.channels));
  }
  return out;
}

// Our decoding of a peer's file, through its fmt chunk's own table.
Samples decode_file(const std::string& path, std::size_t channels) {
  const AdpcmWave wave = parse_adpcm_wave(wavio_test::read_bytes(path));
  EXPECT_TRUE(wave.found);
  EXPECT_EQ(wave.tag, 2);
  EXPECT_EQ(wave.channels, channels);
  const wavio::detail::MsAdpcmFormatParse parse = wavio::detail::parse_ms_adpcm_format(
      wave.channels, wave.block_align, wave.extra.data(), wave.extra.size());
  EXPECT_EQ(parse.error, "");
  if (!parse.error.empty()) return {};
  EXPECT_EQ(parse.layout.coefficients.size(), 7u);
  return decode_ours(parse.layout, wave.data);
}

Samples decode_with(const std::string& command) {
  return from_s16le(run(command).output);
}

// The peer's messages go beside the file, in the test's own folder.
Samples sox_decode(const std::string& path) {
  return decode_with("sox " + quoted(path) + " -t raw -e signed-integer -b 16 - 2>" +
                     quoted(path + ".log"));
}

Samples ffmpeg_decode(const std::string& path) {
  return decode_with("ffmpeg -nostdin -v error -i " + quoted(path) +
                     " -f s16le -acodec pcm_s16le - 2>" + quoted(path + ".log"));
}

TEST(MsAdpcmInterop, PeerFilesDecodeAsLibsndfileDoes) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("sox") && have_command("ffmpeg"), "SoX and FFmpeg");
  wavio_test::TempDir dir;
  const std::string path = dir.file("peer.wav");
  for (int channels : {1, 2}) {
    // libsndfile picks blocks of 256 to 2048 bytes by rate and channels.
    for (int rate : {8000, 22050, 44100}) {
      SCOPED_TRACE(std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz");
      for (const Samples& x : {tones(4001, static_cast<std::size_t>(channels)),
                               square(4001, static_cast<std::size_t>(channels))}) {
        std::string error;
        ASSERT_TRUE(sndfile_write(path, sndfile_formats().wav | sndfile_formats().ms_adpcm,
                                  channels, rate, x, &error))
            << error;
        const PeerDecode peer = sndfile_decode(path);
        ASSERT_TRUE(peer.opened) << peer.error;
        const Samples ours = decode_file(path, static_cast<std::size_t>(channels));
        ASSERT_GE(ours.size(), x.size());
        EXPECT_EQ(head(ours, peer.samples.size()), peer.samples);
      }
      const std::string c = std::to_string(channels);
      const std::string r = std::to_string(rate);
      for (const std::string& command :
           {"sox -n -r " + r + " -c " + c + " -e ms-adpcm " + quoted(path) +
                " synth 0.4 sine 440 sine 3000 gain -1 2>&1",
            "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=700:sample_rate=" + r +
                ":duration=0.4 -ac " + c + " -c:a adpcm_ms " + quoted(path) + " 2>&1"}) {
        SCOPED_TRACE(command);
        const RunResult run_result = run(command);
        ASSERT_EQ(run_result.exit_code, 0) << run_result.output;
        const PeerDecode peer = sndfile_decode(path);
        ASSERT_TRUE(peer.opened) << peer.error;
        const Samples ours = decode_file(path, static_cast<std::size_t>(channels));
        ASSERT_GE(ours.size(), peer.samples.size());
        EXPECT_EQ(head(ours, peer.samples.size()), peer.samples);
      }
    }
  }
}

TEST(MsAdpcmInterop, PeersDecodeOurBlocks) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("sox") && have_command("ffmpeg"), "SoX and FFmpeg");
  wavio_test::TempDir dir;
  const std::string path = dir.file("ours.wav");
  for (std::size_t channels : {1u, 2u}) {
    const MsAdpcmLayout layout = wavio::detail::ms_adpcm_standard_layout(channels);
    for (std::size_t frames : {1u, 500u, 3333u}) {
      const std::vector<Samples> signals = {tones(frames, channels), square(frames, channels),
                                            ramp_bursts(frames, channels)};
      for (std::size_t k = 0; k < signals.size(); ++k) {
        const Samples& x = signals[k];
        SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) +
                     " frames, signal " + std::to_string(k));
        wavio_test::Bytes data;
        for (std::size_t first = 0; first < frames; first += layout.samples_per_block) {
          wavio_test::Bytes block(layout.block_align);
          wavio::detail::ms_adpcm_encode_block(layout, x.data() + first * channels,
                                               std::min(layout.samples_per_block, frames - first),
                                               block.data());
          data.insert(data.end(), block.begin(), block.end());
        }
        const Samples ours = head(decode_ours(layout, data), frames * channels);
        wavio_test::write_bytes(
            path, adpcm_wave_file(2, static_cast<std::uint16_t>(channels), 22050,
                                  static_cast<std::uint16_t>(layout.block_align),
                                  static_cast<std::uint32_t>(layout.samples_per_block),
                                  wavio::detail::ms_adpcm_format_extra(layout),
                                  static_cast<std::uint32_t>(frames), data));

        const PeerDecode peer = sndfile_decode(path);
        ASSERT_TRUE(peer.opened) << peer.error;
        EXPECT_EQ(peer.channels, static_cast<int>(channels));
        EXPECT_EQ(head(peer.samples, ours.size()), ours);
        EXPECT_EQ(head(sox_decode(path), ours.size()), ours);

        const Samples ffmpeg = ffmpeg_decode(path);
        ASSERT_GE(ffmpeg.size(), ours.size());
        int largest = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
          largest = std::max(largest, std::abs(ffmpeg[i] - ours[i]));
        }
        // Each truncated prediction is off by at most one, but the difference runs on through
        // the two-tap prediction, which amplifies it, until the next block; these signals
        // show up to about 80.
        EXPECT_LE(largest, 160) << "largest difference from FFmpeg's decoding";
      }
    }
  }
}

}  // namespace
}  // namespace wavio_interop
