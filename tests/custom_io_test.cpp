// The caller's own input and output: a Source that hands out a few bytes at a time reads as the
// same bytes in a file do, seekable like a file and unseekable like a pipe; a Sink gets the bytes
// a file gets where it can seek, and those a pipe gets where it cannot; metadata given to open()
// writes what staging it writes; and a source or sink that fails is a failed Status naming it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "status_text.hpp"
#include "test_signals.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio::ChunkPlace;
using wavio::Encoding;
using wavio_test::Bytes;
using wavio_test::TempDir;

constexpr std::int32_t kRate = 22050;
constexpr std::int64_t kFrames = 1011;  // odd, so that one-byte codes need a pad byte

// Bytes in memory, handed out in pieces of at most 7 bytes, often 1. It can seek and tells its
// size only where `seekable`. A read from bytes `fail_at` to `fail_at` + 16 fails with `error`.
class ChunkedSource : public wavio::Source {
 public:
  ChunkedSource(Bytes bytes, bool seekable) : bytes_(std::move(bytes)), seekable_(seekable) {}

  std::int64_t read(void* out, std::size_t n) override {
    if (position_ >= fail_at && position_ - fail_at < 16) return -1;
    static constexpr std::size_t kPieces[] = {7, 1, 3, 1, 5, 7, 2};
    const std::size_t piece = kPieces[reads_++ % std::size(kPieces)];
    std::size_t got = std::min({n, piece, bytes_.size() - position_});
    if (position_ < fail_at)
      got = static_cast<std::size_t>(std::min<std::uint64_t>(got, fail_at - position_));
    std::memcpy(out, bytes_.data() + position_, got);
    position_ += got;
    return over_deliver ? static_cast<std::int64_t>(n) + 1 : static_cast<std::int64_t>(got);
  }
  bool seek(std::uint64_t offset) override {
    if (!seekable_ || seeks_left == 0 || offset > bytes_.size()) return false;
    --seeks_left;
    position_ = static_cast<std::size_t>(offset);
    return true;
  }
  std::int64_t size() override { return seekable_ ? static_cast<std::int64_t>(bytes_.size()) : -1; }
  std::string error_text() const override { return error; }

  std::uint64_t fail_at = UINT64_MAX;
  std::string error;
  int seeks_left = 1 << 30;
  bool over_deliver = false;  // a read claims one byte more than asked for

 private:
  Bytes bytes_;
  bool seekable_;
  std::size_t position_ = 0;
  std::size_t reads_ = 0;
};

// A growing buffer that can seek where `seekable`. The write that would pass `fail_after`
// bytes in all fails, as does every seek once `seeks_left` is 0 and the flush where `flush_fails`.
class VectorSink : public wavio::Sink {
 public:
  explicit VectorSink(bool seekable) : seekable_(seekable) {}

  bool write(const void* data, std::size_t n) override {
    if (total_ + n > fail_after) return false;
    total_ += n;
    const auto* b = static_cast<const std::uint8_t*>(data);
    if (position_ + n > bytes.size()) bytes.resize(position_ + n);
    std::copy(b, b + n, bytes.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += n;
    return true;
  }
  bool can_seek() const override { return seekable_; }
  bool seek(std::uint64_t offset) override {
    if (!seekable_ || seeks_left == 0 || offset > bytes.size()) return false;
    --seeks_left;
    position_ = static_cast<std::size_t>(offset);
    return true;
  }
  bool flush() override { return !flush_fails; }
  std::string error_text() const override { return error; }

  Bytes bytes;
  std::uint64_t fail_after = UINT64_MAX;
  int seeks_left = 1 << 30;
  bool flush_fails = false;
  std::string error;

 private:
  bool seekable_;
  std::size_t position_ = 0;
  std::uint64_t total_ = 0;
};

std::vector<double> test_frames(int channels, std::int64_t frames = kFrames) {
  return wavio_test::noise(static_cast<std::size_t>(frames * channels), 7, 0.9);
}

// Tags and a region before the data, and a raw chunk after it.
wavio::Metadata before_data() {
  wavio::Metadata m;
  m.tags = {{"INAM", "Take one"}, {"IART", "Someone"}};
  wavio::CuePoint cue;
  cue.id = 1;
  cue.position = 100;
  cue.sample_offset = 100;
  cue.label = "verse";
  m.cues.push_back(cue);
  return m;
}

wavio::RawChunk after_data() {
  return {"id3 ", {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 9}};
}

// Writes the test frames in uneven blocks and commits.
void write_frames(wavio::Writer* writer, int channels) {
  const std::vector<double> frames = test_frames(channels);
  const std::int64_t blocks[] = {1, 300, kFrames - 301};
  const double* at = frames.data();
  for (std::int64_t n : blocks) {
    ASSERT_TRUE(writer->write(at, n));
    at += n * channels;
  }
  ASSERT_TRUE(writer->commit());
}

// The bytes of a file written as one of the library's outputs writes it.
Bytes written_file(const TempDir& dir, Encoding encoding, int channels, bool declared,
                   bool in_order, bool metadata) {
  const std::string path = dir.file("reference.wav");
  wavio::Writer writer;
  if (metadata) {
    EXPECT_TRUE(writer.add_metadata(before_data()));
    EXPECT_TRUE(writer.add_chunk(after_data(), ChunkPlace::after_data));
  }
  const std::int64_t frames = declared ? kFrames : wavio::Writer::unknown_frames;
  if (in_order) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    EXPECT_TRUE(writer.open_stream(out, "-", encoding, channels, kRate, frames));
    write_frames(&writer, channels);
    std::fclose(out);
  } else {
    EXPECT_TRUE(writer.open(path.c_str(), encoding, channels, kRate, frames));
    write_frames(&writer, channels);
  }
  return wavio_test::read_bytes(path);
}

// Everything a reader says of a file, as text: the info, the chunks it lists, the metadata, and
// the frames of a read, a forward seek and (where it can seek) a read from further back.
std::string read_everything(wavio::Reader* reader, const wavio::Status& opened, bool seeks_back) {
  std::string out =
      "open: " + std::to_string(opened.ok()) + " " + wavio_test::status_text(opened) + "\n";
  if (!opened) return out;
  const wavio::StreamInfo& info = reader->info();
  out += "info: " + std::to_string(static_cast<int>(info.encoding)) + " " +
         std::to_string(info.channels) + " " + std::to_string(info.sample_rate) + " " +
         std::to_string(info.bits_per_sample) + " " + std::to_string(info.frames) + " " +
         std::to_string(info.valid_bits_per_sample) + " " + std::to_string(info.channel_mask) +
         " " + info.warning + "\n";
  for (const wavio::ChunkInfo& c : info.chunks) {
    out +=
        "chunk " + c.id + " " + std::to_string(c.size) + " at " + std::to_string(c.offset) + "\n";
  }
  wavio::Metadata metadata;
  const wavio::Status m = reader->metadata(&metadata);
  out += "metadata: " + std::to_string(m.ok()) + " " + wavio_test::status_text(m) + "\n";
  for (const wavio::RawChunk& c : wavio::metadata_chunks(metadata)) {
    out += "  " + c.id + " " + std::string(c.body.begin(), c.body.end()) + "\n";
  }
  const auto read = [&](std::int64_t frames) {
    std::vector<double> block(static_cast<std::size_t>(frames * info.channels));
    std::int64_t got = 0;
    const wavio::Status s = reader->read(block.data(), frames, &got);
    out += "read " + std::to_string(got) + ": " + std::to_string(s.ok()) + " " +
           wavio_test::status_text(s) + "\n";
    for (std::int64_t i = 0; i < got * info.channels; ++i) {
      out += std::to_string(block[static_cast<std::size_t>(i)]) + " ";
    }
    out += "\n";
  };
  read(100);
  out += "seek: " + std::to_string(reader->seek(500).ok()) + "\n";
  read(kFrames);
  if (seeks_back) {
    out += "seek: " + std::to_string(reader->seek(10).ok()) + "\n";
    read(50);
  }
  return out;
}

struct FileCase {
  Encoding encoding;
  int channels;
  bool placeholder_sizes;  // written in order with no length: the data runs to the end
};

std::string file_case_name(const testing::TestParamInfo<FileCase>& info) {
  return std::string(wavio::encoding_info(info.param.encoding)->short_name) + "_" +
         std::to_string(info.param.channels) + "ch" +
         (info.param.placeholder_sizes ? "_placeholder_sizes" : "");
}

class CustomSourceReads : public testing::TestWithParam<FileCase> {};

// Seekable, the source reads as the file at its path does; unseekable, as the file read as a
// stream does, chunks after the data unseen. Short reads of 1 to 7 bytes change nothing.
TEST_P(CustomSourceReads, AsTheFileOrTheStreamOfTheSameBytes) {
  const FileCase c = GetParam();
  TempDir dir;
  const Bytes file =
      written_file(dir, c.encoding, c.channels, !c.placeholder_sizes, c.placeholder_sizes, true);
  const std::string path = dir.file("reference.wav");
  for (const bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "seekable" : "unseekable");
    wavio::Reader expected;
    std::string want;
    if (seekable) {
      want = read_everything(&expected, expected.open(path.c_str()), true);
    } else {
      std::FILE* in = std::fopen(path.c_str(), "rb");
      ASSERT_NE(in, nullptr);
      want = read_everything(&expected, expected.open_stream(in, "take.wav"), false);
      expected.close();
      std::fclose(in);
    }
    if (seekable) {
      // The file's reader names its path; the source's reader names what it was given.
      for (std::size_t at; (at = want.find(path)) != std::string::npos;) {
        want.replace(at, path.size(), "take.wav");
      }
    }
    ChunkedSource source(file, seekable);
    wavio::Reader reader;
    const std::string got = read_everything(&reader, reader.open(source, "take.wav"), seekable);
    EXPECT_EQ(got, want);
    EXPECT_NE(got.find("INAM"), std::string::npos);
    // A stream meets no chunk after its data; one written in order put it before.
    EXPECT_EQ(got.find("id3 ") != std::string::npos, seekable || c.placeholder_sizes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CustomSourceReads,
    testing::Values(FileCase{Encoding::pcm16, 2, false}, FileCase{Encoding::pcm24, 3, false},
                    FileCase{Encoding::float32, 1, false}, FileCase{Encoding::alaw, 1, false},
                    FileCase{Encoding::ima_adpcm, 1, false}, FileCase{Encoding::ms_adpcm, 2, false},
                    FileCase{Encoding::pcm16, 2, true}, FileCase{Encoding::ima_adpcm, 2, true}),
    file_case_name);

struct SinkCase {
  Encoding encoding;
  int channels;
  bool declared;
  bool metadata;
};

std::string sink_case_name(const testing::TestParamInfo<SinkCase>& info) {
  return std::string(wavio::encoding_info(info.param.encoding)->short_name) + "_" +
         std::to_string(info.param.channels) + "ch" + (info.param.declared ? "_declared" : "") +
         (info.param.metadata ? "_metadata" : "");
}

class CustomSinkWrites : public testing::TestWithParam<SinkCase> {};

// A sink that can seek gets the bytes of Writer::open(path); one that cannot gets those that
// open_stream writes in order: the final header where the frames are declared, placeholder sizes
// and every chunk before the data where they are not.
TEST_P(CustomSinkWrites, TheBytesOfTheFileOrOfTheStream) {
  const SinkCase c = GetParam();
  TempDir dir;
  for (const bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "seekable" : "unseekable");
    const Bytes want = written_file(dir, c.encoding, c.channels, c.declared, !seekable, c.metadata);
    VectorSink sink(seekable);
    wavio::Writer writer;
    if (c.metadata) {
      ASSERT_TRUE(writer.add_metadata(before_data()));
      ASSERT_TRUE(writer.add_chunk(after_data(), ChunkPlace::after_data));
    }
    ASSERT_TRUE(writer.open(sink, "sink", c.encoding, c.channels, kRate,
                            c.declared ? kFrames : wavio::Writer::unknown_frames));
    write_frames(&writer, c.channels);
    EXPECT_EQ(sink.bytes, want);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CustomSinkWrites,
                         testing::Values(SinkCase{Encoding::pcm16, 2, true, false},
                                         SinkCase{Encoding::pcm16, 2, false, false},
                                         SinkCase{Encoding::pcm8, 1, false, true},
                                         SinkCase{Encoding::pcm24, 6, true, true},
                                         SinkCase{Encoding::float64, 1, false, true},
                                         SinkCase{Encoding::mulaw, 1, true, true},
                                         SinkCase{Encoding::ima_adpcm, 2, false, true},
                                         SinkCase{Encoding::ms_adpcm, 1, true, false}),
                         sink_case_name);

// Metadata in WriteOptions writes the bytes that add_metadata() and add_chunk() write, by each
// of the three ways to open, declared or not, and after what was staged already.
TEST(WriteOptions, GiveTheBytesOfStagedMetadata) {
  TempDir dir;
  const wavio::Metadata tags = before_data();
  enum class Form { path, stream, sink };
  for (const Form form : {Form::path, Form::stream, Form::sink}) {
    for (const bool declared : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(form)) + (declared ? " declared" : " unknown"));
      const std::int64_t frames = declared ? kFrames : wavio::Writer::unknown_frames;
      // Opens by `form` with or without options, writes and commits, and returns the bytes.
      const auto write = [&](wavio::Writer* writer, const wavio::WriteOptions* options) {
        const std::string path = dir.file("out.wav");
        VectorSink sink(true);
        std::FILE* stream = form == Form::stream ? std::fopen(path.c_str(), "wb") : nullptr;
        wavio::Status opened;
        switch (form) {
          case Form::path:
            opened = options ? writer->open(path.c_str(), Encoding::pcm16, 2, kRate, *options)
                             : writer->open(path.c_str(), Encoding::pcm16, 2, kRate, frames);
            break;
          case Form::stream:
            opened = options ? writer->open_stream(stream, "-", Encoding::pcm16, 2, kRate, *options)
                             : writer->open_stream(stream, "-", Encoding::pcm16, 2, kRate, frames);
            break;
          case Form::sink:
            opened = options ? writer->open(sink, "sink", Encoding::pcm16, 2, kRate, *options)
                             : writer->open(sink, "sink", Encoding::pcm16, 2, kRate, frames);
            break;
        }
        EXPECT_TRUE(opened) << opened.message();
        write_frames(writer, 2);
        if (stream != nullptr) std::fclose(stream);
        return form == Form::sink ? sink.bytes : wavio_test::read_bytes(path);
      };

      for (const ChunkPlace place : {ChunkPlace::before_data, ChunkPlace::after_data}) {
        const wavio::RawChunk first = {"abcd", {1, 2, 3}};
        const wavio::RawChunk raw = {"efgh", {4}};
        wavio::Writer staged;
        ASSERT_TRUE(staged.add_chunk(first));
        ASSERT_TRUE(staged.add_metadata(tags, place));
        ASSERT_TRUE(staged.add_chunk(raw));
        ASSERT_TRUE(staged.add_chunk(after_data(), ChunkPlace::after_data));
        const Bytes want = write(&staged, nullptr);

        wavio::Writer given;
        ASSERT_TRUE(given.add_chunk(first));
        wavio::WriteOptions options;
        options.frames = frames;
        options.metadata = &tags;
        options.metadata_place = place;
        options.chunks_before = {raw};
        options.chunks_after = {after_data()};
        EXPECT_EQ(write(&given, &options), want);
      }
    }
  }
}

// A chunk the options cannot carry fails the open, names the output, and leaves what was staged
// as it was: the next open writes it and nothing of the options.
TEST(WriteOptions, ABadChunkFailsTheOpenAndKeepsWhatWasStaged) {
  TempDir dir;
  const std::string path = dir.file("out.wav");
  wavio::Writer writer;
  ASSERT_TRUE(writer.add_chunk({"abcd", {1}}));
  wavio::WriteOptions options;
  options.chunks_before = {{"efgh", {2}}, {"fmt ", {}}};
  const wavio::Status failed = writer.open(path.c_str(), Encoding::pcm16, 1, kRate, options);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.message().rfind(path + ": ", 0), 0u) << failed.message();
  EXPECT_NE(failed.message().find("\"fmt \""), std::string::npos) << failed.message();
  EXPECT_TRUE(dir.entries().empty());

  VectorSink sink(true);
  ASSERT_TRUE(writer.open(sink, "sink", Encoding::pcm16, 1, kRate, 0));
  ASSERT_TRUE(writer.commit());
  const std::string bytes(sink.bytes.begin(), sink.bytes.end());
  EXPECT_NE(bytes.find("abcd"), std::string::npos);
  EXPECT_EQ(bytes.find("efgh"), std::string::npos);
}

struct SourceFault {
  const char* what;
  bool seekable;
  std::uint64_t fail_at;  // where the bytes that cannot be read start
  const char* error;      // the source's words, or empty
  bool over_deliver;
  int seeks;  // seeks that succeed
  bool open_fails;
  const char* message;
};

// A source that fails, lies about its reads or stops seeking gives a failed Status that names
// it, at the open where the header is hit and at the read where the data is; never a success.
TEST(CustomSource, FailuresNameTheSource) {
  TempDir dir;
  const Bytes file = written_file(dir, Encoding::pcm16, 2, true, false, true);
  const std::uint64_t mid_data = file.size() / 2;
  const SourceFault faults[] = {
      {"header, seekable", true, 30, "connection reset", false, 1 << 30, true,
       "take.wav: read error: connection reset"},
      {"header, stream", false, 30, "connection reset", false, 1 << 30, true,
       "take.wav: read error: connection reset"},
      {"data, seekable", true, mid_data, "connection reset", false, 1 << 30, false,
       "take.wav: read error: connection reset"},
      {"data, stream", false, mid_data, "", false, 1 << 30, false,
       "take.wav: read error: the source failed to read"},
      {"more than asked", false, UINT64_MAX, "", true, 1 << 30, true,
       "take.wav: read error: the source read more bytes than asked for"},
      {"seek fails after the first", true, UINT64_MAX, "", false, 1, true,
       "take.wav: read error: the source cannot seek"},
  };
  for (const SourceFault& f : faults) {
    SCOPED_TRACE(f.what);
    ChunkedSource source(file, f.seekable);
    source.fail_at = f.fail_at;
    source.error = f.error;
    source.over_deliver = f.over_deliver;
    source.seeks_left = f.seeks;
    wavio::Reader reader;
    const wavio::Status opened = reader.open(source, "take.wav");
    wavio::Status failed = opened;
    if (opened) {
      EXPECT_FALSE(f.open_fails);
      std::vector<double> block(2 * kFrames);
      std::int64_t got = 0;
      failed = reader.read(block.data(), kFrames, &got);
    } else {
      EXPECT_TRUE(f.open_fails) << opened.message();
      EXPECT_FALSE(reader.is_open());
    }
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), wavio::Error::io);
    EXPECT_EQ(failed.message().rfind(f.message, 0), 0u) << failed.message();
  }
}

struct SinkFault {
  const char* what;
  bool seekable;
  std::uint64_t fail_after;  // bytes that go in before a write fails
  int seeks;
  bool flush_fails;
  const char* error;
  enum { at_open, at_write, at_commit } fails;
  const char* message;
};

// A sink that fails fails the writer at the call that met it, names the sink, and closes the
// writer; what went into the sink stays there for its owner.
TEST(CustomSink, FailuresNameTheSink) {
  constexpr std::int64_t kLong = 100000;  // more than the writer buffers
  const SinkFault faults[] = {
      {"header", true, 10, 1 << 30, false, "disk full", SinkFault::at_open,
       "sink: write error: disk full"},
      {"data", false, 200000, 1 << 30, false, "", SinkFault::at_write,
       "sink: write error: the sink failed to write"},
      {"last data", false, 400000, 1 << 30, false, "disk full", SinkFault::at_commit,
       "sink: write error: disk full"},
      {"flush", false, UINT64_MAX, 1 << 30, true, "", SinkFault::at_commit,
       "sink: write error: the sink failed to flush"},
      {"seek back to the header", true, UINT64_MAX, 0, false, "", SinkFault::at_commit,
       "sink: write error: the sink cannot seek"},
  };
  const std::vector<double> frames = test_frames(2, kLong);
  for (const SinkFault& f : faults) {
    SCOPED_TRACE(f.what);
    VectorSink sink(f.seekable);
    sink.fail_after = f.fail_after;
    sink.seeks_left = f.seeks;
    sink.flush_fails = f.flush_fails;
    sink.error = f.error;
    wavio::Writer writer;
    wavio::Status status = writer.open(sink, "sink", Encoding::pcm16, 2, kRate);
    if (status) status = writer.write(frames.data(), kLong);
    if (status) status = writer.commit();
    EXPECT_FALSE(status);
    EXPECT_EQ(status.error(), wavio::Error::io);
    EXPECT_EQ(status.message(), f.message);
    EXPECT_FALSE(writer.is_open());
    const auto written = static_cast<std::uint64_t>(sink.bytes.size());
    switch (f.fails) {
      case SinkFault::at_open:
        EXPECT_EQ(written, 0u);
        break;
      case SinkFault::at_write:
        EXPECT_GT(written, 0u);
        EXPECT_LT(written, f.fail_after);
        break;
      case SinkFault::at_commit:
        EXPECT_GT(written, 100000u);
        break;
    }
  }
}

}  // namespace
