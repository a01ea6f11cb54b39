// Files past the 32-bit sizes: RF64 and BW64 read through ds64 (and forged ds64 sizes), RIFF
// sizes past 2^31 read as unsigned, sparse files of several GiB read and sought, the header
// that turns into RF64 in place, and records that refuse what a 32-bit length cannot hold.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/format.hpp"
#include "io/byte_source.hpp"
#include "little_endian.hpp"
#include "record/readers.hpp"
#include "riff/riff_writer.hpp"
#include "sparse_wave.hpp"
#include "status_text.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::WaveBytes;

const Bytes kPcm16Fmt = wavio_test::fmt_body(1, 1, 8000, 2, 16);
const Bytes kAlawFmt = WaveBytes().raw(wavio_test::fmt_body(6, 1, 8000, 1, 8)).u16(0).bytes();
const Bytes kFourSamples = {0x00, 0x40, 0x00, 0xC0, 0x01, 0x00, 0xFF, 0x7F};
const std::vector<std::int16_t> kFourValues = {0x4000, -0x4000, 1, 0x7FFF};

// A ds64 chunk: RIFF size, data size, sample count and the table of other chunks' sizes.
struct Ds64 {
  std::uint64_t riff = 0;
  std::uint64_t data = 0;
  std::uint64_t samples = 0;
  std::vector<std::pair<const char*, std::uint64_t>> table = {};
  std::uint32_t table_length = 0xFFFFFFFF;  // as many as listed unless set
};

WaveBytes& u64(WaveBytes& w, std::uint64_t v) {
  return w.u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32));
}

Bytes ds64_body(const Ds64& d) {
  WaveBytes w;
  u64(u64(u64(w, d.riff), d.data), d.samples);
  w.u32(d.table_length != 0xFFFFFFFF ? d.table_length : static_cast<std::uint32_t>(d.table.size()));
  for (const auto& [id, size] : d.table) u64(w.id(id), size);
  return w.bytes();
}

// "RF64" (or `form`), 0xFFFFFFFF, "WAVE" and the ds64 chunk; the caller adds the rest.
WaveBytes wide(const Ds64& d, const char* form = "RF64") {
  return WaveBytes().id(form).u32(0xFFFFFFFF).id("WAVE").chunk("ds64", ds64_body(d));
}

struct Opened {
  wavio::Status status;
  std::int64_t frames = 0;
  std::vector<std::int16_t> samples;
};

Opened read_all(const Bytes& bytes) {
  wavio::Reader reader;
  Opened r;
  r.status = reader.open_memory(bytes.data(), bytes.size(), "in.wav");
  if (!r.status) return r;
  r.frames = reader.info().frames;
  r.samples.resize(static_cast<std::size_t>(r.frames * reader.info().channels));
  std::int64_t got = 0;
  if (wavio::Status s = reader.read(r.samples.data(), r.frames, &got); !s) r.status = s;
  r.samples.resize(static_cast<std::size_t>(got * reader.info().channels));
  return r;
}

TEST(Rf64Read, SizesDeferToDs64) {
  const Bytes alaw_codes = {0xD5, 0x55, 0x2A, 0xAA};
  struct Case {
    const char* what;
    Bytes bytes;
    std::int64_t frames;
  };
  const Case cases[] = {
      {"RF64, data size in ds64",
       wide({.data = 8})
           .chunk("fmt ", kPcm16Fmt)
           .id("data")
           .u32(0xFFFFFFFF)
           .raw(kFourSamples)
           .bytes(),
       4},
      {"BW64",
       wide({.data = 8}, "BW64")
           .chunk("fmt ", kPcm16Fmt)
           .id("data")
           .u32(0xFFFFFFFF)
           .raw(kFourSamples)
           .bytes(),
       4},
      {"RF64 whose data size fits 32 bits",
       wide({}).chunk("fmt ", kPcm16Fmt).chunk("data", kFourSamples).bytes(), 4},
      {"a chunk sized by the table",
       wide({.data = 8, .table = {{"LIST", 6}}})
           .chunk("fmt ", kPcm16Fmt)
           .id("LIST")
           .u32(0xFFFFFFFF)
           .raw(Bytes(6, 'x'))
           .id("data")
           .u32(0xFFFFFFFF)
           .raw(kFourSamples)
           .bytes(),
       4},
      {"a table longer than the chunk holds",
       wide({.data = 8, .table_length = 0xFFFFFFF0})
           .chunk("fmt ", kPcm16Fmt)
           .id("data")
           .u32(0xFFFFFFFF)
           .raw(kFourSamples)
           .bytes(),
       4},
  };
  for (const Case& c : cases) {
    const Opened r = read_all(c.bytes);
    ASSERT_TRUE(r.status) << c.what << ": " << r.status.message();
    EXPECT_FALSE(r.status.has_warning()) << c.what << ": " << r.status.message();
    EXPECT_EQ(r.frames, c.frames) << c.what;
    EXPECT_EQ(r.samples, kFourValues) << c.what;
  }

  // The fact count defers to ds64's sample count; a count of 0 there gives none, and the data
  // decides.
  for (const auto& [samples, frames] : {std::pair<std::uint64_t, std::int64_t>{3, 3}, {0, 4}}) {
    const Opened r = read_all(wide({.data = 4, .samples = samples})
                                  .chunk("fmt ", kAlawFmt)
                                  .chunk("fact", WaveBytes().u32(0xFFFFFFFF).bytes())
                                  .id("data")
                                  .u32(0xFFFFFFFF)
                                  .raw(alaw_codes)
                                  .bytes());
    ASSERT_TRUE(r.status) << r.status.message();
    EXPECT_FALSE(r.status.has_warning()) << r.status.message();
    EXPECT_EQ(r.frames, frames) << samples;
  }
}

TEST(Rf64Read, StreamReadsThroughDs64) {
  Bytes bytes = wide({.data = 8})
                    .chunk("fmt ", kPcm16Fmt)
                    .id("data")
                    .u32(0xFFFFFFFF)
                    .raw(kFourSamples)
                    .bytes();
  std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
  ASSERT_NE(stream, nullptr);
  wavio::Reader reader;
  ASSERT_TRUE(reader.open_stream(stream, "-"));
  EXPECT_EQ(reader.info().frames, 4);  // a size from ds64 is meant, not a placeholder
  std::vector<std::int16_t> samples(8);
  std::int64_t got = 0;
  ASSERT_TRUE(reader.read(samples.data(), 8, &got));
  samples.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(samples, kFourValues);
  std::fclose(stream);
}

// Damaged and forged ds64 chunks: the sizes are checked against the bytes present, as every
// other size is; nothing is allocated or read past the end.
TEST(Rf64Read, ForgedDs64Sizes) {
  const Bytes alaw_codes = {0xD5, 0x55, 0x2A, 0xAA};
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    std::int64_t frames;  // where ok
    const char* message;  // the warning or the error, after "in.wav: "; "" for none
    const char* kind;     // the warning's or the error's name; "" for none
  };
  const auto data_of = [](std::uint64_t size, Ds64 d = {}) {
    d.data = size;
    return wide(d).chunk("fmt ", kPcm16Fmt).id("data").u32(0xFFFFFFFF).raw(kFourSamples).bytes();
  };
  const Case cases[] = {
      {"data size larger than the file", data_of(std::uint64_t{1} << 40), true, 4,
       "data chunk claims 1099511627776 bytes but the file holds 8; read 4 of 549755813888 "
       "samples",
       "cut_short"},
      {"data size of 2^64 - 1", data_of(~std::uint64_t{0}), true, 4,
       "data chunk claims 18446744073709551615 bytes but the file holds 8; read 4 of "
       "9223372036854775807 samples",
       "cut_short"},
      {"data size smaller than the data", data_of(4), true, 2, "", ""},
      {"a table entry for data is not taken",
       data_of(8, {.table = {{"data", std::uint64_t{1} << 40}}}), true, 4, "", ""},
      {"sample count that disagrees with the data",
       wide({.data = 4, .samples = 100})
           .chunk("fmt ", kAlawFmt)
           .chunk("fact", WaveBytes().u32(0xFFFFFFFF).bytes())
           .id("data")
           .u32(0xFFFFFFFF)
           .raw(alaw_codes)
           .bytes(),
       true, 4, "fact chunk claims 100 samples but the data holds 4; read 4 of 100 samples",
       "fact_exceeds_data"},
      {"chunk sized past the end by the table",
       wide({.data = 8, .table = {{"LIST", ~std::uint64_t{0}}}})
           .chunk("fmt ", kPcm16Fmt)
           .id("LIST")
           .u32(0xFFFFFFFF)
           .raw(kFourSamples)
           .bytes(),
       false, 0, "chunk \"LIST\" claims 18446744073709551615 bytes but only 8 remain in the file",
       "damaged"},
      {"chunk that defers with no table entry",
       wide({.data = 8})
           .chunk("fmt ", kPcm16Fmt)
           .id("LIST")
           .u32(0xFFFFFFFF)
           .raw(kFourSamples)
           .bytes(),
       false, 0, "chunk \"LIST\" claims 4294967295 bytes but only 8 remain in the file", "damaged"},
      {"ds64 too short",
       WaveBytes().id("RF64").u32(0xFFFFFFFF).id("WAVE").chunk("ds64", Bytes(20, 0)).bytes(), false,
       0, "malformed RF64: \"ds64\" chunk of 20 bytes, at least 24 needed", "damaged"},
      {"ds64 cut short",
       WaveBytes()
           .id("RF64")
           .u32(0xFFFFFFFF)
           .id("WAVE")
           .id("ds64")
           .u32(28)
           .raw(Bytes(10, 0))
           .bytes(),
       false, 0, "file ends inside the header (the \"ds64\" chunk needs 28 bytes, 10 present)",
       "damaged"},
      {"no ds64",
       WaveBytes()
           .id("RF64")
           .u32(0xFFFFFFFF)
           .id("WAVE")
           .chunk("fmt ", kPcm16Fmt)
           .chunk("data", kFourSamples)
           .bytes(),
       false, 0, "malformed RF64: the first chunk is \"fmt \", not \"ds64\"", "damaged"},
  };
  for (const Case& c : cases) {
    const Opened r = read_all(c.bytes);
    EXPECT_EQ(static_cast<bool>(r.status), c.ok) << c.what << ": " << r.status.message();
    EXPECT_EQ(wavio_test::status_text(r.status),
              *c.message ? std::string("in.wav: ") + c.message : "")
        << c.what;
    const std::string kind = !r.status ? wavio::error_name(r.status.error())
                             : r.status.has_warning()
                                 ? wavio::warning_name(r.status.warnings()[0].kind)
                                 : "";
    EXPECT_EQ(kind, c.kind) << c.what;
    if (c.ok) {
      EXPECT_EQ(r.frames, c.frames) << c.what;
    }
  }
}

// A file of several GiB whose bytes are mostly a hole: every form reads its frame count, and
// seeks land on the frames planted at the start, at 2^31 and 4 GiB bytes and at the end.
TEST(Rf64Read, SparseLargeFilesReadAndSeek) {
  const wavio_test::TempDir dir;
  struct Case {
    const char* container;
    std::uint64_t data_bytes;
  };
  // RIFF whose 32-bit sizes pass 2^31, read as unsigned; RF64 and BW64 past 4 GiB.
  const Case cases[] = {{"RIFF", 3221225472},
                        {"RF64", wavio_test::kLargeDataBytes},
                        {"BW64", wavio_test::kLargeDataBytes}};
  for (const Case& c : cases) {
    const std::string path = dir.file(std::string(c.container) + ".wav");
    const Bytes header = wavio_test::large_header(c.container, c.data_bytes);
    ASSERT_TRUE(wavio_test::make_sparse_wave(path, header, c.data_bytes));
    const auto frames = static_cast<std::int64_t>(c.data_bytes / wavio_test::kFrameBytes);

    wavio::FileDescription d;
    ASSERT_TRUE(wavio::describe_file(path.c_str(), &d));
    EXPECT_EQ(d.container, c.container);
    EXPECT_EQ(d.data_size, c.data_bytes);
    EXPECT_EQ(d.riff_size, header.size() - 8 + c.data_bytes);
    EXPECT_EQ(d.frames, frames);

    wavio::Reader reader;
    const wavio::Status st = reader.open(path.c_str());
    ASSERT_TRUE(st) << st.message();
    EXPECT_FALSE(st.has_warning()) << st.message();
    ASSERT_EQ(reader.info().frames, frames) << c.container;
    for (const std::uint64_t first : wavio_test::planted_runs(c.data_bytes / 4)) {
      // Two frames of the hole before the run (where there is one), then the run.
      const std::uint64_t from = first >= 2 ? first - 2 : first;
      const wavio::Status sought = reader.seek(static_cast<std::int64_t>(from));
      ASSERT_TRUE(sought) << sought.message();
      std::vector<std::int16_t> block(2 * 16, 1);
      std::int64_t got = 0;
      const wavio::Status read = reader.read(block.data(), 16, &got);
      ASSERT_TRUE(read) << read.message();
      ASSERT_EQ(got,
                static_cast<std::int64_t>(std::min<std::uint64_t>(16, c.data_bytes / 4 - from)));
      for (std::uint64_t f = from; f < from + static_cast<std::uint64_t>(got); ++f) {
        const bool planted = f >= first && f < first + wavio_test::kRunFrames;
        for (int ch = 0; ch < 2; ++ch) {
          EXPECT_EQ(block[2 * (f - from) + static_cast<std::uint64_t>(ch)],
                    planted ? wavio_test::planted_value(f, ch) : 0)
              << c.container << " frame " << f;
        }
      }
    }
    std::int16_t past[2];
    std::int64_t got = -1;
    ASSERT_TRUE(reader.read(past, 1, &got));
    EXPECT_EQ(got, 0);
    EXPECT_FALSE(reader.seek(frames + 1));
  }
}

TEST(Rf64Read, RecordsRefuseWhatTheir32BitLengthCannotHold) {
  const wavio_test::TempDir dir;
  const std::string path = dir.file("long.wav");
  // 2^31 frames of 8-bit mono: the smallest file a record cannot hold.
  const std::uint64_t data_bytes = std::uint64_t{1} << 31;
  const Bytes fmt = wavio_test::fmt_body(1, 1, 8000, 1, 8);
  WaveBytes w =
      wide({.riff = 4 + 36 + 24 + 8 + data_bytes, .data = data_bytes, .samples = data_bytes});
  const Bytes header = w.chunk("fmt ", fmt).id("data").u32(0xFFFFFFFF).bytes();
  wavio_test::write_bytes(path, header);
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(header.size() + data_bytes)), 0);

  wavio::MonoSignal m{1, 2, 3, {0.5}};
  const wavio::Status st = wavio::read_mono_u8(&m, path.c_str());
  EXPECT_FALSE(st);
  EXPECT_EQ(st.message(), path +
                              ": 2147483648 samples per channel do not fit a record's 32-bit "
                              "length; read the file in blocks with wavio::Reader");
  EXPECT_EQ(m.length, 0);
  EXPECT_TRUE(m.samples.empty());

  wavio::Reader reader;  // which reads it
  ASSERT_TRUE(reader.open(path.c_str()));
  EXPECT_EQ(reader.info().frames, std::int64_t{1} << 31);
}

// The header of a file of unknown length keeps a JUNK chunk the size of ds64 after "WAVE"; the
// same header for 2^31 bytes of data or more is RF64, of the same length, so commit rewrites it
// in place. A declared length below 2^31 bytes keeps the classic header.
TEST(Rf64Write, HeaderTurnsIntoRf64InPlace) {
  using wavio::detail::wave_header;
  struct Case {
    wavio::Encoding encoding;
    int channels;
    std::uint64_t frames_below;  // the most frames below 2^31 bytes of data
    std::size_t classic_bytes;   // the header without the reserve
  };
  const Case cases[] = {{wavio::Encoding::pcm16, 2, (std::uint64_t{1} << 29) - 1, 44},
                        {wavio::Encoding::alaw, 1, (std::uint64_t{1} << 31) - 1, 58}};
  for (const Case& c : cases) {
    const wavio::detail::FormatDescriptor& format = *wavio::detail::find_format(c.encoding);
    const Bytes classic = wave_header(format, c.channels, 8000, c.frames_below);
    const Bytes reserved = wave_header(format, c.channels, 8000, c.frames_below, true);
    const Bytes rf64 = wave_header(format, c.channels, 8000, c.frames_below + 1, true);
    const Bytes declared = wave_header(format, c.channels, 8000, c.frames_below + 1);
    ASSERT_EQ(classic.size(), c.classic_bytes);
    ASSERT_EQ(reserved.size(), c.classic_bytes + 36);
    EXPECT_EQ(rf64, declared);  // a declared length that large is RF64 from the start
    ASSERT_EQ(rf64.size(), reserved.size());

    // Below: the classic chunks behind "JUNK", 28 zero bytes, and a RIFF size that counts them.
    EXPECT_EQ(Bytes(reserved.begin() + 12, reserved.begin() + 20),
              (Bytes{'J', 'U', 'N', 'K', 28, 0, 0, 0}));
    EXPECT_EQ(Bytes(reserved.begin() + 20, reserved.begin() + 48), Bytes(28, 0));
    EXPECT_EQ(Bytes(reserved.begin() + 48, reserved.end()),
              Bytes(classic.begin() + 12, classic.end()));
    const std::uint64_t data_below = wavio::detail::data_bytes(format, c.channels, c.frames_below);
    EXPECT_EQ(wavio::detail::load_u32(reserved.data() + 4), reserved.size() - 8 + data_below);

    // At 2^31 bytes: RF64, ds64 with the sizes, and 0xFFFFFFFF in the 32-bit fields.
    const std::uint64_t data = wavio::detail::data_bytes(format, c.channels, c.frames_below + 1);
    ASSERT_GE(data, std::uint64_t{1} << 31);
    EXPECT_EQ(Bytes(rf64.begin(), rf64.begin() + 4), (Bytes{'R', 'F', '6', '4'}));
    EXPECT_EQ(wavio::detail::load_u32(rf64.data() + 4), 0xFFFFFFFFu);
    EXPECT_EQ(Bytes(rf64.begin() + 12, rf64.begin() + 20),
              (Bytes{'d', 's', '6', '4', 28, 0, 0, 0}));
    EXPECT_EQ(wavio::detail::load_u64(rf64.data() + 20), rf64.size() - 8 + data);
    EXPECT_EQ(wavio::detail::load_u64(rf64.data() + 28), data);
    EXPECT_EQ(wavio::detail::load_u64(rf64.data() + 36), c.frames_below + 1);
    EXPECT_EQ(wavio::detail::load_u32(rf64.data() + 44), 0u);
    EXPECT_EQ(wavio::detail::load_u32(rf64.data() + rf64.size() - 4), 0xFFFFFFFFu);
    if (format.writes_fact) {  // the fact count defers too
      EXPECT_EQ(wavio::detail::load_u32(rf64.data() + rf64.size() - 12), 0xFFFFFFFFu);
    }
    // And our reader takes the sizes back from it.
    wavio::Reader reader;
    ASSERT_TRUE(reader.open_memory(rf64.data(), rf64.size(), "in.wav"));
  }
}

TEST(Rf64Write, UnknownLengthFileKeepsTheReserveAndReadsBack) {
  const wavio_test::TempDir dir;
  const std::string path = dir.file("out.wav");
  wavio::Writer writer;
  ASSERT_TRUE(writer.open(path.c_str(), wavio::Encoding::pcm16, 1, 8000));
  ASSERT_TRUE(writer.write(kFourValues.data(), 4));
  ASSERT_TRUE(writer.commit());
  const Bytes bytes = wavio_test::read_bytes(path);
  const Bytes expected = WaveBytes::riff()
                             .chunk("JUNK", Bytes(28, 0))
                             .chunk("fmt ", kPcm16Fmt)
                             .chunk("data", kFourSamples)
                             .finish();
  EXPECT_EQ(bytes, expected);
  const Opened r = read_all(bytes);
  ASSERT_TRUE(r.status) << r.status.message();
  EXPECT_EQ(r.samples, kFourValues);
}

}  // namespace
