// Files past the 32-bit sizes against the peers: RF64 files libsndfile and FFmpeg write read as
// they read them; sparse files of several GiB (RIFF past 2^31, RF64, BW64, and our own RF64
// header) give libsndfile's frame count and frames at the start, at 2^31 and 4 GiB bytes and
// at the end; FFmpeg opens our RF64 header.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/format.hpp"
#include "peer_sndfile.hpp"
#include "riff/riff_writer.hpp"
#include "sparse_wave.hpp"
#include "tools.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using namespace wavio_interop;

// Our reader's frames [first, first + count), as 16-bit values.
std::vector<std::int16_t> our_frames_at(const std::string& path, std::int64_t first,
                                        std::int64_t count) {
  wavio::Reader reader;
  if (!reader.open(path.c_str()) || !reader.seek(first)) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(count * reader.info().channels));
  std::int64_t got = 0;
  if (!reader.read(samples.data(), count, &got)) return {};
  samples.resize(static_cast<std::size_t>(got * reader.info().channels));
  return samples;
}

std::vector<std::int16_t> as_int16(const std::string& raw) {
  std::vector<std::int16_t> v(raw.size() / 2);
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[2 * i]) |
                                     (static_cast<std::uint8_t>(raw[2 * i + 1]) << 8));
  }
  return v;
}

TEST(Rf64Interop, PeersRf64FilesReadAsThePeersReadThem) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("ffmpeg"), "FFmpeg");
  const wavio_test::TempDir dir;
  const SndfileFormats f = sndfile_formats();
  std::vector<std::int16_t> stereo(2 * 1000);
  for (std::size_t i = 0; i < stereo.size(); ++i) {
    stereo[i] = static_cast<std::int16_t>((static_cast<int>(i) * 2654435761u) >> 16);
  }
  const std::string from_sndfile = dir.file("sndfile.wav");
  std::string error;
  ASSERT_TRUE(sndfile_write(from_sndfile, f.rf64 | f.pcm_16, 2, 44100, stereo, &error)) << error;

  const std::string from_ffmpeg = dir.file("ffmpeg.wav");
  ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 "
                "-t 0.5 -ac 2 -c:a pcm_s16le -rf64 always " +
                quoted(from_ffmpeg) + " 2>&1")
                .exit_code,
            0);
  for (const std::string& path : {from_sndfile, from_ffmpeg}) {
    EXPECT_EQ(wavio_test::read_bytes(path)[0], 'R');  // "RF64"
    EXPECT_EQ(wavio_test::read_bytes(path)[2], '6');
    const PeerDecode peer = sndfile_decode(path);
    ASSERT_TRUE(peer.opened) << peer.error;
    wavio::Reader reader;
    const wavio::Status st = reader.open(path.c_str());
    ASSERT_TRUE(st) << st.message();
    EXPECT_FALSE(st.has_warning()) << st.message();
    EXPECT_EQ(reader.info().frames, peer.frames) << path;
    EXPECT_EQ(our_frames_at(path, 0, peer.frames), peer.samples) << path;
  }
}

// Sparse files of several GiB: every form gives libsndfile's frame count, and both readers
// agree at the planted runs and the hole around them. The last form is our own RF64 header.
// (The libsndfile of Debian 12 does not know BW64; the unit tests read it.)
TEST(Rf64Interop, SparseLargeFilesAgreeWithLibsndfile) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  const wavio_test::TempDir dir;
  const std::uint64_t frames = wavio_test::kLargeFrames;
  const std::vector<std::uint8_t> ours = wavio::detail::wave_header(
      *wavio::detail::find_format(wavio::Encoding::pcm16), 2, 48000, frames);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> header;
    std::uint64_t data_bytes;
  };
  const Case cases[] = {
      {"riff", wavio_test::large_header("RIFF", 3221225472), 3221225472},
      {"rf64", wavio_test::large_header("RF64", wavio_test::kLargeDataBytes),
       wavio_test::kLargeDataBytes},
      {"ours", ours, wavio_test::kLargeDataBytes},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(std::string(c.name) + ".wav");
    ASSERT_TRUE(wavio_test::make_sparse_wave(path, c.header, c.data_bytes));
    const PeerDecode whole = sndfile_frames_at(path, 0, 0);
    ASSERT_TRUE(whole.opened) << c.name << ": " << whole.error;
    ASSERT_EQ(whole.frames, static_cast<std::int64_t>(c.data_bytes / 4)) << c.name;
    for (const std::uint64_t first : wavio_test::planted_runs(c.data_bytes / 4)) {
      const auto from = static_cast<std::int64_t>(first >= 3 ? first - 3 : first);
      const PeerDecode peer = sndfile_frames_at(path, from, 14);
      ASSERT_FALSE(peer.samples.empty()) << c.name << " " << first;
      EXPECT_EQ(our_frames_at(path, from, 14), peer.samples) << c.name << " " << first;
      EXPECT_EQ(peer.samples[2 * static_cast<std::size_t>(static_cast<std::int64_t>(first) - from)],
                wavio_test::planted_value(first, 0))
          << c.name << " " << first;
    }
    std::filesystem::remove(path);
  }
}

// Our RF64 header over a sparse 4.5 GiB file: FFmpeg gives its frame count and finds the frames
// planted past 4 GiB. (SoX reads such a file too, but through every byte: a minute here.)
TEST(Rf64Interop, OurRf64HeaderOpensInFfmpeg) {
  WAVIO_REQUIRE_PEER(have_command("ffmpeg") && have_command("ffprobe"), "FFmpeg");
  const wavio_test::TempDir dir;
  const std::string path = dir.file("ours.wav");
  const std::uint64_t frames = wavio_test::kLargeFrames;
  ASSERT_TRUE(wavio_test::make_sparse_wave(
      path,
      wavio::detail::wave_header(*wavio::detail::find_format(wavio::Encoding::pcm16), 2, 48000,
                                 frames),
      wavio_test::kLargeDataBytes));

  EXPECT_EQ(run("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of "
                "default=nw=1:nk=1 " +
                quoted(path))
                .output,
            std::to_string(frames) + "\n");

  const std::uint64_t first = wavio_test::planted_runs(frames)[2];  // across 4 GiB of data
  std::vector<std::int16_t> expected;
  for (std::uint64_t f = first; f < first + wavio_test::kRunFrames; ++f) {
    expected.push_back(wavio_test::planted_value(f, 0));
    expected.push_back(wavio_test::planted_value(f, 1));
  }
  // FFmpeg seeks by time: the run lies within the frames from a little before it.
  const std::string seconds = std::to_string(static_cast<double>(first - 64) / 48000.0);
  const std::vector<std::int16_t> near =
      as_int16(run("ffmpeg -nostdin -v error -ss " + seconds + " -i " + quoted(path) +
                   " -frames:a 1 -af atrim=end_sample=256 -f s16le -c:a pcm_s16le -")
                   .output);
  EXPECT_NE(std::search(near.begin(), near.end(), expected.begin(), expected.end()), near.end());
}

}  // namespace

namespace {

// A file written with no length declared keeps a JUNK chunk where ds64 would go: every peer
// skips it and reads our samples.
TEST(Rf64Interop, PeersReadTheReserveOfAFileOfUnknownLength) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("sox"), "SoX");
  WAVIO_REQUIRE_PEER(have_command("ffmpeg"), "FFmpeg");
  const wavio_test::TempDir dir;
  const std::string path = dir.file("unknown.wav");
  std::vector<std::int16_t> stereo(2 * 999);
  for (std::size_t i = 0; i < stereo.size(); ++i) {
    stereo[i] = static_cast<std::int16_t>((static_cast<int>(i) * 40503) & 0xFFFF);
  }
  wavio::Writer writer;
  ASSERT_TRUE(writer.open(path.c_str(), wavio::Encoding::pcm16, 2, 22050));
  ASSERT_TRUE(writer.write(stereo.data(), 999));
  ASSERT_TRUE(writer.commit());
  ASSERT_EQ(wavio_test::read_bytes(path)[12], 'J');

  const PeerDecode peer = sndfile_decode(path);
  ASSERT_TRUE(peer.opened) << peer.error;
  EXPECT_EQ(peer.frames, 999);
  EXPECT_EQ(peer.samples, stereo);
  EXPECT_EQ(as_int16(run("sox " + quoted(path) + " -t s16 -").output), stereo);
  EXPECT_EQ(
      as_int16(
          run("ffmpeg -nostdin -v error -i " + quoted(path) + " -f s16le -c:a pcm_s16le -").output),
      stereo);
}

}  // namespace
