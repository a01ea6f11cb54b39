// The programs carry metadata: every chunk that stays true of the output byte for byte, before
// or after the data as it stood; what the change of samples makes false is dropped and said.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::ProgramRun;
using wavio_test::WaveBytes;

const Bytes kInfo = WaveBytes()
                        .id("INFO")
                        .chunk("INAM", {'T', 'a', 'k', 'e', 0})
                        .chunk("ICMT", {'o', 'k', 0})
                        .bytes();
const Bytes kPeak = Bytes(24, 7);
const Bytes kBext = Bytes(602, 'b');
const Bytes kOwn = {1, 2, 3};  // odd: a pad byte follows
const Bytes kId3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};

// 16-bit mono at 8000 Hz: tags and PEAK before the data, bext, an unknown chunk and id3 after.
Bytes source_file(const std::vector<std::int16_t>& samples) {
  WaveBytes data;
  for (const std::int16_t s : samples) data.u16(static_cast<std::uint16_t>(s));
  return WaveBytes::riff()
      .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16))
      .chunk("LIST", kInfo)
      .chunk("PEAK", kPeak)
      .chunk("data", data.bytes())
      .chunk("bext", kBext)
      .chunk("own ", kOwn)
      .chunk("id3 ", kId3)
      .finish();
}

struct Found {
  std::vector<std::string> ids;
  std::vector<Bytes> bodies;
};

Found chunks_of(const std::string& path) {
  Found found;
  wavio::Reader r;
  EXPECT_TRUE(r.open(path.c_str()));
  for (std::size_t i = 0; i < r.info().chunks.size(); ++i) {
    wavio::RawChunk c;
    EXPECT_TRUE(r.chunk(i, &c));
    found.ids.push_back(c.id);
    found.bodies.push_back(c.id == "data" ? Bytes() : c.body);
  }
  return found;
}

class MetadataPrograms : public wavio_test::ProgramTest {
 protected:
  MetadataPrograms() : ProgramTest("wavio", wavio_test::kWavio) {}
};

TEST_F(MetadataPrograms, ConvertCarriesEveryTrueChunkByteForByte) {
  const std::vector<std::int16_t> samples = {100, -200, 300, -400, 500};
  wavio_test::write_bytes(file("in.wav"), source_file(samples));
  struct Case {
    const char* to;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      // The same encoding keeps the samples, so PEAK stays true.
      {"s16", {"fmt ", "LIST", "PEAK", "data", "bext", "own ", "id3 "}},
      {"u8", {"fmt ", "LIST", "data", "bext", "own ", "id3 "}},
      {"alaw", {"fmt ", "fact", "LIST", "data", "bext", "own ", "id3 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const ProgramRun r = run(std::string("convert --to ") + c.to + " in.wav out.wav");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Found out = chunks_of(file("out.wav"));
    EXPECT_EQ(out.ids, c.ids);
    const std::pair<const char*, const Bytes*> kept[] = {
        {"LIST", &kInfo}, {"PEAK", &kPeak}, {"bext", &kBext}, {"own ", &kOwn}, {"id3 ", &kId3}};
    for (std::size_t i = 0; i < out.ids.size(); ++i) {
      for (const auto& [id, body] : kept) {
        if (out.ids[i] == id) {
          EXPECT_EQ(out.bodies[i], *body) << id;
        }
      }
    }
  }
  // To its own encoding the whole file comes back as it was.
  ASSERT_EQ(run("convert --to s16 in.wav same.wav").exit_code, 0);
  EXPECT_EQ(wavio_test::read_bytes(file("same.wav")), wavio_test::read_bytes(file("in.wav")));
}

// The chunks that -v names for an output, as "id" and size, in the order of its lines; `err` is
// what the program printed, `output` the output's name as the lines give it.
std::vector<std::string> told_chunks(const std::string& err, const std::string& output) {
  std::vector<std::string> told;
  const std::string start = "wavio: " + output + ": \"";
  for (std::size_t at = err.find(start); at != std::string::npos; at = err.find(start, at + 1)) {
    const std::size_t id = at + start.size();
    const std::size_t size = id + 7;  // past the ID, its closing quote and " ("
    told.push_back(err.substr(id, 4) + " " + err.substr(size, err.find(' ', size) - size));
  }
  return told;
}

// The same of the "chunks" member of `wavio info --json` of the file.
std::vector<std::string> described_chunks(const std::string& json) {
  std::vector<std::string> described;
  const std::size_t start = json.find("\"chunks\":[");
  const std::string chunks = json.substr(start, json.find(']', start) - start);
  for (std::size_t at = chunks.find("{\"id\":\""); at != std::string::npos;
       at = chunks.find("{\"id\":\"", at + 1)) {
    const std::size_t size = chunks.find("\"size\":", at) + 7;
    described.push_back(chunks.substr(at + 7, 4) + " " +
                        chunks.substr(size, chunks.find(',', size) - size));
  }
  return described;
}

TEST_F(MetadataPrograms, ConvertVerboseTellsTheOutputsChunksAndStripWritesAudioAlone) {
  const std::vector<std::int16_t> samples = {1, 2, 3};
  wavio_test::write_bytes(file("in.wav"), source_file(samples));
  // A-law halves the data and needs a fact chunk the input has not: the sizes are the output's.
  const ProgramRun r = run("convert --verbose --to alaw in.wav out.wav");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "wavio: in.wav: dropped \"PEAK\" (24 bytes): the peak values change with the "
            "samples\n"
            "wavio: out.wav: \"fmt \" (18 bytes), rebuilt\n"
            "wavio: out.wav: \"fact\" (4 bytes), new\n"
            "wavio: out.wav: \"LIST\" (30 bytes), kept\n"
            "wavio: out.wav: \"data\" (3 bytes), rebuilt\n"
            "wavio: out.wav: \"bext\" (602 bytes), kept\n"
            "wavio: out.wav: \"own \" (3 bytes), kept\n"
            "wavio: out.wav: \"id3 \" (10 bytes), kept\n");
  const ProgramRun info = run("info --json out.wav");
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(told_chunks(r.err, "out.wav"), described_chunks(info.out));

  // The batch form says the same of each output, and so does a run into the same encoding.
  const ProgramRun batch = run("convert -v -q --to alaw -o dir in.wav");
  ASSERT_EQ(batch.exit_code, 0) << batch.err;
  const ProgramRun batch_info = run("info --json dir/in.wav");
  EXPECT_EQ(told_chunks(batch.err, "dir/in.wav"), described_chunks(batch_info.out));
  EXPECT_EQ(told_chunks(batch.err, "dir/in.wav"), told_chunks(r.err, "out.wav"));
  const ProgramRun same = run("convert -v --to s16 in.wav same.wav");
  ASSERT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(same.err.find("dropped"), std::string::npos) << same.err;
  EXPECT_EQ(told_chunks(same.err, "same.wav"), described_chunks(run("info --json in.wav").out));

  ASSERT_EQ(run("convert --strip --to u8 in.wav stripped.wav").exit_code, 0);
  ASSERT_EQ(run("convert --to u8 stripped.wav plain.wav").exit_code, 0);
  EXPECT_EQ(chunks_of(file("stripped.wav")).ids, (std::vector<std::string>{"fmt ", "data"}));
  EXPECT_EQ(wavio_test::read_bytes(file("stripped.wav")),
            wavio_test::read_bytes(file("plain.wav")));
}

}  // namespace

namespace {

// pshift and alawrt keep the input's length, so every chunk but PEAK stays true of their
// outputs; both A-law and 16-bit files of alawrt carry them.
struct ProgramCase {
  const char* name;
  const char* program;
  const char* args;
  std::vector<const char*> outputs;
};

class MetadataKeptByPrograms : public testing::TestWithParam<ProgramCase> {};

TEST_P(MetadataKeptByPrograms, EveryTrueChunkComesOutByteForByte) {
  const ProgramCase& c = GetParam();
  if (c.program == nullptr) GTEST_SKIP() << c.name << " was not built";
  wavio_test::TempDir dir;
  std::vector<std::int16_t> samples(4000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>((i * 7919) % 20000) - 10000;
  }
  wavio_test::write_bytes(dir.file("in.wav"), source_file(samples));
  const ProgramRun r = wavio_test::run_program(c.program, dir, c.args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* output : c.outputs) {
    SCOPED_TRACE(output);
    const Found out = chunks_of(dir.file(output));
    std::vector<std::string> ids;
    for (const std::string& id : out.ids) {
      if (id != "fmt " && id != "fact") ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"LIST", "data", "bext", "own ", "id3 "}));
    for (std::size_t i = 0; i < out.ids.size(); ++i) {
      if (out.ids[i] == "LIST") {
        EXPECT_EQ(out.bodies[i], kInfo);
      }
      if (out.ids[i] == "own ") {
        EXPECT_EQ(out.bodies[i], kOwn);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, MetadataKeptByPrograms,
    testing::Values(
        ProgramCase{"pshift", wavio_test::kPshift, "in.wav out.wav", {"out.wav"}},
        ProgramCase{"alawrt", wavio_test::kAlawrt, "in.wav a.wav pcm.wav", {"a.wav", "pcm.wav"}}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

}  // namespace

namespace {

class MetadataInfo : public wavio_test::ProgramTest {
 protected:
  MetadataInfo() : ProgramTest("wavio", wavio_test::kWavio) {}
};

// info shows tags, the bext fields, cue points with labels, loops and the size of the rest.
TEST_F(MetadataInfo, ShowsEachKindInTextAndJson) {
  wavio::Metadata m;
  m.tags = {{"INAM", "Take\none"}};
  wavio::BroadcastExtension b;
  b.version = 2;
  b.description = "Desc";
  b.loudness_value = -2305;
  m.bext = b;
  wavio::CuePoint p;
  p.id = 1;
  p.position = 3;
  p.label = "Verse";
  m.cues = {p};
  wavio::SamplerInfo s;
  s.unity_note = 69;
  s.loops = {{1, 0, 1, 2, 0, 0}};
  m.sampler = s;
  m.other = {{"own ", {1, 2, 3}}};
  wavio::Writer w;
  ASSERT_TRUE(w.add_metadata(m));
  ASSERT_TRUE(w.open(file("m.wav").c_str(), wavio::Encoding::pcm16, 1, 8000, 4));
  const std::vector<std::int16_t> samples(4, 0);
  ASSERT_TRUE(w.write(samples.data(), 4));
  ASSERT_TRUE(w.commit());

  const ProgramRun text = run("info m.wav");
  ASSERT_EQ(text.exit_code, 0) << text.err;
  for (const char* line :
       {"  tags             INAM  Take\\none\n", "  description      Desc\n",
        "  loudness         -23.05 LUFS, range 0.00 LU, true peak 0.00 dBTP\n",
        "  cue points       1 at 3 \"Verse\"\n", "  unity note       69\n",
        "  loops            forward 1 to 2, for ever\n", "  other            own   3 bytes\n"}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
  }
  const ProgramRun json = run("info --json m.wav");
  ASSERT_EQ(json.exit_code, 0) << json.err;
  for (const char* part :
       {"\"metadata\":{\"tags\":[{\"key\":\"INAM\",\"value\":\"Take\\u000aone\"}]",
        "\"description\":\"Desc\"", "\"loudness_value\":-2305",
        "\"cues\":[{\"id\":1,\"position\":3,\"label\":\"Verse\"",
        "\"loops\":[{\"type\":0,\"start\":1,\"end\":2,\"play_count\":0}]",
        "\"other\":[{\"id\":\"own \",\"size\":3}]"}) {
    EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
  }
}

}  // namespace
