// Metadata against the peers: files with tags, broadcast fields, markers and loops written by
// libsndfile and FFmpeg are read to the values the peers report, and ours are read back by them.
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

// Returns a value, so it can only use EXPECT: after a failure the caller still gets whatever was
// filled in, and its own checks go on. A warning counts as a failure here, just as an error does.
wavio::Metadata read_metadata(const std::string& path) {
  wavio::Reader reader;
  wavio::Metadata m;
  EXPECT_TRUE(reader.open(path.c_str()));
  const wavio::Status st = reader.metadata(&m);
  EXPECT_TRUE(st.ok() && !st.has_warning()) << st.message() << st.warning_line();
  return m;
}

// A missing tag turns into an empty string, so comparing it with real text fails with a readable
// message instead of following a null pointer.
std::string tag_or_empty(const wavio::Metadata& m, const char* key) {
  const std::string* v = m.tag(key);
  return v != nullptr ? *v : std::string();
}

// The one set of values for both directions: libsndfile writes it in the first test, and our
// writer does in the second. The cues and loops all lie within the first 400 frames, inside the
// 501 frames that the second test writes.
PeerMetadata peer_fixture() {
  PeerMetadata p;
  p.title = "Peer title";
  p.artist = "Peer artist";
  p.comment = "Peer comment";
  p.software = "peer software";
  p.copyright = "(c) nobody";
  p.has_bext = true;
  p.description = "A broadcast description";
  p.originator = "Originator";
  p.originator_reference = "REF123";
  p.origination_date = "2023-01-02";
  p.origination_time = "03:04:05";
  // Needs more than 32 bits, with different halves: the high word is 1 and the low word 2. Losing
  // the high word would give 2, and swapping the halves 0x200000001, so either mistake shows.
  p.time_reference = 0x100000002ull;
  p.bext_version = 1;
  p.coding_history = "A=PCM,F=8000,W=16,M=mono\r\n";
  p.cues = {{1, 100, 100, "first"}, {2, 300, 300, "second"}};
  p.has_instrument = true;
  p.basenote = 64;
  // Two loops that differ in every field, so a loop read twice or fields taken in the wrong order
  // cannot pass. The end is the frame after the last one, as libsndfile counts it: 50 to 150 plays
  // frames 50 to 149.
  p.loops = {{0, 50, 150, 0}, {1, 200, 400, 2}};
  return p;
}

// Everything libsndfile writes reads to the values libsndfile itself reports.
TEST(MetadataInterop, LibsndfileMetadataReadsAsLibsndfileReportsIt) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  wavio_test::TempDir dir;
  const std::string path = dir.file("peer.wav");
  std::string error;
  ASSERT_TRUE(sndfile_write_metadata(path, peer_fixture(), 500, &error)) << error;
  // The expected values are read back through libsndfile instead of taken from the fixture,
  // because libsndfile may add to what it is given, such as its own name to the software tag.
  const PeerMetadata peer = sndfile_metadata(path);
  ASSERT_TRUE(peer.opened) << peer.error;
  const wavio::Metadata m = read_metadata(path);

  EXPECT_EQ(tag_or_empty(m, "INAM"), peer.title);
  EXPECT_EQ(tag_or_empty(m, "IART"), peer.artist);
  EXPECT_EQ(tag_or_empty(m, "ICMT"), peer.comment);
  EXPECT_EQ(tag_or_empty(m, "ISFT"), peer.software);
  EXPECT_EQ(tag_or_empty(m, "ICOP"), peer.copyright);
  // Both sides must have the chunk: the peer's flag shows that there was something to read, and
  // the second check guards the dereferences below.
  ASSERT_TRUE(peer.has_bext);
  ASSERT_TRUE(m.bext);
  EXPECT_EQ(m.bext->description, peer.description);
  EXPECT_EQ(m.bext->originator, peer.originator);
  EXPECT_EQ(m.bext->originator_reference, peer.originator_reference);
  EXPECT_EQ(m.bext->origination_date, peer.origination_date);
  EXPECT_EQ(m.bext->origination_time, peer.origination_time);
  EXPECT_EQ(m.bext->time_reference, peer.time_reference);
  EXPECT_EQ(m.bext->version, peer.bext_version);
  EXPECT_EQ(m.bext->coding_history, peer.coding_history);
  // The sizes must match before the loop, which uses one index for both lists.
  ASSERT_EQ(m.cues.size(), peer.cues.size());
  for (std::size_t i = 0; i < m.cues.size(); ++i) {
    // The peer's id is cast to our unsigned type so that the comparison does not mix signs.
    EXPECT_EQ(m.cues[i].id, static_cast<std::uint32_t>(peer.cues[i].id));
    EXPECT_EQ(m.cues[i].position, peer.cues[i].position);
    EXPECT_EQ(m.cues[i].sample_offset, peer.cues[i].sample_offset);
  }
  ASSERT_TRUE(peer.has_instrument);
  ASSERT_TRUE(m.sampler);
  EXPECT_EQ(m.sampler->unity_note, static_cast<std::uint32_t>(peer.basenote));
  ASSERT_EQ(m.sampler->loops.size(), peer.loops.size());
  for (std::size_t i = 0; i < peer.loops.size(); ++i) {
    // Our loop type is compared as a plain number with the peer's mode, so the two numberings have
    // to agree for the modes in the fixture, 0 and 1.
    EXPECT_EQ(static_cast<int>(m.sampler->loops[i].type), peer.loops[i].mode);
    EXPECT_EQ(m.sampler->loops[i].start, peer.loops[i].start);
    // smpl stores the last frame of a loop; libsndfile reports the frame after it.
    EXPECT_EQ(m.sampler->loops[i].end + 1, peer.loops[i].end);
    EXPECT_EQ(m.sampler->loops[i].play_count, peer.loops[i].count);
  }
}

// What we write, libsndfile reads: tags, broadcast fields, markers and loops, before the data
// and after it.
TEST(MetadataInterop, OurMetadataReadsBackThroughLibsndfile) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  wavio_test::TempDir dir;
  const PeerMetadata want = peer_fixture();
  wavio::Metadata m;
  m.tags = {{"INAM", want.title},
            {"IART", want.artist},
            {"ICMT", want.comment},
            {"ISFT", want.software},
            {"ICOP", want.copyright}};
  wavio::BroadcastExtension b;
  b.description = want.description;
  b.originator = want.originator;
  b.originator_reference = want.originator_reference;
  b.origination_date = want.origination_date;
  b.origination_time = want.origination_time;
  b.time_reference = want.time_reference;
  b.version = static_cast<std::uint16_t>(want.bext_version);
  b.coding_history = want.coding_history;
  m.bext = b;
  for (const PeerCue& c : want.cues) {
    wavio::CuePoint p;
    p.id = static_cast<std::uint32_t>(c.id);
    p.position = c.position;
    p.sample_offset = c.sample_offset;
    p.label = c.name;
    m.cues.push_back(p);
  }
  wavio::SamplerInfo s;
  s.unity_note = static_cast<std::uint32_t>(want.basenote);
  for (const PeerLoop& l : want.loops) {
    // Turns the peer's end, the frame after the loop, into the last frame that smpl stores: 150 is
    // written as 149 and 400 as 399. Without the subtraction libsndfile would report each loop one
    // frame too long.
    s.loops.push_back({0, static_cast<std::uint32_t>(l.mode), l.start, l.end - 1, 0, l.count});
  }
  m.sampler = s;

  // The same metadata is written once ahead of the samples and once behind them, so a peer must
  // find the chunks on either side of the data.
  for (const wavio::ChunkPlace place :
       {wavio::ChunkPlace::before_data, wavio::ChunkPlace::after_data}) {
    SCOPED_TRACE(place == wavio::ChunkPlace::before_data ? "before" : "after");
    const std::string path = dir.file("ours.wav");
    wavio::Writer w;
    // The metadata is handed over before the file is opened, and the writer is committed before
    // libsndfile opens the same path, so the peer sees the finished file.
    ASSERT_TRUE(w.add_metadata(m, place));
    ASSERT_TRUE(w.open(path.c_str(), wavio::Encoding::pcm16, 1, 8000));
    const std::vector<std::int16_t> silence(501, 0);
    ASSERT_TRUE(w.write(silence.data(), 501));
    ASSERT_TRUE(w.commit());

    const PeerMetadata peer = sndfile_metadata(path);
    ASSERT_TRUE(peer.opened) << peer.error;
    // Here the fixture itself is the expected value: our writer made the file, so nothing may have
    // been added to the text on the way.
    EXPECT_EQ(peer.title, want.title);
    EXPECT_EQ(peer.artist, want.artist);
    EXPECT_EQ(peer.comment, want.comment);
    EXPECT_EQ(peer.software, want.software);
    EXPECT_EQ(peer.copyright, want.copyright);
    ASSERT_TRUE(peer.has_bext);
    EXPECT_EQ(peer.description, want.description);
    EXPECT_EQ(peer.originator, want.originator);
    EXPECT_EQ(peer.originator_reference, want.originator_reference);
    EXPECT_EQ(peer.origination_date, want.origination_date);
    EXPECT_EQ(peer.origination_time, want.origination_time);
    EXPECT_EQ(peer.time_reference, want.time_reference);
    EXPECT_EQ(peer.bext_version, want.bext_version);
    EXPECT_EQ(peer.coding_history, want.coding_history);
    ASSERT_EQ(peer.cues.size(), want.cues.size());
    for (std::size_t i = 0; i < want.cues.size(); ++i) {
      EXPECT_EQ(peer.cues[i].id, want.cues[i].id);
      EXPECT_EQ(peer.cues[i].position, want.cues[i].position);
      EXPECT_EQ(peer.cues[i].sample_offset, want.cues[i].sample_offset);
    }
    ASSERT_TRUE(peer.has_instrument);
    EXPECT_EQ(peer.basenote, want.basenote);
    ASSERT_EQ(peer.loops.size(), want.loops.size());
    for (std::size_t i = 0; i < want.loops.size(); ++i) {
      EXPECT_EQ(peer.loops[i].mode, want.loops[i].mode);
      EXPECT_EQ(peer.loops[i].start, want.loops[i].start);
      // The end is back on libsndfile's scale, so the 149 stored above has to come out as 150
      // again.
      EXPECT_EQ(peer.loops[i].end, want.loops[i].end);
      EXPECT_EQ(peer.loops[i].count, want.loops[i].count);
    }
    // Metadata around the samples must not change how many there are: a chunk behind the data
    // counted as audio, or a wrong data size, would give something other than 501.
    const PeerValues samples = sndfile_values(path);
    EXPECT_EQ(samples.frames, 501);
  }
}

// FFmpeg's INFO tags and bext read as it wrote them; ffprobe reads our tags.
TEST(MetadataInterop, FfmpegTagsAndBextBothWays) {
  WAVIO_REQUIRE_PEER(have_command("ffmpeg") && have_command("ffprobe"), "FFmpeg");
  wavio_test::TempDir dir;
  const std::string theirs = dir.file("ffmpeg.wav");
  // FFmpeg writes a bext chunk only when asked with -write_bext. Title, artist and comment end up
  // as INFO tags, while description, originator and time reference go into bext. The single quotes
  // keep values with spaces together in the shell.
  const RunResult made = run(
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.1 "
      "-metadata title='FF title' -metadata artist='FF artist' -metadata comment='FF comment' "
      "-write_bext 1 -metadata description='FF description' -metadata originator='FF orig' "
      "-metadata time_reference=12345 " +
      quoted(theirs) + " 2>&1");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const wavio::Metadata m = read_metadata(theirs);
  EXPECT_EQ(tag_or_empty(m, "INAM"), "FF title");
  EXPECT_EQ(tag_or_empty(m, "IART"), "FF artist");
  EXPECT_EQ(tag_or_empty(m, "ICMT"), "FF comment");
  // The dereferences below need the chunk to be there, so its absence ends the test here.
  ASSERT_TRUE(m.bext);
  EXPECT_EQ(m.bext->description, "FF description");
  EXPECT_EQ(m.bext->originator, "FF orig");
  EXPECT_EQ(m.bext->time_reference, 12345u);

  const std::string ours = dir.file("ours.wav");
  wavio::Writer w;
  wavio::Metadata tags;
  // IGNR joins the two ids checked above, so the genre is tested in this direction only.
  tags.tags = {{"INAM", "Our title"}, {"IART", "Our artist"}, {"IGNR", "Our genre"}};
  ASSERT_TRUE(w.add_metadata(tags));
  ASSERT_TRUE(w.open(ours.c_str(), wavio::Encoding::pcm16, 1, 8000));
  const std::vector<std::int16_t> silence(100, 0);
  ASSERT_TRUE(w.write(silence.data(), 100));
  ASSERT_TRUE(w.commit());
  const RunResult probe =
      run("ffprobe -v error -show_entries format_tags -of default=nw=1 " + quoted(ours) + " 2>&1");
  ASSERT_EQ(probe.exit_code, 0) << probe.output;
  // Each tag is searched for in the whole output, so the order of the lines and any further tags
  // that ffprobe prints do not matter.
  EXPECT_NE(probe.output.find("TAG:title=Our title"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("TAG:artist=Our artist"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("TAG:genre=Our genre"), std::string::npos) << probe.output;
}

}  // namespace
}  // namespace wavio_interop
