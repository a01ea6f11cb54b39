/*
 * Checks the 8-bit PCM readers and writers against whole WAVE files built byte by byte. The write
 * tests save records to a temporary folder and compare the file with what canonical() builds, so
 * header, codes and pad byte are held together. The round trip goes the other way, from built
 * bytes to a record and back to the same bytes. The last two tests read from memory through the
 * detail readers, which also take the name to show in messages, and examine the warnings or the
 * error in the returned Status.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "io/byte_source.hpp"
#include "record/readers.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::WaveBytes;

// A whole 8-bit file in the writers' layout: header, codes, pad byte after an odd count.
Bytes canonical(std::uint16_t channels, std::uint32_t rate, const Bytes& codes) {
  const auto size = static_cast<std::uint32_t>(codes.size());
  // 36 is what follows the RIFF size field besides the codes: 4 bytes of WAVE, 24 of fmt chunk and
  // 8 of data chunk header. At one byte per sample, block align equals the channel count and the
  // byte rate is rate times channels, so 8000 Hz stereo gives 2 and 16000.
  Bytes bytes = WaveBytes()
                    .id("RIFF")
                    .u32(36 + size)
                    .id("WAVE")
                    .id("fmt ")
                    .u32(16)
                    .u16(1)
                    .u16(channels)
                    .u32(rate)
                    .u32(rate * channels)
                    .u16(channels)
                    .u16(8)
                    .id("data")
                    .u32(size)
                    .raw(codes)
                    .bytes();
  // Neither size field counts the pad byte: three codes give a data size of 3 and a RIFF size of
  // 39, yet the file is 44 + 3 + 1 = 48 bytes long.
  if (size % 2 != 0) bytes.push_back(0);
  return bytes;
}

TEST(Pcm8Write, HeadersAndCodesMatchGoldenBytes) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("a.wav");
  // A sample x becomes the code 128 + 128x, so these three give 128, 192 and 0.
  const wavio::MonoSignal mono{8000, 8, 3, {0.0, 0.5, -1.0}};
  ASSERT_TRUE(wavio::write_mono_u8(&mono, path.c_str()));
  const Bytes mono_file = canonical(1, 8000, {0x80, 0xC0, 0x00});
  EXPECT_EQ(mono_file.size(), 48u);
  EXPECT_EQ(wavio_test::read_bytes(path), mono_file);

  // Full scale 1.0 would come to 256 and is held at 255, the code that 127/128 reaches exactly.
  // Left and right codes alternate, so the first frame is 0x80, 0xFF.
  const wavio::StereoSignal stereo{8000, 8, 3, {0.0, 0.5, -1.0}, {1.0, -0.5, 127 / 128.0}};
  ASSERT_TRUE(wavio::write_stereo_u8(&stereo, path.c_str()));
  const Bytes stereo_file = canonical(2, 8000, {0x80, 0xFF, 0xC0, 0x40, 0x00, 0xFF});
  EXPECT_EQ(stereo_file.size(), 50u);
  EXPECT_EQ(wavio_test::read_bytes(path), stereo_file);
}

TEST(Pcm8Write, HeaderFollowsTheWrittenWidthNotTheRecord) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("a.wav");
  for (int bits : {16, 4, 0}) {
    // -1/256 falls halfway between two codes, at 127.5, and must go up to 128; truncation would
    // give 127.
    const wavio::MonoSignal mono{11025, bits, 1, {-1 / 256.0}};
    ASSERT_TRUE(wavio::write_mono_u8(&mono, path.c_str()));
    EXPECT_EQ(wavio_test::read_bytes(path), canonical(1, 11025, {0x80})) << bits;
    // -3/256 falls at 126.5 and must go up to 127, where rounding halves to even would give 126.
    const wavio::StereoSignal stereo{11025, bits, 1, {-3 / 256.0}, {-1.0}};
    ASSERT_TRUE(wavio::write_stereo_u8(&stereo, path.c_str()));
    EXPECT_EQ(wavio_test::read_bytes(path), canonical(2, 11025, {0x7F, 0x00})) << bits;
  }
}

TEST(Pcm8Write, PadByteOnlyAfterAnOddNumberOfMonoCodes) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("a.wav");
  for (std::uint32_t n : {0u, 1u, 2u, 3u, 6u}) {
    const auto length = static_cast<std::int32_t>(n);
    // 0.25 is code 128 + 32 = 160, or 0xA0. With n of 0 the file is the bare 44-byte header, and
    // writing it must still succeed.
    const wavio::MonoSignal mono{8000, 8, length, std::vector<double>(n, 0.25)};
    ASSERT_TRUE(wavio::write_mono_u8(&mono, path.c_str()));
    EXPECT_EQ(wavio_test::read_bytes(path), canonical(1, 8000, Bytes(n, 0xA0))) << n;
    // Two codes per frame make an even count whatever n is: 3 frames give 6 codes and no pad byte.
    const wavio::StereoSignal stereo{8000, 8, length, std::vector<double>(n, 0.25),
                                     std::vector<double>(n, 0.25)};
    ASSERT_TRUE(wavio::write_stereo_u8(&stereo, path.c_str()));
    const Bytes stereo_file = wavio_test::read_bytes(path);
    EXPECT_EQ(stereo_file, canonical(2, 8000, Bytes(2 * n, 0xA0))) << n;
    EXPECT_EQ(stereo_file.size(), 44 + 2 * n) << n;
  }
}

TEST(Pcm8RoundTrip, EveryCodeReadsAndWritesBackByteForByte) {
  wavio_test::TempDir dir;
  Bytes all;
  for (int code = 0; code < 256; ++code) all.push_back(static_cast<std::uint8_t>(code));
  // Every code once (even count), then all but the first (odd count, so a pad byte).
  for (const Bytes& codes : {all, Bytes(all.begin() + 1, all.end())}) {
    const Bytes file = canonical(1, 22050, codes);
    wavio_test::write_bytes(dir.file("in.wav"), file);
    wavio::MonoSignal mono;
    ASSERT_TRUE(wavio::read_mono_u8(&mono, dir.file("in.wav").c_str()));
    ASSERT_EQ(mono.length, static_cast<std::int32_t>(codes.size()));
    EXPECT_EQ(mono.bits_per_sample, 8);
    EXPECT_EQ(mono.sample_rate, 22050);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      // Exact comparison holds because dividing by 128, a power of two, loses nothing in a double:
      // code 0 is -1.0 and code 255 is 127/128.
      ASSERT_EQ(mono.samples[i], (codes[i] - 128) / 128.0) << i;
    }
    ASSERT_TRUE(wavio::write_mono_u8(&mono, dir.file("out.wav").c_str()));
    EXPECT_EQ(wavio_test::read_bytes(dir.file("out.wav")), file);
  }

  // The 256 codes make 128 frames. Frame 1 holds codes 2 and 3, so a swap of the channels would
  // show.
  const Bytes stereo_file = canonical(2, 22050, all);
  wavio_test::write_bytes(dir.file("st.wav"), stereo_file);
  wavio::StereoSignal stereo;
  ASSERT_TRUE(wavio::read_stereo_u8(&stereo, dir.file("st.wav").c_str()));
  ASSERT_EQ(stereo.length, 128);
  EXPECT_EQ(stereo.left[1], (2 - 128) / 128.0);
  EXPECT_EQ(stereo.right[1], (3 - 128) / 128.0);
  ASSERT_TRUE(wavio::write_stereo_u8(&stereo, dir.file("st2.wav").c_str()));
  EXPECT_EQ(wavio_test::read_bytes(dir.file("st2.wav")), stereo_file);
}

TEST(Pcm8Read, PartialFramesAndCutShortData) {
  // A stereo data size of 7 holds three whole frames; the seventh byte is not read.
  const Bytes seven = WaveBytes::riff()
                          .chunk("fmt ", wavio_test::fmt_body(1, 2, 8000, 2, 8))
                          .chunk("data", {0, 255, 64, 192, 128, 128, 7})
                          .finish();
  wavio::StereoSignal stereo;
  wavio::detail::MemorySource seven_source(seven);
  const wavio::Status st = wavio::detail::read_stereo_u8(&stereo, seven_source, "in.wav");
  ASSERT_TRUE(st);
  // The odd byte left over is no shortage: all 7 bytes the chunk claims are there.
  EXPECT_FALSE(st.has_warning());
  EXPECT_EQ(stereo.left, (std::vector<double>{-1.0, -0.5, 0.0}));
  EXPECT_EQ(stereo.right, (std::vector<double>{127 / 128.0, 0.5, 0.0}));

  const Bytes cut = WaveBytes::riff()
                        .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 1, 8))
                        .id("data")
                        .u32(100)
                        .raw({1, 2, 3})
                        .finish();
  wavio::MonoSignal mono;
  wavio::detail::MemorySource cut_source(cut);
  const wavio::Status cut_read = wavio::detail::read_mono_u8(&mono, cut_source, "in.wav");
  // At one byte per mono sample, 100 bytes claimed are 100 samples. The shortage is a warning, and
  // the three samples present stay in the record.
  EXPECT_EQ(cut_read.warning_line(),
            "in.wav: data chunk claims 100 bytes but the file holds 3; read 3 of 100 samples");
  EXPECT_EQ(cut_read.warnings()[0].kind, wavio::WarningKind::cut_short);
  EXPECT_EQ(mono.length, 3);
}

TEST(Pcm8Read, RefusesOtherEncodingsSayingWhatTheFileHolds) {
  // One fmt chunk, the reader it is given to and the refusal expected. A mismatch is a file of
  // another kind; damaged is a header that contradicts itself, as when one 8-bit channel, 1 byte
  // per frame, comes with a block align of 2.
  struct Case {
    std::uint16_t tag, channels, block_align, bits;
    bool stereo;
    const char* message;
    wavio::Error kind;
  };
  const Case cases[] = {
      {1, 1, 2, 16, false, "in.wav: expected 8-bit PCM, found 16-bit PCM", wavio::Error::mismatch},
      {6, 1, 1, 8, false, "in.wav: expected 8-bit PCM, found A-law", wavio::Error::mismatch},
      {7, 2, 2, 8, true, "in.wav: expected 8-bit PCM, found mu-law", wavio::Error::mismatch},
      {1, 2, 2, 8, false, "in.wav: expected 1 channel, found 2", wavio::Error::mismatch},
      {1, 1, 1, 8, true, "in.wav: expected 2 channels, found 1", wavio::Error::mismatch},
      {1, 1, 2, 8, false, "in.wav: expected block align 1, found 2", wavio::Error::damaged},
  };
  for (const auto& c : cases) {
    const Bytes bytes =
        WaveBytes::riff()
            .chunk("fmt ", wavio_test::fmt_body(c.tag, c.channels, 8000, c.block_align, c.bits))
            .chunk("data", Bytes(4, 0x80))
            .finish();
    wavio::detail::MemorySource source(bytes);
    // Both records start with a sample in them, so the empty result checked below can only come
    // from the refused read clearing its record.
    wavio::MonoSignal mono{8000, 8, 1, {0.5}};
    wavio::StereoSignal stereo{8000, 8, 1, {0.5}, {0.5}};
    const wavio::Status st = c.stereo ? wavio::detail::read_stereo_u8(&stereo, source, "in.wav")
                                      : wavio::detail::read_mono_u8(&mono, source, "in.wav");
    EXPECT_FALSE(st);
    EXPECT_EQ(st.error(), c.kind) << c.message;
    EXPECT_EQ(st.message(), c.message);
    EXPECT_EQ(c.stereo ? stereo.length : mono.length, 0);
    EXPECT_TRUE(c.stereo ? stereo.left.empty() : mono.samples.empty());
  }
}

}  // namespace
