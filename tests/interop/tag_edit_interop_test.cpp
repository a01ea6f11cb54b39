// Tags edited in place read back through libsndfile (sf_get_string) and ffprobe, and the rest
// of a peer's file (broadcast fields, markers, loops, samples) reads as it did.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_sndfile.hpp"
#include "peer_sndfile_metadata.hpp"
#include "tools.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace wavio_interop {
namespace {

// Lets wavio change the INFO tags of a file on disk, then asks libsndfile and ffprobe what they
// see in it. One test snapshots a file written by libsndfile, edits it and compares a second
// snapshot with the first; the other builds a small RF64 file from bytes and does the same with
// its samples. The edit changes the file at the same path, so the first snapshot has to be taken
// before it. ffprobe's view comes back as text, a TAG:name=value line for each tag, which the
// tests search.
std::string probe_tags(const std::string& path) {
  // run() keeps only stdout, so stderr is folded in to give a failed probe its message.
  const RunResult probe =
      run("ffprobe -v error -show_entries format_tags -of default=nw=1 " + quoted(path) + " 2>&1");
  EXPECT_EQ(probe.exit_code, 0) << probe.output;
  return probe.output;
}

TEST(TagEditInterop, PeersReadTheEditedTagsAndTheRestAsItWas) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("ffprobe"), "FFmpeg");
  wavio_test::TempDir dir;
  const std::string path = dir.file("peer.wav");
  PeerMetadata written;
  written.title = "Old title";
  written.comment = "Goes away";
  written.has_bext = true;
  written.description = "Kept description";
  written.originator = "Kept";
  written.bext_version = 1;
  written.cues = {{1, 100, 100, "mark"}};
  written.has_instrument = true;
  written.basenote = 62;
  written.loops = {{0, 10, 90, 0}};
  std::string error;
  ASSERT_TRUE(sndfile_write_metadata(path, written, 333, &error)) << error;
  const PeerMetadata before = sndfile_metadata(path);
  const PeerValues samples_before = sndfile_values(path);
  ASSERT_TRUE(before.opened) << before.error;

  // The three kinds of edit in one call: INAM replaces a tag the file has, nullopt removes ICMT,
  // and IART adds a tag that was not written.
  ASSERT_TRUE(wavio::edit_info_tags(
      path.c_str(),
      {{"INAM", std::string("New title")}, {"ICMT", std::nullopt}, {"IART", "An artist"}}));

  const PeerMetadata after = sndfile_metadata(path);
  ASSERT_TRUE(after.opened) << after.error;
  EXPECT_EQ(after.title, "New title");
  EXPECT_EQ(after.artist, "An artist");
  EXPECT_EQ(after.comment, "");
  EXPECT_EQ(after.description, before.description);
  EXPECT_EQ(after.originator, before.originator);
  ASSERT_EQ(after.cues.size(), before.cues.size());
  EXPECT_EQ(after.cues[0].position, before.cues[0].position);
  EXPECT_EQ(after.basenote, before.basenote);
  ASSERT_EQ(after.loops.size(), before.loops.size());
  EXPECT_EQ(after.loops[0].end, before.loops[0].end);
  const PeerValues samples_after = sndfile_values(path);
  EXPECT_EQ(samples_after.frames, samples_before.frames);
  EXPECT_EQ(samples_after.ints, samples_before.ints);

  const std::string tags = probe_tags(path);
  EXPECT_NE(tags.find("TAG:title=New title"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:artist=An artist"), std::string::npos) << tags;
  // Searches for the removed text, not its key, so a copy left under another tag name fails too.
  EXPECT_EQ(tags.find("Goes away"), std::string::npos) << tags;
}

// An RF64 file stays RF64 and its tags read through both peers.
TEST(TagEditInterop, Rf64TagsReadThroughThePeers) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("ffprobe"), "FFmpeg");
  wavio_test::TempDir dir;
  const std::string path = dir.file("wide.wav");
  wavio_test::Bytes samples;
  // 800 mono frames of 16 bits, low byte first; the low byte wraps at 256 and the high byte climbs
  // from 0 to 199, so negative samples occur from i = 512 on.
  for (int i = 0; i < 800; ++i) {
    samples.push_back(static_cast<std::uint8_t>(i * 37));
    samples.push_back(static_cast<std::uint8_t>(i >> 2));
  }
  wavio_test::WaveBytes w;
  w.id("RF64").u32(0xFFFFFFFF).id("WAVE");
  // The real sizes live in ds64, as low and high halves. The RIFF size is 4 for WAVE, 36 for ds64,
  // 24 for fmt, 8 for the data header and 1600 of samples: 1672.
  w.id("ds64").u32(28).u32(static_cast<std::uint32_t>(4 + 36 + 24 + 8 + samples.size())).u32(0);
  w.u32(static_cast<std::uint32_t>(samples.size())).u32(0).u32(800).u32(0).u32(0);
  w.chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16));
  w.id("data").u32(0xFFFFFFFF).raw(samples);
  wavio_test::write_bytes(path, w.bytes());
  const PeerValues samples_before = sndfile_values(path);
  ASSERT_TRUE(samples_before.opened) << samples_before.error;

  ASSERT_TRUE(wavio::edit_info_tags(path.c_str(), {{"INAM", std::string("Wide title")}}));
  const wavio_test::Bytes edited = wavio_test::read_bytes(path);
  // At this size nothing but the header it came with calls for RF64, so a rewrite as plain RIFF
  // would show here.
  EXPECT_EQ(std::string(edited.begin(), edited.begin() + 4), "RF64");
  const PeerMetadata after = sndfile_metadata(path);
  ASSERT_TRUE(after.opened) << after.error;
  EXPECT_EQ(after.title, "Wide title");
  const PeerValues samples_after = sndfile_values(path);
  EXPECT_EQ(samples_after.ints, samples_before.ints);
  const std::string tags = probe_tags(path);
  EXPECT_NE(tags.find("TAG:title=Wide title"), std::string::npos) << tags;
}

}  // namespace
}  // namespace wavio_interop
