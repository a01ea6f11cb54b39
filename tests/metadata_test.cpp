// Metadata chunks: parsed and built again, damaged ones left out with a warning, written by the
// Writer before or after the data, and read back through the Reader from files and streams.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::TempDir;
using wavio_test::WaveBytes;

// Takes the characters alone and adds no NUL, so a caller that wants a terminated text puts '\0'
// into the string itself, and one that wants an unterminated text leaves it out.
Bytes text_bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Metadata with every part filled.
wavio::Metadata full_metadata() {
  wavio::Metadata m;
  // The lengths are mixed on purpose: "Take one" with its NUL is 9 bytes and needs a pad byte,
  // "odd" with its NUL is 4 and needs none. IXYZ shows that a key need not be a well-known one.
  m.tags = {{"INAM", "Take one"}, {"IART", "The Band"}, {"ICMT", "odd"}, {"IXYZ", "own key"}};
  wavio::BroadcastExtension b;
  b.description = "Interview, second half";
  b.originator = "Field recorder";
  b.originator_reference = "REF-0042";
  b.origination_date = "2024-05-06";
  b.origination_time = "13:14:15";
  // Wider than 32 bits, because the chunk stores it as two 32-bit halves: here 0x1 above
  // 0x23456789. A lost or swapped half changes the value.
  b.time_reference = 0x123456789ull;
  b.version = 2;
  // Counting up from 1 makes neighbouring bytes differ, so a shifted or shortened copy shows.
  for (std::size_t i = 0; i < b.umid.size(); ++i) b.umid[i] = static_cast<std::uint8_t>(i + 1);
  // Loudness is held in hundredths, so -2300 stands for -23.00 LUFS; the negative values also
  // check that the sign survives the 16-bit fields.
  b.loudness_value = -2300;
  b.loudness_range = 450;
  b.max_true_peak_level = -100;
  b.max_momentary_loudness = -1800;
  b.max_short_term_loudness = -2000;
  b.coding_history = "A=PCM,F=48000,W=24,M=mono,T=original\r\n";
  m.bext = b;
  // The two points share the work: the first has a label and a note, the second a region with
  // text, so the adtl list needs all three kinds of entry and must join them to the right ID.
  wavio::CuePoint first;
  first.id = 1;
  first.position = 10;
  first.sample_offset = 10;
  first.label = "Verse";
  first.note = "check level";
  wavio::CuePoint second;
  second.id = 2;
  second.position = 40;
  second.sample_offset = 40;
  second.has_region = true;
  second.region_length = 20;
  second.region_purpose = "rgn ";
  second.region_code_page = 1252;
  second.region_text = "Chorus";
  m.cues = {first, second};
  wavio::SamplerInfo s;
  s.sample_period = 22675;
  s.unity_note = 69;
  s.pitch_fraction = 0x80000000u;
  // Fields are ID, type, start, end, fraction and play count. The first loop runs forward from 100
  // to 199 for ever, since its play count is 0; the second has another type and plays 3 times.
  s.loops = {{1, 0, 100, 199, 0, 0}, {2, 1, 300, 349, 0, 3}};
  // Three bytes after 36 of header and two loops of 24 give a body of 87 bytes, an odd size, so
  // the chunk needs a pad byte when it goes into a file.
  s.sampler_data = {9, 8, 7};
  m.sampler = s;
  m.ixml = "<BWFXML><PROJECT>x</PROJECT></BWFXML>";
  m.axml = "<ebuCore/>";
  // A bare ID3 header of ten bytes whose size field is 0: a tag without frames.
  m.id3 = Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
  m.other = {{"PAD ", {1, 2, 3}}};
  return m;
}

// Compares field by field. The sizes and the presence of optional parts are asserted first,
// because the loops index both sides and the blocks dereference both. A failed ASSERT returns from
// this helper alone; the calling test goes on. Warnings are not compared, so callers check them
// themselves.
void expect_same(const wavio::Metadata& a, const wavio::Metadata& b) {
  ASSERT_EQ(a.tags.size(), b.tags.size());
  for (std::size_t i = 0; i < a.tags.size(); ++i) {
    EXPECT_EQ(a.tags[i].key, b.tags[i].key);
    EXPECT_EQ(a.tags[i].value, b.tags[i].value);
  }
  ASSERT_EQ(a.bext.has_value(), b.bext.has_value());
  if (a.bext) {
    EXPECT_EQ(a.bext->description, b.bext->description);
    EXPECT_EQ(a.bext->originator, b.bext->originator);
    EXPECT_EQ(a.bext->originator_reference, b.bext->originator_reference);
    EXPECT_EQ(a.bext->origination_date, b.bext->origination_date);
    EXPECT_EQ(a.bext->origination_time, b.bext->origination_time);
    EXPECT_EQ(a.bext->time_reference, b.bext->time_reference);
    EXPECT_EQ(a.bext->version, b.bext->version);
    EXPECT_EQ(a.bext->umid, b.bext->umid);
    EXPECT_EQ(a.bext->loudness_value, b.bext->loudness_value);
    EXPECT_EQ(a.bext->loudness_range, b.bext->loudness_range);
    EXPECT_EQ(a.bext->max_true_peak_level, b.bext->max_true_peak_level);
    EXPECT_EQ(a.bext->max_momentary_loudness, b.bext->max_momentary_loudness);
    EXPECT_EQ(a.bext->max_short_term_loudness, b.bext->max_short_term_loudness);
    EXPECT_EQ(a.bext->coding_history, b.bext->coding_history);
  }
  ASSERT_EQ(a.cues.size(), b.cues.size());
  // Points are matched by index, not by ID, so the order of the cues has to survive as well.
  for (std::size_t i = 0; i < a.cues.size(); ++i) {
    const wavio::CuePoint& x = a.cues[i];
    const wavio::CuePoint& y = b.cues[i];
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(x.position, y.position);
    EXPECT_EQ(x.data_chunk_id, y.data_chunk_id);
    EXPECT_EQ(x.sample_offset, y.sample_offset);
    EXPECT_EQ(x.in_cue_chunk, y.in_cue_chunk);
    EXPECT_EQ(x.label, y.label);
    EXPECT_EQ(x.note, y.note);
    EXPECT_EQ(x.has_region, y.has_region);
    EXPECT_EQ(x.region_length, y.region_length);
    EXPECT_EQ(x.region_code_page, y.region_code_page);
    EXPECT_EQ(x.region_text, y.region_text);
  }
  ASSERT_EQ(a.sampler.has_value(), b.sampler.has_value());
  if (a.sampler) {
    EXPECT_EQ(a.sampler->unity_note, b.sampler->unity_note);
    EXPECT_EQ(a.sampler->pitch_fraction, b.sampler->pitch_fraction);
    EXPECT_EQ(a.sampler->sample_period, b.sampler->sample_period);
    EXPECT_EQ(a.sampler->sampler_data, b.sampler->sampler_data);
    ASSERT_EQ(a.sampler->loops.size(), b.sampler->loops.size());
    for (std::size_t i = 0; i < a.sampler->loops.size(); ++i) {
      EXPECT_EQ(a.sampler->loops[i].type, b.sampler->loops[i].type);
      EXPECT_EQ(a.sampler->loops[i].start, b.sampler->loops[i].start);
      EXPECT_EQ(a.sampler->loops[i].end, b.sampler->loops[i].end);
      EXPECT_EQ(a.sampler->loops[i].play_count, b.sampler->loops[i].play_count);
    }
  }
  // These are optionals, at least for iXML and axml: an absent chunk is not equal to one with
  // empty text.
  EXPECT_EQ(a.ixml, b.ixml);
  EXPECT_EQ(a.axml, b.axml);
  EXPECT_EQ(a.id3, b.id3);
  ASSERT_EQ(a.other.size(), b.other.size());
  for (std::size_t i = 0; i < a.other.size(); ++i) {
    EXPECT_EQ(a.other[i].id, b.other[i].id);
    EXPECT_EQ(a.other[i].body, b.other[i].body);
  }
}

// Goes from Metadata to chunks and back without a file. The built bytes are also compared with
// bytes laid out by hand, since an error that builder and parser share would cancel out in the
// round trip.
TEST(MetadataCodec, EveryPartSurvivesBuildingAndParsing) {
  const wavio::Metadata m = full_metadata();
  const std::vector<wavio::RawChunk> chunks = wavio::metadata_chunks(m);
  std::vector<std::string> ids;
  for (const wavio::RawChunk& c : chunks) ids.push_back(c.id);
  // The first LIST is the INFO list with the tags; the second, right after the cue chunk, is the
  // adtl list with labels, notes and regions. An ID alone therefore does not tell which list a
  // chunk is.
  EXPECT_EQ(ids, (std::vector<std::string>{"LIST", "bext", "cue ", "LIST", "smpl", "iXML", "axml",
                                           "id3 ", "PAD "}));
  // The INFO list: type, then each entry with its NUL and pad byte ("odd" + NUL is even, the
  // others are not).
  const Bytes info = WaveBytes()
                         .id("INFO")
                         .chunk("INAM", text_bytes(std::string("Take one") + '\0'))
                         .chunk("IART", text_bytes(std::string("The Band") + '\0'))
                         .chunk("ICMT", text_bytes(std::string("odd") + '\0'))
                         .chunk("IXYZ", text_bytes(std::string("own key") + '\0'))
                         .bytes();
  EXPECT_EQ(chunks[0].body, info);
  // 602 bytes is the fixed part of bext, the least the parser accepts; the coding history follows
  // with one NUL at its end.
  EXPECT_EQ(chunks[1].body.size(), 602u + m.bext->coding_history.size() + 1);

  wavio::Metadata parsed;
  wavio::parse_metadata(chunks, "x.wav", &parsed);
  EXPECT_TRUE(parsed.warnings.empty());
  expect_same(m, parsed);
  EXPECT_EQ(*parsed.tag("IART"), "The Band");
  // A key that is not there gives a null pointer, so a caller has to test the result before it
  // reads the text.
  EXPECT_EQ(parsed.tag("IGNR"), nullptr);
}

// Labels may come before the cue chunk, and a label may name no point at all.
TEST(MetadataCodec, LabelsJoinTheirPointsWhereverTheyStand) {
  wavio::Metadata m;
  wavio::CuePoint p;
  p.id = 7;
  p.position = 5;
  p.label = "seven";
  // This point exists only through its label. The label entry carries an ID and a text but no
  // position, so the position stays at its default here; any other value could not come back from
  // the chunks.
  wavio::CuePoint orphan;
  orphan.id = 9;
  orphan.in_cue_chunk = false;
  orphan.label = "nine";
  m.cues = {p, orphan};
  std::vector<wavio::RawChunk> chunks = wavio::metadata_chunks(m);
  // One cue chunk for point 7 and one LIST for both labels; the swap below relies on there being
  // just these two.
  ASSERT_EQ(chunks.size(), 2u);
  std::swap(chunks[0], chunks[1]);  // LIST/adtl first
  wavio::Metadata parsed;
  wavio::parse_metadata(chunks, "x.wav", &parsed);
  // The comparison by index also fixes the order: the point of the cue chunk first, the one known
  // by its label alone after it, even though the labels were read first.
  expect_same(m, parsed);
}

// One damaged chunk and what parsing it must leave behind. Each is parsed alone, so the single
// warning expected can only come from it.
struct DamagedCase {
  const char* name;
  wavio::RawChunk chunk;
  const char* warning;  // part of the warning
  std::size_t tags;     // tags kept
};

TEST(MetadataCodec, DamagedChunksAreLeftOutWithAWarning) {
  // A cue point takes 24 bytes. The count says 3, but the 48 bytes after it hold 2.
  const Bytes cue_count_too_big = WaveBytes().u32(3).raw(Bytes(24 * 2, 0)).bytes();
  // 28 bytes of fields, a loop count of 5 and a data size of 0 make up the 36-byte header. Nothing
  // follows it, so there is room for 0 loops.
  const Bytes smpl_loops_too_many = WaveBytes().raw(Bytes(28, 0)).u32(5).u32(0).bytes();
  // No loops, and a sampler data size of 100 with only 10 bytes after the header.
  const Bytes smpl_data_past =
      WaveBytes().raw(Bytes(28, 0)).u32(0).u32(100).raw(Bytes(10, 0)).bytes();
  // The first entry is whole and the second claims 1000 bytes where 5 follow. Entries ahead of the
  // damage are kept, which is why this case expects one tag.
  const Bytes info_entry_past = WaveBytes()
                                    .id("INFO")
                                    .chunk("INAM", text_bytes("kept"))
                                    .id("IART")
                                    .u32(1000)
                                    .raw(text_bytes("short"))
                                    .bytes();
  // A label starts with the 4-byte ID of its point, and this entry holds 2 bytes in all.
  const Bytes adtl_label_short = WaveBytes().id("adtl").chunk("labl", {1, 0}).bytes();
  const DamagedCase cases[] = {
      {"bext too short", {"bext", Bytes(601, 'a')}, "bext chunk of 601 bytes, 602 needed", 0},
      {"cue count past the chunk", {"cue ", cue_count_too_big}, "counts 3 points, room for 2", 0},
      {"cue without count", {"cue ", {1, 0}}, "cue chunk of 2 bytes", 0},
      {"smpl loops past the chunk", {"smpl", smpl_loops_too_many}, "counts 5 loops, room for 0", 0},
      {"smpl data past the chunk", {"smpl", smpl_data_past}, "sampler data of 100 bytes", 0},
      {"smpl header cut", {"smpl", Bytes(20, 0)}, "smpl chunk of 20 bytes, 36 needed", 0},
      {"INFO entry past the list", {"LIST", info_entry_past}, "LIST/INFO entry runs past", 1},
      {"adtl label without an ID", {"LIST", adtl_label_short}, "labl entry of 2 bytes", 0},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    wavio::Metadata m;
    wavio::parse_metadata({c.chunk}, "bad.wav", &m);
    ASSERT_EQ(m.warnings.size(), 1u);
    // rfind with position 0 looks only at the start, so this checks that the warning begins with
    // the file name given to the parser.
    EXPECT_EQ(m.warnings[0].rfind("bad.wav: ", 0), 0u) << m.warnings[0];
    EXPECT_NE(m.warnings[0].find(c.warning), std::string::npos) << m.warnings[0];
    EXPECT_EQ(m.tags.size(), c.tags);
    // A damaged bext, smpl or cue chunk is dropped whole: no half-filled part may reach the
    // caller.
    EXPECT_FALSE(m.bext);
    EXPECT_FALSE(m.sampler);
    EXPECT_TRUE(m.cues.empty());
  }
}

// Text ends at its NUL or at the end of its place, never further.
TEST(MetadataCodec, TextWithoutTerminatorStopsAtItsField) {
  // With no NUL anywhere, a read that ran past its field would pick up the next field's characters
  // and come out too long. At exactly 602 bytes there is no room for a coding history, so that
  // text has to be empty.
  Bytes bext(602, 'D');  // every fixed field full to its last byte
  const wavio::Metadata m = [&] {
    wavio::Metadata out;
    const Bytes info = WaveBytes().id("INFO").chunk("INAM", text_bytes("abc")).u8('Z').bytes();
    const Bytes xml = text_bytes("<x/>");
    wavio::parse_metadata({{"bext", bext}, {"LIST", info}, {"iXML", xml}}, "t.wav", &out);
    return out;
  }();
  ASSERT_TRUE(m.bext);
  EXPECT_EQ(m.bext->description, std::string(256, 'D'));
  EXPECT_EQ(m.bext->originator, std::string(32, 'D'));
  EXPECT_EQ(m.bext->origination_date, std::string(10, 'D'));
  EXPECT_EQ(m.bext->origination_time, std::string(8, 'D'));
  EXPECT_EQ(m.bext->coding_history, "");
  ASSERT_EQ(m.tags.size(), 1u);
  EXPECT_EQ(m.tags[0].value, "abc");  // the pad byte after the odd text is not part of it
  EXPECT_EQ(m.ixml, "<x/>");
  EXPECT_TRUE(m.warnings.empty());  // one stray byte at the end of a list is padding
}

// Past the chunks a file's list keeps, the rest are neither listed nor read, and the open says
// how many and of which kinds.
TEST(MetadataCodec, ChunksPastTheListAreCountedInAWarning) {
  // The file has fmt, data, 1100 junk chunks and a LIST, 1103 in all. The list keeps 1024, which
  // leaves 79: 78 junk chunks and the LIST. The audio stands near the start, so its 3 frames are
  // found all the same.
  WaveBytes w = WaveBytes::riff();
  w.chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16));
  w.id("data").u32(6).u16(1).u16(2).u16(3);
  for (int i = 0; i < 1100; ++i) w.chunk("junk", {});
  w.chunk("LIST", WaveBytes().id("INFO").chunk("INAM", text_bytes("lost")).bytes());
  const Bytes file = w.finish();
  wavio::Reader r;
  const wavio::Status opened = r.open_memory(file.data(), file.size(), "many.wav");
  ASSERT_TRUE(opened) << opened.message();
  // The open succeeds, so the message stays empty and the loss is told only through the warnings
  // and info().warning. A caller that looks at the status alone misses it.
  EXPECT_EQ(opened.message(), "");
  ASSERT_EQ(opened.warnings().size(), 1u);
  EXPECT_EQ(opened.warnings()[0].kind, wavio::WarningKind::unlisted_chunks);
  EXPECT_EQ(opened.warnings()[0].file, "many.wav");
  EXPECT_EQ(opened.warning_line(),
            "many.wav: 79 chunks past the first 1024 are neither listed nor read (junk, LIST)");
  EXPECT_EQ(r.info().warning, opened.warning_line());
  EXPECT_EQ(r.info().chunks.size(), 1024u);
  EXPECT_EQ(r.info().frames, 3);
}

// An empty text chunk is empty text, present: not a crash on its missing bytes.
TEST(MetadataCodec, EmptyTextChunksAreEmptyText) {
  wavio::Metadata m;
  wavio::parse_metadata({{"iXML", {}}, {"axml", {}}}, "t.wav", &m);
  EXPECT_EQ(m.ixml, std::optional<std::string>(""));
  EXPECT_EQ(m.axml, std::optional<std::string>(""));
  EXPECT_TRUE(m.warnings.empty());
}

// The 16-bit file the writer makes for frames {1, 2, 3} with `before` chunks ahead of the data
// and `after` chunks behind it.
Bytes expected_file(const std::vector<wavio::RawChunk>& before,
                    const std::vector<wavio::RawChunk>& after, std::size_t frames) {
  WaveBytes w = WaveBytes::riff();
  w.chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16));
  for (const wavio::RawChunk& c : before) w.chunk(c.id.c_str(), c.body);
  // Two bytes a frame, as the file is 16-bit mono: 3 frames give a size of 6, followed by the
  // samples 1, 2 and 3 that the tests write.
  w.id("data").u32(static_cast<std::uint32_t>(2 * frames));
  for (std::size_t i = 0; i < frames; ++i) w.u16(static_cast<std::uint16_t>(i + 1));
  for (const wavio::RawChunk& c : after) w.chunk(c.id.c_str(), c.body);
  return w.finish();
}

// Both chunk lengths are used, since only the odd one needs a pad byte: "abcd" declares 3 bytes
// but takes 4, "efgh" declares and takes 2. The pad byte counts in the RIFF size, not in the
// chunk's own.
TEST(MetadataWriter, ChunksGoBeforeOrAfterTheDataWithSizesAndPadBytes) {
  TempDir dir;
  const wavio::RawChunk odd{"abcd", {1, 2, 3}};
  const wavio::RawChunk even{"efgh", {4, 5}};
  const std::vector<std::int16_t> samples = {1, 2, 3};
  struct Case {
    const char* name;
    std::vector<wavio::RawChunk> before, after;
    std::int64_t declared;
  };
  const Case cases[] = {
      {"before, length declared", {odd, even}, {}, 3},
      {"before, length found at commit", {odd}, {}, wavio::Writer::unknown_frames},
      {"after, length declared", {}, {odd, even}, 3},
      {"both, length found at commit", {even}, {odd}, wavio::Writer::unknown_frames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("out.wav");
    wavio::Writer w;
    // Chunks are handed over before open, in the order they are to stand in the file. Without a
    // place argument they go before the data.
    for (const auto& chunk : c.before) ASSERT_TRUE(w.add_chunk(chunk));
    for (const auto& chunk : c.after)
      ASSERT_TRUE(w.add_chunk(chunk, wavio::ChunkPlace::after_data));
    ASSERT_TRUE(w.open(path.c_str(), wavio::Encoding::pcm16, 1, 8000, c.declared));
    ASSERT_TRUE(w.write(samples.data(), 3));
    ASSERT_TRUE(w.commit());
    const Bytes expected = expected_file(c.before, c.after, 3);
    // When the length is unknown at open, the writer keeps room for a ds64 chunk in case the data
    // outgrows 32-bit sizes. A declared length of 3 frames settles that at once, so the file has
    // no reserve.
    EXPECT_EQ(wavio_test::read_bytes(path), c.declared == wavio::Writer::unknown_frames
                                                ? wavio_test::with_ds64_reserve(expected)
                                                : expected);
  }
}

// After an odd number of one-byte codes the pad byte stands between the data and the chunk that
// follows, and the RIFF size counts it.
TEST(MetadataWriter, ChunkAfterOddDataFollowsThePadByte) {
  TempDir dir;
  const std::string path = dir.file("odd.wav");
  wavio::Writer w;
  ASSERT_TRUE(w.add_chunk({"note", {7}}, wavio::ChunkPlace::after_data));
  ASSERT_TRUE(w.open(path.c_str(), wavio::Encoding::pcm8, 1, 8000));
  const std::vector<std::int16_t> samples = {0, 0, 0};
  ASSERT_TRUE(w.write(samples.data(), 3));
  ASSERT_TRUE(w.commit());
  // 8-bit samples are unsigned with silence at 128, so each 0 written becomes 128. The data size
  // stays 3, though the pad byte puts the next chunk 4 bytes on.
  const Bytes expected = WaveBytes::riff()
                             .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 1, 8))
                             .chunk("data", {128, 128, 128})
                             .chunk("note", {7})
                             .finish();
  EXPECT_EQ(wavio_test::read_bytes(path), wavio_test::with_ds64_reserve(expected));
}

// A stream of unknown length ends with its audio: chunks meant for after it go before it.
TEST(MetadataWriter, StreamOfUnknownLengthPutsEveryChunkBeforeTheData) {
  TempDir dir;
  const std::string path = dir.file("stream.wav");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  wavio::Writer w;
  ASSERT_TRUE(w.add_chunk({"abcd", {1, 2, 3}}, wavio::ChunkPlace::after_data));
  ASSERT_TRUE(
      w.open_stream(f, "-", wavio::Encoding::pcm16, 1, 8000, wavio::Writer::unknown_frames));
  const std::vector<std::int16_t> samples = {1};
  // The stream belongs to the test: commit leaves it open, and it is closed here before the file
  // is read back, so that buffered bytes have reached it.
  ASSERT_TRUE(w.write(samples.data(), 1));
  ASSERT_TRUE(w.commit());
  std::fclose(f);
  // Neither size can be filled in once the bytes have gone out, so data and RIFF both say
  // 0xFFFFFFFF. No ds64 reserve stands here either, as a stream offers no way back to turn it into
  // a header.
  Bytes expected = WaveBytes::riff()
                       .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16))
                       .chunk("abcd", {1, 2, 3})
                       .id("data")
                       .u32(0xFFFFFFFF)
                       .u16(1)
                       .bytes();
  // Bytes 4 to 7 are the RIFF size field.
  for (int i = 4; i < 8; ++i) expected[i] = 0xFF;
  EXPECT_EQ(wavio_test::read_bytes(path), expected);
}

// The first four IDs belong to chunks the writer makes; the last two are not four characters long.
// The refusal comes from add_chunk itself, before any file is open.
TEST(MetadataWriter, RefusesChunksItMakesItself) {
  wavio::Writer w;
  for (const char* id : {"fmt ", "data", "fact", "ds64", "abc", "abcde"}) {
    const wavio::Status st = w.add_chunk({id, {}});
    EXPECT_FALSE(st) << id;
    EXPECT_NE(st.message().find("cannot be added"), std::string::npos) << st.message();
  }
}

// Metadata written by the Writer comes back through the Reader from a file, from memory and
// from a stream, before and after the data; the samples are untouched.
TEST(MetadataReader, WrittenMetadataReadsBackFromEveryKindOfInput) {
  TempDir dir;
  const std::string path = dir.file("meta.wav");
  const wavio::Metadata m = full_metadata();
  const std::vector<std::int16_t> samples = {10, -20, 30, -40, 50};
  for (const wavio::ChunkPlace place :
       {wavio::ChunkPlace::before_data, wavio::ChunkPlace::after_data}) {
    SCOPED_TRACE(place == wavio::ChunkPlace::before_data ? "before" : "after");
    wavio::Writer w;
    ASSERT_TRUE(w.add_metadata(m, place));
    ASSERT_TRUE(w.open(path.c_str(), wavio::Encoding::pcm16, 1, 8000));
    ASSERT_TRUE(w.write(samples.data(), 5));
    ASSERT_TRUE(w.commit());

    // Declared ahead of from_memory and so destroyed after it: the bytes are there for as long as
    // the reader may use them.
    const Bytes file = wavio_test::read_bytes(path);
    wavio::Reader from_file;
    wavio::Reader from_memory;
    ASSERT_TRUE(from_file.open(path.c_str()));
    ASSERT_TRUE(from_memory.open_memory(file.data(), file.size(), "mem"));
    // Metadata is asked for before the audio, even where its chunks stand behind the data. The
    // read that follows must still start at the first sample, so fetching chunks may not move the
    // audio position.
    for (wavio::Reader* r : {&from_file, &from_memory}) {
      wavio::Metadata back;
      const wavio::Status st = r->metadata(&back);
      EXPECT_TRUE(st.ok() && !st.has_warning()) << st.message() << st.warning_line();
      expect_same(m, back);
      std::vector<std::int16_t> got(5);
      std::int64_t n = 0;
      ASSERT_TRUE(r->read(got.data(), 5, &n));
      EXPECT_EQ(got, samples);
    }

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    wavio::Reader stream;
    ASSERT_TRUE(stream.open_stream(f, "-"));
    std::vector<std::int16_t> got(5);
    std::int64_t n = 0;
    ASSERT_TRUE(stream.read(got.data(), 5, &n));  // the header stays readable after the audio
    EXPECT_EQ(got, samples);
    wavio::Metadata back;
    ASSERT_TRUE(stream.metadata(&back));
    if (place == wavio::ChunkPlace::before_data) {
      expect_same(m, back);
    } else {
      EXPECT_TRUE(back.empty());  // a stream never sees what follows its audio
    }
    // The reader is closed before the FILE it reads from, which the test opened and closes itself.
    stream.close();
    std::fclose(f);
  }
}

TEST(MetadataReader, ChunkBytesAreBoundedByTheFile) {
  // The LIST claims 100 bytes, but the file ends after 8 of them. Chunk indexes follow the file's
  // order: 0 is fmt, 1 is data, 2 is the cut list.
  const Bytes file = WaveBytes::riff()
                         .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16))
                         .chunk("data", {1, 0, 2, 0})
                         .id("LIST")
                         .u32(100)
                         .raw(text_bytes("INFOINAM"))
                         .finish();
  wavio::Reader r;
  ASSERT_TRUE(r.open_memory(file.data(), file.size(), "cut.wav"));
  ASSERT_EQ(r.info().chunks.size(), 3u);
  std::vector<std::uint8_t> body;
  wavio::Status st = r.chunk(1, &body);
  EXPECT_TRUE(st.ok() && !st.has_warning());
  EXPECT_EQ(body, (Bytes{1, 0, 2, 0}));
  // A cut chunk is a success with a warning, and the body holds just the 8 bytes that exist. An
  // index equal to the number of chunks is an error instead.
  st = r.chunk(2, &body);
  ASSERT_TRUE(st.has_warning());
  EXPECT_EQ(st.warnings()[0].kind, wavio::WarningKind::chunk_cut_short);
  EXPECT_EQ(st.warning_line(), "cut.wav: chunk \"LIST\" claims 100 bytes, the file holds 8");
  EXPECT_EQ(body, text_bytes("INFOINAM"));
  st = r.chunk(3, &body);
  EXPECT_FALSE(st);
  EXPECT_EQ(st.message(), "cut.wav: invalid call: no chunk 3 (the file lists 3)");
  EXPECT_EQ(st.error(), wavio::Error::bad_argument);

  // The cut list is damaged metadata; the audio reads as before.
  wavio::Metadata m;
  // Two warnings for one chunk: first the reader finds it cut short, then the parser finds "INAM"
  // without the size an entry needs and leaves it out. The Metadata carries the same two texts in
  // the same order.
  st = r.metadata(&m);
  ASSERT_EQ(st.warnings().size(), 2u);
  EXPECT_EQ(st.message(), "");  // a success: the warnings stand beside it
  EXPECT_EQ(st.warnings()[0].kind, wavio::WarningKind::chunk_cut_short);
  EXPECT_EQ(st.warnings()[1].kind, wavio::WarningKind::chunk_left_out);
  ASSERT_EQ(m.warnings.size(), 2u);
  EXPECT_EQ(m.warnings[0], st.warnings()[0].message());
  EXPECT_EQ(m.warnings[1], st.warnings()[1].message());
  std::vector<std::int16_t> got(2);
  std::int64_t n = 0;
  // Chunk 1 was the data chunk itself, yet fetching its bytes did not use up any audio: the read
  // starts at frame 0.
  ASSERT_TRUE(r.read(got.data(), 2, &n));
  EXPECT_EQ(got, (std::vector<std::int16_t>{1, 2}));
}

}  // namespace
