// Editing LIST/INFO tags in place: the file comes out byte for byte as it was but for the one
// INFO list and the sizes that count the whole file, its audio copied, never decoded; a failed
// edit leaves the file as it was and nothing beside it.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::WaveBytes;

using Tags = std::vector<wavio::InfoTag>;

// A LIST/INFO body as the editor writes it.
Bytes info_body(const Tags& tags) {
  return wavio_test::info_list_body(tags);
}

wavio::TagEdit set(const char* key, const char* value) {
  return {key, std::string(value)};
}

wavio::TagEdit del(const char* key) {
  return {key, std::nullopt};
}

// Chunks that must come through as they are: an odd-sized bext (with its pad byte), markers,
// a loop, a chunk nobody knows.
const Bytes kBext = Bytes(603, 'b');
const Bytes kCue = WaveBytes().u32(1).u32(7).u32(0).id("data").u32(0).u32(0).u32(0).bytes();
const Bytes kSmpl = Bytes(36, 3);
const Bytes kOwn = {9, 8, 7};
const Bytes kData = {0x80, 0x81, 0x7F, 0x00, 0xFF};  // five 8-bit samples, then a pad byte

// What surrounds the INFO list: 8-bit mono with chunks before and after an odd-sized data
// chunk. `before` and `after` are INFO lists (empty: none) before the data and at the end.
Bytes file_with(const std::optional<Tags>& before, const std::optional<Tags>& after) {
  WaveBytes w = WaveBytes::riff();
  w.chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 1, 8)).chunk("bext", kBext).chunk("cue ", kCue);
  if (before) w.chunk("LIST", info_body(*before));
  w.chunk("data", kData).chunk("smpl", kSmpl);
  if (after) w.chunk("LIST", info_body(*after));
  w.chunk("own ", kOwn);
  return w.finish();
}

struct EditCase {
  const char* name;
  std::optional<Tags> before, after;  // the INFO lists of the input
  std::vector<wavio::TagEdit> edits;
  std::optional<Tags> want_before, want_after;  // and of the output
};

const Tags kTwo = {{"INAM", "Take"}, {"IART", "Someone"}};

const EditCase kEditCases[] = {
    {"SetNewMakesTheListBeforeTheData",
     std::nullopt,
     std::nullopt,
     {set("INAM", "Title")},
     Tags{{"INAM", "Title"}},
     std::nullopt},
    {"SetAddsAtTheEnd",
     kTwo,
     std::nullopt,
     {set("ICMT", "odd")},
     Tags{{"INAM", "Take"}, {"IART", "Someone"}, {"ICMT", "odd"}},
     std::nullopt},
    {"ReplaceKeepsThePlaceOfTheTag",
     kTwo,
     std::nullopt,
     {set("INAM", "A longer title")},
     Tags{{"INAM", "A longer title"}, {"IART", "Someone"}},
     std::nullopt},
    {"DeleteOne", kTwo, std::nullopt, {del("INAM")}, Tags{{"IART", "Someone"}}, std::nullopt},
    {"DeleteTheLastRemovesTheList",
     Tags{{"INAM", "x"}},
     std::nullopt,
     {del("INAM")},
     std::nullopt,
     std::nullopt},
    {"EditsApplyInOrder",
     std::nullopt,
     std::nullopt,
     {set("INAM", "a"), set("IART", "b"), del("INAM"), set("INAM", "c"), set("IART", "")},
     Tags{{"IART", ""}, {"INAM", "c"}},
     std::nullopt},
    {"AListAfterTheDataStaysThere",
     std::nullopt,
     kTwo,
     {set("IGNR", "Folk")},
     std::nullopt,
     Tags{{"INAM", "Take"}, {"IART", "Someone"}, {"IGNR", "Folk"}}},
    {"TwoListsBecomeOneWhereTheFirstStood",
     Tags{{"INAM", "Take"}},
     Tags{{"INAM", "Again"}, {"ICMT", "c"}},
     {set("INAM", "One")},
     Tags{{"INAM", "One"}, {"ICMT", "c"}},
     std::nullopt},
    {"DeleteRemovesEveryEntryOfTheKey",
     Tags{{"ICMT", "1"}, {"INAM", "n"}, {"ICMT", "2"}},
     std::nullopt,
     {del("ICMT")},
     Tags{{"INAM", "n"}},
     std::nullopt},
};

class TagEdit : public testing::TestWithParam<EditCase> {};

TEST_P(TagEdit, OnlyTheInfoListChanges) {
  const EditCase& c = GetParam();
  wavio_test::TempDir dir;
  const std::string path = dir.file("take.wav");
  wavio_test::write_bytes(path, file_with(c.before, c.after));
  const wavio::Status st = wavio::edit_info_tags(path.c_str(), c.edits);
  ASSERT_TRUE(st.ok() && !st.has_warning()) << st.message() << st.warning_line();
  EXPECT_EQ(wavio_test::read_bytes(path), file_with(c.want_before, c.want_after));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"take.wav"});

  // What the reader makes of it: the tags in order, the samples as they were.
  wavio::FileDescription d;
  wavio::Metadata m;
  ASSERT_TRUE(wavio::describe_file(path.c_str(), &d, &m));
  Tags want = c.want_before.value_or(Tags{});
  if (c.want_after) want.insert(want.end(), c.want_after->begin(), c.want_after->end());
  ASSERT_EQ(m.tags.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(m.tags[i].key, want[i].key);
    EXPECT_EQ(m.tags[i].value, want[i].value);
  }
  EXPECT_EQ(d.frames, 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, TagEdit, testing::ValuesIn(kEditCases),
                         [](const testing::TestParamInfo<EditCase>& info) {
                           return info.param.name;
                         });

// Edits that leave the tags as they were do not touch the file.
TEST(TagEditFile, NoChangeLeavesTheFileAlone) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("take.wav");
  wavio_test::write_bytes(path, file_with(kTwo, Tags{{"ICMT", "after"}}));
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_TRUE(wavio::edit_info_tags(path.c_str(), {del("IGNR"), set("INAM", "Take")}));
  ASSERT_TRUE(wavio::edit_info_tags(path.c_str(), {}));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced
  EXPECT_EQ(wavio_test::read_bytes(path), file_with(kTwo, Tags{{"ICMT", "after"}}));
}

// The audio of every encoding is copied as its bytes stand, ADPCM blocks and encodings the
// library does not decode too; the file's layout (fact, JUNK, extensible) stays.
TEST(TagEditFile, AudioOfEveryEncodingIsCopiedByteForByte) {
  wavio_test::TempDir dir;
  std::vector<std::int16_t> samples(3000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>((i * 7919) % 30000) - 15000;
  }
  std::vector<Bytes> inputs;
  for (const wavio::EncodingInfo& e : wavio::encodings()) {
    const int channels = e.encoding == wavio::Encoding::ima_adpcm ? 1 : 2;
    const std::string path = dir.file("in.wav");
    wavio::Writer w;
    // Of unknown length, so that the header keeps its JUNK room for ds64.
    ASSERT_TRUE(w.open(path.c_str(), e.encoding, channels, 22050));
    ASSERT_TRUE(w.write(samples.data(), static_cast<std::int64_t>(samples.size()) / channels));
    ASSERT_TRUE(w.commit());
    inputs.push_back(wavio_test::read_bytes(path));
  }
  // GSM 6.10, which is copied without being decoded: 65 bytes a block of 320 samples.
  Bytes gsm_fmt = wavio_test::fmt_body(0x31, 1, 8000, 65, 0);
  WaveBytes gsm_extra;
  gsm_extra.u16(2).u16(320);
  const Bytes extra = gsm_extra.bytes();
  gsm_fmt.insert(gsm_fmt.end(), extra.begin(), extra.end());
  inputs.push_back(WaveBytes::riff()
                       .chunk("fmt ", gsm_fmt)
                       .chunk("fact", WaveBytes().u32(640).bytes())
                       .chunk("data", Bytes(130, 0x5A))
                       .finish());

  for (const Bytes& input : inputs) {
    const std::string path = dir.file("edit.wav");
    wavio_test::write_bytes(path, input);
    wavio::FileDescription d;
    ASSERT_TRUE(wavio::describe_file(path.c_str(), &d));
    SCOPED_TRACE(d.format_name);
    ASSERT_TRUE(wavio::edit_info_tags(path.c_str(), {set("INAM", "Name")}));

    // The input with the list spliced in before the data chunk's header.
    const std::size_t data_header = d.chunks.back().offset - 8;
    ASSERT_EQ(d.chunks.back().id, "data");
    Bytes list = WaveBytes().chunk("LIST", info_body({{"INAM", "Name"}})).bytes();
    Bytes want = input;
    want.insert(want.begin() + static_cast<std::ptrdiff_t>(data_header), list.begin(), list.end());
    const std::uint32_t riff =
        wavio_test::load_le32(input.data() + 4) + static_cast<std::uint32_t>(list.size());
    for (std::size_t i = 0; i < 4; ++i) want[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    EXPECT_EQ(wavio_test::read_bytes(path), want);
  }
}

// RF64 stays RF64: ds64 gets the new RIFF size, every 32-bit size still defers to it. BW64
// is edited the same way and stays BW64.
TEST(TagEditFile, Rf64AndBw64KeepTheirFormWithTheRiffSizeInDs64) {
  wavio_test::TempDir dir;
  const Bytes samples = {1, 0, 2, 0, 3, 0, 4, 0};
  const auto wide = [&](const char* form, std::uint64_t riff, const Bytes& list) {
    WaveBytes w;
    w.id(form).u32(0xFFFFFFFF).id("WAVE");
    w.id("ds64").u32(28).u32(static_cast<std::uint32_t>(riff)).u32(0);
    w.u32(static_cast<std::uint32_t>(samples.size())).u32(0).u32(4).u32(0).u32(0);
    w.chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16));
    w.raw(list);
    w.id("data").u32(0xFFFFFFFF).raw(samples);
    return w.bytes();
  };
  const Bytes list = WaveBytes().chunk("LIST", info_body({{"ICMT", "wide"}})).bytes();
  for (const char* form : {"RF64", "BW64"}) {
    SCOPED_TRACE(form);
    const std::string path = dir.file("wide.wav");
    const Bytes plain = wide(form, 4 + 36 + 24 + 8 + samples.size(), {});
    wavio_test::write_bytes(path, plain);
    ASSERT_TRUE(wavio::edit_info_tags(path.c_str(), {set("ICMT", "wide")}));
    const Bytes tagged = wide(form, 4 + 36 + 24 + list.size() + 8 + samples.size(), list);
    EXPECT_EQ(wavio_test::read_bytes(path), tagged);
    ASSERT_TRUE(wavio::edit_info_tags(path.c_str(), {del("ICMT")}));
    EXPECT_EQ(wavio_test::read_bytes(path), plain);
  }
  wavio::Reader r;
  ASSERT_TRUE(r.open(dir.file("wide.wav").c_str()));
  EXPECT_EQ(r.info().frames, 4);
}

// Bytes after the last chunk (a tag some tools append) stay, outside the RIFF size.
TEST(TagEditFile, BytesAfterTheChunksStay) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("take.wav");
  const Bytes tail = {'T', 'A', 'G', 0x01, 0x02};
  Bytes input = file_with(std::nullopt, std::nullopt);
  input.insert(input.end(), tail.begin(), tail.end());
  wavio_test::write_bytes(path, input);
  ASSERT_TRUE(wavio::edit_info_tags(path.c_str(), {set("INAM", "x")}));
  Bytes want = file_with(Tags{{"INAM", "x"}}, std::nullopt);
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(wavio_test::read_bytes(path), want);
}

// A symbolic link is edited through: its target is replaced and the link stays a link.
TEST(TagEditFile, ThroughASymbolicLink) {
  wavio_test::TempDir dir;
  wavio_test::write_bytes(dir.file("take.wav"), file_with(std::nullopt, std::nullopt));
  std::filesystem::create_symlink("take.wav", dir.file("link.wav"));
  ASSERT_TRUE(wavio::edit_info_tags(dir.file("link.wav").c_str(), {set("INAM", "x")}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.wav")));
  EXPECT_EQ(wavio_test::read_bytes(dir.file("take.wav")),
            file_with(Tags{{"INAM", "x"}}, std::nullopt));
}

struct FailCase {
  const char* name;
  wavio::Error kind;
  Bytes input;  // empty: no file is made
  std::vector<wavio::TagEdit> edits;
  const char* message;
  bool read_only = false;
};

// An INFO entry whose size runs past its list: its tags could not all be written again.
Bytes damaged_info() {
  Bytes list = info_body({{"INAM", "x"}});
  list[8] = 0x40;  // INAM claims 64 bytes
  return WaveBytes::riff()
      .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 1, 8))
      .chunk("LIST", list)
      .chunk("data", kData)
      .finish();
}

const FailCase kFailCases[] = {
    {"Missing",
     wavio::Error::not_found,
     {},
     {set("INAM", "x")},
     "take.wav: cannot open: No such file or directory"},
    {"ReadOnly",
     wavio::Error::cannot_edit,
     file_with(std::nullopt, std::nullopt),
     {set("INAM", "x")},
     "take.wav: cannot edit: the file is read-only",
     true},
    {"NotWave",
     wavio::Error::not_wave,
     Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '},
     {set("INAM", "x")},
     "take.wav: not a WAVE file: RIFF form type is \"AVI \""},
    {"DamagedInfoList",
     wavio::Error::cannot_edit,
     damaged_info(),
     {set("ICMT", "x")},
     "take.wav: cannot edit: its LIST/INFO chunk is damaged (LIST/INFO entry runs past the end of "
     "the chunk)"},
    {"KeyNotFourBytes",
     wavio::Error::bad_argument,
     file_with(std::nullopt, std::nullopt),
     {set("INAM", "x"), set("TITLE", "x")},
     "take.wav: invalid call: tag key \"TITLE\" is not four bytes"},
    {"ValueWithNul",
     wavio::Error::bad_argument,
     file_with(std::nullopt, std::nullopt),
     {{"INAM", std::string("a\0b", 3)}},
     "take.wav: invalid call: the value of tag \"INAM\" holds a NUL byte, which would end its "
     "text"},
};

class TagEditFailure : public testing::TestWithParam<FailCase> {};

TEST_P(TagEditFailure, LeavesTheFileAsItWasAndNothingBesideIt) {
  const FailCase& c = GetParam();
  wavio_test::TempDir dir;
  const std::string path = dir.file("take.wav");
  if (!c.input.empty()) wavio_test::write_bytes(path, c.input);
  if (c.read_only) ::chmod(path.c_str(), 0444);
  const std::vector<std::string> entries = dir.entries();
  const wavio::Status st = wavio::edit_info_tags(path.c_str(), c.edits);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.error(), c.kind);
  EXPECT_EQ(st.message(), dir.file(c.message));
  EXPECT_EQ(dir.entries(), entries);
  if (!c.input.empty()) {
    EXPECT_EQ(wavio_test::read_bytes(path), c.input);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TagEditFailure, testing::ValuesIn(kFailCases),
                         [](const testing::TestParamInfo<FailCase>& info) {
                           return info.param.name;
                         });

// What cannot be replaced is refused before anything is opened for writing: a folder, a FIFO
// (which would wait for a writer), and a null path.
TEST(TagEditFile, RefusesWhatIsNoRegularFile) {
  wavio_test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("pipe.wav").c_str(), 0644), 0);
  std::filesystem::create_directory(dir.file("folder.wav"));
  const wavio::Status fifo = wavio::edit_info_tags(dir.file("pipe.wav").c_str(), {del("INAM")});
  EXPECT_EQ(fifo.message(),
            dir.file("pipe.wav: cannot edit: it is not a regular file that can be replaced"));
  const wavio::Status folder = wavio::edit_info_tags(dir.file("folder.wav").c_str(), {del("INAM")});
  EXPECT_EQ(folder.message(), dir.file("folder.wav: cannot edit: it is a folder"));
  EXPECT_FALSE(wavio::edit_info_tags(nullptr, {}).ok());
}

}  // namespace
