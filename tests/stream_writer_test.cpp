// The streaming writer: its bytes against files built here field by field, its failures, and a
// file rewritten while a reader still reads it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_signals.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio::Encoding;
using wavio_test::Bytes;
using wavio_test::WaveBytes;

// Builds wave files in memory with an encoder and header layout of its own, writes the same
// samples through wavio::Writer, and compares the two byte for byte. The inputs come from the
// sample generators, coded_data() turns them into chunk bytes, expected_file() wraps those in a
// header, and write_file() drives the writer from open to commit. Most tests loop over the table
// of formats below and work in a temporary folder, whose listing shows whether the writer left
// anything beside its result. The failure tests depend on order: a writer holds an open file until
// commit, close, destruction or a failed write, and then refuses further calls.
struct Format {
  const char* name;
  Encoding encoding;
  std::int32_t channels;
};

// Tests also pick entries by position, such as 1 for 16-bit stereo and 6 for IMA ADPCM, so a new
// format belongs at the end. An encoding added here also needs a case in coded_data() and in
// expected_file(), or both report a failure.
const Format kFormats[] = {
    {"16-bit mono", Encoding::pcm16, 1},   {"16-bit stereo", Encoding::pcm16, 2},
    {"8-bit mono", Encoding::pcm8, 1},     {"8-bit stereo", Encoding::pcm8, 2},
    {"mu-law", Encoding::mulaw, 1},        {"A-law", Encoding::alaw, 1},
    {"IMA ADPCM", Encoding::ima_adpcm, 1},
};

// quantize_sample() counts its 16-bit codes from zero at the bottom of the scale, so 32768 is
// taken off to get the signed value that 16-bit PCM stores and the mu-law, A-law and ADPCM coders
// take.
std::int16_t linear(double s) {
  return static_cast<std::int16_t>(wavio::quantize_sample(s, 16) - 32768);
}

// The data chunk's bytes for interleaved samples.
Bytes coded_data(Encoding encoding, const std::vector<double>& samples) {
  Bytes data;
  switch (encoding) {
    case Encoding::pcm16:
      for (const double s : samples) {
        // The value is made unsigned before it is split, low byte first: -2 becomes 0xFFFE and is
        // stored as FE FF.
        const auto v = static_cast<std::uint16_t>(linear(s));
        data.push_back(static_cast<std::uint8_t>(v));
        data.push_back(static_cast<std::uint8_t>(v >> 8));
      }
      break;
    case Encoding::pcm8:
      for (const double s : samples) {
        // 8-bit PCM is stored unsigned, so the code goes in as it comes, without the shift that
        // linear() makes.
        data.push_back(static_cast<std::uint8_t>(wavio::quantize_sample(s, 8)));
      }
      break;
    case Encoding::mulaw:
      for (const double s : samples) data.push_back(wavio::mulaw_encode(linear(s)));
      break;
    case Encoding::alaw:
      for (const double s : samples) data.push_back(wavio::alaw_encode(linear(s)));
      break;
    case Encoding::ima_adpcm: {
      // Blocks of 505 samples in 256 bytes, the step index running on from block to block; the
      // last block is completed by repeating the last sample.
      EXPECT_EQ(wavio::ima_block_bytes(505), 256u);
      // Declared outside the loop because each block starts from the step index the one before it
      // ended with; a fresh state for each block would give other bytes.
      wavio::ImaState state;
      std::vector<std::int16_t> block(505);
      // 506 samples make two blocks, 512 bytes, the second holding sample 505 in all its places.
      // With no samples the loop does not run, so size() - 1 is never taken of an empty vector.
      for (std::size_t first = 0; first < samples.size(); first += 505) {
        for (std::size_t i = 0; i < 505; ++i) {
          block[i] = linear(samples[std::min(first + i, samples.size() - 1)]);
        }
        const std::size_t at = data.size();
        // The room is made before the pointer into data is taken, since growing the vector may
        // move its bytes.
        data.resize(at + 256);
        wavio::ima_encode_block(block.data(), 505, &state, data.data() + at);
      }
      break;
    }
    default:
      // Without this an encoding that has no case here would be compared against an empty data
      // chunk.
      ADD_FAILURE() << "no oracle for " << wavio::encoding_name(encoding);
      break;
  }
  return data;
}

// The whole file the writer must make, in the canonical layout of the format.
Bytes expected_file(Encoding encoding, std::uint16_t channels, std::uint32_t rate,
                    const std::vector<double>& samples) {
  // A frame is one sample for each channel, so 1010 stereo samples are 505 frames. The fact chunk
  // stores this count, which for ADPCM leaves out the samples repeated to fill the last block.
  const auto frames = static_cast<std::uint32_t>(samples.size() / channels);
  const Bytes data = coded_data(encoding, samples);
  const auto size = static_cast<std::uint32_t>(data.size());
  WaveBytes file;
  switch (encoding) {
    case Encoding::pcm16:
    case Encoding::pcm8: {
      const std::uint16_t bits = encoding == Encoding::pcm16 ? 16 : 8;
      // Bytes in one frame: 16-bit stereo gives 16 / 8 * 2 = 4, and at 11025 frames a second a
      // byte rate of 44100.
      const auto block_align = static_cast<std::uint16_t>(bits / 8 * channels);
      // The 36 is what stands between the RIFF size field and the data: 4 bytes of form type, 24
      // of fmt chunk with its header, and 8 of data header.
      file.id("RIFF")
          .u32(36 + size)
          .id("WAVE")
          .id("fmt ")
          .u32(16)
          .u16(1)
          .u16(channels)
          .u32(rate)
          .u32(rate * block_align)
          .u16(block_align)
          .u16(bits);
      break;
    }
    case Encoding::mulaw:
    case Encoding::alaw:
      // The fmt chunk grows to 18 bytes by an extension size of zero and a 12-byte fact chunk
      // follows it, so 4 + 26 + 12 + 8 = 50 bytes come before the data. With one channel and one
      // byte a sample, the byte rate is the sample rate.
      file.id("RIFF")
          .u32(50 + size)
          .id("WAVE")
          .id("fmt ")
          .u32(18)
          .u16(encoding == Encoding::mulaw ? 7 : 6)
          .u16(1)
          .u32(rate)
          .u32(rate)
          .u16(1)
          .u16(8)
          .u16(0)
          .id("fact")
          .u32(4)
          .u32(frames);
      break;
    case Encoding::ima_adpcm:
      // Here fmt has 20 bytes, its two-byte extension holding the samples per block, so the sum is
      // 4 + 28 + 12 + 8 = 52. The byte rate is rounded down: 256 * 11025 / 505 gives 5588. The
      // product is taken in 64 bits because from a rate of 2^24 on it no longer fits 32.
      file.id("RIFF")
          .u32(52 + size)
          .id("WAVE")
          .id("fmt ")
          .u32(20)
          .u16(0x11)
          .u16(1)
          .u32(rate)
          .u32(static_cast<std::uint32_t>(256 * std::uint64_t{rate} / 505))
          .u16(256)
          .u16(4)
          .u16(2)
          .u16(505)
          .id("fact")
          .u32(4)
          .u32(frames);
      break;
    default:
      ADD_FAILURE() << "no oracle for " << wavio::encoding_name(encoding);
      break;
  }
  file.id("data").u32(size).raw(data);
  // The pad byte keeps the file's length even and is not counted in the data chunk's own size: 505
  // mu-law samples are stored as size 505 and followed by a zero.
  if (size % 2 != 0) file.u8(0);
  return file.bytes();
}

// Writes interleaved samples to `path`, all at once or in pieces of 1, 7 and 500 frames in
// turn, checking frames_written() as it goes.
template <class Sample>
wavio::Status write_file(const std::string& path, const Format& f, std::int32_t rate,
                         const std::vector<Sample>& samples, bool declare, bool in_pieces) {
  // The size is made signed before the division, so that the frame arithmetic below stays in one
  // signed type.
  const auto frames = static_cast<std::int64_t>(samples.size()) / f.channels;
  wavio::Writer writer;
  const std::int64_t declared = declare ? frames : wavio::Writer::unknown_frames;
  // A refused open is handed back to the caller to judge, as is a failed write below; the writer's
  // destructor then drops whatever was begun.
  if (wavio::Status s = writer.open(path.c_str(), f.encoding, f.channels, rate, declared); !s) {
    return s;
  }
  EXPECT_TRUE(writer.is_open());
  // The running totals are 1, 8 and 508 frames, so the third write already crosses the end of the
  // first 505-sample ADPCM block, and later rounds meet the block ends at other places.
  const std::int64_t pieces[] = {1, 7, 500};
  std::size_t next_piece = 0;
  // With zero frames nothing is written at all, and the commit below must still make a complete
  // file with an empty data chunk.
  for (std::int64_t done = 0; done < frames;) {
    // The last piece is cut to what is left. For 504 frames the pieces are 1, 7 and 496.
    const std::int64_t n =
        in_pieces ? std::min(pieces[next_piece++ % 3], frames - done) : frames - done;
    // The writer counts in frames but the pointer moves in samples, hence the factor of the
    // channel count.
    if (wavio::Status s = writer.write(samples.data() + done * f.channels, n); !s) return s;
    done += n;
    EXPECT_EQ(writer.frames_written(), done);
  }
  // The status is kept until the end because the writer must be closed, with its count back at
  // zero, whether or not the commit succeeded.
  wavio::Status committed = writer.commit();
  EXPECT_FALSE(writer.is_open());
  EXPECT_EQ(writer.frames_written(), 0);
  return committed;
}

// Doubles over the whole scale and past it, with the values where coding is easiest to get
// wrong first: the ends of the scale, NaN and infinities, halfway points of 8-bit codes.
std::vector<double> double_input(std::size_t count, std::uint32_t seed) {
  std::vector<double> samples = wavio_test::noise(count, seed, 1.2);
  // A step of an 8-bit code is 1/128, so 0.5 / 128 lies midway between two codes and shows which
  // way the writer rounds; the values over 32768 do the same for 16 bits. 32767.5 / 32768 also
  // lies above the largest 16-bit value.
  const double special[] = {0.0,
                            -1.0,
                            1.0,
                            std::nextafter(1.0, 0.0),
                            -1.0000001,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            0.5 / 128,
                            -0.5 / 128,
                            126.5 / 128,
                            -127.5 / 128,
                            0.5 / 32768,
                            -0.5 / 32768,
                            32767.5 / 32768,
                            -1e-300};
  // The special values overwrite the start of the noise, as many as fit: a count of 1 keeps just
  // 0.0, and a count of 0 copies nothing.
  std::copy_n(special, std::min(std::size(special), count), samples.begin());
  return samples;
}

std::vector<std::int16_t> int16_input(std::size_t count, std::uint32_t seed) {
  // The seed fixes the sequence, so a failing length fails again with the same samples.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> uniform(-32768, 32767);
  std::vector<std::int16_t> values(count);
  for (auto& v : values) v = static_cast<std::int16_t>(uniform(random));
  // An 8-bit step is 256 of these units, so 128, -128 and 32640 lie exactly midway between two
  // codes, and 127, -129 and 32639 are neighbours just off the midpoint.
  const std::int16_t special[] = {-32768, 32767, 0, -1, 1, 127, 128, -128, -129, 32639, 32640};
  std::copy_n(special, std::min(std::size(special), count), values.begin());
  return values;
}

std::vector<double> as_doubles(const std::vector<std::int16_t>& values) {
  std::vector<double> out;
  // Dividing by a power of two is exact in a double, so no rounding comes in before the coder:
  // -32768 becomes -1.0 and 32767 stays just below 1.0.
  for (const std::int16_t v : values) out.push_back(v / 32768.0);
  return out;
}

TEST(StreamWriter, BytesEqualTheCanonicalFile) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("out.wav");
  for (const Format& f : kFormats) {
    // The last length passes the writer's 64 KiB buffer in every format.
    for (const std::size_t frames : {0u, 1u, 504u, 505u, 506u, 1011u, 140000u}) {
      const std::size_t count = frames * static_cast<std::size_t>(f.channels);
      const auto seed = static_cast<std::uint32_t>(frames);
      const std::vector<double> doubles = double_input(count, seed);
      const std::vector<std::int16_t> values = int16_input(count, seed);
      // Both files are built once for each length: declaring the count changes just the header,
      // and splitting the writes must change nothing.
      const Bytes from_doubles =
          expected_file(f.encoding, static_cast<std::uint16_t>(f.channels), 11025, doubles);
      const Bytes from_values = expected_file(f.encoding, static_cast<std::uint16_t>(f.channels),
                                              11025, as_doubles(values));
      for (const bool declare : {false, true}) {
        for (const bool in_pieces : {false, true}) {
          SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(frames) + " frames" +
                       (declare ? ", declared" : "") + (in_pieces ? ", in pieces" : ""));
          // Without a declared length the header keeps room to become RF64.
          const auto expected = [declare](const Bytes& file) {
            return declare ? file : wavio_test::with_ds64_reserve(file);
          };
          // The path is the same each time, so from the second pass on each commit also replaces
          // the file left by the one before.
          wavio::Status st = write_file(path, f, 11025, doubles, declare, in_pieces);
          ASSERT_TRUE(st) << st.message();
          EXPECT_EQ(wavio_test::read_bytes(path), expected(from_doubles)) << "from doubles";
          st = write_file(path, f, 11025, values, declare, in_pieces);
          ASSERT_TRUE(st) << st.message();
          EXPECT_EQ(wavio_test::read_bytes(path), expected(from_values)) << "from 16-bit values";
          // Whatever file the writer used on the way must be gone or renamed once the commit is
          // done.
          EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.wav"});
        }
      }
    }
  }
}

TEST(StreamWriter, HeaderCarriesTheRate) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("out.wav");
  // The largest rates whose byte rate still fits 32 bits, and the smallest.
  struct Case {
    Format format;
    std::int32_t rate;
  };
  // 16-bit stereo has 4 bytes a frame, and 4 * 1073741823 = 4294967292 is the last such product
  // below 2^32. 8-bit stereo reaches 4294967294 at the largest rate an int32 holds. For ADPCM at
  // that rate the stored byte rate is 1088625373, though the product it comes from needs 64 bits.
  const Case cases[] = {
      {kFormats[0], 1},
      {kFormats[1], 1073741823},
      {kFormats[3], std::numeric_limits<std::int32_t>::max()},
      {kFormats[5], std::numeric_limits<std::int32_t>::max()},
      {kFormats[6], 44100},
      {kFormats[6], std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format.name) + " at " + std::to_string(c.rate));
    // Three frames are enough, since the rate affects the header alone; ADPCM fills them out to
    // one whole block.
    const std::vector<double> samples = double_input(3 * c.format.channels, 2);
    const wavio::Status st = write_file(path, c.format, c.rate, samples, false, false);
    ASSERT_TRUE(st) << st.message();
    EXPECT_EQ(wavio_test::read_bytes(path),
              wavio_test::with_ds64_reserve(
                  expected_file(c.format.encoding, static_cast<std::uint16_t>(c.format.channels),
                                static_cast<std::uint32_t>(c.rate), samples)));
  }
}

TEST(StreamWriter, EverySixteenBitValueCodesAsItsDouble) {
  wavio_test::TempDir dir;
  std::vector<std::int16_t> values;
  // The counter is an int because an int16_t could never pass 32767 and end the loop.
  for (int v = -32768; v <= 32767; ++v) values.push_back(static_cast<std::int16_t>(v));
  const std::vector<double> doubles = as_doubles(values);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    // One file is declared and the other is not, so the comparison adds the header reserve to this
    // one before the bytes can match.
    ASSERT_TRUE(write_file(dir.file("values.wav"), f, 8000, values, true, false));
    ASSERT_TRUE(write_file(dir.file("doubles.wav"), f, 8000, doubles, false, false));
    const Bytes from_values = wavio_test::read_bytes(dir.file("values.wav"));
    EXPECT_EQ(wavio_test::with_ds64_reserve(from_values),
              wavio_test::read_bytes(dir.file("doubles.wav")));
    EXPECT_EQ(from_values,
              expected_file(f.encoding, static_cast<std::uint16_t>(f.channels), 8000, doubles));
    if (f.encoding == Encoding::pcm8) {
      // The header of a declared 8-bit file takes 44 bytes, and 65536 samples are an even number,
      // so no pad byte follows: 65580 bytes in all.
      ASSERT_EQ(from_values.size(), 44 + values.size());
      for (std::size_t i = 0; i < values.size(); ++i) {
        // Compared value by value so that a failure names its input, and directly with
        // quantize_sample(), without going through coded_data().
        ASSERT_EQ(from_values[44 + i], wavio::quantize_sample(values[i] / 32768.0, 8))
            << "value " << values[i];
      }
    }
  }
}

TEST(StreamWriter, NothingIsLeftWithoutACommit) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("a.wav");
  const Bytes old = {'o', 'l', 'd'};
  // Enough for 1000 frames of two channels, the most that is written from it here.
  const std::vector<double> samples = double_input(3000, 4);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    // From the second format on, the old file of the pass before still stands here, and the first
    // check needs an empty folder.
    std::filesystem::remove(path);
    {
      wavio::Writer writer;
      ASSERT_TRUE(writer.open(path.c_str(), f.encoding, f.channels, 8000));
      // The scope ends with the writer still open, so it is the destructor that has to remove the
      // unfinished file.
      ASSERT_TRUE(writer.write(samples.data(), 1000));
    }
    EXPECT_TRUE(dir.entries().empty());

    wavio_test::write_bytes(path, old);
    {
      wavio::Writer writer;
      // The declared count is met in full, which shows that close() drops even a file that would
      // be ready to commit.
      ASSERT_TRUE(writer.open(path.c_str(), f.encoding, f.channels, 8000, 1000));
      ASSERT_TRUE(writer.write(samples.data(), 1000));
      // The old file and the one in progress stand side by side: the writer does not touch the
      // target until the commit.
      EXPECT_EQ(dir.entries().size(), 2u);
      writer.close();
      EXPECT_FALSE(writer.is_open());
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.wav"});
      EXPECT_FALSE(writer.write(samples.data(), 1));
      EXPECT_EQ(writer.commit().message(), "no file is open");
    }
    EXPECT_EQ(wavio_test::read_bytes(path), old);

    // A writer opened again drops the file it was writing; one moved from is closed.
    {
      wavio::Writer writer;
      ASSERT_TRUE(writer.open(path.c_str(), f.encoding, f.channels, 8000));
      ASSERT_TRUE(writer.write(samples.data(), 10));
      ASSERT_TRUE(writer.open(dir.file("b.wav").c_str(), f.encoding, f.channels, 8000));
      // The old a.wav and the file in progress for b.wav. A third entry would be the first open's
      // file, left behind.
      EXPECT_EQ(dir.entries().size(), 2u);
      // The unfinished file goes over to the new object, which can go on writing and commit it,
      // while the old object must not remove it when it is destroyed.
      wavio::Writer moved = std::move(writer);
      EXPECT_FALSE(writer.is_open());
      ASSERT_TRUE(moved.write(samples.data(), 10));
      EXPECT_EQ(moved.frames_written(), 10);
      ASSERT_TRUE(moved.commit());
    }
    EXPECT_EQ(wavio_test::read_bytes(path), old);
    // Ten frames and no more: the ten written before the second open belonged to the dropped file.
    EXPECT_EQ(wavio_test::read_bytes(dir.file("b.wav")),
              wavio_test::with_ds64_reserve(expected_file(
                  f.encoding, static_cast<std::uint16_t>(f.channels), 8000,
                  std::vector<double>(samples.begin(), samples.begin() + 10 * f.channels))));
    // The next format begins by expecting an empty folder once a.wav is removed.
    std::filesystem::remove(dir.file("b.wav"));
  }
}

TEST(StreamWriter, DeclaredCountMustBeMet) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("a.wav");
  const Bytes old = {'o', 'l', 'd', '!'};
  const std::vector<std::int16_t> values = int16_input(4000, 8);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    wavio_test::write_bytes(path, old);
    struct Case {
      std::int64_t declared;
      std::vector<std::int64_t> writes;
      std::string message;  // after the path
      bool fails_at_commit;
    };
    // Too few frames can be known only at the commit, while too many already fail the write that
    // passes the count, as the 401 after 600 do. A declared 0 is a real count and not the same as
    // none. 505 of 506 frames fill one ADPCM block exactly, so the missing frame must be noticed
    // from the count and not from a half-filled block.
    const Case cases[] = {
        {1000, {999}, "1000 frames were declared but 999 written", true},
        {1000, {500, 499}, "1000 frames were declared but 999 written", true},
        {506, {505}, "506 frames were declared but 505 written", true},
        {0, {1}, "0 frames were declared but 1 written", false},
        {1000, {1001}, "1000 frames were declared but 1001 written", false},
        {1000, {600, 401}, "1000 frames were declared but 1001 written", false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      wavio::Writer writer;
      ASSERT_TRUE(writer.open(path.c_str(), f.encoding, f.channels, 8000, c.declared));
      wavio::Status st;
      std::int64_t done = 0;
      for (const std::int64_t n : c.writes) {
        st = writer.write(values.data() + done * f.channels, n);
        // Keeps the status of the write that failed, which is checked after the loop.
        if (!st) break;
        done += n;
      }
      if (c.fails_at_commit) {
        ASSERT_TRUE(st) << st.message();
        st = writer.commit();
      } else {
        // The failed write has closed the writer by itself, so a later commit reports that no file
        // is open and does not repeat the reason.
        EXPECT_FALSE(writer.is_open());
        EXPECT_FALSE(writer.write(values.data(), 1));
        EXPECT_EQ(writer.commit().message(), "no file is open");
      }
      EXPECT_FALSE(st);
      EXPECT_EQ(st.error(), wavio::Error::bad_argument);
      EXPECT_EQ(st.message(), path + ": " + c.message);
      EXPECT_FALSE(writer.is_open());
      EXPECT_EQ(wavio_test::read_bytes(path), old);
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.wav"});
    }
  }
}

TEST(StreamWriter, FailedWriteDropsTheFile) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("a.wav");
  const std::vector<double> samples(20, 0.5);
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing. The null
    // pointers are cast so that the call picks the overload for doubles or the one for 16-bit
    // values.
    wavio::Status (*write)(wavio::Writer*, const double*);
    const char* message;  // after the path
  };
  const Case cases[] = {
      {"negative frames", [](wavio::Writer* w, const double* s) { return w->write(s, -1); },
       "invalid call: negative frame count"},
      {"null doubles",
       [](wavio::Writer* w, const double*) {
         return w->write(static_cast<const double*>(nullptr), 3);
       },
       "invalid call: null samples"},
      {"null 16-bit values",
       [](wavio::Writer* w, const double*) {
         return w->write(static_cast<const std::int16_t*>(nullptr), 3);
       },
       "invalid call: null samples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wavio::Writer writer;
    ASSERT_TRUE(writer.open(path.c_str(), Encoding::pcm16, 2, 8000));
    // A good write comes first, so that the bad call has a file in progress to drop.
    ASSERT_TRUE(writer.write(samples.data(), 2));
    const wavio::Status st = c.write(&writer, samples.data());
    EXPECT_FALSE(st);
    EXPECT_EQ(st.error(), wavio::Error::bad_argument);
    EXPECT_EQ(st.message(), path + ": " + c.message);
    EXPECT_FALSE(writer.is_open());
    EXPECT_TRUE(dir.entries().empty());
    // The reason is given once, by the failing call; from then on the writer answers like one that
    // was never opened.
    EXPECT_EQ(writer.write(samples.data(), 1).message(), "no file is open");
    EXPECT_EQ(writer.commit().message(), "no file is open");
    EXPECT_TRUE(dir.entries().empty());
  }
}

TEST(StreamWriter, CommitIntoARemovedFolderFailsAndKeepsNothing) {
  wavio_test::TempDir dir;
  const std::vector<double> samples = double_input(2000, 6);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const auto folder = dir.path() / "sub";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "a.wav").string();
    for (const bool declare : {false, true}) {
      // The pass before removed the folder, so it is made again; create_directories() does not
      // mind that it is already there on the first pass.
      std::filesystem::create_directories(folder);
      wavio::Writer writer;
      // Here -1 stands for an undeclared count, so the commit fails once with each form of the
      // header.
      ASSERT_TRUE(writer.open(path.c_str(), f.encoding, f.channels, 8000, declare ? 1000 : -1));
      ASSERT_TRUE(writer.write(samples.data(), 1000));
      std::filesystem::remove_all(folder);
      const wavio::Status st = writer.commit();
      EXPECT_FALSE(st);
      // Just the leading path is checked, since the reason after it comes from the way the commit
      // failed. rfind() from position 0 can match only at the start.
      EXPECT_EQ(st.message().rfind(path + ": ", 0), 0u) << st.message();
      EXPECT_FALSE(writer.is_open());
      // The commit must not bring the folder back, nor leave its unfinished file in the parent.
      EXPECT_TRUE(dir.entries().empty());
    }
  }
}

TEST(StreamWriter, OpenRefusesWhatCannotBeWrittenAndCreatesNothing) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("a.wav");
  struct Case {
    Encoding encoding;
    std::int32_t channels;
    std::int32_t rate;
    std::int64_t frames;
    std::string message;  // after the path; empty when the open succeeds
    wavio::Error kind = wavio::Error::none;
  };
  const std::int32_t max_rate = std::numeric_limits<std::int32_t>::max();
  // The limits are tried from both sides. 1073741824 * 4 bytes is 2^32, one past a 32-bit byte
  // rate. 2^43 frames of two bytes are 2^44 bytes, refused, and one frame fewer passes. One sample
  // more than 8388607 full ADPCM blocks starts block 2^23, and 2^23 * 256 is exactly 2^31 bytes.
  // The largest int64 count is reported as 2^44 bytes too, as doubling it would overflow a signed
  // 64-bit number.
  const Case cases[] = {
      {Encoding::pcm16, 1, 0, -1, "sample rate 0 cannot be stored", wavio::Error::bad_argument},
      {Encoding::ima_adpcm, 1, 0, 10, "sample rate 0 cannot be stored", wavio::Error::bad_argument},
      {Encoding::mulaw, 1, -8000, -1, "sample rate -8000 cannot be stored",
       wavio::Error::bad_argument},
      {Encoding::pcm16, 2, 1073741824, -1, "sample rate 1073741824 cannot be stored",
       wavio::Error::bad_argument},
      {Encoding::pcm16, 1, max_rate, -1, ""},
      {Encoding::alaw, 1025, 8000, -1, "cannot write A-law with 1025 channels",
       wavio::Error::unsupported},
      {Encoding::ima_adpcm, 256, 8000, -1, "cannot write IMA ADPCM with 256 channels",
       wavio::Error::unsupported},
      {Encoding::ms_adpcm, 3, 8000, -1, "cannot write Microsoft ADPCM with 3 channels",
       wavio::Error::unsupported},
      {Encoding::float32, -1, 8000, -1, "cannot write 32-bit float with -1 channels",
       wavio::Error::bad_argument},
      {Encoding::pcm8, 0, 8000, -1, "cannot write 8-bit PCM with 0 channels",
       wavio::Error::bad_argument},
      {Encoding::pcm16, 1, 8000, -2, "invalid call: negative frame count",
       wavio::Error::bad_argument},
      // Declared counts whose data would pass what one file takes, and the largest that do
      // not; data of 2^31 bytes or more is RF64.
      {Encoding::pcm16, 1, 8000, std::int64_t{1} << 43,
       "data of 17592186044416 bytes is more than one file takes (limit 2^44 - 1)",
       wavio::Error::too_large},
      {Encoding::pcm16, 1, 8000, (std::int64_t{1} << 43) - 1, ""},
      {Encoding::pcm8, 1, 8000, std::int64_t{1} << 44,
       "data of 17592186044416 bytes is more than one file takes (limit 2^44 - 1)",
       wavio::Error::too_large},
      {Encoding::pcm8, 1, 8000, std::int64_t{1} << 31, ""},
      {Encoding::ima_adpcm, 1, 8000, std::int64_t{8388607} * 505 + 1, ""},
      {Encoding::pcm16, 1, 8000, std::numeric_limits<std::int64_t>::max(),
       "data of 17592186044416 bytes is more than one file takes (limit 2^44 - 1)",
       wavio::Error::too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(wavio::encoding_name(c.encoding)) + ", " + std::to_string(c.channels) +
                 " channels, rate " + std::to_string(c.rate) + ", frames " +
                 std::to_string(c.frames));
    wavio::Writer writer;
    const wavio::Status st = writer.open(path.c_str(), c.encoding, c.channels, c.rate, c.frames);
    EXPECT_EQ(st.error(), c.kind);
    if (c.message.empty()) {
      EXPECT_TRUE(st) << st.message();
      EXPECT_TRUE(writer.is_open());
      // Closed without a commit, so the successful opens must leave the folder as empty as the
      // refused ones.
      writer.close();
    } else {
      EXPECT_FALSE(st);
      EXPECT_EQ(st.message(), path + ": " + c.message);
      EXPECT_FALSE(writer.is_open());
    }
    EXPECT_TRUE(dir.entries().empty());
  }
}

// Reads a whole file as 16-bit values.
std::vector<std::int16_t> read_values(const std::string& path) {
  wavio::Reader reader;
  EXPECT_TRUE(reader.open(path.c_str()));
  std::vector<std::int16_t> values(
      static_cast<std::size_t>(reader.info().frames * reader.info().channels));
  // Starts at a value no read can return, so a count that is never set shows up.
  std::int64_t got = -1;
  EXPECT_TRUE(reader.read(values.data(), reader.info().frames, &got));
  EXPECT_EQ(got, reader.info().frames);
  return values;
}

TEST(StreamWriter, RewritesTheFileItsReaderStillReads) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("a.wav");
  // Longer than the reader's 64 KiB window, so that it goes back to the file after the commit.
  const Format cases[] = {kFormats[1], kFormats[6]};
  for (const Format& f : cases) {
    SCOPED_TRACE(f.name);
    // 50000 stereo frames are 200000 bytes, and 200000 ADPCM samples are 397 blocks or 101632
    // bytes, so one window holds neither file.
    const std::int64_t frames = f.encoding == Encoding::ima_adpcm ? 200000 : 50000;
    const std::vector<std::int16_t> old_values = int16_input(frames * f.channels, 12);
    ASSERT_TRUE(write_file(path, f, 16000, old_values, true, false));
    // ADPCM loses detail, so the later reads are compared with what a reader makes of the file and
    // not with the values that went in.
    const std::vector<std::int16_t> old = read_values(path);

    wavio::Reader reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    wavio::Writer writer;
    ASSERT_TRUE(writer.open(path.c_str(), f.encoding, f.channels, 16000));
    // The new file holds the first two thirds of the old one at half the level.
    const std::int64_t kept = frames * 2 / 3;
    std::vector<std::int16_t> written;
    std::vector<std::int16_t> block(1000 * static_cast<std::size_t>(f.channels));
    std::vector<std::int16_t> read_back;
    while (reader.tell() < kept) {
      std::int64_t got = 0;
      const std::int64_t n = std::min<std::int64_t>(1000, kept - reader.tell());
      ASSERT_TRUE(reader.read(block.data(), n, &got));
      ASSERT_EQ(got, n);
      // Saved before the block is halved in place, since read_back has to hold the old file's
      // samples.
      read_back.insert(read_back.end(), block.begin(), block.begin() + got * f.channels);
      for (std::int64_t i = 0; i < got * f.channels; ++i) {
        // Integer division rounds toward zero, so -3 becomes -1, and the result always fits 16
        // bits.
        block[i] = static_cast<std::int16_t>(block[i] / 2);
      }
      ASSERT_TRUE(writer.write(block.data(), got));
      written.insert(written.end(), block.begin(), block.begin() + got * f.channels);
    }
    // From here the path names the new file, while the reader must still have the old one.
    const wavio::Status committed = writer.commit();
    ASSERT_TRUE(committed) << committed.message();

    // The reader goes on in the old file to its end.
    while (reader.tell() < frames) {
      const std::int64_t n = std::min<std::int64_t>(1000, frames - reader.tell());
      std::int64_t got = 0;
      ASSERT_TRUE(reader.read(block.data(), n, &got));
      ASSERT_EQ(got, n);
      read_back.insert(read_back.end(), block.begin(), block.begin() + got * f.channels);
    }
    std::int64_t at_end = -1;
    // A read at the end succeeds and reports 0 frames; the end of the file is not an error.
    ASSERT_TRUE(reader.read(block.data(), 1000, &at_end));
    EXPECT_EQ(at_end, 0);
    EXPECT_EQ(read_back, old);
    // Going back to the start makes the reader fetch the beginning again, which must come from the
    // old file although the path now leads to another.
    ASSERT_TRUE(reader.seek(0));
    std::vector<std::int16_t> again(old.size());
    std::int64_t got = 0;
    ASSERT_TRUE(reader.read(again.data(), frames, &got));
    EXPECT_EQ(again, old);

    // The new file was opened without a declared count, so its header has the reserve, and its
    // data is coded from the halved samples as they were handed to the writer.
    EXPECT_EQ(wavio_test::read_bytes(path),
              wavio_test::with_ds64_reserve(expected_file(
                  f.encoding, static_cast<std::uint16_t>(f.channels), 16000, as_doubles(written))));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.wav"});
  }
}

}  // namespace
