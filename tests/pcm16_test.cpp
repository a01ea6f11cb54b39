/*
 * Checks 16-bit PCM reading and writing from both ends: doubles go through the writers and the
 * resulting bytes are compared, and hand-built bytes go through the readers and the resulting
 * records are compared. Round-trip tests join the two by reading a file, writing the record back
 * and comparing bytes. Tests that need real files put them in a TempDir, while tests of damaged or
 * unsuitable input mostly feed the readers from memory. Failures are checked by error kind or
 * exact message text, and by what is left behind: an emptied record after a read, no file after a
 * write.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "io/byte_source.hpp"
#include "record/readers.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::WaveBytes;

// The 44-byte header of a mono 16-bit file at 8000 Hz with `n` samples, as the writer makes it.
Bytes mono_header(std::uint32_t n) {
  // Both sizes follow from n at 2 bytes a sample. The RIFF size leaves out its own 8-byte id and
  // size, so it is the other 36 header bytes plus the data: n = 5 gives 46 and a data size of 10.
  // The byte rate is 8000 * 2 = 16000.
  return WaveBytes()
      .id("RIFF")
      .u32(36 + 2 * n)
      .id("WAVE")
      .id("fmt ")
      .u32(16)
      .u16(1)
      .u16(1)
      .u32(8000)
      .u32(16000)
      .u16(2)
      .u16(16)
      .id("data")
      .u32(2 * n)
      .bytes();
}

// Runs the mono reader on bytes in memory, with no file on disk. The name "in.wav" is only a
// label, which is why it turns up in the expected messages and warnings.
wavio::Status read_mono(const Bytes& bytes, wavio::MonoSignal* signal) {
  wavio::detail::MemorySource source(bytes);
  return wavio::detail::read_mono_s16(signal, source, "in.wav");
}

TEST(Pcm16Write, MonoHeaderAndSamplesMatchGoldenBytes) {
  wavio_test::TempDir dir;
  const wavio::MonoSignal signal{8000, 16, 5, {-1.0, 0.0, 0.5, -0.5, 1.0}};
  ASSERT_TRUE(wavio::write_mono_s16(&signal, dir.file("a.wav").c_str()));
  Bytes expected = mono_header(5);
  // Little-endian pairs, one per sample, scaled by 32768: -1.0 is 0x8000, 0.5 is 0x4000 and -0.5
  // is 0xC000. Full scale 1.0 would be 32768, one more than 16 bits can hold, so it is stored as
  // 0x7FFF.
  for (std::uint8_t b : {0x00, 0x80, 0x00, 0x00, 0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F}) {
    expected.push_back(b);
  }
  EXPECT_EQ(wavio_test::read_bytes(dir.file("a.wav")), expected);
}

TEST(Pcm16Write, HeaderFollowsTheWrittenWidthNotTheRecord) {
  // A record that says 8 (or 4) bits still gets a header that describes its 16-bit data.
  wavio_test::TempDir dir;
  for (int bits : {8, 4, 24}) {
    const wavio::MonoSignal mono{11025, bits, 2, {0.25, -0.25}};
    ASSERT_TRUE(wavio::write_mono_s16(&mono, dir.file("m.wav").c_str()));
    const Bytes m = wavio_test::read_bytes(dir.file("m.wav"));
    // Bytes 28 to 35 hold the byte rate, block align and bits per sample. At 2 bytes a frame the
    // rate is 11025 * 2 = 22050, whatever width the record names.
    EXPECT_EQ(Bytes(m.begin() + 28, m.begin() + 36), WaveBytes().u32(22050).u16(2).u16(16).bytes())
        << bits;

    const wavio::StereoSignal stereo{11025, bits, 1, {0.25}, {-0.25}};
    ASSERT_TRUE(wavio::write_stereo_s16(&stereo, dir.file("s.wav").c_str()));
    const Bytes s = wavio_test::read_bytes(dir.file("s.wav"));
    // Starts at byte 22 to take in the channel count and sample rate as well. A stereo frame is 4
    // bytes, so the byte rate is 11025 * 4 = 44100.
    EXPECT_EQ(Bytes(s.begin() + 22, s.begin() + 36),
              WaveBytes().u16(2).u32(11025).u32(44100).u16(4).u16(16).bytes())
        << bits;
  }
}

TEST(Pcm16Write, EmptyRecordGivesTheHeaderAlone) {
  wavio_test::TempDir dir;
  const wavio::MonoSignal empty{8000, 16, 0, {}};
  ASSERT_TRUE(wavio::write_mono_s16(&empty, dir.file("e.wav").c_str()));
  EXPECT_EQ(wavio_test::read_bytes(dir.file("e.wav")), mono_header(0));
  // Filled with other values first, so the checks below pass only if the read replaces the length
  // and clears the samples.
  wavio::MonoSignal back{1, 2, 3, {4.0}};
  ASSERT_TRUE(wavio::read_mono_s16(&back, dir.file("e.wav").c_str()));
  EXPECT_EQ(back.length, 0);
  EXPECT_TRUE(back.samples.empty());
}

TEST(Pcm16Write, ClampsAndMapsNanToMostNegative) {
  wavio_test::TempDir dir;
  const double inf = std::numeric_limits<double>::infinity();
  // The last value tests rounding: it scales to 32768 - 1.5 = 32766.5 and must come out as 32767,
  // so neither truncation nor rounding half to even would pass.
  const wavio::MonoSignal signal{8000, 16, 4, {std::nan(""), 5.0, -inf, 1.0 - 3.0 / 65536.0}};
  ASSERT_TRUE(wavio::write_mono_s16(&signal, dir.file("c.wav").c_str()));
  const Bytes bytes = wavio_test::read_bytes(dir.file("c.wav"));
  EXPECT_EQ(Bytes(bytes.begin() + 44, bytes.end()),
            (Bytes{0x00, 0x80, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x7F}));
}

TEST(Pcm16RoundTrip, CanonicalFilesComeBackByteForByte) {
  wavio_test::TempDir dir;
  Bytes mono = mono_header(4);
  // The samples 1, -1, -32768 and 32767: the smallest steps either side of zero and both ends of
  // the range. Each must survive the trip through double unchanged.
  for (std::uint8_t b : {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F}) mono.push_back(b);
  wavio_test::write_bytes(dir.file("in.wav"), mono);
  wavio::MonoSignal m;
  ASSERT_TRUE(wavio::read_mono_s16(&m, dir.file("in.wav").c_str()));
  ASSERT_TRUE(wavio::write_mono_s16(&m, dir.file("out.wav").c_str()));
  EXPECT_EQ(wavio_test::read_bytes(dir.file("out.wav")), mono);

  // Samples are interleaved, left before right. The second frame is 0x1234 and 0xEDCC, which is
  // -0x1234 in two's complement, so swapped channels or a lost sign would show.
  const Bytes stereo = WaveBytes()
                           .id("RIFF")
                           .u32(36 + 8)
                           .id("WAVE")
                           .id("fmt ")
                           .u32(16)
                           .u16(1)
                           .u16(2)
                           .u32(44100)
                           .u32(176400)
                           .u16(4)
                           .u16(16)
                           .id("data")
                           .u32(8)
                           .raw({0x00, 0x40, 0x00, 0xC0, 0x34, 0x12, 0xCC, 0xED})
                           .bytes();
  wavio_test::write_bytes(dir.file("st.wav"), stereo);
  wavio::StereoSignal s;
  ASSERT_TRUE(wavio::read_stereo_s16(&s, dir.file("st.wav").c_str()));
  ASSERT_EQ(s.length, 2);
  // Exact comparison of doubles works here because dividing a 16-bit integer by 32768, a power of
  // two, loses nothing.
  EXPECT_EQ(s.left[0], 0.5);
  EXPECT_EQ(s.right[0], -0.5);
  EXPECT_EQ(s.left[1], 0x1234 / 32768.0);
  EXPECT_EQ(s.right[1], -0x1234 / 32768.0);
  EXPECT_EQ(s.bits_per_sample, 16);
  ASSERT_TRUE(wavio::write_stereo_s16(&s, dir.file("st2.wav").c_str()));
  EXPECT_EQ(wavio_test::read_bytes(dir.file("st2.wav")), stereo);
}

TEST(Pcm16RoundTrip, DerivedFieldsAreRecomputedAndTrailingBytesDropped) {
  wavio_test::TempDir dir;
  // The data size of 7 is odd, so it holds three samples and one stray byte, and RIFF requires a
  // pad byte after it.
  Bytes odd = WaveBytes()
                  .id("RIFF")
                  .u32(999)
                  .id("WAVE")  // wrong RIFF size
                  .id("fmt ")
                  .u32(16)
                  .u16(1)
                  .u16(1)
                  .u32(8000)
                  .u32(12345)
                  .u16(2)
                  .u16(16)  // wrong byte rate
                  .id("data")
                  .u32(7)
                  .raw({1, 0, 2, 0, 3, 0, 0x55})
                  .bytes();
  odd.push_back(0);  // pad byte, then junk
  odd.push_back(0xEE);
  wavio_test::write_bytes(dir.file("odd.wav"), odd);
  wavio::MonoSignal m;
  const wavio::Status st = wavio::read_mono_s16(&m, dir.file("odd.wav").c_str());
  ASSERT_TRUE(st) << st.message();
  // The wrong RIFF size and byte rate pass silently, because the data chunk itself is all there.
  EXPECT_FALSE(st.has_warning());
  ASSERT_EQ(m.length, 3);  // the partial last sample is not read
  EXPECT_EQ(m.samples[2], 3 / 32768.0);
  ASSERT_TRUE(wavio::write_mono_s16(&m, dir.file("fixed.wav").c_str()));
  // The rewritten header is computed from the record alone: RIFF size 999 becomes 42, byte rate
  // 12345 becomes 16000 and data size 7 becomes 6.
  Bytes expected = mono_header(3);
  for (std::uint8_t b : {1, 0, 2, 0, 3, 0}) expected.push_back(b);
  EXPECT_EQ(wavio_test::read_bytes(dir.file("fixed.wav")), expected);

  // A stereo data size of 10 holds two whole frames.
  const Bytes st10 = WaveBytes::riff()
                         .chunk("fmt ", wavio_test::fmt_body(1, 2, 8000, 4, 16))
                         .chunk("data", Bytes(10, 0x11))
                         .finish();
  wavio_test::write_bytes(dir.file("st10.wav"), st10);
  wavio::StereoSignal s;
  ASSERT_TRUE(wavio::read_stereo_s16(&s, dir.file("st10.wav").c_str()));
  EXPECT_EQ(s.length, 2);
}

TEST(Pcm16Read, DataCutShortIsReadWithAWarning) {
  Bytes bytes = mono_header(1000);  // claims 2000 bytes
  // Seven bytes make three whole samples, and the odd byte left over is dropped.
  for (int i = 0; i < 7; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  wavio::MonoSignal m;
  const wavio::Status st = read_mono(bytes, &m);
  ASSERT_TRUE(st);
  EXPECT_EQ(st.message(), "");  // a success; the warning stands beside it
  ASSERT_EQ(st.warnings().size(), 1u);
  EXPECT_EQ(st.warnings()[0].kind, wavio::WarningKind::cut_short);
  EXPECT_EQ(st.warnings()[0].file, "in.wav");
  EXPECT_EQ(st.warnings()[0].detail,
            "data chunk claims 2000 bytes but the file holds 7; read 3 of 1000 samples");
  EXPECT_EQ(m.length, 3);
  EXPECT_EQ(m.samples.size(), 3u);
}

TEST(Pcm16Read, RefusesOtherEncodingsSayingWhatTheFileHolds) {
  struct Case {
    std::uint16_t tag, channels, block_align, bits;
    const char* message;
    wavio::Error kind;
  };
  // Each row fails a different check. The two-channel row is valid 16-bit PCM, so only its channel
  // count is refused. The last row contradicts itself, since one 16-bit channel needs a block
  // align of 2, so it counts as damaged and not as a mismatch.
  const Case cases[] = {
      {1, 1, 1, 8, "in.wav: expected 16-bit PCM, found 8-bit PCM", wavio::Error::mismatch},
      {1, 1, 3, 24, "in.wav: expected 16-bit PCM, found 24-bit PCM", wavio::Error::mismatch},
      {3, 1, 4, 32, "in.wav: expected 16-bit PCM, found 32-bit float", wavio::Error::mismatch},
      {6, 1, 1, 8, "in.wav: expected 16-bit PCM, found A-law", wavio::Error::mismatch},
      {0x55, 1, 1, 0, "in.wav: expected 16-bit PCM, found MPEG layer 3", wavio::Error::mismatch},
      {0x1234, 1, 2, 16, "in.wav: expected 16-bit PCM, found format tag 0x1234",
       wavio::Error::mismatch},
      {1, 2, 4, 16, "in.wav: expected 1 channel, found 2", wavio::Error::mismatch},
      {1, 1, 4, 16, "in.wav: expected block align 2, found 4", wavio::Error::damaged},
  };
  for (const auto& c : cases) {
    const Bytes bytes =
        WaveBytes::riff()
            .chunk("fmt ", wavio_test::fmt_body(c.tag, c.channels, 8000, c.block_align, c.bits))
            .chunk("data", Bytes(8, 0))
            .finish();
    // Starts out full, so a reader that failed without touching the record would be caught.
    wavio::MonoSignal m{1, 2, 3, {1.0, 2.0, 3.0}};
    const wavio::Status st = read_mono(bytes, &m);
    EXPECT_FALSE(st);
    EXPECT_EQ(st.error(), c.kind) << c.message;
    EXPECT_EQ(st.message(), c.message);
    EXPECT_EQ(m.length, 0);  // a failed read leaves the record empty
    EXPECT_EQ(m.sample_rate, 0);
    EXPECT_TRUE(m.samples.empty());
  }

  const Bytes mono = WaveBytes::riff()
                         .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16))
                         .chunk("data", Bytes(8, 0))
                         .finish();
  wavio::StereoSignal s;
  wavio::detail::MemorySource source(mono);
  EXPECT_EQ(wavio::detail::read_stereo_s16(&s, source, "in.wav").message(),
            "in.wav: expected 2 channels, found 1");
}

TEST(Pcm16Write, RefusesRecordsThatCannotBeStoredAndLeavesNothing) {
  wavio_test::TempDir dir;
  // Every case writes to this one path, so the directory check after the loop covers all of them
  // at once.
  const std::string path = dir.file("x.wav");
  struct Case {
    wavio::MonoSignal signal;
    const char* message;
  };
  const Case cases[] = {
      {{8000, 16, -1, {}}, "record length -1 is negative"},
      {{8000, 16, 3, {0.0, 0.0}}, "record length is 3 but samples holds 2 samples"},
      {{0, 16, 1, {0.0}}, "sample rate 0 cannot be stored"},
      {{-8000, 16, 1, {0.0}}, "sample rate -8000 cannot be stored"},
  };
  for (const auto& c : cases) {
    const wavio::Status st = wavio::write_mono_s16(&c.signal, path.c_str());
    EXPECT_FALSE(st);
    EXPECT_EQ(st.error(), wavio::Error::bad_argument);
    EXPECT_EQ(st.message(), path + ": " + c.message);
  }
  EXPECT_TRUE(dir.entries().empty());

  // The left channel matches the length, so the message has to name the right one.
  const wavio::StereoSignal uneven{8000, 16, 2, {0.0, 0.0}, {0.0}};
  EXPECT_EQ(wavio::write_stereo_s16(&uneven, path.c_str()).message(),
            path + ": record length is 2 but right holds 1 samples");
  // Four bytes per frame at this rate overflow the header's 32-bit byte rate.
  const wavio::StereoSignal fast{2147483647, 16, 1, {0.0}, {0.0}};
  EXPECT_EQ(wavio::write_stereo_s16(&fast, path.c_str()).message(),
            path + ": sample rate 2147483647 cannot be stored");
}

}  // namespace
