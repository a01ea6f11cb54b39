/*
 * Tests reading and writing one-channel IMA ADPCM WAV files, from header bytes to decoded samples.
 * Writer tests store a signal in a temporary directory, compare the raw bytes and read files back.
 * Reader tests mostly build a file in memory from separate chunks, so they can use block sizes and
 * faults that the writer tests do not produce. Because the codec is lossy, expected samples come
 * from encoding and decoding blocks directly, or the distance to the input is judged as a
 * signal-to-noise ratio. The fact chunk's count separates real samples from the padding of the
 * last block.
 */
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/byte_source.hpp"
#include "record/readers.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::WaveBytes;

// Reads four bytes, low byte first; `at + 3` must lie inside `b`.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The last argument is frequency divided by sample rate, so 0.01 gives a period of 100 samples;
// sample 0 is 0.
std::vector<double> sine(std::size_t n, double amplitude, double cycles_per_sample) {
  std::vector<double> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = amplitude * std::sin(2 * std::numbers::pi * cycles_per_sample * static_cast<double>(i));
  }
  return s;
}

std::vector<double> prefix(const std::vector<double>& samples, std::size_t n) {
  return std::vector<double>(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
}

wavio::Status read_memory(const Bytes& bytes, wavio::MonoSignal* signal) {
  wavio::detail::MemorySource source(bytes);
  return wavio::detail::read_mono_ima_adpcm(signal, source, "in.wav");
}

// Blocks of `per_block` samples as another writer would make them (the step index running
// on, the last block completed by repeating the last sample), and the samples that decoding
// them must give.
struct Coded {
  Bytes data;
  std::vector<double> decoded;
};

// Encodes and decodes each block at once, so `decoded` holds what the codec makes of the input,
// cut to the input's length, while `data` keeps the padded last block whole. 1010 samples at 505
// per block give two blocks of 256 bytes and no padding.
Coded encode_blocks(const std::vector<double>& in, std::size_t per_block) {
  Coded coded;
  const std::size_t block_bytes = wavio::ima_block_bytes(per_block);
  wavio::ImaState state;
  std::vector<std::int16_t> linear(per_block);
  std::vector<std::int16_t> out(per_block);
  for (std::size_t first = 0; first < in.size(); first += per_block) {
    for (std::size_t i = 0; i < per_block; ++i) {
      // Past the end of the input the index stays on the last sample, which fills up the final
      // block. An empty input does not get here, since the outer loop does not run.
      const double s = in[std::min(first + i, in.size() - 1)];
      // The quantized value is moved down by 32768 to centre it on zero, as the block coder takes
      // signed 16-bit samples.
      linear[i] = static_cast<std::int16_t>(wavio::quantize_sample(s, 16) - 32768);
    }
    const std::size_t at = coded.data.size();
    coded.data.resize(at + block_bytes);
    wavio::ima_encode_block(linear.data(), per_block, &state, &coded.data[at]);
    const std::size_t n =
        wavio::ima_decode_block(&coded.data[at], block_bytes, per_block, out.data()).samples;
    for (std::size_t i = 0; i < n && first + i < in.size(); ++i) {
      coded.decoded.push_back(out[i] / 32768.0);
    }
  }
  return coded;
}

// An IMA ADPCM fmt body; without `per_block` it has no samples-per-block word (16 bytes), and
// with `bare_extra` it ends with an extra size of 0 (18 bytes).
Bytes ima_fmt(std::uint16_t channels, std::uint16_t block_align,
              std::optional<std::uint16_t> per_block, bool bare_extra = false) {
  // Format tag 17 is IMA ADPCM; the rate is fixed at 16000 Hz, which the reading tests expect
  // back. Channel count and block align are passed on as given, so a test can ask for a header
  // that contradicts itself.
  Bytes body = wavio_test::fmt_body(17, channels, 16000, block_align, 4);
  if (per_block) {
    // An extra size of 2, then the word low byte first: 505 becomes 0xF9, 0x01. When the word is
    // given, `bare_extra` has no effect.
    body.insert(body.end(), {2, 0, static_cast<std::uint8_t>(*per_block),
                             static_cast<std::uint8_t>(*per_block >> 8)});
  } else if (bare_extra) {
    body.insert(body.end(), {0, 0});
  }
  return body;
}

Bytes fact(std::uint32_t n) {
  return WaveBytes().u32(n).bytes();
}

// The canonical 60-byte header for `n` samples in `blocks` blocks.
Bytes canonical_header(std::uint32_t rate, std::uint32_t n, std::uint32_t blocks) {
  // The RIFF size leaves out the file's first 8 bytes: 60 - 8 + 256 * blocks. The byte rate is
  // rounded down, so 8000 Hz gives 2048000 / 505 = 4055.
  return WaveBytes()
      .id("RIFF")
      .u32(52 + 256 * blocks)
      .id("WAVE")
      .id("fmt ")
      .u32(20)
      .u16(17)
      .u16(1)
      .u32(rate)
      .u32(256 * rate / 505)
      .u16(256)
      .u16(4)
      .u16(2)
      .u16(505)
      .id("fact")
      .u32(4)
      .u32(n)
      .id("data")
      .u32(256 * blocks)
      .bytes();
}

TEST(ImaWrite, HeaderMatchesGoldenBytes) {
  wavio_test::TempDir dir;
  const wavio::MonoSignal signal{8000, 4, 1010, sine(1010, 0.3, 0.01)};
  ASSERT_TRUE(wavio::write_mono_ima_adpcm(&signal, dir.file("a.wav").c_str()));
  const Bytes bytes = wavio_test::read_bytes(dir.file("a.wav"));
  ASSERT_EQ(bytes.size(), 572u);
  // The bytes are spelt out instead of calling canonical_header, so this check does not share that
  // helper's arithmetic: 0x0234 is 572 - 8, 0x0FD7 is the byte rate 4055 and 0x03F2 is 1010.
  const Bytes golden = WaveBytes()
                           .raw({'R', 'I', 'F', 'F', 0x34, 0x02, 0, 0, 'W', 'A', 'V', 'E'})
                           .raw({'f', 'm', 't', ' ', 20, 0, 0, 0, 0x11, 0, 1, 0})
                           .raw({0x40, 0x1F, 0, 0, 0xD7, 0x0F, 0, 0, 0, 1, 4, 0, 2, 0, 0xF9, 1})
                           .raw({'f', 'a', 'c', 't', 4, 0, 0, 0, 0xF2, 3, 0, 0})
                           .raw({'d', 'a', 't', 'a', 0, 2, 0, 0})
                           .bytes();
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 60), golden);

  const wavio::MonoSignal cd{44100, 16, 1, {0.0}};
  ASSERT_TRUE(wavio::write_mono_ima_adpcm(&cd, dir.file("b.wav").c_str()));
  // Offset 28 is the byte rate: 256 * 44100 / 505 is about 22355.6, stored rounded down.
  EXPECT_EQ(u32_at(wavio_test::read_bytes(dir.file("b.wav")), 28), 22355u);
}

TEST(ImaWrite, WorkedBlocks) {
  wavio_test::TempDir dir;
  std::vector<double> alternating(1010);
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 == 0 ? 0.5 : -0.5;
  const wavio::MonoSignal a{8000, 16, 1010, alternating};
  ASSERT_TRUE(wavio::write_mono_ima_adpcm(&a, dir.file("a.wav").c_str()));
  const Bytes bytes = wavio_test::read_bytes(dir.file("a.wav"));
  ASSERT_EQ(bytes.size(), 572u);
  EXPECT_EQ(Bytes(bytes.begin() + 60, bytes.begin() + 65), (Bytes{0x00, 0x40, 0x00, 0x00, 0x2F}));
  // The second block starts at 60 + 256 = 316. Its first sample is number 505, an odd one, so the
  // header holds -0.5 as 0xC000, and the step index has climbed to 0x58 = 88.
  EXPECT_EQ(Bytes(bytes.begin() + 316, bytes.begin() + 320), (Bytes{0x00, 0xC0, 0x58, 0x00}));

  const wavio::MonoSignal zeros{8000, 16, 505, std::vector<double>(505, 0.0)};
  ASSERT_TRUE(wavio::write_mono_ima_adpcm(&zeros, dir.file("z.wav").c_str()));
  const Bytes z = wavio_test::read_bytes(dir.file("z.wav"));
  EXPECT_EQ(Bytes(z.begin(), z.begin() + 60), canonical_header(8000, 505, 1));
  // At step index 0 a code of 0 adds 7 >> 3 = 0 and the index cannot fall below 0, so silence
  // stays silence and the whole block is zero bytes.
  EXPECT_EQ(Bytes(z.begin() + 60, z.end()), Bytes(256, 0));
  wavio::MonoSignal back;
  ASSERT_TRUE(wavio::read_mono_ima_adpcm(&back, dir.file("z.wav").c_str()));
  EXPECT_EQ(back.samples, std::vector<double>(505, 0.0));
}

TEST(ImaWrite, EverySampleIsStoredAndCountedExactly) {
  wavio_test::TempDir dir;
  struct Case {
    std::int32_t length;
    std::uint32_t blocks;
  };
  // Block counts round up: 505 samples fit one block, 506 need a second. A length of 0 gives the
  // bare 60-byte header.
  for (const Case c : {Case{0, 0}, {1, 1}, {500, 1}, {505, 1}, {506, 2}, {1009, 2}, {1010, 2}}) {
    const wavio::MonoSignal signal{8000, 16, c.length, sine(c.length, 0.5, 0.02)};
    ASSERT_TRUE(wavio::write_mono_ima_adpcm(&signal, dir.file("n.wav").c_str()));
    const Bytes bytes = wavio_test::read_bytes(dir.file("n.wav"));
    EXPECT_EQ(bytes.size(), 60 + 256 * c.blocks) << c.length;
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 60),
              canonical_header(8000, static_cast<std::uint32_t>(c.length), c.blocks))
        << c.length;
    wavio::MonoSignal back{1, 2, 3, {4.0}};
    const wavio::Status st = wavio::read_mono_ima_adpcm(&back, dir.file("n.wav").c_str());
    ASSERT_TRUE(st) << st.message();
    EXPECT_FALSE(st.has_warning()) << st.message();
    EXPECT_EQ(back.length, c.length);
    EXPECT_EQ(back.samples.size(), static_cast<std::size_t>(c.length));
    EXPECT_EQ(back.sample_rate, 8000);
    // The reader reports the 16 bits of the decoded samples, not the 4 bits per code that the
    // header states.
    EXPECT_EQ(back.bits_per_sample, 16);
  }
}

TEST(ImaWrite, LastBlockIsCompletedWithTheLastSample) {
  wavio_test::TempDir dir;
  const wavio::MonoSignal signal{8000, 16, 500, std::vector<double>(500, 0.25)};
  ASSERT_TRUE(wavio::write_mono_ima_adpcm(&signal, dir.file("p.wav").c_str()));
  const Bytes bytes = wavio_test::read_bytes(dir.file("p.wav"));
  ASSERT_EQ(bytes.size(), 316u);
  // The whole block, padding included, holds the constant; padding with silence would not.
  std::vector<std::int16_t> block(505);
  ASSERT_EQ(wavio::ima_decode_block(&bytes[60], 256, 505, block.data()).samples, 505u);
  // 0.25 * 32768 = 8192. The header sample is exact and each later error is 0, so a constant
  // survives the lossy codec unchanged.
  EXPECT_EQ(block, std::vector<std::int16_t>(505, 8192));
}

TEST(ImaRoundTrip, EveryLengthFrom0To1500ReadsBackWithItsOwnLength) {
  wavio_test::TempDir dir;
  const std::vector<double> source = sine(1500, 0.4, 0.013);
  const std::string path = dir.file("n.wav");
  // This range passes the block boundaries at 505 and 1010 and goes through each possible fill of
  // the last block, so an off-by-one in the padding or in the fact count shows up at some length.
  for (std::int32_t n = 0; n <= 1500; ++n) {
    const wavio::MonoSignal signal{11025, 16, n,
                                   std::vector<double>(source.begin(), source.begin() + n)};
    ASSERT_TRUE(wavio::write_mono_ima_adpcm(&signal, path.c_str())) << n;
    wavio::MonoSignal back;
    const wavio::Status st = wavio::read_mono_ima_adpcm(&back, path.c_str());
    ASSERT_TRUE(st && !st.has_warning()) << n << ": " << st.message();
    ASSERT_EQ(back.length, n);
    ASSERT_EQ(back.samples.size(), static_cast<std::size_t>(n));
  }
}

TEST(ImaRoundTrip, SineSignalToNoiseRatio) {
  // Sines that a 4-bit ADPCM follows: the slope stays within reach of the step sizes, so the
  // error is the codec's own quantisation noise. Each bound is about 3 dB under the measured
  // figure, printed for the record.
  struct Case {
    std::int32_t rate;
    double frequency;
    double amplitude;
    double min_snr_db;
  };
  wavio_test::TempDir dir;
  const std::string path = dir.file("s.wav");
  for (const Case c : {Case{44100, 200, 0.9, 47},
                       {44100, 440, 0.5, 40},
                       {44100, 1000, 0.5, 33},
                       {44100, 1000, 0.1, 34},
                       {44100, 1000, 0.01, 35},
                       {44100, 3000, 0.5, 24},
                       {8000, 300, 0.5, 25},
                       {8000, 1000, 0.5, 18},
                       {16000, 1000, 0.5, 24}}) {
    const auto n = static_cast<std::size_t>(c.rate);
    // The same 1000 Hz at amplitude 0.5 turns about 0.023 cycles per sample at 44100 Hz but 0.125
    // at 8000 Hz; the larger jumps between samples cost quality, hence bounds of 33 and 18 dB.
    const std::vector<double> in = sine(n, c.amplitude, c.frequency / c.rate);
    const wavio::MonoSignal signal{c.rate, 16, c.rate, in};
    ASSERT_TRUE(wavio::write_mono_ima_adpcm(&signal, path.c_str()));
    wavio::MonoSignal back;
    ASSERT_TRUE(wavio::read_mono_ima_adpcm(&back, path.c_str()));
    ASSERT_EQ(back.samples.size(), n);
    double power = 0;
    double noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
      power += in[i] * in[i];
      noise += (back.samples[i] - in[i]) * (back.samples[i] - in[i]);
    }
    const double snr = 10 * std::log10(power / noise);
    std::printf("IMA ADPCM round trip of a %.0f Hz sine, amplitude %.2f, at %d Hz: SNR %.1f dB\n",
                c.frequency, c.amplitude, c.rate, snr);
    EXPECT_GT(snr, c.min_snr_db) << c.frequency << " Hz, amplitude " << c.amplitude;
  }
}

TEST(ImaRead, DecodesOtherBlockSizesFromTheHeader) {
  // FFmpeg writes 1024-byte blocks of 2041 samples at 16000 Hz and a LIST chunk before data;
  // libsndfile and others pick the size by sample rate; some leave the word out of fmt.
  struct Case {
    std::uint16_t block_align;
    const char* shape;  // "word": fmt of 20 bytes; "bare": 18 bytes, no word; "short": 16
    bool with_fact;
  };
  const Case cases[] = {{1024, "word", true},  {1024, "word", false}, {512, "word", true},
                        {2048, "word", true},  {36, "word", true},    {5, "word", true},
                        {4, "word", true},     {256, "bare", true},   {1024, "short", false},
                        {4096, "short", true}, {40000, "short", true}};
  const std::vector<double> in = sine(5000, 0.6, 0.011);
  for (const Case& c : cases) {
    // The header gives one sample and each further byte two: 1024 gives 2041, 5 gives 3 and 4
    // gives just 1. For 40000 the count is 79993, too large for the 16-bit word, so that size is
    // used only in a fmt without it.
    const std::size_t per_block = (c.block_align - 4u) * 2 + 1;
    const Coded coded = encode_blocks(in, per_block);
    const std::string shape = c.shape;
    const Bytes fmt = shape == "word"
                          ? ima_fmt(1, c.block_align, static_cast<std::uint16_t>(per_block))
                          : ima_fmt(1, c.block_align, std::nullopt, shape == "bare");
    WaveBytes file = WaveBytes::riff();
    file.chunk("fmt ", fmt);
    if (c.with_fact) file.chunk("fact", fact(5000));
    // The LIST chunk puts unrelated bytes before data, so the reader must go by chunk names and
    // sizes and not by fixed offsets.
    file.chunk("LIST", Bytes(26, 'x')).chunk("data", coded.data);
    wavio::MonoSignal m;
    const wavio::Status st = read_memory(file.finish(), &m);
    ASSERT_TRUE(st && !st.has_warning()) << c.block_align << " " << shape << ": " << st.message();
    // Without a fact chunk every sample the blocks hold is read, padding included.
    const std::size_t held = coded.data.size() / c.block_align * per_block;
    const std::size_t n = c.with_fact ? 5000 : held;
    ASSERT_EQ(m.length, static_cast<std::int32_t>(n)) << c.block_align << " " << shape;
    EXPECT_EQ(m.sample_rate, 16000);
    EXPECT_EQ(m.bits_per_sample, 16);
    EXPECT_EQ(prefix(m.samples, 5000), coded.decoded) << c.block_align << " " << shape;
  }
}

TEST(ImaRead, RefusesInconsistentHeadersNamingTheProblem) {
  const Coded coded = encode_blocks(sine(1010, 0.5, 0.01), 505);
  Bytes bad_second_block = coded.data;
  // Byte 2 of the second block's header is its step index, and 89 is one past the largest; the
  // first block stays valid, yet the read must fail as a whole.
  bad_second_block[256 + 2] = 89;
  struct Case {
    Bytes fmt;
    Bytes data;
    const char* message;
    wavio::Error kind;
  };
  // Where block align is too small, that is the fault named, even if the samples-per-block word is
  // wrong too, as with align 3 and word 0. Numbers that contradict each other count as damaged, a
  // second channel as a mismatch and 3 bits per sample as unsupported.
  const Case cases[] = {
      {ima_fmt(1, 0, std::nullopt), coded.data,
       "in.wav: block align 0 cannot hold the 4-byte block header", wavio::Error::damaged},
      {ima_fmt(1, 3, 0), coded.data, "in.wav: block align 3 cannot hold the 4-byte block header",
       wavio::Error::damaged},
      {ima_fmt(1, 256, 1017), coded.data,
       "in.wav: block align 256 holds 505 samples per block, but the header says 1017",
       wavio::Error::damaged},
      {ima_fmt(1, 256, 0), coded.data,
       "in.wav: block align 256 holds 505 samples per block, but the header says 0",
       wavio::Error::damaged},
      {ima_fmt(2, 256, 505), coded.data, "in.wav: expected 1 channel, found 2",
       wavio::Error::mismatch},
      {wavio_test::fmt_body(17, 1, 16000, 256, 3), coded.data,
       "in.wav: expected 4 bits per sample, found 3", wavio::Error::unsupported},
      {ima_fmt(1, 256, 505), bad_second_block,
       "in.wav: corrupt data: block 2 starts with step index 89, the largest is 88",
       wavio::Error::damaged},
  };
  for (const Case& c : cases) {
    // Starts filled, to show that a refused read clears the record instead of leaving old samples
    // in it.
    wavio::MonoSignal m{8000, 16, 1, {0.5}};
    const wavio::Status st = read_memory(WaveBytes::riff()
                                             .chunk("fmt ", c.fmt)
                                             .chunk("fact", fact(1010))
                                             .chunk("data", c.data)
                                             .finish(),
                                         &m);
    EXPECT_FALSE(st);
    EXPECT_EQ(st.error(), c.kind) << c.message;
    EXPECT_EQ(st.message(), c.message);
    EXPECT_EQ(m.length, 0) << c.message;
    EXPECT_TRUE(m.samples.empty()) << c.message;
    EXPECT_EQ(m.sample_rate, 0) << c.message;
  }
}

TEST(ImaRead, ShortDataIsReadAsFarAsItGoesWithAWarning) {
  const Coded coded = encode_blocks(sine(1010, 0.5, 0.01), 505);
  const Bytes fmt = ima_fmt(1, 256, 505);
  struct Case {
    Bytes file;
    std::size_t length;
    const char* warning;  // empty: none
    const char* kind;     // the warning's name; "" for none
  };
  const Bytes head = WaveBytes::riff().chunk("fmt ", fmt).bytes();
  // Builds a file whose data chunk claims 512 bytes, the two full blocks, but carries only the
  // first `present` of them. Without `count` there is no fact chunk, and the expected total comes
  // from the claimed size: 2 * 505 = 1010.
  auto cut = [&](std::optional<std::uint32_t> count, std::size_t present) {
    WaveBytes w = WaveBytes().raw(head);
    if (count) w.chunk("fact", fact(*count));
    w.id("data").u32(512).raw(
        Bytes(coded.data.begin(), coded.data.begin() + static_cast<std::ptrdiff_t>(present)));
    return w.bytes();
  };
  // 300 bytes are the first block and 44 of the second: a 4-byte header and 40 code bytes, so 505
  // + 1 + 80 = 586 samples. In the last case 308 bytes could give 505 + 1 + 96 = 602, more than
  // the 600 counted, so no warning is due.
  const Case cases[] = {
      // The fact chunk counts more than two blocks hold.
      {WaveBytes::riff()
           .chunk("fmt ", fmt)
           .chunk("fact", fact(2000))
           .chunk("data", coded.data)
           .finish(),
       1010,
       "in.wav: fact chunk claims 2000 samples but the data holds 1010; read 1010 of 2000 samples",
       "fact_exceeds_data"},
      // Cut inside the second block: its header sample and two per code byte present.
      {cut(1010, 300), 505 + 1 + 2 * 40,
       "in.wav: data chunk claims 512 bytes but the file holds 300; read 586 of 1010 samples",
       "cut_short"},
      {cut(std::nullopt, 300), 586,
       "in.wav: data chunk claims 512 bytes but the file holds 300; read 586 of 1010 samples",
       "cut_short"},
      // Cut inside the second block's header: nothing of that block can be decoded.
      {cut(1010, 258), 505,
       "in.wav: data chunk claims 512 bytes but the file holds 258; read 505 of 1010 samples",
       "cut_short"},
      {cut(1010, 0), 0,
       "in.wav: data chunk claims 512 bytes but the file holds 0; read 0 of 1010 samples",
       "cut_short"},
      // A complete data chunk that ends inside a block holds what it holds; nothing is missing.
      {WaveBytes::riff()
           .chunk("fmt ", fmt)
           .chunk("fact", fact(600))
           .chunk("data", Bytes(coded.data.begin(), coded.data.begin() + 308))
           .finish(),
       600, "", ""},
  };
  for (const Case& c : cases) {
    wavio::MonoSignal m;
    const wavio::Status st = read_memory(c.file, &m);
    ASSERT_TRUE(st) << st.message();
    // A cut file still counts as a success: the error message is empty and the loss is told only
    // through the warning.
    EXPECT_EQ(st.message(), "");
    EXPECT_EQ(st.warning_line(), c.warning);
    EXPECT_EQ(st.has_warning() ? wavio::warning_name(st.warnings()[0].kind) : "",
              std::string(c.kind));
    ASSERT_EQ(m.length, static_cast<std::int32_t>(c.length)) << c.warning;
    EXPECT_EQ(m.samples, prefix(coded.decoded, c.length)) << c.warning;
  }
}

TEST(ImaRoundTrip, ReadingAndWritingAgainKeepsTheSamples) {
  wavio_test::TempDir dir;
  // A file of ours decodes to samples from which the writer makes the same file again: with
  // the same step index at each block start the encoder picks the codes that were decoded.
  for (std::int32_t n : {1010, 1200}) {
    const wavio::MonoSignal signal{22050, 16, n, sine(static_cast<std::size_t>(n), 0.7, 0.004)};
    ASSERT_TRUE(wavio::write_mono_ima_adpcm(&signal, dir.file("a.wav").c_str()));
    wavio::MonoSignal first;
    ASSERT_TRUE(wavio::read_mono_ima_adpcm(&first, dir.file("a.wav").c_str()));
    ASSERT_TRUE(wavio::write_mono_ima_adpcm(&first, dir.file("b.wav").c_str()));
    wavio::MonoSignal second;
    ASSERT_TRUE(wavio::read_mono_ima_adpcm(&second, dir.file("b.wav").c_str()));
    EXPECT_EQ(second.samples, first.samples) << n;
    // Padding repeats the last sample given: the original one in a.wav, its decoded value in
    // b.wav, so partly filled last blocks may differ.
    if (n % 505 == 0) {  // otherwise only the padding after the last sample differs
      EXPECT_EQ(wavio_test::read_bytes(dir.file("b.wav")),
                wavio_test::read_bytes(dir.file("a.wav")));
    }
  }

  // A file in FFmpeg's shape is coded afresh in 505-sample blocks, close to what it held,
  // and from then on it stays the same.
  const Coded coded = encode_blocks(sine(3000, 0.7, 0.004), 2041);
  // 3000 samples make two blocks of 2041 here and six of 505 once rewritten, so block headers fall
  // at other places and the samples change slightly.
  wavio_test::write_bytes(dir.file("ff.wav"), WaveBytes::riff()
                                                  .chunk("fmt ", ima_fmt(1, 1024, 2041))
                                                  .chunk("fact", fact(3000))
                                                  .chunk("data", coded.data)
                                                  .finish());
  wavio::MonoSignal foreign;
  ASSERT_TRUE(wavio::read_mono_ima_adpcm(&foreign, dir.file("ff.wav").c_str()));
  ASSERT_TRUE(wavio::write_mono_ima_adpcm(&foreign, dir.file("ours.wav").c_str()));
  wavio::MonoSignal ours;
  ASSERT_TRUE(wavio::read_mono_ima_adpcm(&ours, dir.file("ours.wav").c_str()));
  ASSERT_EQ(ours.length, 3000);
  EXPECT_EQ(ours.sample_rate, 16000);
  double power = 0;
  double noise = 0;
  for (std::size_t i = 0; i < 3000; ++i) {
    power += foreign.samples[i] * foreign.samples[i];
    noise += (ours.samples[i] - foreign.samples[i]) * (ours.samples[i] - foreign.samples[i]);
  }
  EXPECT_GT(10 * std::log10(power / noise), 30.0);
  ASSERT_TRUE(wavio::write_mono_ima_adpcm(&ours, dir.file("again.wav").c_str()));
  wavio::MonoSignal again;
  ASSERT_TRUE(wavio::read_mono_ima_adpcm(&again, dir.file("again.wav").c_str()));
  // Equality is exact from here on, because `ours` already holds values that the writer's
  // 505-sample blocks can represent.
  EXPECT_EQ(again.samples, ours.samples);
}

TEST(ImaWrite, RefusesRecordsItCannotStore) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("r.wav");
  const wavio::MonoSignal short_array{8000, 16, 10, std::vector<double>(9, 0.0)};
  const wavio::Status st = wavio::write_mono_ima_adpcm(&short_array, path.c_str());
  EXPECT_FALSE(st);
  EXPECT_EQ(st.message(), path + ": record length is 10 but samples holds 9 samples");
  const wavio::MonoSignal no_rate{0, 16, 1, {0.0}};
  EXPECT_FALSE(wavio::write_mono_ima_adpcm(&no_rate, path.c_str()));
  // Neither refusal may leave a file behind, not even an empty one.
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
