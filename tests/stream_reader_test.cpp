// The streaming reader: blocks agree with the record readers over the fuzz corpus and over files
// the library writes; seeks, tells, refusals, warnings and bad arguments; records read again.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identical.hpp"
#include "io/byte_source.hpp"
#include "record/readers.hpp"
#include "test_signals.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio::Encoding;
using wavio_test::Bytes;
using wavio_test::WaveBytes;

// What a record reader gave, one array per channel.
struct RecordRead {
  wavio::Status status;
  std::int32_t sample_rate = 0;
  std::int32_t bits_per_sample = 0;
  std::int32_t length = 0;
  // Left comes before right for a stereo record, the order in which interleaved samples alternate,
  // so index c means the same channel here as in the output of deinterleave.
  std::vector<std::vector<double>> channels;
};

// The record reader is a template argument rather than a parameter, so each instantiation is a
// plain function of the type Format::read_record and can stand in the table. The signal starts out
// empty, and its fields are copied out even when the read fails; callers look at the status first.
template <wavio::Status (*Read)(wavio::MonoSignal*, wavio::detail::ByteSource&, const char*)>
RecordRead read_mono_record(const Bytes& bytes, const char* name) {
  wavio::detail::MemorySource source(bytes);
  wavio::MonoSignal signal;
  RecordRead r;
  r.status = Read(&signal, source, name);
  r.sample_rate = signal.sample_rate;
  r.bits_per_sample = signal.bits_per_sample;
  r.length = signal.length;
  r.channels = {signal.samples};
  return r;
}

template <wavio::Status (*Read)(wavio::StereoSignal*, wavio::detail::ByteSource&, const char*)>
RecordRead read_stereo_record(const Bytes& bytes, const char* name) {
  wavio::detail::MemorySource source(bytes);
  wavio::StereoSignal signal;
  RecordRead r;
  r.status = Read(&signal, source, name);
  r.sample_rate = signal.sample_rate;
  r.bits_per_sample = signal.bits_per_sample;
  r.length = signal.length;
  r.channels = {signal.left, signal.right};
  return r;
}

// One row ties an encoding and a channel count, as the stream reader reports them, to the one
// record reader that has to accept such a file. check_against_records picks the row by that pair.
struct Format {
  const char* name;
  Encoding encoding;
  std::int32_t channels;
  std::int32_t file_bits;  // bits per sample as the file codes them
  RecordRead (*read_record)(const Bytes&, const char*);
};

// No two rows share both encoding and channel count, so at most one row matches an opened file. A
// file that the stream reader opens with a pair not listed here is still checked: every row must
// then refuse it as a mismatch.
const Format kFormats[] = {
    {"16-bit mono", Encoding::pcm16, 1, 16, read_mono_record<&wavio::detail::read_mono_s16>},
    {"16-bit stereo", Encoding::pcm16, 2, 16, read_stereo_record<&wavio::detail::read_stereo_s16>},
    {"8-bit mono", Encoding::pcm8, 1, 8, read_mono_record<&wavio::detail::read_mono_u8>},
    {"8-bit stereo", Encoding::pcm8, 2, 8, read_stereo_record<&wavio::detail::read_stereo_u8>},
    {"mu-law", Encoding::mulaw, 1, 8, read_mono_record<&wavio::detail::read_mono_mulaw>},
    {"A-law", Encoding::alaw, 1, 8, read_mono_record<&wavio::detail::read_mono_alaw>},
    {"IMA ADPCM", Encoding::ima_adpcm, 1, 4, read_mono_record<&wavio::detail::read_mono_ima_adpcm>},
};

// A value no decoder gives, to show which parts of a buffer a read left alone.
template <class Sample>
Sample untouched();
template <>
double untouched<double>() {
  return 7.0;
}
// read_blocks looks for this value only behind the frames a read gave, so a decoded sample that
// happens to equal 0x5A5A (23130) does not disturb the check.
template <>
std::int16_t untouched<std::int16_t>() {
  return 0x5A5A;
}

template <class Sample>
struct BlockRead {
  wavio::Status status;         // of the read that failed, or a clean success
  // After a failed read this still holds the blocks that came before the failure.
  std::vector<Sample> samples;  // interleaved, from where the reader stood to the end
};

// Reads from the reader's position to the end in blocks of `block` frames. Every read must
// give min(block, frames left) frames, move tell() on by as many and leave the rest of the
// buffer alone; the read at the end gives 0. A failed read gives 0 frames and leaves tell().
template <class Sample>
BlockRead<Sample> read_blocks(wavio::Reader* reader, std::int64_t block) {
  const std::int64_t channels = reader->info().channels;
  // Taken once, before the first read, so the source must have its final frame count at open, as
  // memory and regular files do here. The expected size of every read below is worked out from it.
  const std::int64_t frames = reader->info().frames;
  BlockRead<Sample> result;
  std::vector<Sample> buffer;
  for (;;) {
    // With 1010 frames and blocks of 504, the loop reads 504, 504 and 2 frames and then 0, which
    // ends it. At frame 1008 the expected count is min(504, 1010 - 1008) = 2.
    const std::int64_t at = reader->tell();
    // The whole buffer is refilled before every read. Otherwise samples left over from the block
    // before would look like an overrun in the check of the tail, or hide one.
    buffer.assign(static_cast<std::size_t>(block * channels), untouched<Sample>());
    // A read that never sets the count leaves -1, which matches neither the 0 wanted after a
    // failure nor a block size.
    std::int64_t got = -1;
    result.status = reader->read(buffer.data(), block, &got);
    if (!result.status) {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(reader->tell(), at);
      return result;
    }
    EXPECT_EQ(result.status.message(), "");
    const std::int64_t expected = std::min(block, frames - at);
    EXPECT_EQ(got, expected) << "at frame " << at;
    // EXPECT_EQ does not stop the function, so a wrong count has to leave here: a negative or too
    // large one would put the iterators below outside the buffer, and a wrong position could keep
    // the loop from ending.
    if (got != expected) return result;
    EXPECT_EQ(reader->tell(), at + got);
    if (reader->tell() != at + got) return result;
    const auto used = static_cast<std::ptrdiff_t>(got * channels);
    EXPECT_TRUE(std::all_of(buffer.begin() + used, buffer.end(),
                            [](Sample v) { return v == untouched<Sample>(); }))
        << "a read of " << got << " frames wrote past them, at frame " << at;
    result.samples.insert(result.samples.end(), buffer.begin(), buffer.begin() + used);
    // Tested last, so the read at the end goes through the same checks as the others: with 0
    // frames the tail is the whole buffer, and none of it may have changed.
    if (got == 0) return result;
  }
}

// Deals the samples out in turn: with 2 channels, samples 0, 2, 4 go to the first array and 1, 3,
// 5 to the second. No samples give empty arrays, one per channel. The channel count must be at
// least 1, since it is the divisor.
std::vector<std::vector<double>> deinterleave(const std::vector<double>& samples, int channels) {
  std::vector<std::vector<double>> out(static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < samples.size(); ++i) out[i % out.size()].push_back(samples[i]);
  return out;
}

// The state that a reader must show before its first open, after close and after a refused open.
// Tests first give the reader a position, frames or a warning where they can, so that a field that
// was not reset is noticed.
void expect_closed(const wavio::Reader& reader) {
  EXPECT_FALSE(reader.is_open());
  EXPECT_EQ(reader.tell(), 0);
  const wavio::StreamInfo& info = reader.info();
  EXPECT_EQ(info.encoding, Encoding{});
  EXPECT_EQ(info.channels, 0);
  EXPECT_EQ(info.sample_rate, 0);
  EXPECT_EQ(info.bits_per_sample, 0);
  EXPECT_EQ(info.frames, 0);
  EXPECT_EQ(info.warning, "");
}

// The frequency is per array element, not per second or per frame: 0.003 is one cycle in about 333
// elements. When the array is used as interleaved stereo, left and right take alternate points of
// the same wave.
std::vector<double> sine(std::size_t n, double amplitude, double cycles_per_sample) {
  std::vector<double> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = amplitude * std::sin(2 * std::numbers::pi * cycles_per_sample * static_cast<double>(i));
  }
  return s;
}

// A file written by the library's streaming writer from interleaved doubles.
Bytes written_file(const wavio_test::TempDir& dir, Encoding encoding, std::int32_t channels,
                   std::int32_t rate, const std::vector<double>& samples) {
  // Every call overwrites the same file in the folder, so the result is handed back as bytes. A
  // caller that needs a file on disk writes those bytes under another name.
  const std::string path = dir.file("written.wav");
  wavio::Writer writer;
  // The sample count must be a multiple of the channel count, since a remainder would be dropped
  // by the division. An empty vector gives 0 frames, and its data() may be null; the write of it
  // is still expected to succeed.
  const auto frames = static_cast<std::int64_t>(samples.size()) / channels;
  EXPECT_TRUE(writer.open(path.c_str(), encoding, channels, rate));
  EXPECT_TRUE(writer.write(samples.data(), frames));
  // The file is read back only after the commit, so the bytes are those of a finished file.
  const wavio::Status committed = writer.commit();
  EXPECT_TRUE(committed) << committed.message();
  return wavio_test::read_bytes(path);
}

struct Input {
  std::string name;
  Bytes bytes;
};

std::vector<Input> corpus_inputs() {
  std::vector<Input> inputs;
  std::vector<std::filesystem::path> files;
  // WAVIO_FUZZ_CORPUS must be defined as a path when this is compiled. The call rfind("read_", 0)
  // can match only at position 0, so it tests for a prefix: read_x is taken, x_read_ is not.
  for (const auto& folder : std::filesystem::directory_iterator(WAVIO_FUZZ_CORPUS)) {
    // round_trip inputs are records described in bytes, not WAVE files.
    if (!folder.is_directory() || folder.path().filename().string().rfind("read_", 0) != 0) {
      continue;
    }
    // Only files directly in the folder are taken; directory_iterator does not go down into
    // subfolders.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  // Directory iteration has no specified order, so sorting keeps the order of the inputs, and of
  // any failures, the same from run to run.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    inputs.push_back({file.parent_path().filename().string() + "/" + file.filename().string(),
                      wavio_test::read_bytes(file)});
  }
  return inputs;
}

std::vector<Input> written_inputs(const wavio_test::TempDir& dir) {
  std::vector<Input> inputs;
  for (const Format& f : kFormats) {
    // A 256-byte IMA ADPCM block holds (256 - 4) * 2 + 1 = 505 samples, so the lengths lie just
    // below, at and above one block, then at two blocks and one sample into a third. With 7
    // formats and 2 signals, the 8 lengths make 112 files.
    for (std::size_t n : {0u, 1u, 504u, 505u, 506u, 1010u, 1011u, 3000u}) {
      const std::size_t count = n * static_cast<std::size_t>(f.channels);
      const std::string what = std::string(f.name) + " of " + std::to_string(n) + " frames";
      inputs.push_back(
          {"noise, " + what,
           written_file(dir, f.encoding, f.channels, 22050,
                        wavio_test::noise(count, static_cast<std::uint32_t>(n), 1.0))});
      inputs.push_back({"sine, " + what,
                        written_file(dir, f.encoding, f.channels, 8000, sine(count, 0.7, 0.003))});
    }
  }
  return inputs;
}

// Reads the whole file in blocks of every size in `blocks`, as doubles and as 16-bit values,
// and checks both against the record reader of the stream's format; every record reader of
// another format must refuse the file for being of another format.
void check_against_records(const Input& input) {
  SCOPED_TRACE(input.name);
  const char* name = "in.wav";
  // Blocks of 1 frame make every sample a read of its own. 504 and 506 shift by one frame against
  // 505-sample IMA ADPCM blocks with each read, so reads start and stop at many places inside
  // them; 505 stays on their edges and 4096 spans several.
  const std::int64_t blocks[] = {1, 504, 505, 506, 4096};
  wavio::Reader reader;
  const wavio::Status opened = reader.open_memory(input.bytes.data(), input.bytes.size(), name);
  // A refusal by the stream reader binds the record readers too: none of them may accept the file.
  // The words of the two refusals are not compared, because a record reader may object to
  // something else first.
  if (!opened) {
    expect_closed(reader);
    for (const Format& f : kFormats) {
      const RecordRead record = f.read_record(input.bytes, name);
      EXPECT_FALSE(record.status) << f.name << " takes a file the stream reader refuses ("
                                  << opened.message() << ")";
    }
    return;
  }
  // A copy, not a reference, so the values stay fixed whatever happens to the reader.
  const wavio::StreamInfo info = reader.info();
  EXPECT_EQ(opened.warning_line(), info.warning);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const RecordRead record = f.read_record(input.bytes, name);
    // A reader for another format must fail with the error kind mismatch and a message that begins
    // "in.wav: expected ". A failure for any other reason does not count, since it would not show
    // that the format was recognised.
    if (f.encoding != info.encoding || f.channels != info.channels) {
      EXPECT_FALSE(record.status) << "the stream reader took it as "
                                  << wavio::encoding_name(info.encoding) << " with "
                                  << info.channels << " channels";
      EXPECT_EQ(record.status.message().rfind(std::string(name) + ": expected ", 0), 0u)
          << record.status.message();
      EXPECT_EQ(record.status.error(), wavio::Error::mismatch) << record.status.message();
      continue;
    }
    EXPECT_EQ(info.bits_per_sample, f.file_bits);
    if (!record.status) {
      // Only a block that cannot be decoded fails a record read once the file opens; reading
      // it in blocks must fail in the same words.
      for (const std::int64_t block : blocks) {
        // Each block size gets a reader of its own, because a failed run stops where the bad block
        // begins to matter and not at a known frame. read_blocks itself checks that the failing
        // read gave nothing and did not move.
        wavio::Reader doubles;
        ASSERT_TRUE(doubles.open_memory(input.bytes.data(), input.bytes.size(), name));
        EXPECT_EQ(read_blocks<double>(&doubles, block).status.message(), record.status.message())
            << "block " << block;
        wavio::Reader ints;
        ASSERT_TRUE(ints.open_memory(input.bytes.data(), input.bytes.size(), name));
        EXPECT_EQ(read_blocks<std::int16_t>(&ints, block).status.message(), record.status.message())
            << "block " << block;
      }
      continue;
    }
    EXPECT_EQ(record.status.warning_line(), info.warning);
    EXPECT_EQ(info.frames, record.length);
    EXPECT_EQ(info.sample_rate, record.sample_rate);
    const bool linear = f.encoding == Encoding::pcm16 || f.encoding == Encoding::pcm8;
    // A record names the width of its linear samples where the stream info names the coded width:
    // mu-law is 8 in the info and 16 in the record, IMA ADPCM is 4 and 16, while 8-bit PCM is 8 in
    // both.
    EXPECT_EQ(record.bits_per_sample, linear ? f.file_bits : 16);
    for (const std::int64_t block : blocks) {
      SCOPED_TRACE("block of " + std::to_string(block));
      wavio::Reader doubles;
      ASSERT_TRUE(doubles.open_memory(input.bytes.data(), input.bytes.size(), name));
      const BlockRead<double> d = read_blocks<double>(&doubles, block);
      ASSERT_TRUE(d.status) << d.status.message();
      const auto channels = deinterleave(d.samples, f.channels);
      for (std::size_t c = 0; c < channels.size(); ++c) {
        EXPECT_TRUE(wavio_test::bit_identical(channels[c], record.channels[c])) << "channel " << c;
      }
      wavio::Reader ints;
      ASSERT_TRUE(ints.open_memory(input.bytes.data(), input.bytes.size(), name));
      const BlockRead<std::int16_t> s = read_blocks<std::int16_t>(&ints, block);
      ASSERT_TRUE(s.status) << s.status.message();
      // Has to stop the check on a difference, since the loop below uses one index for both
      // arrays.
      ASSERT_EQ(s.samples.size(), d.samples.size());
      for (std::size_t i = 0; i < s.samples.size(); ++i) {
        // The double is the 16-bit value divided by 32768, so -32768 reads as -1.0 and 16384 as
        // 0.5. Multiplying by a power of two is exact here, which is why the comparison needs no
        // tolerance.
        ASSERT_EQ(static_cast<double>(s.samples[i]), d.samples[i] * 32768.0) << "sample " << i;
      }
    }
  }
}

TEST(StreamReader, BlocksEqualRecordReadsOverTheCorpusAndWrittenFiles) {
  const std::vector<Input> corpus = corpus_inputs();
  // Without this, a wrong or empty corpus folder would let the test pass with no corpus file
  // checked.
  EXPECT_FALSE(corpus.empty());
  for (const Input& input : corpus) check_against_records(input);
  wavio_test::TempDir dir;
  for (const Input& input : written_inputs(dir)) check_against_records(input);
}

TEST(StreamReader, PathAndMemoryGiveTheSameInfoAndSamples) {
  wavio_test::TempDir dir;
  std::vector<std::pair<std::string, Bytes>> files;
  for (const Format& f : kFormats) {
    // IMA ADPCM takes about half a byte a sample, so it needs more frames for a file of similar
    // size: 200000 frames come to some 100 KB, against 80 KB for 40000 frames of 16-bit mono.
    const std::size_t frames = f.encoding == Encoding::ima_adpcm ? 200000 : 40000;
    files.emplace_back(f.name, written_file(dir, f.encoding, f.channels, 44100,
                                            wavio_test::noise(frames * f.channels, 5, 0.8)));
  }
  // A cut-short file, so that the warnings are compared too.
  files.emplace_back("cut short", WaveBytes::riff()
                                      .chunk("fmt ", wavio_test::fmt_body(1, 2, 8000, 4, 16))
                                      .id("data")
                                      .u32(1000)
                                      .raw(Bytes(102, 0x31))
                                      .finish());
  // The cut-short entry holds 102 of its 1000 claimed bytes at 4 bytes a frame: 25 whole frames
  // and 2 bytes over. Both readers must stop at the same frame and describe the cut in the same
  // words.
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    const std::string path = dir.file("in.wav");
    wavio_test::write_bytes(path, bytes);
    wavio::Reader from_memory;
    wavio::Reader from_path;
    // The memory reader is given the path as its name, since warnings begin with the name and are
    // compared as whole lines.
    const wavio::Status m = from_memory.open_memory(bytes.data(), bytes.size(), path.c_str());
    const wavio::Status p = from_path.open(path.c_str());
    ASSERT_TRUE(m) << m.message();
    ASSERT_TRUE(p) << p.message();
    EXPECT_EQ(p.warning_line(), m.warning_line());
    const wavio::StreamInfo& a = from_memory.info();
    const wavio::StreamInfo& b = from_path.info();
    EXPECT_EQ(a.encoding, b.encoding);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.sample_rate, b.sample_rate);
    EXPECT_EQ(a.bits_per_sample, b.bits_per_sample);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.warning, b.warning);
    for (const std::int64_t block : {1, 333, 4096}) {
      // Every read_blocks runs to the end of the data, so both readers go back to frame 0 before
      // each of the two passes.
      ASSERT_TRUE(from_memory.seek(0));
      ASSERT_TRUE(from_path.seek(0));
      const auto dm = read_blocks<double>(&from_memory, block);
      const auto dp = read_blocks<double>(&from_path, block);
      EXPECT_TRUE(dp.status) << dp.status.message();
      EXPECT_TRUE(wavio_test::bit_identical(dp.samples, dm.samples)) << "block " << block;
      // Agreement alone would not show that both readers stopped early, so the length is also held
      // against the frame count in the info.
      EXPECT_EQ(dp.samples.size(), static_cast<std::size_t>(a.frames * a.channels));
      ASSERT_TRUE(from_memory.seek(0));
      ASSERT_TRUE(from_path.seek(0));
      const auto sm = read_blocks<std::int16_t>(&from_memory, block);
      const auto sp = read_blocks<std::int16_t>(&from_path, block);
      EXPECT_TRUE(sp.status) << sp.status.message();
      EXPECT_EQ(sp.samples, sm.samples) << "block " << block;
    }
  }
}

TEST(StreamReader, InfoIsAllZeroWhileClosed) {
  // The data chunk claims more than it holds, so that the open reader carries a warning, and
  // expect_closed can show that closing clears it.
  const Bytes bytes = WaveBytes::riff()
                          .chunk("fmt ", wavio_test::fmt_body(1, 2, 8000, 4, 16))
                          .id("data")
                          .u32(1000)
                          .raw(Bytes(40, 0x31))
                          .finish();
  wavio::Reader reader;
  expect_closed(reader);
  double out[4] = {};
  std::int64_t got = 99;
  EXPECT_EQ(reader.read(out, 1, &got).message(), "no file is open");
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(reader.seek(0));

  ASSERT_TRUE(reader.open_memory(bytes.data(), bytes.size(), "in.wav"));
  EXPECT_TRUE(reader.is_open());
  // 40 bytes are there at 4 bytes a frame, so 10 frames, not the 250 that the chunk's claim of
  // 1000 would make.
  EXPECT_EQ(reader.info().frames, 10);
  EXPECT_NE(reader.info().warning, "");
  // Moves off frame 0, so that the position check in expect_closed proves a reset.
  ASSERT_TRUE(reader.seek(4));
  reader.close();
  expect_closed(reader);
  EXPECT_FALSE(reader.read(out, 1, &got));
  EXPECT_EQ(got, 0);

  // A failed open closes what was open before.
  ASSERT_TRUE(reader.open_memory(bytes.data(), bytes.size(), "in.wav"));
  // Four bytes that do not spell RIFF. The reader still has the earlier file open at this point,
  // which is what makes the closing visible.
  const Bytes not_wave = {'R', 'I', 'F', 'X'};
  EXPECT_FALSE(reader.open_memory(not_wave.data(), not_wave.size(), "in.wav"));
  expect_closed(reader);

  // A moved-from reader is closed; the one moved to reads on.
  ASSERT_TRUE(reader.open_memory(bytes.data(), bytes.size(), "in.wav"));
  ASSERT_TRUE(reader.seek(3));
  wavio::Reader moved = std::move(reader);
  EXPECT_EQ(moved.tell(), 3);
  EXPECT_EQ(moved.info().frames, 10);
  // Two stereo frames fill the four doubles of out exactly; asking for more would write past it.
  ASSERT_TRUE(moved.read(out, 2, &got));
  EXPECT_EQ(got, 2);
  // Both bytes of a sample are 0x31, so it is 0x3131 = 12593, or about 0.384 after the division.
  EXPECT_EQ(out[0], 0x3131 / 32768.0);
}

TEST(StreamReader, SeekAndTellForEveryFormat) {
  wavio_test::TempDir dir;
  const std::int64_t frames = 1500;  // three IMA ADPCM blocks, the last one partial
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const Bytes bytes = written_file(dir, f.encoding, f.channels, 16000,
                                     wavio_test::noise(frames * f.channels, 11, 0.9));
    wavio::Reader reader;
    ASSERT_TRUE(reader.open_memory(bytes.data(), bytes.size(), "in.wav"));
    ASSERT_EQ(reader.info().frames, frames);
    EXPECT_EQ(reader.tell(), 0);
    // This pass and the 16-bit one below are the reference for everything after them: whatever is
    // read after a seek must equal the matching part of these arrays.
    const auto whole = read_blocks<double>(&reader, 4096);
    ASSERT_TRUE(whole.status);
    // The first pass left the reader at the end, so this one goes back before reading. The lambda
    // lets the seek be checked while whole16 stays const.
    const auto whole16 = [&] {
      EXPECT_TRUE(reader.seek(0));
      return read_blocks<std::int16_t>(&reader, 4096);
    }();
    ASSERT_EQ(whole.samples.size(), static_cast<std::size_t>(frames * f.channels));

    // Reading after the end gives 0 frames, again and again.
    double out[8];
    // Four frames are the most that fit in out, 8 doubles, with two channels.
    for (int i = 0; i < 2; ++i) {
      std::int64_t got = -1;
      ASSERT_TRUE(reader.read(out, 4, &got));
      EXPECT_EQ(got, 0);
      EXPECT_EQ(reader.tell(), frames);
    }

    // Frames 504, 505 and 506 are the last of the first IMA ADPCM block and the first two of the
    // second; 1010 starts the third, which holds 490. 1499 is the last frame. Seeking to 1500, the
    // end itself, is allowed and leaves nothing to read.
    for (const std::int64_t target :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{252}, std::int64_t{504}, std::int64_t{505},
          std::int64_t{506}, std::int64_t{1000}, std::int64_t{1010}, frames - 1, frames}) {
      SCOPED_TRACE("seek to " + std::to_string(target));
      ASSERT_TRUE(reader.seek(target));
      EXPECT_EQ(reader.tell(), target);
      // Blocks of 97 frames do not divide 505, so the reads after each seek cross IMA ADPCM block
      // edges at changing offsets.
      const auto rest = read_blocks<double>(&reader, 97);
      ASSERT_TRUE(rest.status);
      const std::vector<double> expected(whole.samples.begin() + target * f.channels,
                                         whole.samples.end());
      EXPECT_TRUE(wavio_test::bit_identical(rest.samples, expected));
      ASSERT_TRUE(reader.seek(target));
      const auto rest16 = read_blocks<std::int16_t>(&reader, 1);
      EXPECT_EQ(rest16.samples,
                std::vector<std::int16_t>(whole16.samples.begin() + target * f.channels,
                                          whole16.samples.end()));
    }

    // Past the end and before the start fail and leave the position.
    ASSERT_TRUE(reader.seek(600));
    // The largest 64-bit value is among them because a range check done after multiplying by a
    // frame size of 2 or more would overflow. The position 600 set before must survive all three
    // refusals.
    for (const std::int64_t target :
         {frames + 1, std::numeric_limits<std::int64_t>::max(), std::int64_t{-1}}) {
      const wavio::Status st = reader.seek(target);
      EXPECT_FALSE(st);
      EXPECT_EQ(st.message(), "in.wav: invalid call: seek to frame " + std::to_string(target) +
                                  " of " + std::to_string(frames));
      EXPECT_EQ(reader.tell(), 600);
    }

    // Seeks back and forth between reads of odd sizes, within and across blocks.
    std::mt19937 random(3);
    // The generator has a fixed seed, so a failing step comes up again on the next run with the
    // same standard library.
    for (int step = 0; step < 200; ++step) {
      const std::int64_t target = std::uniform_int_distribution<std::int64_t>(0, frames)(random);
      const std::int64_t count = std::uniform_int_distribution<std::int64_t>(1, 700)(random);
      ASSERT_TRUE(reader.seek(target));
      std::vector<double> block(static_cast<std::size_t>(count * f.channels));
      std::int64_t got = -1;
      ASSERT_TRUE(reader.read(block.data(), count, &got));
      // A read is short only at the end: 700 frames wanted from frame 1400 of 1500 give 100.
      ASSERT_EQ(got, std::min(count, frames - target));
      EXPECT_EQ(reader.tell(), target + got);
      // Cuts off the part that a short read did not fill, so that the comparison covers only
      // frames that were read.
      block.resize(static_cast<std::size_t>(got * f.channels));
      ASSERT_TRUE(wavio_test::bit_identical(
          block, std::vector<double>(whole.samples.begin() + target * f.channels,
                                     whole.samples.begin() + (target + got) * f.channels)))
          << "seek to " << target << ", read " << count;
    }
  }
}

TEST(StreamReader, RefusesEncodingsNoFormatDecodesSayingWhatTheFileHolds) {
  struct Case {
    std::uint16_t tag, channels, block_align, bits;
    const char* message;  // after the name
    wavio::Error kind;
  };
  // Layouts whose block align contradicts the other fields count as damaged: 2 channels of 16-bit
  // PCM need 2 * 2 = 4 bytes, not 2, and 510 is not a multiple of the 8 bytes that two channels of
  // 4-byte groups take. The rest are unsupported, an odd width or channel count.
  const Case cases[] = {
      {1, 1, 2, 12,
       "expected 8-, 16-, 24- or 32-bit PCM, 32- or 64-bit float, mu-law, A-law, "
       "IMA ADPCM or Microsoft ADPCM, found 12-bit PCM",
       wavio::Error::unsupported},
      {3, 1, 2, 16,
       "expected 8-, 16-, 24- or 32-bit PCM, 32- or 64-bit float, mu-law, A-law, "
       "IMA ADPCM or Microsoft ADPCM, found 16-bit float",
       wavio::Error::unsupported},
      {0x31, 1, 65, 0,
       "expected 8-, 16-, 24- or 32-bit PCM, 32- or 64-bit float, mu-law, A-law, "
       "IMA ADPCM or Microsoft ADPCM, found GSM 6.10",
       wavio::Error::unsupported},
      {2, 3, 768, 4, "expected 1 or 2 channels, found 3", wavio::Error::unsupported},
      {1, 1025, 2050, 16, "expected 1 to 1024 channels, found 1025", wavio::Error::unsupported},
      {1, 0, 0, 8, "expected 1 to 1024 channels, found 0", wavio::Error::unsupported},
      {6, 2, 1, 8, "expected block align 2, found 1", wavio::Error::damaged},
      {7, 1, 2, 16, "expected 8 bits per sample, found 16", wavio::Error::unsupported},
      {17, 2, 510, 4,
       "inconsistent block layout: block align 510 is not whole 4-byte groups of 2 channels",
       wavio::Error::damaged},
      {1, 2, 2, 16, "expected block align 4, found 2", wavio::Error::damaged},
  };
  wavio_test::TempDir dir;
  const std::string path = dir.file("odd.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Bytes bytes =
        WaveBytes::riff()
            .chunk("fmt ", wavio_test::fmt_body(c.tag, c.channels, 8000, c.block_align, c.bits))
            .chunk("data", Bytes(1024, 0x11))
            .finish();
    wavio::Reader reader;
    // Memory and path must refuse in the same words after the name and with the same error kind.
    // One reader serves both, so it must also be usable again after a refusal.
    const wavio::Status m = reader.open_memory(bytes.data(), bytes.size(), "odd.wav");
    EXPECT_FALSE(m);
    EXPECT_EQ(m.message(), std::string("odd.wav: ") + c.message);
    EXPECT_EQ(m.error(), c.kind);
    expect_closed(reader);
    wavio_test::write_bytes(path, bytes);
    const wavio::Status p = reader.open(path.c_str());
    EXPECT_FALSE(p);
    EXPECT_EQ(p.message(), path + ": " + c.message);
    EXPECT_EQ(p.error(), c.kind);
    expect_closed(reader);
  }

  wavio::Reader reader;
  const std::string missing = dir.file("missing.wav");
  // The words after "cannot open" are the system's own text for ENOENT.
  EXPECT_EQ(reader.open(missing.c_str()).message(),
            missing + ": cannot open: No such file or directory");
  expect_closed(reader);
}

TEST(StreamReader, CutShortDataOpensWithTheWarning) {
  // IMA ADPCM: a whole block, then 10 bytes of the next (its header sample and 12 more).
  wavio::ImaState state;
  std::vector<std::int16_t> linear(1010);
  for (std::size_t i = 0; i < linear.size(); ++i) {
    linear[i] = static_cast<std::int16_t>(3000 * std::sin(0.05 * static_cast<double>(i)));
  }
  Bytes blocks(512);
  // The encoder state goes on from the first block to the second. The decoder needs none, since
  // each block's header gives its starting sample and step index.
  wavio::ima_encode_block(linear.data(), 505, &state, blocks.data());
  wavio::ima_encode_block(linear.data() + 505, 505, &state, blocks.data() + 256);
  std::vector<std::int16_t> decoded(1010);
  // Whole blocks are decoded here as the reference. Each sample depends only on the bytes before
  // it in its block, so the cut block must give the first samples of the full one.
  ASSERT_EQ(wavio::ima_decode_block(blocks.data(), 256, 505, decoded.data()).samples, 505u);
  ASSERT_EQ(wavio::ima_decode_block(blocks.data() + 256, 256, 505, decoded.data() + 505).samples,
            505u);
  Bytes ima_fmt = wavio_test::fmt_body(17, 1, 8000, 256, 4);
  // The extension of the fmt chunk, little-endian: 2 bytes follow, and they hold 0x01F9 = 505
  // samples a block.
  ima_fmt.insert(ima_fmt.end(), {2, 0, 0xF9, 1});

  struct Case {
    const char* what;
    Bytes bytes;
    std::int32_t channels;
    std::int64_t frames;
    std::vector<std::int16_t> values;  // interleaved
    const char* warning;
  };
  // The stereo case has 10 bytes at 4 a frame: 2 frames, and the 9, 9 left over must not turn up
  // as a sample. In the IMA ADPCM case the second block has 10 bytes, 4 of header and 6 of codes,
  // so 1 + 12 = 13 samples, and 505 + 13 = 518 in all.
  const Case cases[] = {
      {"16-bit stereo, a partial frame at the end",
       WaveBytes::riff()
           .chunk("fmt ", wavio_test::fmt_body(1, 2, 8000, 4, 16))
           .id("data")
           .u32(400)
           .raw({1, 0, 2, 0, 0xFF, 0xFF, 0, 0x80, 9, 9})
           .finish(),
       2,
       2,
       {1, 2, -1, -32768},
       "cut.wav: data chunk claims 400 bytes but the file holds 10; read 2 of 100 samples"},
      {"mu-law with a fact chunk",
       WaveBytes::riff()
           .chunk("fmt ", wavio_test::fmt_body(7, 1, 8000, 1, 8))
           .chunk("fact", WaveBytes().u32(300).bytes())
           .id("data")
           .u32(300)
           .raw({0xFF, 0x00, 0x80})
           .finish(),
       1,
       3,
       {wavio::mulaw_decode(0xFF), wavio::mulaw_decode(0x00), wavio::mulaw_decode(0x80)},
       "cut.wav: data chunk claims 300 bytes but the file holds 3; read 3 of 300 samples"},
      {"IMA ADPCM, the second block cut",
       WaveBytes::riff()
           .chunk("fmt ", ima_fmt)
           .chunk("fact", WaveBytes().u32(1010).bytes())
           .id("data")
           .u32(512)
           .raw(Bytes(blocks.begin(), blocks.begin() + 266))
           .finish(),
       1, 518, std::vector<std::int16_t>(decoded.begin(), decoded.begin() + 518),
       "cut.wav: data chunk claims 512 bytes but the file holds 266; read 518 of 1010 samples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wavio::Reader reader;
    const wavio::Status st = reader.open_memory(c.bytes.data(), c.bytes.size(), "cut.wav");
    ASSERT_TRUE(st) << st.message();
    ASSERT_TRUE(st.has_warning());
    EXPECT_EQ(st.warnings()[0].kind, wavio::WarningKind::cut_short);
    EXPECT_EQ(st.warning_line(), c.warning);
    EXPECT_EQ(reader.info().warning, c.warning);
    EXPECT_EQ(reader.info().channels, c.channels);
    EXPECT_EQ(reader.info().frames, c.frames);
    // Each size reads the same values again from frame 0, so where the data was cut must not
    // depend on how the reads fall.
    for (const std::int64_t block : {1, 7, 4096}) {
      ASSERT_TRUE(reader.seek(0));
      const auto values = read_blocks<std::int16_t>(&reader, block);
      ASSERT_TRUE(values.status) << values.status.message();
      EXPECT_EQ(values.samples, c.values);
    }
  }
}

TEST(StreamReader, BadArgumentsFailCleanly) {
  const Bytes bytes = WaveBytes::riff()
                          .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16))
                          .chunk("data", {1, 0, 2, 0, 3, 0, 4, 0})
                          .finish();
  wavio::Reader reader;
  ASSERT_TRUE(reader.open_memory(bytes.data(), bytes.size(), "in.wav"));
  // Starts from frame 1, so that a failed call that went back to 0 would show as well as one that
  // went forward.
  ASSERT_TRUE(reader.seek(1));
  double d[4] = {};
  std::int16_t s[4] = {};
  struct Case {
    const char* what;
    wavio::Status status;
    const char* message;
  };
  // All six calls run while the table below is being built, before any result is checked, so each
  // one needs a count of its own. 99 shows whether the call set it.
  std::int64_t got_d_null = 99, got_d_negative = 99, got_s_null = 99, got_s_negative = 99;
  const Case cases[] = {
      {"null doubles", reader.read(static_cast<double*>(nullptr), 2, &got_d_null),
       "in.wav: invalid call: null pointer"},
      {"negative frames, doubles", reader.read(d, -1, &got_d_negative),
       "in.wav: invalid call: negative frame count"},
      {"null frames_read, doubles", reader.read(d, 2, nullptr),
       "in.wav: invalid call: null pointer"},
      {"null 16-bit values", reader.read(static_cast<std::int16_t*>(nullptr), 2, &got_s_null),
       "in.wav: invalid call: null pointer"},
      {"negative frames, 16-bit values", reader.read(s, -5, &got_s_negative),
       "in.wav: invalid call: negative frame count"},
      {"null frames_read, 16-bit values", reader.read(s, 2, nullptr),
       "in.wav: invalid call: null pointer"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.status) << c.what;
    EXPECT_EQ(c.status.error(), wavio::Error::bad_argument) << c.what;
    EXPECT_EQ(c.status.message(), c.message) << c.what;
  }
  // A refused read must still report 0 frames, so a caller that looks only at the count finds
  // nothing to use.
  for (const std::int64_t got : {got_d_null, got_d_negative, got_s_null, got_s_negative}) {
    EXPECT_EQ(got, 0);
  }
  EXPECT_EQ(d[0], 0.0);
  EXPECT_EQ(s[0], 0);
  // Nothing moved: the reader goes on from frame 1.
  EXPECT_EQ(reader.tell(), 1);
  std::int64_t got = -1;
  // Asks for 4 frames where 3 are left after frame 1: the values 2, 3 and 4.
  ASSERT_TRUE(reader.read(s, 4, &got));
  EXPECT_EQ(got, 3);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[2], 4);

  wavio::Reader other;
  EXPECT_EQ(other.open_memory(nullptr, 10, "in.wav").message(), "in.wav: invalid call: null data");
  expect_closed(other);
  // With no path to name, the message carries "(null)" in its place.
  EXPECT_EQ(other.open(nullptr).message(), "(null): invalid call: null path");
  expect_closed(other);
}

// Three IMA ADPCM blocks of a sine; `bad_block` (from 1) gets step index `index` in its header.
Bytes ima_file(int bad_block, std::uint8_t index, std::vector<std::int16_t>* decoded) {
  // 1515 samples are 3 blocks of 505, and 768 bytes are 3 blocks of 256.
  std::vector<std::int16_t> linear(1515);
  for (std::size_t i = 0; i < linear.size(); ++i) {
    linear[i] = static_cast<std::int16_t>(9000 * std::sin(0.02 * static_cast<double>(i)));
  }
  wavio::ImaState state;
  Bytes data(768);
  decoded->assign(1515, 0);
  for (std::size_t b = 0; b < 3; ++b) {
    wavio::ima_encode_block(linear.data() + 505 * b, 505, &state, data.data() + 256 * b);
    // Decoded before the header is spoiled, so the output holds the good values of all three
    // blocks, including the one that will no longer read.
    wavio::ima_decode_block(data.data() + 256 * b, 256, 505, decoded->data() + 505 * b);
  }
  // Byte 2 of a block's header is its step index, after the two bytes of the first sample. For
  // block 2 that is byte 256 * 1 + 2 = 258. With bad_block at 0 nothing is changed.
  if (bad_block > 0) data[256 * static_cast<std::size_t>(bad_block - 1) + 2] = index;
  Bytes fmt = wavio_test::fmt_body(17, 1, 8000, 256, 4);
  fmt.insert(fmt.end(), {2, 0, 0xF9, 1});
  return WaveBytes::riff()
      .chunk("fmt ", fmt)
      .chunk("fact", WaveBytes().u32(1515).bytes())
      .chunk("data", data)
      .finish();
}

TEST(StreamReader, ImaBlockWithAStepIndexAbove88FailsOnReadNamingTheBlock) {
  // 89 is the first index past the table's end and 255 the largest a byte can hold.
  for (const std::uint8_t index : {std::uint8_t{89}, std::uint8_t{255}}) {
    std::vector<std::int16_t> decoded;
    const Bytes bytes = ima_file(2, index, &decoded);
    const std::string message = "bad.wav: corrupt data: block 2 starts with step index " +
                                std::to_string(index) + ", the largest is 88";
    wavio::Reader reader;
    const wavio::Status opened = reader.open_memory(bytes.data(), bytes.size(), "bad.wav");
    // Opening succeeds without a warning, and the frame count includes the bad block; the step
    // index is reported only by a read that needs that block.
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened.has_warning());
    EXPECT_EQ(reader.info().frames, 1515);

    std::vector<std::int16_t> out(1515);
    std::int64_t got = -1;
    ASSERT_TRUE(reader.read(out.data(), 505, &got));
    EXPECT_EQ(got, 505);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 505, decoded.begin()));
    const wavio::Status bad = reader.read(out.data(), 1, &got);
    EXPECT_EQ(bad.message(), message);
    EXPECT_EQ(bad.error(), wavio::Error::damaged);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(reader.tell(), 505);
    // A read that starts in a good block and runs into the bad one fails as a whole.
    ASSERT_TRUE(reader.seek(3));
    std::vector<double> doubles(1515);
    // Frames 3 to 602 take in 502 good ones before block 2 begins at 505, yet the count is 0 and
    // the position stays at 3. A caller never gets part of a failed read.
    EXPECT_EQ(reader.read(doubles.data(), 600, &got).message(), message);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(reader.tell(), 3);
    ASSERT_TRUE(reader.seek(700));
    EXPECT_EQ(reader.read(doubles.data(), 1, &got).message(), message);
    // The blocks around it still read.
    ASSERT_TRUE(reader.seek(1010));
    // Asks for more than is left: from frame 1010 only the 505 frames of block 3 remain.
    ASSERT_TRUE(reader.read(out.data(), 1515, &got));
    EXPECT_EQ(got, 505);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 505, decoded.begin() + 1010));
    ASSERT_TRUE(reader.seek(0));
    ASSERT_TRUE(reader.read(doubles.data(), 505, &got));
    EXPECT_EQ(doubles[504], decoded[504] / 32768.0);
  }
  std::vector<std::int16_t> decoded;
  // Here the very first read fails, and the message shows that blocks are counted from 1.
  const Bytes first_bad = ima_file(1, 89, &decoded);
  wavio::Reader reader;
  ASSERT_TRUE(reader.open_memory(first_bad.data(), first_bad.size(), "bad.wav"));
  double out[1];
  std::int64_t got = -1;
  EXPECT_EQ(reader.read(out, 1, &got).message(),
            "bad.wav: corrupt data: block 1 starts with step index 89, the largest is 88");
}

// ---------------------------------------------------------------------------------------------
// The record readers on top of the stream: a record that holds data already.

template <class Record>
struct RecordFormat {
  const char* name;
  Encoding encoding;
  // The public reader that takes a path, unlike Format::read_record, which goes through a memory
  // source.
  wavio::Status (*read)(Record*, const char*);
};

const RecordFormat<wavio::MonoSignal> kMonoRecords[] = {
    {"16-bit mono", Encoding::pcm16, wavio::read_mono_s16},
    {"8-bit mono", Encoding::pcm8, wavio::read_mono_u8},
    {"mu-law", Encoding::mulaw, wavio::read_mono_mulaw},
    {"A-law", Encoding::alaw, wavio::read_mono_alaw},
    {"IMA ADPCM", Encoding::ima_adpcm, wavio::read_mono_ima_adpcm},
};

const RecordFormat<wavio::StereoSignal> kStereoRecords[] = {
    {"16-bit stereo", Encoding::pcm16, wavio::read_stereo_s16},
    {"8-bit stereo", Encoding::pcm8, wavio::read_stereo_u8},
};

// Only the type of the pointer matters; it is never followed, so check_reuse can pass null.
constexpr int channel_count(const wavio::MonoSignal*) {
  return 1;
}
constexpr int channel_count(const wavio::StereoSignal*) {
  return 2;
}

// Lets the templates below treat both record types alike. The pointers lead into the caller's
// record and are good only as long as it lives and is not moved.
std::vector<std::vector<double>*> arrays(wavio::MonoSignal* s) {
  return {&s->samples};
}
std::vector<std::vector<double>*> arrays(wavio::StereoSignal* s) {
  return {&s->left, &s->right};
}

// Gives a record contents that no test file here produces: rate 3 and 5 bits, so a field left over
// from before is told from one that was read. The two arrays may differ in size; length follows
// the left one, and a mono record ignores right_size.
template <class Record>
Record filled(std::size_t left_size, std::size_t right_size) {
  Record r;
  r.sample_rate = 3;
  r.bits_per_sample = 5;
  r.length = static_cast<std::int32_t>(left_size);
  const auto a = arrays(&r);
  a[0]->assign(left_size, 0.25);
  if (a.size() > 1) a[1]->assign(right_size, -0.75);
  return r;
}

// The records are taken by value because arrays() needs a pointer to a non-const record; the
// caller's records stay as they are.
template <class Record>
void expect_same_record(Record actual, Record expected) {
  EXPECT_EQ(actual.sample_rate, expected.sample_rate);
  EXPECT_EQ(actual.bits_per_sample, expected.bits_per_sample);
  EXPECT_EQ(actual.length, expected.length);
  const auto a = arrays(&actual);
  const auto e = arrays(&expected);
  for (std::size_t c = 0; c < a.size(); ++c) {
    EXPECT_TRUE(wavio_test::bit_identical(*a[c], *e[c])) << "channel " << c;
  }
}

// What a failed read must leave behind: no fields and no samples from the file or from what the
// record held before.
template <class Record>
void expect_empty(Record r) {
  EXPECT_EQ(r.sample_rate, 0);
  EXPECT_EQ(r.bits_per_sample, 0);
  EXPECT_EQ(r.length, 0);
  for (const auto* a : arrays(&r)) EXPECT_TRUE(a->empty());
}

template <class Record>
void check_reuse(const RecordFormat<Record>& f, const wavio_test::TempDir& dir) {
  SCOPED_TRACE(f.name);
  const int channels = channel_count(static_cast<Record*>(nullptr));
  // Longer than the records' chunk of 2048 frames, so that a read takes several blocks; and
  // no frames at all.
  for (const std::size_t frames : {std::size_t{5000}, std::size_t{0}}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    const std::string path = dir.file("reuse.wav");
    wavio_test::write_bytes(path, written_file(dir, f.encoding, channels, 32000,
                                               wavio_test::noise(frames * channels, 21, 0.95)));
    Record fresh;
    ASSERT_TRUE(f.read(&fresh, path.c_str()));
    ASSERT_EQ(fresh.length, static_cast<std::int32_t>(frames));
    for (const auto* a : arrays(&fresh)) EXPECT_EQ(a->size(), frames);

    // The old arrays are longer than the file, shorter, just as long, or on either side of 2048,
    // and in some rows unequal, so that left and right need different resizing. With the file of 0
    // frames every non-empty array has to shrink to nothing.
    const std::pair<std::size_t, std::size_t> sizes[] = {
        {9000, 9000}, {3, 3}, {5000, 5000}, {2047, 2049}, {2049, 7000}, {9000, 10}, {0, 6000},
    };
    for (const auto& [left, right] : sizes) {
      SCOPED_TRACE("arrays of " + std::to_string(left) + " and " + std::to_string(right));
      Record again = filled<Record>(left, right);
      ASSERT_TRUE(f.read(&again, path.c_str()));
      expect_same_record(again, fresh);
      // Emptied first, with its capacity kept.
      Record emptied = filled<Record>(left, right);
      for (auto* a : arrays(&emptied)) a->clear();
      ASSERT_TRUE(f.read(&emptied, path.c_str()));
      expect_same_record(emptied, fresh);
    }
  }

  // Refused at open: a file of another format.
  const std::string other = dir.file("other.wav");
  // 3 - channels swaps 1 and 2, so the channel count is wrong for every format, 16-bit PCM
  // included. The 40 values are 20 stereo frames or 40 mono ones.
  wavio_test::write_bytes(
      other, written_file(dir, Encoding::pcm16, 3 - channels, 8000, std::vector<double>(40, 0.5)));
  Record refused = filled<Record>(9000, 100);
  EXPECT_FALSE(f.read(&refused, other.c_str()));
  expect_empty(refused);
  // This failure comes before there is any file to look at, and the record must be emptied all the
  // same.
  Record missing = filled<Record>(10, 10);
  EXPECT_FALSE(f.read(&missing, dir.file("missing.wav").c_str()));
  expect_empty(missing);
}

TEST(StreamRecords, ReadIntoAFilledRecordGivesWhatAFreshRecordGets) {
  wavio_test::TempDir dir;
  for (const auto& f : kMonoRecords) check_reuse(f, dir);
  for (const auto& f : kStereoRecords) check_reuse(f, dir);
}

TEST(StreamRecords, ReadFailingInTheMiddleLeavesTheRecordEmpty) {
  wavio_test::TempDir dir;
  std::vector<std::int16_t> decoded;
  const std::string path = dir.file("bad.wav");
  wavio_test::write_bytes(path, ima_file(3, 90, &decoded));
  // The old array is empty, shorter than the 1010 good samples ahead of block 3, as long as the
  // file, or longer. None of the good samples may stay in the record either.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{600}, std::size_t{1515}, std::size_t{4000}}) {
    wavio::MonoSignal signal = filled<wavio::MonoSignal>(size, 0);
    const wavio::Status st = wavio::read_mono_ima_adpcm(&signal, path.c_str());
    EXPECT_EQ(st.message(),
              path + ": corrupt data: block 3 starts with step index 90, the largest is 88");
    expect_empty(signal);
  }
}

}  // namespace
