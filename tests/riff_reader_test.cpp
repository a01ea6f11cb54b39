/*
 * Builds WAVE files in memory and checks how the chunk walk finds "fmt ", "data" and "fact" among
 * other chunks. Most tests pass the bytes through read_mono, which wraps them in a MemorySource
 * and decodes them into a MonoSignal; one calls parse_wave directly to see offsets and the fact
 * count. Well-formed files share one format and four samples, so expect_four_samples can check the
 * whole decoded record. Damaged files are checked by the exact message and the error kind, and the
 * tests share no mutable state.
 */
#include <string>

#include <gtest/gtest.h>

#include "io/byte_source.hpp"
#include "record/readers.hpp"
#include "riff/riff_reader.hpp"
#include "wave_bytes.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::WaveBytes;

// Tag 1 (PCM), mono, 8000 Hz, 2 bytes per frame, 16 bits. The body is 16 bytes, which the fixed
// offsets used further down depend on.
const Bytes kPcm16Fmt = wavio_test::fmt_body(1, 1, 8000, 2, 16);
// Little-endian 16-bit values 0x4000, 0xC000, 1 and 0x7FFF, that is 16384, -16384, 1 and 32767:
// half scale both ways, the smallest step and the positive limit.
const Bytes kFourSamples = {0x00, 0x40, 0x00, 0xC0, 0x01, 0x00, 0xFF, 0x7F};
// The 14 bytes that follow the two-byte format tag in the standard sub-format GUID.
const Bytes kPcmGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A WAVE_FORMAT_EXTENSIBLE fmt body for 16-bit mono PCM with the given GUID tail.
Bytes extensible_fmt(const Bytes& guid_tail) {
  // The body comes to 40 bytes: 16 common ones, the 2-byte extra size, then the 22 it announces (2
  // valid bits, 4 mask, 2 tag, 14 tail).
  return WaveBytes()
      .raw(wavio_test::fmt_body(0xFFFE, 1, 8000, 2, 16))
      .u16(22)  // extra size
      .u16(16)  // valid bits
      .u32(4)   // channel mask: front centre
      .u16(1)   // the sub-format's tag: PCM
      .raw(guid_tail)
      .bytes();
}

// The name passed here becomes the "in.wav: " prefix of the messages the tests compare.
wavio::Status read_mono(const Bytes& bytes, wavio::MonoSignal* signal) {
  wavio::detail::MemorySource source(bytes);
  return wavio::detail::read_mono_s16(signal, source, "in.wav");
}

// A failed ASSERT leaves just this helper, so a test that calls it twice still runs the second
// call.
void expect_four_samples(const Bytes& bytes) {
  wavio::MonoSignal m;
  const wavio::Status st = read_mono(bytes, &m);
  ASSERT_TRUE(st) << st.message();
  EXPECT_FALSE(st.has_warning()) << st.message();
  ASSERT_EQ(m.length, 4);
  // Exact comparison is fine here: dividing a 16-bit integer by 32768, a power of two, loses
  // nothing in a double.
  EXPECT_EQ(m.samples, (std::vector<double>{0.5, -0.5, 1 / 32768.0, 32767 / 32768.0}));
  EXPECT_EQ(m.sample_rate, 8000);
  EXPECT_EQ(m.bits_per_sample, 16);
}

TEST(ChunkWalk, SkipsChunksBeforeData) {
  // FFmpeg puts a LIST chunk between fmt and data.
  const Bytes list = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 14,  0,   0,   0,   'L',
                      'a', 'v', 'f', '6', '0', '.', '1', '6', '.', '1', '0', '0', 0};
  expect_four_samples(WaveBytes::riff()
                          .chunk("fmt ", kPcm16Fmt)
                          .chunk("LIST", list)
                          .chunk("data", kFourSamples)
                          .finish());
  // Chunks before fmt, several unknown ones, and a chunk after data.
  expect_four_samples(WaveBytes::riff()
                          .chunk("bext", Bytes(20, 7))
                          .chunk("fmt ", kPcm16Fmt)
                          .chunk("cue ", Bytes(4, 1))
                          .chunk("JUNK", Bytes(28, 0))
                          .chunk("data", kFourSamples)
                          .chunk("id3 ", Bytes(10, 3))
                          .finish());
}

TEST(ChunkWalk, OddSizedChunkIsFollowedByItsPadByte) {
  // The 3-byte body ends at offset 47 and the pad byte moves the next header to 48. A walk that
  // advanced by the claimed size alone would read the pad byte as the start of the next id.
  expect_four_samples(WaveBytes::riff()
                          .chunk("fmt ", kPcm16Fmt)
                          .chunk("note", Bytes(3, 'x'))
                          .chunk("data", kFourSamples)
                          .finish());
}

TEST(ChunkWalk, AcceptsLongerFmtChunksAndExtensible) {
  Bytes fmt18 = kPcm16Fmt;
  // An extra size of 0, giving the 18-byte form of the chunk.
  fmt18.insert(fmt18.end(), {0, 0});
  expect_four_samples(WaveBytes::riff().chunk("fmt ", fmt18).chunk("data", kFourSamples).finish());

  const Bytes extensible = extensible_fmt(kPcmGuidTail);
  // The fact count here is 0, yet four samples and no warning are expected: it must not shorten
  // the PCM data.
  expect_four_samples(WaveBytes::riff()
                          .chunk("fmt ", extensible)
                          .chunk("fact", Bytes(4, 0))
                          .chunk("data", kFourSamples)
                          .finish());
}

// Here fact follows the data, so the walk has to go on past "data" to find it, while still
// reporting where the data began.
TEST(ChunkWalk, TakesFactWhereverItStands) {
  wavio::detail::WaveInfo info;
  Bytes file = WaveBytes::riff()
                   .chunk("fmt ", kPcm16Fmt)
                   .chunk("data", kFourSamples)
                   .chunk("fact", WaveBytes().u32(4).bytes())
                   .finish();
  wavio::detail::MemorySource source(file);
  ASSERT_TRUE(wavio::detail::parse_wave(source, "in.wav", &info));
  ASSERT_TRUE(info.fact_samples.has_value());
  EXPECT_EQ(*info.fact_samples, 4u);
  // 12 bytes of RIFF header, 8 + 16 of "fmt " and the 8-byte "data" header.
  EXPECT_EQ(info.data_offset, 44u);
  EXPECT_EQ(info.data_size, 8u);
}

TEST(ChunkWalk, MalformedFilesGiveClearErrors) {
  // The patches and cuts below rely on this layout: form type at 8, "fmt " header at 12, its body
  // at 20, sample rate at 24 to 27, "data" header at 36, samples at 44.
  const Bytes good =
      WaveBytes::riff().chunk("fmt ", kPcm16Fmt).chunk("data", kFourSamples).finish();
  Bytes rifx = good;
  rifx[3] = 'X';
  Bytes rf64 = good;
  rf64[0] = 'R', rf64[1] = 'F', rf64[2] = '6', rf64[3] = '4';
  Bytes avi = good;
  avi[8] = 'A', avi[9] = 'V', avi[10] = 'I', avi[11] = ' ';
  Bytes zero_rate = good;
  // 8000 is 0x1F40, so clearing the two low bytes leaves a rate of 0.
  zero_rate[24] = zero_rate[25] = 0;
  Bytes huge_rate = good;
  // Setting the top bit gives 0x80001F40, or 2147491648, just too large for a signed 32-bit rate.
  huge_rate[27] = 0x80;

  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
    wavio::Error kind;
  };
  // The cuts follow from the layout: 30 bytes leave 10 of the 16 in the fmt body, 40 leave 4 of
  // the 8 in the data header. In "size that wraps", 0xFFFFFFF8 plus the 8-byte header is 2^32,
  // which 32-bit arithmetic would turn into a step of 0; the 16 bytes remaining are the whole data
  // chunk.
  const Case cases[] = {
      {"empty", {}, "not a WAVE file: the file is empty", wavio::Error::not_wave},
      {"text",
       {'h', 'e', 'l', 'l', 'o', '\n'},
       "not a WAVE file: it starts with \"hell\", not \"RIFF\"",
       wavio::Error::not_wave},
      {"riff only",
       {'R', 'I', 'F', 'F', 0, 0},
       "file ends inside the header (the RIFF header needs 12 bytes, 6 present)",
       wavio::Error::damaged},
      {"rifx", rifx, "big-endian RIFX files are not supported", wavio::Error::unsupported},
      {"rf64 without ds64", rf64, "malformed RF64: the first chunk is \"fmt \", not \"ds64\"",
       wavio::Error::damaged},
      {"not wave", avi, "not a WAVE file: RIFF form type is \"AVI \"", wavio::Error::not_wave},
      {"cut in fmt", Bytes(good.begin(), good.begin() + 30),
       "file ends inside the header (the \"fmt \" chunk needs 16 bytes, 10 present)",
       wavio::Error::damaged},
      {"cut in chunk header", Bytes(good.begin(), good.begin() + 40),
       "file ends inside the header (a chunk header needs 8 bytes, 4 present)",
       wavio::Error::damaged},
      {"no fmt", WaveBytes::riff().chunk("data", kFourSamples).finish(),
       "\"data\" chunk comes before the \"fmt \" chunk", wavio::Error::damaged},
      {"no fmt at all", WaveBytes::riff().chunk("LIST", Bytes(4, 0)).finish(), "no \"fmt \" chunk",
       wavio::Error::damaged},
      {"no data", WaveBytes::riff().chunk("fmt ", kPcm16Fmt).finish(), "no \"data\" chunk",
       wavio::Error::damaged},
      {"chunk past end",
       WaveBytes::riff().chunk("fmt ", kPcm16Fmt).id("LIST").u32(1000).raw(Bytes(10, 0)).finish(),
       "chunk \"LIST\" claims 1000 bytes but only 10 remain in the file", wavio::Error::damaged},
      {"size that wraps",
       WaveBytes::riff()
           .chunk("fmt ", kPcm16Fmt)
           .id("JUNK")
           .u32(0xFFFFFFF8u)
           .chunk("data", kFourSamples)
           .finish(),
       "chunk \"JUNK\" claims 4294967288 bytes but only 16 remain in the file",
       wavio::Error::damaged},
      {"short fmt",
       WaveBytes::riff().chunk("fmt ", Bytes(12, 1)).chunk("data", kFourSamples).finish(),
       "\"fmt \" chunk of 12 bytes, at least 16 needed", wavio::Error::damaged},
      {"bad extensible",
       WaveBytes::riff().chunk("fmt ", WaveBytes().raw(kPcm16Fmt).u16(0).bytes()).finish(),
       "no \"data\" chunk", wavio::Error::damaged},
      {"zero rate", zero_rate, "sample rate 0 is not a positive 32-bit value",
       wavio::Error::damaged},
      {"huge rate", huge_rate, "sample rate 2147491648 is not a positive 32-bit value",
       wavio::Error::damaged},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so the last two checks show that a failed read empties the record instead
    // of leaving old values.
    wavio::MonoSignal m{1, 2, 3, {0.0}};
    const wavio::Status st = read_mono(c.bytes, &m);
    EXPECT_FALSE(st) << c.what;
    EXPECT_EQ(st.error(), c.kind) << c.what;
    EXPECT_EQ(st.message(), std::string("in.wav: ") + c.message) << c.what;
    EXPECT_EQ(m.length, 0) << c.what;
    EXPECT_TRUE(m.samples.empty()) << c.what;
  }
}

// A forged run of empty chunks is walked only so far: zeros before the data are refused at
// once, not stepped through 8 bytes at a time, and after the data the walk ends there.
TEST(ChunkWalk, RunsOfEmptyChunksEndTheWalk) {
  const std::size_t run = static_cast<std::size_t>(wavio::detail::kMostChunks);
  wavio::MonoSignal m;
  // Each 8 zero bytes read as a chunk header with a zero id and size 0. Together with "fmt " that
  // puts one chunk more than the limit ahead of the data.
  const wavio::Status walked = read_mono(WaveBytes::riff()
                                             .chunk("fmt ", kPcm16Fmt)
                                             .raw(Bytes(8 * run, 0))
                                             .chunk("data", kFourSamples)
                                             .finish(),
                                         &m);
  EXPECT_EQ(walked.message(), "in.wav: more than 65536 chunks before the \"data\" chunk");
  EXPECT_EQ(walked.error(), wavio::Error::too_large);
  WaveBytes after = WaveBytes::riff().chunk("fmt ", kPcm16Fmt).chunk("data", kFourSamples);
  // Bare headers of size 0, again enough to pass the limit, but the data is already found, so the
  // read succeeds.
  for (std::size_t i = 0; i < run; ++i) after.id("AAAA").u32(0);
  ASSERT_TRUE(read_mono(after.finish(), &m));
  EXPECT_EQ(m.length, 4);
}

TEST(ChunkWalk, ExtensibleWithUnknownGuidIsRefused) {
  // The tag inside the GUID still says PCM and only the tail differs, so a reader that looked at
  // the tag alone would accept this file.
  const Bytes extensible = extensible_fmt(Bytes(14, 0x42));
  wavio::MonoSignal m;
  const wavio::Status st = read_mono(
      WaveBytes::riff().chunk("fmt ", extensible).chunk("data", kFourSamples).finish(), &m);
  EXPECT_EQ(st.message(), "in.wav: malformed WAVE_FORMAT_EXTENSIBLE: unknown sub-format GUID");
  EXPECT_EQ(st.error(), wavio::Error::unsupported);
}

TEST(ChunkWalk, DataSizeBeyondTheFileIsClampedNotAllocated) {
  // A streaming writer's placeholder: data claims 0xFFFFFFFF bytes.
  const Bytes file = WaveBytes::riff()
                         .chunk("fmt ", kPcm16Fmt)
                         .id("data")
                         .u32(0xFFFFFFFFu)
                         .raw(kFourSamples)
                         .finish();
  wavio::MonoSignal m;
  const wavio::Status st = read_mono(file, &m);
  ASSERT_TRUE(st);
  EXPECT_FALSE(st.has_warning()) << st.message();  // a placeholder, not damage
  // The length comes from the 8 bytes present at 2 per sample. Sized from the claim, the record
  // would need 2147483647 doubles, about 16 GiB.
  EXPECT_EQ(m.length, 4);
}

}  // namespace
