// 24-bit and 32-bit PCM, 32-bit and 64-bit float and any channel count: the layouts the writer
// chooses, the rules between the four sample types and the file's codes, and the Signal record.
#include <cmath>
#include <cstdint>
#include <limits>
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

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Bytes write_to_memory(const wavio_test::TempDir& dir, Encoding encoding, int channels,
                      const std::vector<double>& samples) {
  const std::string path = dir.file("out.wav");
  const auto frames = static_cast<std::int64_t>(samples.size()) / channels;
  wavio::Writer out;
  EXPECT_TRUE(out.open(path.c_str(), encoding, channels, 48000, frames));
  EXPECT_TRUE(out.write(samples.data(), frames));
  EXPECT_TRUE(out.commit());
  return wavio_test::read_bytes(path);
}

// The 40-byte fmt body of WAVE_FORMAT_EXTENSIBLE.
Bytes extensible_fmt(std::uint16_t channels, std::uint16_t block_align, std::uint16_t bits,
                     std::uint32_t mask, std::uint16_t sub_format) {
  return WaveBytes()
      .u16(0xFFFE)
      .u16(channels)
      .u32(48000)
      .u32(48000u * block_align)
      .u16(block_align)
      .u16(bits)
      .u16(22)
      .u16(bits)
      .u32(mask)
      .u16(sub_format)
      .raw({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
      .bytes();
}

TEST(WideFormats, EachFileTakesTheLayoutItsFormatAsks) {
  wavio_test::TempDir dir;
  const Bytes fact_of_2 = WaveBytes().u32(2).bytes();
  const struct Case {
    const char* name;
    Encoding encoding;
    std::uint16_t channels;
    Bytes header;  // up to the data chunk's ID
  } cases[] = {
      {"24-bit mono: extensible, front centre", Encoding::pcm24, 1,
       WaveBytes::riff().chunk("fmt ", extensible_fmt(1, 3, 24, 0x4, 1)).bytes()},
      {"32-bit stereo", Encoding::pcm32, 2,
       WaveBytes::riff().chunk("fmt ", extensible_fmt(2, 8, 32, 0x3, 1)).bytes()},
      {"16-bit 5.1", Encoding::pcm16, 6,
       WaveBytes::riff().chunk("fmt ", extensible_fmt(6, 12, 16, 0x3F, 1)).bytes()},
      {"8-bit, 3 channels", Encoding::pcm8, 3,
       WaveBytes::riff().chunk("fmt ", extensible_fmt(3, 3, 8, 0x7, 1)).bytes()},
      {"16-bit 7.1", Encoding::pcm16, 8,
       WaveBytes::riff().chunk("fmt ", extensible_fmt(8, 16, 16, 0x63F, 1)).bytes()},
      {"16-bit, 9 channels: no speakers", Encoding::pcm16, 9,
       WaveBytes::riff().chunk("fmt ", extensible_fmt(9, 18, 16, 0, 1)).bytes()},
      {"float stereo: its own tag, extra size 0, fact", Encoding::float32, 2,
       WaveBytes::riff()
           .chunk("fmt ", WaveBytes().raw(wavio_test::fmt_body(3, 2, 48000, 8, 32)).u16(0).bytes())
           .chunk("fact", fact_of_2)
           .bytes()},
      {"double, 6 channels: extensible, fact", Encoding::float64, 6,
       WaveBytes::riff()
           .chunk("fmt ", extensible_fmt(6, 48, 64, 0x3F, 3))
           .chunk("fact", fact_of_2)
           .bytes()},
      {"A-law stereo: its own 18-byte fmt and fact", Encoding::alaw, 2,
       WaveBytes::riff()
           .chunk("fmt ",
                  WaveBytes().u16(6).u16(2).u32(48000).u32(96000).u16(2).u16(8).u16(0).bytes())
           .chunk("fact", fact_of_2)
           .bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file =
        write_to_memory(dir, c.encoding, c.channels, std::vector<double>(2u * c.channels, 0.25));
    const std::size_t header = c.header.size();
    ASSERT_GE(file.size(), header + 8);
    Bytes expected = c.header;
    const std::uint32_t data_size = static_cast<std::uint32_t>(file.size() - header - 8);
    const auto riff_size = static_cast<std::uint32_t>(header - 8 + 8 + data_size);
    for (int i = 0; i < 4; ++i) expected[4 + i] = static_cast<std::uint8_t>(riff_size >> (8 * i));
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header)), expected);
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(header),
                          file.begin() + static_cast<std::ptrdiff_t>(header) + 4),
              "data");

    wavio::Reader in;
    ASSERT_TRUE(in.open_memory(file.data(), file.size(), "out.wav"));
    EXPECT_EQ(in.info().encoding, c.encoding);
    EXPECT_EQ(in.info().channels, c.channels);
    EXPECT_EQ(in.info().frames, 2);
  }
}

// What each sample type reads from a file of each wide encoding, by the rules: integers keep
// their top bits or shift up, and are exact as doubles; floats quantise into integers.
TEST(WideFormats, EverySampleTypeReadsByTheRules) {
  const struct Case {
    Encoding encoding;
    Bytes data;  // one sample
    double as_double;
    float as_float;
    std::int32_t as_s32;
    std::int16_t as_s16;
  } cases[] = {
      // 24-bit -8388608, -1, 0x123456: top bits into 16, shifted up into 32.
      {Encoding::pcm24, {0x00, 0x00, 0x80}, -1.0, -1.0f, INT32_MIN, INT16_MIN},
      {Encoding::pcm24, {0xFF, 0xFF, 0xFF}, -1.0 / 8388608, -1.0f / 8388608, -256, -1},
      {Encoding::pcm24,
       {0x56, 0x34, 0x12},
       0x123456 / 8388608.0,
       0x123456 / 8388608.0f,
       0x12345600,
       0x1234},
      // 32-bit 0x7FFFFFFF: exact as a double, rounded once as a float.
      {Encoding::pcm32,
       {0xFF, 0xFF, 0xFF, 0x7F},
       2147483647.0 / 2147483648.0,
       1.0f,
       INT32_MAX,
       INT16_MAX},
      {Encoding::pcm32,
       {0x01, 0x00, 0x00, 0x80},
       -2147483647.0 / 2147483648.0,
       -1.0f,
       INT32_MIN + 1,
       INT16_MIN},
      // Float as it is, never clipped; into integers by quantisation, clamped.
      {Encoding::float32, WaveBytes().u32(0x3FC00000).bytes(), 1.5, 1.5f, INT32_MAX, INT16_MAX},
      {Encoding::float32, WaveBytes().u32(0xBF000000).bytes(), -0.5, -0.5f, -1073741824, -16384},
      {Encoding::float64, WaveBytes().u32(0).u32(0xC0000000).bytes(), -2.0, -2.0f, INT32_MIN,
       INT16_MIN},
      {Encoding::float64, WaveBytes().u32(0x55555555).u32(0x3FD55555).bytes(), 1.0 / 3,
       static_cast<float>(1.0 / 3), 715827883, 10923},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(wavio::encoding_name(c.encoding)) + " " + std::to_string(c.as_double));
    const auto* info = wavio::encoding_info(c.encoding);
    const auto width = static_cast<std::uint16_t>(info->bits_per_sample / 8);
    const Bytes file =
        WaveBytes::riff()
            .chunk("fmt ",
                   wavio_test::fmt_body(
                       c.encoding == Encoding::float32 || c.encoding == Encoding::float64 ? 3 : 1,
                       1, 8000, width, static_cast<std::uint16_t>(info->bits_per_sample)))
            .chunk("data", c.data)
            .finish();
    wavio::Reader in;
    ASSERT_TRUE(in.open_memory(file.data(), file.size(), "one.wav"));
    ASSERT_EQ(in.info().frames, 1);
    double d = 0;
    float f = 0;
    std::int32_t s32 = 0;
    std::int16_t s16 = 0;
    std::int64_t got = 0;
    ASSERT_TRUE(in.read(&d, 1, &got) && in.seek(0) && in.read(&f, 1, &got) && in.seek(0) &&
                in.read(&s32, 1, &got) && in.seek(0) && in.read(&s16, 1, &got));
    EXPECT_EQ(d, c.as_double);
    EXPECT_EQ(f, c.as_float);
    EXPECT_EQ(s32, c.as_s32);
    EXPECT_EQ(s16, c.as_s16);
  }
}

// What each sample type writes into each encoding: integers by their top bits or shifted up,
// floats and doubles by quantize_sample at the code's width, into float files as they are.
TEST(WideFormats, EverySampleTypeWritesByTheRules) {
  wavio_test::TempDir dir;
  const auto data_of = [&dir](Encoding encoding, auto sample) {
    const std::string path = dir.file("one.wav");
    wavio::Writer out;
    EXPECT_TRUE(out.open(path.c_str(), encoding, 1, 8000, 1));
    EXPECT_TRUE(out.write(&sample, 1));
    EXPECT_TRUE(out.commit());
    wavio::Reader in;
    EXPECT_TRUE(in.open(path.c_str()));
    const wavio::ChunkInfo& data = in.info().chunks.back();
    const Bytes file = wavio_test::read_bytes(path);
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(data.offset),
                 file.begin() + static_cast<std::ptrdiff_t>(data.offset + data.size));
  };
  // 24-bit: from 32-bit by the top bits, from 16-bit shifted up, from doubles quantised at 24
  // bits (half a step rounds up; NaN and -1 give the most negative code).
  EXPECT_EQ(data_of(Encoding::pcm24, std::int32_t{0x123456FF}), (Bytes{0x56, 0x34, 0x12}));
  EXPECT_EQ(data_of(Encoding::pcm24, std::int16_t{-2}), (Bytes{0x00, 0xFE, 0xFF}));
  EXPECT_EQ(data_of(Encoding::pcm24, 0.5 / 8388608), (Bytes{0x01, 0x00, 0x00}));
  EXPECT_EQ(data_of(Encoding::pcm24, kNaN), (Bytes{0x00, 0x00, 0x80}));
  EXPECT_EQ(data_of(Encoding::pcm24, 1.0f), (Bytes{0xFF, 0xFF, 0x7F}));
  // 32-bit from doubles at 32 bits, and 16-bit and 8-bit from 32-bit values by the top bits.
  EXPECT_EQ(data_of(Encoding::pcm32, -0.25), (Bytes{0x00, 0x00, 0x00, 0xE0}));
  EXPECT_EQ(data_of(Encoding::pcm32, 2.0), (Bytes{0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_EQ(data_of(Encoding::pcm16, std::int32_t{-0x12345678}), (Bytes{0xCB, 0xED}));
  EXPECT_EQ(data_of(Encoding::pcm8, std::int32_t{0x7F000000}), (Bytes{0xFF}));
  // Float files take every value as it is, out of range and NaN included.
  EXPECT_EQ(data_of(Encoding::float32, 1.5), WaveBytes().u32(0x3FC00000).bytes());
  EXPECT_EQ(data_of(Encoding::float32, std::int16_t{-16384}), WaveBytes().u32(0xBF000000).bytes());
  EXPECT_EQ(data_of(Encoding::float64, std::int32_t{INT32_MIN}),
            WaveBytes().u32(0).u32(0xBFF00000).bytes());
  EXPECT_EQ(data_of(Encoding::float64, -3.0f), WaveBytes().u32(0).u32(0xC0080000).bytes());
}

// Every encoding reads back in every type what a double wrote, where the type holds the code
// exactly: the 16-bit formats' values and codes do not move.
TEST(WideFormats, TheFourTypesAgreeOnEveryEncoding) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("all.wav");
  const std::vector<double> samples = wavio_test::noise(3 * 700, 11, 1.2);
  for (const wavio::EncodingInfo& e : wavio::encodings()) {
    const int channels = e.max_channels >= 3 ? 3 : 1;
    SCOPED_TRACE(std::string(e.name) + ", " + std::to_string(channels) + " channels");
    const std::int64_t frames = 700;
    wavio::Writer out;
    ASSERT_TRUE(out.open(path.c_str(), e.encoding, channels, 8000, frames));
    ASSERT_TRUE(out.write(samples.data(), frames));
    ASSERT_TRUE(out.commit());

    wavio::Reader in;
    ASSERT_TRUE(in.open(path.c_str()));
    const auto n = static_cast<std::size_t>(frames * channels);
    std::vector<double> d(n);
    std::vector<float> f(n);
    std::vector<std::int32_t> s32(n);
    std::vector<std::int16_t> s16(n);
    std::int64_t got = 0;
    ASSERT_TRUE(in.read(d.data(), frames, &got) && in.seek(0) && in.read(f.data(), frames, &got) &&
                in.seek(0) && in.read(s32.data(), frames, &got) && in.seek(0) &&
                in.read(s16.data(), frames, &got));
    const bool is_float = e.encoding == Encoding::float32 || e.encoding == Encoding::float64;
    for (std::size_t i = 0; i < n; ++i) {
      if (is_float) {
        EXPECT_EQ(f[i], static_cast<float>(d[i]));
        continue;
      }
      EXPECT_EQ(d[i], s32[i] / 2147483648.0) << i;
      EXPECT_EQ(s16[i], s32[i] >> 16) << i;
      if (e.bits_per_sample <= 24) {
        EXPECT_EQ(static_cast<double>(f[i]), d[i]) << i;
      }
    }
    // Rewriting what was read as 32-bit values gives the same file.
    const Bytes first = wavio_test::read_bytes(path);
    const bool lossy = e.encoding == Encoding::ima_adpcm || e.encoding == Encoding::ms_adpcm;
    if (!is_float && !lossy) {
      wavio::Writer again;
      ASSERT_TRUE(again.open(path.c_str(), e.encoding, channels, 8000, frames));
      ASSERT_TRUE(again.write(s32.data(), frames));
      ASSERT_TRUE(again.commit());
      EXPECT_EQ(wavio_test::read_bytes(path), first);
    }
  }
}

TEST(SignalRecord, AnyFileReadsAndAnyEncodingWrites) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("six.wav");
  wavio::Signal six{44100, 0, 6, 300, wavio_test::noise(6 * 300, 3, 0.9)};
  ASSERT_TRUE(wavio::write_signal(&six, path.c_str(), Encoding::float64));
  wavio::Signal back;
  back.samples.assign(10, 7.0);  // reused, not appended to
  ASSERT_TRUE(wavio::read_signal(&back, path.c_str()));
  EXPECT_EQ(back.sample_rate, 44100);
  EXPECT_EQ(back.bits_per_sample, 64);
  EXPECT_EQ(back.channels, 6);
  EXPECT_EQ(back.length, 300);
  EXPECT_EQ(back.samples, six.samples);

  // The fourteen operations' files read too, with their 16-bit resolution.
  const wavio::MonoSignal mono{8000, 16, 3, {0.5, -0.25, 0.125}};
  ASSERT_TRUE(wavio::write_mono_alaw(&mono, path.c_str()));
  ASSERT_TRUE(wavio::read_signal(&back, path.c_str()));
  EXPECT_EQ(back.channels, 1);
  EXPECT_EQ(back.bits_per_sample, 16);
  EXPECT_EQ(back.length, 3);

  // A record that cannot be written, and a file that cannot be read, leave nothing behind.
  const wavio::Signal short_array{8000, 16, 2, 3, std::vector<double>(5)};
  const wavio::Status st =
      wavio::write_signal(&short_array, dir.file("no.wav").c_str(), Encoding::pcm16);
  EXPECT_FALSE(st);
  EXPECT_EQ(st.message(),
            dir.file("no.wav") +
                ": record of 3 frames of 2 channels needs 6 samples but samples holds 5");
  const wavio::Status missing = wavio::read_signal(&back, dir.file("none.wav").c_str());
  EXPECT_FALSE(missing);
  EXPECT_EQ(back.channels, 0);
  EXPECT_EQ(back.length, 0);
  EXPECT_TRUE(back.samples.empty());
  EXPECT_FALSE(wavio::read_signal(nullptr, path.c_str()));
}

}  // namespace

namespace {

// libsndfile writes the fact count of a stereo IMA ADPCM file halved. A count of a file of
// several channels that ends before its last block begins gives way to the blocks, as every
// peer reads them; one channel keeps its fact count, whatever it says.
TEST(BlockFormats, FactThatEndsBeforeTheLastBlockOnlyBindsOneChannel) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("fact.wav");
  for (const int channels : {1, 2}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    wavio::Writer out;
    ASSERT_TRUE(out.open(path.c_str(), Encoding::ima_adpcm, channels, 8000, 1010));
    ASSERT_TRUE(out.write(wavio_test::noise(1010u * channels, 5, 0.5).data(), 1010));
    ASSERT_TRUE(out.commit());
    Bytes file = wavio_test::read_bytes(path);
    wavio::Reader in;
    ASSERT_TRUE(in.open_memory(file.data(), file.size(), "fact.wav"));
    const wavio::ChunkInfo fact = in.info().chunks[1];
    ASSERT_EQ(fact.id, "fact");
    file[fact.offset] = 0xF9;  // 505: the first block's frames, 0x1F9
    file[fact.offset + 1] = 0x01;
    ASSERT_TRUE(in.open_memory(file.data(), file.size(), "fact.wav"));
    EXPECT_EQ(in.info().frames, channels == 1 ? 505 : 1010);
    EXPECT_EQ(in.info().warning, "");
  }
}

}  // namespace
