// The 64-bit sizes of an RF64 file's ds64 chunk as `wavio info` shows them: unsigned however
// large, in the text, in JSON and in the warning, whose sample counts never wrap.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "wave_bytes.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::WaveBytes;

constexpr std::uint64_t kMost = ~std::uint64_t{0};

// An RF64 file whose ds64 chunk claims `riff_size` and `data_size`, with `audio` after the data
// header; `fmt` is the format chunk's body.
Bytes rf64(std::uint64_t riff_size, std::uint64_t data_size, const Bytes& fmt, const Bytes& audio) {
  WaveBytes b;
  b.id("RF64").u32(0xFFFFFFFF).id("WAVE");
  b.id("ds64").u32(28);
  b.u32(static_cast<std::uint32_t>(riff_size)).u32(static_cast<std::uint32_t>(riff_size >> 32));
  b.u32(static_cast<std::uint32_t>(data_size)).u32(static_cast<std::uint32_t>(data_size >> 32));
  b.u32(0).u32(0).u32(0);  // no sample count, no table
  b.chunk("fmt ", fmt);
  b.id("data").u32(0xFFFFFFFF).raw(audio);
  return b.bytes();
}

class Ds64Display : public wavio_test::ProgramTest {
 protected:
  Ds64Display() : ProgramTest("wavio", wavio_test::kWavio) {}
};

TEST_F(Ds64Display, HugeSizesShowUnsigned) {
  const Bytes pcm = wavio_test::fmt_body(1, 1, 8000, 2, 16);
  // IMA ADPCM, one channel, blocks of 256 bytes and 505 samples.
  const Bytes ima =
      WaveBytes().raw(wavio_test::fmt_body(0x11, 1, 8000, 256, 4)).u16(2).u16(505).bytes();
  Bytes block(256, 0x11);
  block[2] = 0;  // step index 0
  const struct {
    const char* name;
    Bytes bytes;
    std::string riff_size;
    std::string data_size;
    std::string warning;  // after "big.wav: "
  } cases[] = {
      {"data size 2^64 - 1", rf64(kMost, kMost, pcm, Bytes(100, 0)), "18446744073709551615",
       "18446744073709551615",
       "data chunk claims 18446744073709551615 bytes but the file holds 100; read 50 of "
       "9223372036854775807 samples"},
      {"RIFF size past 2^63", rf64((std::uint64_t{1} << 63) + 5, 100, pcm, Bytes(100, 0)),
       "9223372036854775813", "100", ""},
      {"blocks of a data size near 2^64", rf64(kMost, kMost - 1, ima, block),
       "18446744073709551615", "18446744073709551614",
       "data chunk claims 18446744073709551614 bytes but the file holds 256; read 505 of "
       "18446744073709551615 samples"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wavio_test::write_bytes(file("big.wav"), c.bytes);
    const wavio_test::ProgramRun text = run("info big.wav");
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find("RF64, RIFF size " + c.riff_size + " bytes"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("data size        " + c.data_size + " bytes"), std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("-1"), std::string::npos) << text.out;

    const wavio_test::ProgramRun json = run("info --json big.wav");
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_NE(json.out.find("\"riff_size\":" + c.riff_size + ","), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"data_size\":" + c.data_size + ","), std::string::npos) << json.out;
    const std::string warning =
        c.warning.empty() ? "\"warning\":null" : "\"warning\":\"big.wav: " + c.warning + "\"";
    EXPECT_NE(json.out.find(warning), std::string::npos) << json.out;

    const wavio_test::ProgramRun field = run("info --field warning big.wav");
    EXPECT_EQ(field.out, c.warning.empty() ? "\n" : "big.wav: " + c.warning + "\n");
  }
}

}  // namespace
