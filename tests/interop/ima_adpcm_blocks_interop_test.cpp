// IMA ADPCM blocks of several channels against libsndfile and SoX, in both directions, on the
// block codec alone. libsndfile takes IMA ADPCM with 1 or 2 channels only; SoX takes any.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_wave.hpp"
#include "codec/ima_adpcm_blocks.hpp"
#include "peer_samples.hpp"
#include "peer_sndfile.hpp"
#include "tools.hpp"
#include "wave_bytes.hpp"

namespace wavio_interop {
namespace {

using Samples = std::vector<std::int16_t>;

// A tone per channel, each its own, with a full-scale sample now and then.
Samples tones(std::size_t frames, std::size_t channels) {
  Samples x(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      // The factor c + 2 gives channels different pitches: channel 0 advances 0.026 radians a
      // frame, channel 1 0.039. Swapped or mixed channels therefore show up in the comparison.
      const double v = 20000 * std::sin(0.013 * static_cast<double>((c + 2) * f) + c);
      x[f * channels + c] = static_cast<std::int16_t>(std::lround(v));
      // Channel 0 jumps to -32768 at frames 17, 406 and so on, channel 1 to 32767 one frame later.
      // Such jumps are far steeper than the tone and drive the codec to the ends of the 16-bit
      // range.
      if (f % 389 == 17 + c) x[f * channels + c] = c % 2 ? 32767 : -32768;
    }
  }
  return x;
}

// Our decoding of every block of the data, the last one as far as its bytes go.
Samples decode_ours(const AdpcmWave& wave, std::size_t samples_per_block) {
  Samples out;
  Samples block(samples_per_block * wave.channels);
  for (std::size_t at = 0; at < wave.data.size(); at += wave.block_align) {
    const std::size_t size = std::min<std::size_t>(wave.block_align, wave.data.size() - at);
    // The buffer is reused from block to block, so only the got.samples frames just decoded are
    // appended. A short last block would otherwise bring along leftovers of the one before.
    const wavio::ImaBlockDecode got =
        wavio::detail::ima_decode_frames(wave.data.data() + at, size, wave.channels,
                                         samples_per_block, samples_per_block, block.data());
    EXPECT_FALSE(got.bad_step_index);
    out.insert(out.end(), block.begin(),
               block.begin() + static_cast<std::ptrdiff_t>(got.samples * wave.channels));
  }
  return out;
}

// A vector shorter than n comes back whole, so a comparison with a longer one still fails on size.
Samples head(const Samples& v, std::size_t n) {
  return Samples(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

// Checks the fmt chunk's samples per block and gives our decoding of the data.
Samples decode_file(const std::string& path, std::size_t channels) {
  const AdpcmWave wave = parse_adpcm_wave(wavio_test::read_bytes(path));
  EXPECT_TRUE(wave.found);
  EXPECT_EQ(wave.tag, 0x11);
  EXPECT_EQ(wave.channels, channels);
  // GoogleTest's ASSERT macros need a void function, so the failure is recorded by hand and an
  // empty result returned.
  if (wave.extra.size() < 2) {
    ADD_FAILURE() << "no samples per block";
    return {};
  }
  const std::size_t samples_per_block = le(wave.extra, 0, 2);
  // The codec's own formula must agree with the header. For one channel and 256 bytes, 4 header
  // bytes leave 252 bytes of two samples each, plus the sample in the header: 505.
  EXPECT_EQ(wavio::detail::ima_samples_per_block(wave.block_align, wave.channels),
            samples_per_block);
  return decode_ours(wave, samples_per_block);
}

// The peer's messages go beside the file, in the test's own folder.
Samples sox_decode(const std::string& path) {
  // Standard output carries raw samples here, and any message mixed into it would be decoded as
  // audio.
  return from_s16le(
      run("sox " + quoted(path) + " -t raw -e signed-integer -b 16 - 2>" + quoted(path + ".log"))
          .output);
}

TEST(ImaBlocksInterop, PeerFilesDecodeAsThePeersDo) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("sox"), "SoX");
  wavio_test::TempDir dir;
  const std::string path = dir.file("peer.wav");
  for (int rate : {8000, 44100}) {  // libsndfile picks its block size by rate
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    std::string error;
    ASSERT_TRUE(sndfile_write(path, sndfile_formats().wav | sndfile_formats().ima_adpcm, 2, rate,
                              tones(3001, 2), &error))
        << error;
    const PeerDecode peer = sndfile_decode(path);
    ASSERT_TRUE(peer.opened) << peer.error;
    const Samples ours = decode_file(path, 2);
    ASSERT_GE(ours.size(), 3001u * 2);
    // Ours is cut to the peer's length, not the reverse, so decoding fewer samples than libsndfile
    // fails.
    EXPECT_EQ(head(ours, peer.samples.size()), peer.samples);
  }
  // With more than two channels SoX both writes the file and gives the reference decoding.
  for (int channels : {3, 6}) {
    SCOPED_TRACE(std::to_string(channels) + " channels from SoX");
    const RunResult r = run("sox -n -r 8000 -c " + std::to_string(channels) + " -e ima-adpcm " +
                            quoted(path) + " synth 0.3 sine 440 sine 660 sine 1200 gain -1 2>&1");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const Samples sox = sox_decode(path);
    // 0.3 s at 8000 Hz is 2400 frames; padding in the last block may add more, hence no exact
    // count.
    ASSERT_GE(sox.size(), 2400u * channels);  // whole blocks
    EXPECT_EQ(head(decode_file(path, channels), sox.size()), sox);
  }
}

TEST(ImaBlocksInterop, LibsndfileAndSoxDecodeOurBlocks) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("sox"), "SoX");
  wavio_test::TempDir dir;
  const std::string path = dir.file("ours.wav");
  for (std::size_t channels : {1u, 2u, 6u}) {
    // One frame leaves a block nearly all padding, 505 fill one exactly, and 1200 take three: 505,
    // 505 and 190.
    for (std::size_t frames : {1u, 505u, 1200u}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) + " frames");
      const Samples x = tones(frames, channels);
      // 256 bytes a channel, of which 4 are header, hold 505 frames for any of these channel
      // counts. The 505 used below depends on this size.
      const std::size_t block_align = 256 * channels;
      // One state per channel, made afresh for a file but kept across its blocks, so it must stay
      // outside the block loop.
      std::vector<wavio::ImaState> states(channels);
      wavio_test::Bytes data;
      Samples ours;
      for (std::size_t first = 0; first < frames; first += 505) {
        const std::size_t n = std::min<std::size_t>(505, frames - first);
        wavio_test::Bytes block(block_align);
        wavio::detail::ima_encode_frames(x.data() + first * channels, n, channels, states.data(),
                                         block.data());
        // The block always holds 505 frames: a short one repeats its last frame.
        data.insert(data.end(), block.begin(), block.end());
      }
      // Filled by hand, without going through a file: decode_ours reads just the channels, the
      // block size and the data.
      AdpcmWave wave;
      wave.channels = static_cast<std::uint16_t>(channels);
      wave.block_align = static_cast<std::uint16_t>(block_align);
      wave.data = data;
      ours = decode_ours(wave, 505);
      // The extra bytes are the samples per block, low byte first: 0x01F9 is 505. They must match
      // the number given before them, which sets the byte rate.
      wavio_test::write_bytes(
          path, adpcm_wave_file(0x11, wave.channels, 22050, wave.block_align, 505, {0xF9, 0x01},
                                static_cast<std::uint32_t>(frames), data));

      if (channels <= 2) {
        const PeerDecode peer = sndfile_decode(path);
        ASSERT_TRUE(peer.opened) << peer.error;
        EXPECT_EQ(peer.channels, static_cast<int>(channels));
        // Both decodings run on into the padding, 1515 frames for an input of 1200, so both are
        // cut to the frames that were encoded.
        EXPECT_EQ(head(peer.samples, frames * channels), head(ours, frames * channels));
      }
      const Samples sox = sox_decode(path);
      // Checked first because head would quietly accept a short output; past this point both sides
      // have the full length.
      ASSERT_GE(sox.size(), frames * channels);
      EXPECT_EQ(head(sox, frames * channels), head(ours, frames * channels));
    }
  }
}

}  // namespace
}  // namespace wavio_interop
