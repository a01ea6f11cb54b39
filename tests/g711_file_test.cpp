// The G.711 file formats, A-law and mu-law, share one implementation and one set of tests.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "io/byte_source.hpp"
#include "record/readers.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::WaveBytes;

// All that differs between the two formats as far as these tests go. Each test takes its
// functions, tags and codes from here, so its body runs unchanged for both.
struct G711Format {
  const char* id;    // in test names
  const char* name;  // as messages name it
  std::uint16_t tag;
  const char* other_name;  // the other G.711 format, which this reader refuses
  std::uint16_t other_tag;
  wavio::Status (*read)(wavio::MonoSignal*, const char*);
  wavio::Status (*write)(const wavio::MonoSignal*, const char*);
  // Reads from a byte source instead of a path, which lets the header tests work on bytes in
  // memory without a file on disk.
  wavio::Status (*read_source)(wavio::MonoSignal*, wavio::detail::ByteSource&, const char*);
  std::int16_t (*decode)(std::uint8_t);
  std::array<std::uint8_t, 3> codes;  // of the samples 0.0, 0.5 and -1.0
  // A code that the writer never gives, since another decodes to the same value; -1 if none.
  int alias_code;
  // The code that the writer gives in place of alias_code. It has no effect when alias_code is -1.
  int alias_written_as;
};

// A-law has no two codes for one value, hence no alias: each of its 256 codes must come back as
// itself.
const G711Format kAlaw{"Alaw",
                       "A-law",
                       6,
                       "mu-law",
                       7,
                       wavio::read_mono_alaw,
                       wavio::write_mono_alaw,
                       wavio::detail::read_mono_alaw,
                       wavio::alaw_decode,
                       {0xD5, 0xA5, 0x2A},
                       -1,
                       0};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// G711Format. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const G711Format& format, std::ostream* out) {
  *out << format.name;
}

// Mu-law has two zeros: 0x7F and 0xFF both decode to 0. The writer sees only the value 0 and gives
// 0xFF, so 0x7F does not survive a round trip.
const G711Format kMulaw{"Mulaw",
                        "mu-law",
                        7,
                        "A-law",
                        6,
                        wavio::read_mono_mulaw,
                        wavio::write_mono_mulaw,
                        wavio::detail::read_mono_mulaw,
                        wavio::mulaw_decode,
                        {0xFF, 0x8F, 0x00},
                        0x7F,
                        0xFF};

// The 58-byte header as the writers make it.
Bytes header(std::uint16_t tag, std::uint32_t rate, std::uint32_t n) {
  // The RIFF size leaves out the first 8 bytes, so the 58-byte header counts as 50; with 8 codes
  // the field holds 58 in a file of 66 bytes. A sample takes one byte, which is why the rate
  // stands twice, as sample rate and as bytes per second. The format body is 18 bytes because it
  // ends in an extension size, here 0.
  return WaveBytes()
      .id("RIFF")
      .u32(50 + n)
      .id("WAVE")
      .id("fmt ")
      .u32(18)
      .u16(tag)
      .u16(1)
      .u32(rate)
      .u32(rate)
      .u16(1)
      .u16(8)
      .u16(0)
      .id("fact")
      .u32(4)
      .u32(n)
      .id("data")
      .u32(n)
      .bytes();
}

// A whole file in the writers' layout, pad byte included.
Bytes canonical(std::uint16_t tag, const Bytes& codes) {
  // The header is made before the pad byte is added, so the data size and the fact count give the
  // number of codes even when that is odd.
  Bytes bytes = header(tag, 8000, static_cast<std::uint32_t>(codes.size()));
  bytes.insert(bytes.end(), codes.begin(), codes.end());
  if (codes.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

// Runs each test once per G711Format, which the tests get from GetParam().
class G711File : public ::testing::TestWithParam<G711Format> {
 protected:
  // Reads a file held in memory with the format's reader. The name "in.wav" opens no file; it is
  // what the expected messages begin with.
  wavio::Status read_bytes(const Bytes& bytes, wavio::MonoSignal* signal) const {
    wavio::detail::MemorySource source(bytes);
    return GetParam().read_source(signal, source, "in.wav");
  }
};

TEST_P(G711File, WritesHeaderCodesAndPadByte) {
  const G711Format& f = GetParam();
  wavio_test::TempDir dir;
  const std::string path = dir.file("g.wav");
  // The record's bits_per_sample plays no part in the header.
  const wavio::MonoSignal signal{8000, 3, 3, {0.0, 0.5, -1.0}};
  // Three codes are an odd count, so the comparison of the whole file covers the pad byte as well:
  // 58 + 3 + 1 = 62 bytes.
  ASSERT_TRUE(f.write(&signal, path.c_str()));
  EXPECT_EQ(wavio_test::read_bytes(path), canonical(f.tag, Bytes(f.codes.begin(), f.codes.end())));

  // The counts cover an empty record, whose file is the bare header, and both odd and even data.
  for (std::uint32_t n : {0u, 1u, 2u, 5u, 8u}) {
    const wavio::MonoSignal s{44100, 16, static_cast<std::int32_t>(n),
                              std::vector<double>(n, 0.25)};
    ASSERT_TRUE(f.write(&s, path.c_str()));
    const Bytes bytes = wavio_test::read_bytes(path);
    // An odd count brings one pad byte: 5 codes give 58 + 5 + 1 = 64 bytes. The test stops here on
    // a wrong size, since the next check takes the first 58 bytes.
    ASSERT_EQ(bytes.size(), 58 + n + n % 2) << n;
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 58), header(f.tag, 44100, n)) << n;
    if (n % 2 != 0) {
      EXPECT_EQ(bytes.back(), 0) << n;
    }

    wavio::MonoSignal back;
    const wavio::Status st = f.read(&back, path.c_str());
    ASSERT_TRUE(st) << st.message();
    EXPECT_FALSE(st.has_warning());
    // For odd counts this also shows that the pad byte is not read as a sample.
    EXPECT_EQ(back.length, static_cast<std::int32_t>(n));
    EXPECT_EQ(back.samples.size(), n);
    EXPECT_EQ(back.sample_rate, 44100);
    // The record tells the width of the decoded samples, 16, and not the 8 bits of a stored code.
    EXPECT_EQ(back.bits_per_sample, 16);
  }
}

TEST_P(G711File, EveryCodeReadsAndWritesBackByteForByte) {
  const G711Format& f = GetParam();
  wavio_test::TempDir dir;
  Bytes all;
  for (int code = 0; code < 256; ++code) all.push_back(static_cast<std::uint8_t>(code));
  // Every code once (even count), then all but the first (odd count, so a pad byte).
  for (const Bytes& codes : {all, Bytes(all.begin() + 1, all.end())}) {
    // The second list lacks only code 0, so it has 255 codes and still holds the mu-law alias
    // 0x7F.
    const Bytes file = canonical(f.tag, codes);
    wavio_test::write_bytes(dir.file("in.wav"), file);
    wavio::MonoSignal signal;
    ASSERT_TRUE(f.read(&signal, dir.file("in.wav").c_str()));
    ASSERT_EQ(signal.length, static_cast<std::int32_t>(codes.size()));
    for (std::size_t i = 0; i < codes.size(); ++i) {
      // Dividing a 16-bit value by 32768, a power of two, is exact in a double, so the samples can
      // be compared without a tolerance.
      ASSERT_EQ(signal.samples[i], f.decode(codes[i]) / 32768.0) << i;
    }
    ASSERT_TRUE(f.write(&signal, dir.file("out.wav").c_str()));
    const Bytes again = wavio_test::read_bytes(dir.file("out.wav"));
    Bytes expected = file;
    // The range starts after the 58-byte header and stops before any pad byte, so only codes are
    // replaced. Both values must stay int: a code widened to int never equals -1, so A-law is left
    // unchanged, whereas -1 as a byte would be 255 and match the code 0xFF.
    std::replace(expected.begin() + 58, expected.begin() + 58 + codes.size(), f.alias_code,
                 f.alias_written_as);
    EXPECT_EQ(again, expected);
  }
}

// The length is the fact count when the data holds that many samples, and otherwise what the data
// holds. A fact of 4 over 6 bytes gives 4 samples without a warning; a fact of 9 gives 6 with one.
TEST_P(G711File, CountComesFromFactWithinTheDataOrFromTheData) {
  const G711Format& f = GetParam();
  struct Case {
    const char* what;
    std::optional<std::uint32_t> fact;
    std::uint32_t data_claimed;
    std::uint32_t data_present;
    bool fmt18;
    std::int32_t length;
    std::string warning;
    const char* kind;  // the warning's name; "" for none
  };
  // In the row with fact 10, claim 10 and 7 bytes present, the fact exceeds the data too, but only
  // the cut is to be reported: one shortfall gives one warning.
  const Case cases[] = {
      {"fact equals data", 6, 6, 6, true, 6, "", ""},
      {"fact below data", 4, 6, 6, true, 4, "", ""},
      {"no fact, fmt of 16 bytes", std::nullopt, 6, 6, false, 6, "", ""},
      {"no fact, odd data", std::nullopt, 5, 5, true, 5, "", ""},
      {"fact beyond data", 9, 6, 6, false, 6,
       "in.wav: fact chunk claims 9 samples but the data holds 6; read 6 of 9 samples",
       "fact_exceeds_data"},
      {"data cut short", 10, 10, 7, true, 7,
       "in.wav: data chunk claims 10 bytes but the file holds 7; read 7 of 10 samples",
       "cut_short"},
      {"data cut short, no fact", std::nullopt, 10, 3, false, 3,
       "in.wav: data chunk claims 10 bytes but the file holds 3; read 3 of 10 samples",
       "cut_short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes fmt = wavio_test::fmt_body(f.tag, 1, 8000, 1, 8);
    // Two zero bytes, an extension size of 0, turn the 16-byte format body into the 18-byte one;
    // readers must take both.
    if (c.fmt18) fmt.insert(fmt.end(), {0, 0});
    WaveBytes file = WaveBytes::riff();
    file.chunk("fmt ", fmt);
    if (c.fact) file.chunk("fact", WaveBytes().u32(*c.fact).bytes());
    file.id("data").u32(c.data_claimed);
    // The three known codes repeat, so sample 1 is the code of 0.5 in every row. The shortest row
    // has 3 samples, so that index exists.
    for (std::uint32_t i = 0; i < c.data_present; ++i) file.u8(f.codes[i % 3]);
    wavio::MonoSignal signal;
    const wavio::Status st = read_bytes(file.finish(), &signal);
    ASSERT_TRUE(st) << st.message();
    EXPECT_EQ(st.warning_line(), c.warning);
    // The first warning is taken only if there is one. The std::string makes this a comparison of
    // text and not of pointers.
    EXPECT_EQ(st.has_warning() ? wavio::warning_name(st.warnings()[0].kind) : "",
              std::string(c.kind));
    ASSERT_EQ(signal.length, c.length);
    ASSERT_EQ(signal.samples.size(), static_cast<std::size_t>(c.length));
    EXPECT_EQ(signal.samples[1], f.decode(f.codes[1]) / 32768.0);
    EXPECT_EQ(signal.bits_per_sample, 16);
  }
}

// A valid file in another encoding or with two channels is a mismatch, a width that the format
// does not have is unsupported, and a block align that contradicts the other fields is damage.
TEST_P(G711File, RefusesOtherEncodingsSayingWhatTheFileHolds) {
  const G711Format& f = GetParam();
  struct Case {
    std::uint16_t tag, channels, block_align, bits;
    std::string message;
    wavio::Error kind;
  };
  const std::string expected = std::string("in.wav: expected ") + f.name + ", found ";
  using wavio::Error;
  // The row with 16 bits also has a block align of 2, yet its message names the bits: the width
  // has to be judged before the block align.
  const Case cases[] = {
      {1, 1, 2, 16, expected + "16-bit PCM", Error::mismatch},
      {1, 1, 1, 8, expected + "8-bit PCM", Error::mismatch},
      {f.other_tag, 1, 1, 8, expected + f.other_name, Error::mismatch},
      {0x11, 1, 256, 4, expected + "IMA ADPCM", Error::mismatch},
      {f.tag, 2, 2, 8, "in.wav: expected 1 channel, found 2", Error::mismatch},
      {f.tag, 1, 2, 16, "in.wav: expected 8 bits per sample, found 16", Error::unsupported},
      {f.tag, 1, 2, 8, "in.wav: expected block align 1, found 2", Error::damaged},
  };
  for (const auto& c : cases) {
    const Bytes bytes =
        WaveBytes::riff()
            .chunk("fmt ", wavio_test::fmt_body(c.tag, c.channels, 8000, c.block_align, c.bits))
            .chunk("fact", WaveBytes().u32(4).bytes())
            .chunk("data", Bytes(4, 0x55))
            .finish();
    // The record starts out filled, so the checks below show that a refused read empties it and
    // leaves no old samples that could pass for the file's.
    wavio::MonoSignal signal{8000, 16, 1, {0.5}};
    const wavio::Status st = read_bytes(bytes, &signal);
    EXPECT_FALSE(st);
    EXPECT_EQ(st.error(), c.kind) << c.message;
    EXPECT_EQ(st.message(), c.message);
    EXPECT_EQ(signal.length, 0);
    EXPECT_EQ(signal.sample_rate, 0);
    EXPECT_TRUE(signal.samples.empty());
  }
}

TEST_P(G711File, RefusesRecordsThatCannotBeStoredAndLeavesNothing) {
  const G711Format& f = GetParam();
  wavio_test::TempDir dir;
  const std::string path = dir.file("x.wav");
  // The length claims 3 samples while the array holds 1; a writer that trusted the length would
  // read past its end.
  const wavio::MonoSignal short_array{8000, 16, 3, {0.0}};
  EXPECT_EQ(f.write(&short_array, path.c_str()).message(),
            path + ": record length is 3 but samples holds 1 samples");
  const wavio::MonoSignal no_rate{0, 16, 1, {0.0}};
  EXPECT_EQ(f.write(&no_rate, path.c_str()).message(), path + ": sample rate 0 cannot be stored");
  // Neither the target nor a temporary file may remain after a refusal.
  EXPECT_TRUE(dir.entries().empty());
}

// GoogleTest allows only letters, digits and underscores in these names, so they come from id,
// "Alaw", and not from name, "A-law", whose hyphen would be rejected.
INSTANTIATE_TEST_SUITE_P(G711, G711File, ::testing::Values(kAlaw, kMulaw),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
