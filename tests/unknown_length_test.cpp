// Headers whose sizes are placeholders (what a writer leaves when it cannot seek back): the data
// runs to the end of the input, in a file and in a stream, and the writer leaves the same
// placeholders where it writes in order without a length.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "status_text.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio::Encoding;
using wavio_test::Bytes;
using wavio_test::TempDir;

constexpr std::int32_t kRate = 8000;
constexpr std::int64_t kFrames = 1011;  // odd, so that one-byte codes would need a pad byte

std::vector<std::int16_t> test_signal(int channels) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(kFrames * channels));
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<std::int16_t>(static_cast<int>(i % 97) * 611 - 29000);
  }
  return s;
}

// The bytes of our own file of kFrames frames.
Bytes canonical_file(const TempDir& dir, Encoding encoding, int channels) {
  const std::string path = dir.file("exact.wav");
  wavio::Writer writer;
  EXPECT_TRUE(writer.open(path.c_str(), encoding, channels, kRate, kFrames));
  const std::vector<std::int16_t> signal = test_signal(channels);
  EXPECT_TRUE(writer.write(signal.data(), kFrames));
  EXPECT_TRUE(writer.commit());
  return wavio_test::read_bytes(path);
}

// Little-endian fields, whatever the host's byte order.
std::uint32_t load_u32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

void store_u32(Bytes* b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where the size field of the first chunk `id` stands.
std::size_t size_field(const Bytes& b, const char* id) {
  for (std::size_t at = 12; at + 8 <= b.size();
       at += 8 + load_u32(b, at + 4) + (load_u32(b, at + 4) & 1)) {
    if (std::memcmp(b.data() + at, id, 4) == 0) return at + 4;
  }
  return 0;
}

// All frames as 16-bit values, read from a file or a stream; the info as it stood at open.
struct ReadBack {
  bool ok = false;
  std::string message;
  wavio::StreamInfo at_open;
  std::int64_t frames_at_end = 0;
  std::vector<std::int16_t> samples;
  std::string end_warning;  // the warning of the read that found the end, if any
};

ReadBack read_all(wavio::Reader* reader, wavio::Status opened) {
  ReadBack r;
  r.ok = opened.ok();
  r.message = wavio_test::status_text(opened);
  if (!opened) return r;
  r.at_open = reader->info();
  const auto c = static_cast<std::size_t>(reader->info().channels);
  std::vector<std::int16_t> block(512 * c);
  for (std::int64_t got = 1; got > 0;) {
    const wavio::Status st = reader->read(block.data(), 512, &got);
    EXPECT_TRUE(st) << st.message();
    if (st.has_warning()) r.end_warning = wavio_test::status_text(st);
    r.samples.insert(r.samples.end(), block.begin(),
                     block.begin() + got * static_cast<std::int64_t>(c));
  }
  r.frames_at_end = reader->info().frames;
  return r;
}

ReadBack read_file(const std::string& path) {
  wavio::Reader reader;
  const wavio::Status opened = reader.open(path.c_str());
  return read_all(&reader, opened);
}

ReadBack read_stream(const Bytes& bytes) {
  std::FILE* stream = ::fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb");
  EXPECT_NE(stream, nullptr);
  wavio::Reader reader;
  const wavio::Status opened = reader.open_stream(stream, "-");
  ReadBack r = read_all(&reader, opened);
  reader.close();
  std::fclose(stream);
  return r;
}

struct Layout {
  Encoding encoding;
  int channels;
};

const Layout kLayouts[] = {
    {Encoding::pcm16, 2}, {Encoding::pcm8, 1},  {Encoding::pcm24, 6},     {Encoding::float32, 1},
    {Encoding::alaw, 1},  {Encoding::mulaw, 2}, {Encoding::ima_adpcm, 1}, {Encoding::ms_adpcm, 2},
};

// Every layout with each placeholder that streaming writers leave, in the data size and (where
// there is one) the fact count, read from a file and from a stream: the same samples as the
// exact file, with no warning. A file's frames are known at open; a stream's once it ends.
TEST(UnknownLength, PlaceholderSizesAreReadToTheEnd) {
  for (const Layout& layout : kLayouts) {
    for (const std::uint32_t placeholder : {0xFFFFFFFFu, 0x7FFFF000u, 0x80000000u}) {
      SCOPED_TRACE(std::string(wavio::encoding_name(layout.encoding)) + " with " +
                   std::to_string(layout.channels) + " channels, size " +
                   std::to_string(placeholder));
      TempDir dir;
      const Bytes exact = canonical_file(dir, layout.encoding, layout.channels);
      const ReadBack expected = read_file(dir.file("exact.wav"));
      ASSERT_TRUE(expected.ok) << expected.message;

      Bytes bytes = exact;
      // What a stream carries: no pad byte, since the size that would call for one is unknown.
      if (const std::uint32_t data = load_u32(exact, size_field(exact, "data")); data % 2 != 0) {
        bytes.pop_back();
      }
      store_u32(&bytes, 4, placeholder);
      store_u32(&bytes, size_field(bytes, "data"), placeholder);
      if (const std::size_t fact = size_field(bytes, "fact"); fact != 0) {
        store_u32(&bytes, fact + 4, placeholder);
      }
      wavio_test::write_bytes(dir.file("placeholder.wav"), bytes);

      const ReadBack file = read_file(dir.file("placeholder.wav"));
      ASSERT_TRUE(file.ok) << file.message;
      EXPECT_EQ(file.message, "");
      EXPECT_EQ(file.end_warning, "");
      const wavio::Encoding coded = layout.encoding;
      // The blocks' last frames, which only the fact count told apart from padding, are read.
      const bool blocks = coded == Encoding::ima_adpcm || coded == Encoding::ms_adpcm;
      if (!blocks) {
        EXPECT_EQ(file.at_open.frames, kFrames);
        EXPECT_EQ(file.samples, expected.samples);
      } else {
        EXPECT_GT(file.at_open.frames, kFrames);
        EXPECT_TRUE(
            std::equal(expected.samples.begin(), expected.samples.end(), file.samples.begin()));
      }

      const ReadBack stream = read_stream(bytes);
      ASSERT_TRUE(stream.ok) << stream.message;
      EXPECT_EQ(stream.message, "");
      EXPECT_EQ(stream.end_warning, "");
      EXPECT_EQ(stream.at_open.frames, wavio::StreamInfo::unknown_frames);
      EXPECT_FALSE(stream.at_open.frames_known());
      EXPECT_EQ(stream.frames_at_end, file.at_open.frames);
      EXPECT_EQ(stream.samples, file.samples);
    }
  }
}

// A data size of 0 with audio after it is read to the end with a warning, a file's at open and a
// stream's at the read that finds its end, in the same words; with a known chunk after it, or
// nothing, it is an empty data chunk.
TEST(UnknownLength, ZeroDataSize) {
  const Bytes fmt = wavio_test::fmt_body(1, 1, kRate, 2, 16);
  const Bytes audio = {0x00, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0xC0, 0x01, 0x80};  // 5 frames
  const Bytes with_audio =
      wavio_test::WaveBytes::riff().chunk("fmt ", fmt).id("data").u32(0).raw(audio).finish();
  const Bytes with_chunk = wavio_test::WaveBytes::riff()
                               .chunk("fmt ", fmt)
                               .chunk("data", {})
                               .chunk("LIST", {'I', 'N', 'F', 'O'})
                               .finish();
  const Bytes alone = wavio_test::WaveBytes::riff().chunk("fmt ", fmt).chunk("data", {}).finish();
  // A short tail that cannot even hold a chunk header is audio too.
  const Bytes short_tail = wavio_test::WaveBytes::riff()
                               .chunk("fmt ", fmt)
                               .id("data")
                               .u32(0)
                               .raw({0x00, 0x10, 0x00, 0x20})
                               .finish();
  const std::vector<std::int16_t> five = {0x1000, 0x2000, 0x3000, -0x4000, -0x7FFF};
  // Loud audio whose first eight bytes read as a chunk header that fits ("m3i3", 4 bytes): only
  // a chunk the reader knows ends a placeholder's audio.
  const Bytes printable_audio = wavio_test::WaveBytes::riff()
                                    .chunk("fmt ", fmt)
                                    .id("data")
                                    .u32(0)
                                    .raw({'m', '3', 'i', '3', 4, 0, 0, 0, 0x00, 0x40, 0x00, 0x20})
                                    .finish();
  const std::vector<std::int16_t> printable_samples = {0x336D, 0x3369, 4, 0, 0x4000, 0x2000};

  TempDir dir;
  const struct {
    const char* name;
    const Bytes* bytes;
    std::vector<std::int16_t> samples;
    std::string warning;  // after the name
  } cases[] = {
      {"audio after it", &with_audio, five,
       ": the data chunk's size is 0, a placeholder; read the 5 samples up to the end of the file"},
      {"a chunk after it", &with_chunk, {}, ""},
      {"nothing after it", &alone, {}, ""},
      {"a short tail",
       &short_tail,
       {0x1000, 0x2000},
       ": the data chunk's size is 0, a placeholder; read the 2 samples up to the end of the file"},
      {"printable audio after it", &printable_audio, printable_samples,
       ": the data chunk's size is 0, a placeholder; read the 6 samples up to the end of the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("zero.wav");
    wavio_test::write_bytes(path, *c.bytes);
    const ReadBack file = read_file(path);
    ASSERT_TRUE(file.ok) << file.message;
    EXPECT_EQ(file.message, c.warning.empty() ? "" : path + c.warning);
    EXPECT_EQ(file.end_warning, "");
    EXPECT_EQ(file.samples, c.samples);
    const ReadBack stream = read_stream(*c.bytes);
    ASSERT_TRUE(stream.ok) << stream.message;
    EXPECT_EQ(stream.message, "");
    EXPECT_EQ(stream.end_warning, c.warning.empty() ? "" : "-" + c.warning);
    EXPECT_EQ(stream.samples, c.samples);
  }
}

// A stream cut short whose size is no placeholder still warns, as before.
TEST(UnknownLength, AStreamCutShortOfARealSizeWarns) {
  TempDir dir;
  Bytes bytes = canonical_file(dir, Encoding::pcm16, 1);
  bytes.resize(44 + 200);
  std::FILE* stream = ::fmemopen(bytes.data(), bytes.size(), "rb");
  ASSERT_NE(stream, nullptr);
  wavio::Reader reader;
  ASSERT_TRUE(reader.open_stream(stream, "-"));
  EXPECT_EQ(reader.info().frames, kFrames);
  std::vector<std::int16_t> block(kFrames);
  std::int64_t got = 0;
  const wavio::Status st = reader.read(block.data(), kFrames, &got);
  EXPECT_EQ(got, 100);
  EXPECT_EQ(st.message(), "");
  ASSERT_EQ(st.warnings().size(), 1u);
  EXPECT_EQ(st.warnings()[0].kind, wavio::WarningKind::cut_short);
  EXPECT_EQ(st.warnings()[0].message(),
            "-: data chunk claims 2022 bytes but the file holds 200; read 100 of 1011 samples");
  reader.close();
  std::fclose(stream);
}

// Written in order with no length, a file carries 0xFFFFFFFF as RIFF size, fact count and data
// size and nothing after the data; it reads back to the samples of the exact file. Written to a
// file that is replaced, the sizes are patched to the exact file's, behind the JUNK chunk that
// keeps room for ds64.
TEST(UnknownLength, WriterLeavesPlaceholdersWhereItCannotPatch) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(wavio::encoding_name(layout.encoding));
    TempDir dir;
    const Bytes exact = canonical_file(dir, layout.encoding, layout.channels);
    const std::vector<std::int16_t> signal = test_signal(layout.channels);

    std::FILE* out = std::fopen((dir.path() / "streamed.wav").c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    wavio::Writer writer;
    ASSERT_TRUE(writer.open_stream(out, "-", layout.encoding, layout.channels, kRate,
                                   wavio::Writer::unknown_frames));
    ASSERT_TRUE(writer.write(signal.data(), kFrames));
    ASSERT_TRUE(writer.commit());
    Bytes streamed(static_cast<std::size_t>(std::ftell(out)));
    std::rewind(out);
    ASSERT_EQ(std::fread(streamed.data(), 1, streamed.size(), out), streamed.size());
    std::fclose(out);

    const std::size_t data = size_field(streamed, "data");
    ASSERT_NE(data, 0u);
    EXPECT_EQ(load_u32(streamed, 4), 0xFFFFFFFFu);
    EXPECT_EQ(load_u32(streamed, data), 0xFFFFFFFFu);
    if (const std::size_t fact = size_field(streamed, "fact"); fact != 0) {
      EXPECT_EQ(load_u32(streamed, fact + 4), 0xFFFFFFFFu);
    }
    // The header is the exact file's but for its sizes, and the data the same bytes.
    const std::uint32_t data_bytes = load_u32(exact, data);
    ASSERT_EQ(streamed.size(), data + 4 + data_bytes);
    EXPECT_TRUE(std::equal(exact.begin() + static_cast<std::ptrdiff_t>(data + 4),
                           exact.begin() + static_cast<std::ptrdiff_t>(data + 4 + data_bytes),
                           streamed.begin() + static_cast<std::ptrdiff_t>(data + 4)));
    const ReadBack back = read_stream(streamed);
    ASSERT_TRUE(back.ok) << back.message;
    const ReadBack expected = read_file(dir.file("exact.wav"));
    EXPECT_TRUE(std::equal(expected.samples.begin(), expected.samples.end(), back.samples.begin()));

    const std::string patched = dir.file("patched.wav");
    wavio::Writer to_file;
    ASSERT_TRUE(to_file.open(patched.c_str(), layout.encoding, layout.channels, kRate,
                             wavio::Writer::unknown_frames));
    ASSERT_TRUE(to_file.write(signal.data(), kFrames));
    ASSERT_TRUE(to_file.commit());
    EXPECT_EQ(wavio_test::read_bytes(patched), wavio_test::with_ds64_reserve(exact));
  }
}

// What a record read makes of a stream of unknown length: every frame it holds.
TEST(UnknownLength, RecordReadOfAFifoTakesEveryFrame) {
  TempDir dir;
  Bytes bytes = canonical_file(dir, Encoding::pcm16, 1);
  store_u32(&bytes, 4, 0xFFFFFFFF);
  store_u32(&bytes, 40, 0xFFFFFFFF);
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string source = dir.file("source.wav");
  wavio_test::write_bytes(source, bytes);
  const std::string feed = "cat " + source + " > " + fifo + " &";
  ASSERT_EQ(std::system(feed.c_str()), 0);
  wavio::MonoSignal signal;
  const wavio::Status st = wavio::read_mono_s16(&signal, fifo.c_str());
  ASSERT_TRUE(st) << st.message();
  EXPECT_EQ(st.message(), "");
  EXPECT_EQ(signal.length, kFrames);
  wavio::MonoSignal expected;
  ASSERT_TRUE(wavio::read_mono_s16(&expected, dir.file("exact.wav").c_str()));
  EXPECT_EQ(signal.samples, expected.samples);
}

}  // namespace
