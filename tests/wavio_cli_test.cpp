// Runs the wavio command (info and convert) on the library's own files in a temporary folder.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "test_signals.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::kWavio;

using wavio::Encoding;
using wavio_test::Bytes;
using wavio_test::kSources;
using wavio_test::ProgramRun;
using wavio_test::Source;

// Pairs the word given to the command with the value given to the library's writer. The convert
// tests use the first to run the program and the second to build the expected file, so both must
// mean the same format.
struct Target {
  const char* name;  // as --to takes it
  Encoding encoding;
};

// The convert tests loop over this table for each source they use, so a row added here is checked
// against each of those sources.
const Target kTargets[] = {{"s16", Encoding::pcm16},
                           {"u8", Encoding::pcm8},
                           {"mulaw", Encoding::mulaw},
                           {"alaw", Encoding::alaw},
                           {"ima", Encoding::ima_adpcm}};

// The limit comes from the library's own table, so the tests follow it if it changes. The result
// is dereferenced unchecked, so the encoding must be one the library has an entry for.
bool one_channel_only(Encoding e) {
  return wavio::encoding_info(e)->max_channels == 1;
}

constexpr int kRate = 8000;
// A mono IMA block of 256 bytes holds 505 frames, so 1011 is 505 + 505 + 1. The odd count also
// gives the one-byte mono formats an odd data size, which brings in a pad byte.
constexpr int kFrames = 1011;  // 0.126375 s; two IMA ADPCM blocks and part of a third

// Writes interleaved samples with the library's writer.
void write_file(const std::string& path, Encoding encoding, int channels,
                const std::vector<double>& samples) {
  // The assertions below return from this helper only. After a failure the calling test runs on,
  // and its later checks may fail as a consequence.
  wavio::Writer out;
  // The division turns interleaved samples into frames: 30 samples in 3 channels are 10 frames.
  // The sample count should be a multiple of the channels, since a remainder is dropped.
  const auto frames = static_cast<std::int64_t>(samples.size()) / channels;
  // The frame count is declared up front, so the header can be written with its final sizes. A
  // conversion from a stream cannot do this, and its file differs for that reason.
  ASSERT_TRUE(out.open(path.c_str(), encoding, channels, kRate, frames));
  ASSERT_TRUE(out.write(samples.data(), frames));
  ASSERT_TRUE(out.commit());
}

// Every frame of a file, interleaved, as our reader decodes it.
std::vector<double> read_file(const std::string& path, int* channels) {
  wavio::Reader in;
  // EXPECT is used because ASSERT needs a function that returns void, and this one returns the
  // samples.
  EXPECT_TRUE(in.open(path.c_str()));
  *channels = in.info().channels;
  // The buffer is sized in samples but the read below counts frames: 1011 stereo frames need 2022
  // doubles.
  std::vector<double> samples(static_cast<std::size_t>(in.info().frames) * *channels);
  std::int64_t got = 0;
  EXPECT_TRUE(in.read(samples.data(), in.info().frames, &got));
  // A read may succeed with fewer frames than were asked for, so the count is checked apart from
  // the result.
  EXPECT_EQ(got, in.info().frames);
  return samples;
}

// Fixture for the tests of the command. Commands name files by their bare names, while library
// calls need the path that file() makes from the same name; mixing the two would miss the file.
class WavioCli : public wavio_test::ProgramTest {
 protected:
  WavioCli() : ProgramTest("wavio", kWavio) {}

  // The source's file, kFrames frames of noise that reaches past full scale now and then.
  std::string write_source(const Source& source) {
    // The bare name is returned, ready to be put into a command line. Callers wrap it in file()
    // before they open it themselves.
    const std::string name = std::string(source.name) + ".wav";
    // The length is scaled by the channels, so mono and stereo sources alike hold 1011 frames and
    // share one expected duration.
    std::vector<double> samples =
        wavio_test::noise(static_cast<std::size_t>(kFrames) * source.channels, 7, 1.1);
    write_file(file(name), source.encoding, source.channels, samples);
    return name;
  }

  Bytes bytes_of(const std::string& name) const { return wavio_test::read_bytes(file(name)); }
};

// info -------------------------------------------------------------------------------------

TEST_F(WavioCli, InfoJsonForEachFormatOfOurOwn) {
  // Offsets point at a chunk's body: 12 bytes of RIFF header and 8 of chunk header put the first
  // body at 20. The 16 bytes of fmt and another chunk header then put the data at 44.
  const std::string fmt16 = R"({"id":"fmt ","size":16,"offset":20},)";
  // Shared by mu-law and A-law. The fmt chunk is 2 bytes longer than for PCM and a fact chunk
  // follows, so the bodies start at 20, 20 + 18 + 8 = 46 and 46 + 4 + 8 = 58.
  const std::string g711 =
      R"({"id":"fmt ","size":18,"offset":20},{"id":"fact","size":4,"offset":46},)"
      R"({"id":"data","size":1011,"offset":58})";
  const struct {
    Source source;
    const char* encoding;
    const char* format;
    int tag;
    int bits;
    // For PCM this is the bytes of one frame, 4 for 16-bit stereo. For IMA ADPCM it is a whole
    // coded block of 256 bytes.
    int block_align;
    // Sample rate times block align over frames per block, rounded down: IMA ADPCM gives 8000 *
    // 256 / 505 = 4055.4, so 4055.
    int byte_rate;
    // IMA ADPCM stores whole blocks, so its 1011 frames take 3 * 256 = 768 bytes although the
    // third block is needed for one frame.
    int data_size;
    std::string chunks;
  } cases[] = {
      {kSources[0], "16-bit PCM", "s16", 1, 16, 2, 16000, 2022,
       fmt16 + R"({"id":"data","size":2022,"offset":44})"},
      {kSources[1], "16-bit PCM", "s16", 1, 16, 4, 32000, 4044,
       fmt16 + R"({"id":"data","size":4044,"offset":44})"},
      {kSources[2], "8-bit PCM", "u8", 1, 8, 1, 8000, 1011,
       fmt16 + R"({"id":"data","size":1011,"offset":44})"},
      {kSources[3], "8-bit PCM", "u8", 1, 8, 2, 16000, 2022,
       fmt16 + R"({"id":"data","size":2022,"offset":44})"},
      {kSources[4], "mu-law", "mulaw", 7, 8, 1, 8000, 1011, g711},
      {kSources[5], "A-law", "alaw", 6, 8, 1, 8000, 1011, g711},
      {kSources[6], "IMA ADPCM", "ima", 17, 4, 256, 4055, 768,
       R"({"id":"fmt ","size":20,"offset":20},{"id":"fact","size":4,"offset":48},)"
       R"({"id":"data","size":768,"offset":60})"},
  };
  // The RIFF size counts the header after its first 8 bytes, and the data without its pad byte.
  const auto header_before_data = [](int tag) { return tag == 1 ? 36 : tag == 17 ? 52 : 50; };
  std::string args = "info --json";
  std::string expected;
  // One run describes all the files. The arguments and the expected lines grow in the same pass,
  // which keeps them in the same order.
  for (const auto& c : cases) {
    args += ' ' + write_source(c.source);
    const std::string n = std::to_string(c.bits);
    // The whole line is compared, so a member that is added, renamed or moved must be changed here
    // too. The RIFF size of 16-bit mono comes out as 2022 + 36 = 2058, that of mu-law as 1011 + 50
    // = 1061. The duration of 12.6375 hundredths shows as 00:00:00.13.
    expected += R"({"file":")" + std::string(c.source.name) +
                R"(.wav","container":"RIFF","encoding":")" + c.encoding + R"(","format":")" +
                c.format + R"(","format_tag":)" + std::to_string(c.tag) +
                R"(,"sub_format":null,"channels":)" + std::to_string(c.source.channels) +
                R"(,"channel_mask":0,"speakers":null,"layout":null,"sample_rate":8000,)"
                R"("bits_per_sample":)" +
                n + R"(,"valid_bits_per_sample":)" + n + R"(,"block_align":)" +
                std::to_string(c.block_align) + R"(,"byte_rate":)" + std::to_string(c.byte_rate) +
                R"(,"frames":1011,"duration":0.126375,"duration_time":"00:00:00.13",)"
                R"("riff_size":)" +
                std::to_string(c.data_size + header_before_data(c.tag)) + R"(,"data_size":)" +
                std::to_string(c.data_size) + R"(,"chunks":[)" + c.chunks +
                R"(],"decodable":true,"cannot_decode":null,"warning":null})" + "\n";
  }
  const ProgramRun r = run(args);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
}

TEST_F(WavioCli, InfoTextShowsEveryFieldAndTheChunksInOrder) {
  write_source(kSources[4]);
  // Naming the file twice shows what separates two descriptions: one blank line between them and
  // none after the last.
  const ProgramRun r = run("info mulaw.wav mulaw.wav");
  // The text form rounds the duration to milliseconds, 0.126375 to 0.126, where the JSON form
  // keeps the exact value.
  const std::string block =
      "mulaw.wav\n"
      "  encoding         mu-law (mulaw)\n"
      "  format tag       0x0007\n"
      "  channels         1\n"
      "  sample rate      8000 Hz\n"
      "  bits per sample  8\n"
      "  block align      1\n"
      "  frames           1011\n"
      "  duration         0.126 s\n"
      "  data size        1011 bytes\n"
      "  chunks           fmt   18 bytes\n"
      "                   fact  4 bytes\n"
      "                   data  1011 bytes\n";
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, block + "\n" + block);
}

TEST_F(WavioCli, InfoShowsTheWarningOfAFileCutShort) {
  write_source(kSources[0]);
  std::filesystem::resize_file(file("s16_mono.wav"), 44 + 101);  // 50 frames and half of one
  const std::string warning =
      "s16_mono.wav: data chunk claims 2022 bytes but the file holds 101; read 50 of 1011 "
      "samples";
  // A file cut short is still a success for info: the exit code stays 0 and the warning is part of
  // the description, not a line on standard error.
  const ProgramRun text = run("info s16_mono.wav");
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_NE(text.out.find("  frames           50\n"), std::string::npos) << text.out;
  // The data size remains what the header claims, while the frames above are those really present:
  // 101 bytes hold 50 whole frames of 2 bytes, and the odd byte is ignored.
  EXPECT_NE(text.out.find("  data size        2022 bytes\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\n  warning          " + warning + "\n"), std::string::npos) << text.out;

  const ProgramRun json = run("info --json s16_mono.wav");
  // The duration follows the frames present, not those claimed: 50 / 8000 = 0.00625.
  EXPECT_NE(json.out.find(R"("frames":50,"duration":0.00625,)"), std::string::npos) << json.out;
  // The closing brace and newline in the pattern also pin the warning as the last member of the
  // line.
  EXPECT_NE(json.out.find(R"("warning":")" + warning + "\"}\n"), std::string::npos) << json.out;
}

TEST_F(WavioCli, InfoReportsAnUnreadableFileAndShowsTheOthers) {
  write_source(kSources[5]);
  // Five bytes are enough for the program to see a wrong start; its message quotes the first four.
  wavio_test::write_bytes(file("text.wav"), Bytes{'h', 'e', 'l', 'l', 'o'});
  // The readable file comes both before and after the bad ones, which shows that a failure does
  // not end the run, though it does make the exit code 1.
  const ProgramRun text = run("info alaw.wav missing.wav text.wav alaw.wav");
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_EQ(text.err,
            "wavio: missing.wav: cannot open: No such file or directory\n"
            "wavio: text.wav: not a WAVE file: it starts with \"hell\", not \"RIFF\"\n");
  // The output of a single run is the yardstick: the two files that failed must leave no text and
  // no extra blank line between the good ones.
  const ProgramRun alone = run("info alaw.wav");
  EXPECT_EQ(text.out, alone.out + "\n" + alone.out);

  // With --json every file has its line, in order, the unreadable ones with their reason.
  const ProgramRun json = run("info --json alaw.wav missing.wav");
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.err, "wavio: missing.wav: cannot open: No such file or directory\n");
  EXPECT_EQ(json.out, run("info --json alaw.wav").out +
                          R"({"file":"missing.wav","error":"missing.wav: cannot open: )"
                          R"(No such file or directory","error_kind":"not_found"})"
                          "\n");
}

// Files that wavio cannot decode are described all the same, with the reason as a field, and
// exit 0; the speakers of WAVE_FORMAT_EXTENSIBLE are named.
TEST_F(WavioCli, InfoDescribesFilesItCannotDecode) {
  // The tag 0x31 is the 49 that the JSON shows. The two bytes of extension hold 320, the frames in
  // each block of 65 bytes.
  const Bytes gsm_fmt = wavio_test::WaveBytes()
                            .raw(wavio_test::fmt_body(0x31, 1, 8000, 65, 0))
                            .u16(2)
                            .u16(320)
                            .bytes();
  // The numbers agree with each other: 325 bytes are 5 blocks of 65, and 5 * 320 gives the 1600
  // frames of the fact chunk, or 0.2 s at 8000 Hz.
  wavio_test::write_bytes(file("gsm.wav"),
                          wavio_test::WaveBytes::riff()
                              .chunk("fmt ", gsm_fmt)
                              .chunk("fact", wavio_test::WaveBytes().u32(1600).bytes())
                              .chunk("data", Bytes(325, 0))
                              .finish());
  // WAVE_FORMAT_EXTENSIBLE with a sub-format GUID outside the standard family.
  const Bytes odd_fmt = wavio_test::WaveBytes()
                            .raw(wavio_test::fmt_body(0xFFFE, 2, 8000, 4, 16))
                            .u16(22)
                            .u16(16)
                            .u32(0x3)
                            .raw({0x01, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC})
                            .bytes();
  // The extension's 22 bytes are 2 of valid bits, 4 of channel mask and 16 of GUID. The first
  // three GUID fields are little-endian, so the bytes 11 22 and 33 44 are shown as 2211 and 4433,
  // while the last eight bytes keep their order.
  wavio_test::write_bytes(
      file("odd.wav"),
      wavio_test::WaveBytes::riff().chunk("fmt ", odd_fmt).chunk("data", Bytes(40, 0)).finish());
  {
    // The inner scope destroys the writer before the program reads the file. No frames are
    // written, so this also covers a file with empty data.
    wavio::Writer six;
    ASSERT_TRUE(six.open(file("six.wav").c_str(), wavio::Encoding::pcm24, 6, 48000, 0));
    ASSERT_TRUE(six.commit());
  }
  const struct {
    const char* name;
    // Each string is a run of neighbouring members that must appear exactly so. Literals with no
    // comma between them join into one string, so a comma added or lost changes what is checked.
    std::vector<const char*> members;
  } cases[] = {
      {"gsm.wav",
       {R"("encoding":"GSM 6.10","format":null,"format_tag":49,"sub_format":null,)",
        R"("block_align":65,)", R"("frames":1600,"duration":0.2,)",
        R"("decodable":false,"cannot_decode":"expected 8-, 16-, 24- or 32-bit PCM, 32- or 64-bit )"
        R"(float, mu-law, A-law, IMA ADPCM or Microsoft ADPCM, found GSM 6.10",)"}},
      {"odd.wav",
       {R"("encoding":"sub-format 00000001-2211-4433-5566-778899aabbcc","format":null,)"
        R"("format_tag":65534,"sub_format":1,"channels":2,"channel_mask":3,"speakers":"FL FR",)"
        R"("layout":"stereo",)",
        R"("frames":null,"duration":null,)",
        R"("cannot_decode":"malformed WAVE_FORMAT_EXTENSIBLE: unknown sub-format GUID")"}},
      {"six.wav",
       {R"("encoding":"24-bit PCM","format":"s24","format_tag":65534,"sub_format":1,)"
        R"("channels":6,"channel_mask":63,"speakers":"FL FR FC LFE BL BR","layout":"5.1",)",
        R"("valid_bits_per_sample":24,"block_align":18,)", R"("decodable":true,)"}},
  };
  // Only the chosen members are searched for, so the rest of each line may change without touching
  // this test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = run(std::string("info --json ") + c.name);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    for (const char* member : c.members) {
      EXPECT_NE(r.out.find(member), std::string::npos) << member << "\n" << r.out;
    }
  }
  const ProgramRun text = run("info gsm.wav six.wav");
  EXPECT_EQ(text.exit_code, 0);
  // The text form shows the tag as four hexadecimal digits, where the JSON form gives it in
  // decimal.
  EXPECT_NE(text.out.find("  format tag       0x0031\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\n  cannot decode    expected 8-"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  channels         6 (FL FR FC LFE BL BR: 5.1)\n"), std::string::npos)
      << text.out;

  // Single fields, for scripts, one line each in the order asked, a file after the other.
  const ProgramRun fields = run("info -r -c -s --field layout -D -d six.wav gsm.wav");
  EXPECT_EQ(fields.exit_code, 0);
  // The first six lines belong to six.wav and the rest to gsm.wav. A field without a value still
  // takes its line, left empty, as the layout of gsm.wav does; a script can therefore count lines.
  EXPECT_EQ(fields.out, "48000\n6\n0\n5.1\n0\n00:00:00.00\n8000\n1\n1600\n\n0.2\n00:00:00.20\n");
}

// -d gives the length as hh:mm:ss.ss, the hundredths rounded half up from the exact frame count
// and carried into the seconds; -D the seconds.
TEST_F(WavioCli, InfoDurationAsClockTime) {
  // In the first case 14999 / 250 s is 5999.6 hundredths, rounded to 6000 and carried into a full
  // minute. In the second 745001 / 200 s is 372500.5 hundredths, and the half goes up to 372501,
  // which is 1 h 2 min 5.01 s.
  const struct {
    std::int32_t rate;
    std::int64_t frames;
    const char* clock;
    const char* seconds;
  } cases[] = {
      {250, 14999, "00:01:00.00", "59.996"},     // 59.996 s rounds up into the next minute
      {200, 745001, "01:02:05.01", "3725.005"},  // a half hundredth rounds up
      {8000, 1011, "00:00:00.13", "0.126375"},
      {8000, 0, "00:00:00.00", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    wavio::Writer out;
    ASSERT_TRUE(out.open(file("t.wav").c_str(), Encoding::pcm8, 1, c.rate, c.frames));
    // The samples are 16-bit while the file is 8-bit, so the writer converts them. In the case of
    // 0 frames the vector is empty and write is called with a count of 0.
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(c.frames));
    ASSERT_TRUE(out.write(silence.data(), c.frames));
    ASSERT_TRUE(out.commit());
    const ProgramRun r = run("info -d -D --field duration_time t.wav");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The clock is expected twice, since -d and --field duration_time name the same value; the
    // seconds of -D stand between them, in the order asked.
    EXPECT_EQ(r.out, std::string(c.clock) + "\n" + c.seconds + "\n" + c.clock + "\n");
  }
}

TEST_F(WavioCli, InfoReadsAStreamToItsEnd) {
  write_source(kSources[6]);
  const ProgramRun from_file = run("info --json ima.wav");
  // The redirection hands the program the same bytes on standard input, so the header and chunks
  // have to be read from there.
  const ProgramRun piped = run("info --json - < ima.wav");
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err, "");
  std::string expected = from_file.out;
  // Only the leading file member may differ between the two runs, so it is swapped for the name of
  // standard input and all the rest must match exactly.
  expected.replace(0, std::string(R"({"file":"ima.wav")").size(), R"({"file":"-")");
  EXPECT_EQ(piped.out, expected);

  // A stream cut short holds fewer frames than its header claims, and says so.
  std::filesystem::resize_file(file("ima.wav"), 60 + 256 + 10);  // a block and 13 samples
  const ProgramRun cut = run("info --json - < ima.wav");
  EXPECT_EQ(cut.exit_code, 0);
  // The full block gives 505 frames. In the 10 bytes left, the 4-byte block header holds one
  // sample and the other 6 bytes hold two each, so 505 + 1 + 12 = 518.
  EXPECT_NE(cut.out.find(R"("frames":518,)"), std::string::npos) << cut.out;
  EXPECT_NE(
      cut.out.find(
          R"("warning":"-: data chunk claims 768 bytes but the file holds 266; read 518 of 1011 samples"})"),
      std::string::npos)
      << cut.out;
}

TEST_F(WavioCli, InfoJsonEscapesPathsAndChunkIds) {
  // A chunk whose ID holds a quote, a backslash and an unprintable byte, which the library
  // shows as '?'.
  const Bytes wave = wavio_test::WaveBytes::riff()
                         .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16))
                         .chunk("\"\\\x01z", {1, 2, 3})
                         .chunk("data", {0, 0})
                         .finish();
  const struct {
    std::string name;  // bytes of the file name
    std::string json;  // how the "file" member shows it
  } names[] = {
      {"plain.wav", R"("plain.wav")"},
      {"quote\"back\\slash.wav", R"("quote\"back\\slash.wav")"},
      {"tab\tnewline\nbell\x07"
       "del\x7F.wav",
       R"("tab\u0009newline\u000abell\u0007del\u007f.wav")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5.wav",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5.wav\""},
      // A lone byte, an overlong '/', a surrogate, a code point past U+10FFFF, a sequence cut
      // short: each byte that no well-formed sequence holds is U+FFFD.
      {"\xFF.\xC0\xAF.\xED\xA0\x80.\xF4\x90\x80\x80.\xE2\x82.wav",
       "\"\xEF\xBF\xBD.\xEF\xBF\xBD\xEF\xBF\xBD.\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD."
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.\xEF\xBF\xBD\xEF\xBF\xBD.wav\""},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.json);
    // The contents are the same under each name, so only the file member can differ from one round
    // to the next.
    wavio_test::write_bytes(file(n.name), wave);
    // The names hold quotes, backslashes and newlines, and must be quoted to reach the program as
    // one argument.
    const ProgramRun r = run("info --json " + wavio_test::quoted(n.name));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(r.out.rfind("{\"file\":" + n.json + ",", 0), 0u) << r.out;
    // The fmt chunk ends at 36 and the next chunk header takes 8 bytes, which puts this body at
    // 44.
    EXPECT_NE(r.out.find(R"({"id":"\"\\?z","size":3,"offset":44})"), std::string::npos) << r.out;
  }
}

// Every line that info --json prints is a JSON value that a JSON parser accepts: our files,
// a damaged file, an unreadable one, awkward names, and a file of more chunks than are listed.
TEST_F(WavioCli, InfoJsonParsesWithPython) {
  // The command runs an empty script, so a status of 0 means that the interpreter is there and
  // starts.
  if (std::system("python3 -c ''") != 0) {
    GTEST_SKIP() << "python3 is not installed, so nothing can parse the JSON here";
  }
  std::string args = "info --json";
  // This loop must come first: the copies made below are taken from the files it writes.
  for (const Source& s : kSources) args += ' ' + write_source(s);
  std::filesystem::copy_file(file("u8_stereo.wav"), file("cut.wav"));
  // The 44-byte header stays and 6 bytes of data are left, which is 3 frames of 8-bit stereo.
  std::filesystem::resize_file(file("cut.wav"), 50);
  wavio_test::WaveBytes many = wavio_test::WaveBytes::riff();
  // The empty chunks stand before fmt and data, so the program has to read past more chunks than
  // it lists before it can describe the file.
  for (int i = 0; i < 1030; ++i) many.chunk("junk", {});
  const Bytes crowded =
      many.chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16)).chunk("data", {1, 2}).finish();
  wavio_test::write_bytes(file("crowded.wav"), crowded);
  for (const char* name : {"a\"\\\x01\x1F\xFF\xC3.wav", "\xE2\x82\xAC\n.wav"}) {
    std::filesystem::copy_file(file("alaw.wav"), file(name));
    args += ' ' + wavio_test::quoted(name);
  }
  args += " cut.wav crowded.wav missing.wav";

  const ProgramRun r = run(args);
  EXPECT_EQ(r.exit_code, 1);  // for missing.wav
  // One line for each source, and five more: two awkward names, cut.wav, crowded.wav and
  // missing.wav. The newlines inside names are escaped, so counting them counts files.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::ssize(kSources) + 5);
  // crowded.wav: its data chunk is past the chunks listed, and its size known all the same.
  EXPECT_NE(r.out.find(R"("data_size":2,"chunks":[{"id":"junk")"), std::string::npos);
  // The parser's input goes into a folder of its own, apart from the WAVE files under test.
  const wavio_test::TempDir json_dir;
  const std::string lines = json_dir.file("lines.json");
  wavio_test::write_bytes(lines, Bytes(r.out.begin(), r.out.end()));
  // With --json-lines each line is parsed as a document of its own, and one that does not parse
  // makes the exit code non-zero.
  const ProgramRun parsed = wavio_test::run_program(
      "python3", json_dir, "-m json.tool --json-lines " + wavio_test::quoted(lines));
  EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
  // The space after the colon comes from the parser's own layout, so a match shows its output and
  // not an echo of the input.
  EXPECT_NE(parsed.out.find("\"frames\": 1011"), std::string::npos);
}

// convert ----------------------------------------------------------------------------------

// Each source to each format gives exactly what the library's writer gives for the source's
// decoded samples; a file already in the format comes back byte for byte (but for IMA ADPCM,
// which is coded again).
TEST_F(WavioCli, ConvertEveryPairAsTheWriterCodesTheSamples) {
  for (const Source& source : kSources) {
    const std::string in = write_source(source);
    int channels = 0;
    // The expected files are built from the decoded source and not from the noise it was made
    // from. The source's own coding has already changed the samples, and the program sees only the
    // result.
    const std::vector<double> samples = read_file(file(in), &channels);
    for (const Target& target : kTargets) {
      if (channels == 2 && one_channel_only(target.encoding)) continue;  // the next test
      SCOPED_TRACE(std::string(source.name) + " to " + target.name);
      const ProgramRun r = run("convert --to " + std::string(target.name) + " " + in + " out.wav");
      // Each round writes to the same out.wav, so the test stops here on failure and does not
      // compare a file left by the round before.
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
      write_file(file("expected.wav"), target.encoding, channels, samples);
      EXPECT_EQ(bytes_of("out.wav"), bytes_of("expected.wav"));
      if (source.encoding == target.encoding && target.encoding != Encoding::ima_adpcm) {
        EXPECT_EQ(bytes_of("out.wav"), bytes_of(in));
      }
    }
  }
}

TEST_F(WavioCli, ConvertStereoToOneChannelNeedsMonoWhichAveragesInDoubles) {
  // These are the two stereo sources, 16-bit and 8-bit.
  for (const Source& source : {kSources[1], kSources[3]}) {
    const std::string in = write_source(source);
    int channels = 0;
    const std::vector<double> samples = read_file(file(in), &channels);
    std::vector<double> mean;
    // Each pair of interleaved samples becomes one. The mean is taken in doubles and quantised
    // once, by the writer; rounding it to the source's step first could change the result.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
      mean.push_back((samples[i] + samples[i + 1]) / 2);
    }
    for (const Target& target : kTargets) {
      SCOPED_TRACE(std::string(source.name) + " to " + target.name);
      // For a one-channel format the command is first tried without --mono, which must be refused
      // with the name of the format and the way out. The conversion below then runs for all
      // formats.
      if (one_channel_only(target.encoding)) {
        const ProgramRun refused =
            run("convert --to " + std::string(target.name) + " " + in + " out.wav");
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.err, "wavio: " + in + ": " + wavio::encoding_name(target.encoding) +
                                   " holds one channel and the input has 2; --mono averages "
                                   "them into one\n");
        EXPECT_FALSE(std::filesystem::exists(file("out.wav")));
      }
      const ProgramRun r =
          run("convert --mono --to " + std::string(target.name) + " " + in + " out.wav");
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      write_file(file("expected.wav"), target.encoding, 1, mean);
      EXPECT_EQ(bytes_of("out.wav"), bytes_of("expected.wav"));
      // Without this, the file of one target would still be there when the next one checks that a
      // refusal leaves no output.
      std::filesystem::remove(file("out.wav"));
    }
  }
  // Odd sums fall on half a 16-bit step, which quantisation rounds up: (1 + 2) / 2 gives 2,
  // (-1 + -2) / 2 gives -1.
  write_file(file("halves.wav"), Encoding::pcm16, 2,
             {1 / 32768.0, 2 / 32768.0, -1 / 32768.0, -2 / 32768.0});
  ASSERT_EQ(run("convert --to s16 --mono halves.wav mono.wav").exit_code, 0);
  int channels = 0;
  // Exact comparison of doubles works here, since a 16-bit value over 32768 has an exact
  // representation.
  EXPECT_EQ(read_file(file("mono.wav"), &channels),
            (std::vector<double>{2 / 32768.0, -1 / 32768.0}));
  // A mono input stays as it is.
  write_source(kSources[0]);
  ASSERT_EQ(run("convert --mono --to s16 s16_mono.wav same.wav").exit_code, 0);
  EXPECT_EQ(bytes_of("same.wav"), bytes_of("s16_mono.wav"));
}

TEST_F(WavioCli, ConvertThroughStandardInputAndOutput) {
  // An 8-bit stereo source converted to 16-bit gives a plain 44-byte header, on which the field
  // positions below depend.
  const std::string in = write_source(kSources[3]);
  ASSERT_EQ(run("convert --to s16 " + in + " file.wav").exit_code, 0);
  // A stream's length is known only at its end (it may end before its header says): a file
  // written from it keeps room for ds64, and a pipe carries the placeholder sizes.
  const Bytes declared = bytes_of("file.wav");
  // Starts from the file with known sizes, so that only the two size fields differ from what a
  // stream to a stream should give.
  Bytes placeholder = declared;
  for (const std::size_t field : {std::size_t{4}, std::size_t{40}}) {  // RIFF and data sizes
    std::fill_n(placeholder.begin() + static_cast<std::ptrdiff_t>(field), 4, 0xFF);
  }
  // What matters is whether the input's length is known. A file sent to a pipe has its real sizes,
  // as the second case shows; a stream gives a reserve when OUT is a file and placeholders when it
  // is a pipe. In the last case -- lets a path start with a dash.
  const struct {
    const char* args;
    const char* output;  // where the file lands; null for standard output
    Bytes expected;
  } cases[] = {
      {"convert --to s16 - out.wav < u8_stereo.wav", "out.wav",
       wavio_test::with_ds64_reserve(declared)},
      {"convert --to s16 u8_stereo.wav -", nullptr, declared},
      {"convert --to s16 - - < u8_stereo.wav", nullptr, placeholder},
      {"convert --to s16 -- u8_stereo.wav -x.wav", "-x.wav", declared},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(c.output ? bytes_of(c.output) : Bytes(r.out.begin(), r.out.end()), c.expected);
  }
}

TEST_F(WavioCli, ConvertAnInputCutShortWarnsAndKeepsWhatItHolds) {
  write_source(kSources[0]);
  std::filesystem::resize_file(file("s16_mono.wav"), 44 + 101);  // 50 frames and half of one
  const std::string warning =
      "s16_mono.wav: data chunk claims 2022 bytes but the file holds 101; read 50 of 1011 "
      "samples";
  const ProgramRun r = run("convert --to alaw s16_mono.wav out.wav");
  // A shortened input is converted as far as it goes: the warning goes to standard error, but the
  // exit code stays 0.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "wavio: warning: " + warning + "\n");
  int channels = 0;
  EXPECT_EQ(read_file(file("out.wav"), &channels).size(), 50u);

  // A stream cut short is found at its end, with the file's warning: a file takes the frames
  // it held, its sizes written at the end, ...
  const std::string piped_warning = "wavio: warning: -" + warning.substr(12) + "\n";
  const ProgramRun into_file = run("convert --to alaw - piped.wav < s16_mono.wav");
  EXPECT_EQ(into_file.exit_code, 0);
  // The expected text is the file's warning with the 12 characters of s16_mono.wav replaced by a
  // dash, the name of standard input.
  EXPECT_EQ(into_file.err, piped_warning);
  // The file converted by path serves as the reference: the same 50 frames must come out, with
  // only the reserve added to the header.
  EXPECT_EQ(bytes_of("piped.wav"), wavio_test::with_ds64_reserve(bytes_of("out.wav")));

  // ... and a stream out, whose header went before the end was known, carries placeholder
  // sizes and the same frames.
  const ProgramRun into_stream = run("convert --to alaw - - < s16_mono.wav");
  EXPECT_EQ(into_stream.exit_code, 0);
  EXPECT_EQ(into_stream.err, piped_warning);
  wavio::Reader streamed;
  ASSERT_TRUE(streamed.open_memory(into_stream.out.data(), into_stream.out.size(), "out"));
  // Room for far more than the 50 mono frames expected, so that surplus frames would show in the
  // count.
  std::vector<std::int16_t> frames(2000);
  std::int64_t got = 0;
  // Asking for more frames than there are is not an error: the read succeeds and reports how many
  // it delivered.
  ASSERT_TRUE(streamed.read(frames.data(), 2000, &got));
  EXPECT_EQ(got, 50);
}

TEST_F(WavioCli, ConvertFailuresLeaveNoOutput) {
  write_source(kSources[1]);
  write_file(file("three.wav"), Encoding::pcm16, 3, std::vector<double>(30, 0.5));
  // Kept to prove at the end that the conversion onto itself really changed the file.
  const Bytes input = bytes_of("s16_stereo.wav");
  const struct {
    const char* args;
    // Only the start is compared, which leaves the reason that follows none/out.wav open.
    const char* err_start;
  } cases[] = {
      {"convert --to s16 missing.wav out.wav",
       "wavio: missing.wav: cannot open: No such file or directory\n"},
      {"convert --to s16 s16_stereo.wav none/out.wav", "wavio: none/out.wav: "},
      {"convert --to msadpcm three.wav out.wav",
       "wavio: three.wav: Microsoft ADPCM holds at most 2 channels and the input has 3; --mono "
       "averages them into one\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    // The folder must hold the two inputs and nothing else, so a leftover temporary file would
    // fail here just as a partial out.wav would.
    EXPECT_EQ(entries(), (std::vector<std::string>{"s16_stereo.wav", "three.wav"}));
  }

  // The output may be the input: it is replaced once complete, from the file still open.
  ASSERT_EQ(run("convert --to u8 s16_stereo.wav u8.wav").exit_code, 0);
  EXPECT_EQ(run("convert --to u8 s16_stereo.wav s16_stereo.wav").exit_code, 0);
  // The reference u8.wav had to be made first, because the conversion onto itself replaces the
  // only 16-bit copy of the source.
  EXPECT_EQ(bytes_of("s16_stereo.wav"), bytes_of("u8.wav"));
  EXPECT_NE(bytes_of("s16_stereo.wav"), input);
}

// The command line ----------------------------------------------------------------------------

TEST_F(WavioCli, HelpVersionAndUsageErrors) {
  const ProgramRun help = run("--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(
      help.out.rfind("usage: wavio info [--json | -r -c -b -s -d -D -e | --field NAME] FILE...\n"
                     "       wavio convert --to FORMAT [--mono] [--strip] [-v] [-n] IN OUT\n",
                     0),
      0u)
      << help.out;
  EXPECT_EQ(help.err, "");
  // The short option is held to the full text of the long one, while the long one is checked by
  // its usage lines alone.
  EXPECT_EQ(run("-h").out, help.out);
  const ProgramRun info_help = run("info --help");
  EXPECT_EQ(info_help.exit_code, 0);
  EXPECT_EQ(info_help.out.rfind(
                "usage: wavio info [--json | -r -c -b -s -d -D -e | --field NAME] FILE...\n", 0),
            0u);
  const ProgramRun convert_help = run("convert -h");
  EXPECT_EQ(convert_help.exit_code, 0);
  EXPECT_EQ(convert_help.out.rfind(
                "usage: wavio convert --to FORMAT [--mono] [--strip] [-v] [-n] IN OUT\n", 0),
            0u);

  const ProgramRun version = run("--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("wavio ") + WAVIO_VERSION + "\n");

  // Used by two cases: three plain paths, and --mono after --, where it counts as a path and no
  // longer as an option.
  const char* const three_files =
      "wavio: 3 files given, and convert takes IN and OUT; to convert many files into a folder: "
      "wavio convert --to FORMAT -o DIR IN...\n";
  // Mistakes in the command line exit with 2, unlike files that fail, which exit with 1. None of
  // the paths named here exist, so each message must come from the arguments alone.
  const struct {
    const char* args;
    const char* first_line;
    const char* help;  // the command whose help the second line points to
  } wrong[] = {
      {"", "wavio: no command given\n", "wavio"},
      {"play x.wav", "wavio: unknown command 'play'\n", "wavio"},
      {"-x", "wavio: unknown option '-x'\n", "wavio"},
      {"info", "wavio: info needs a FILE\n", "wavio info"},
      {"info --yaml a.wav", "wavio: unknown option '--yaml'\n", "wavio info"},
      {"convert a.wav b.wav", "wavio: convert needs --to FORMAT\n", "wavio convert"},
      {"convert a.wav b.wav --to", "wavio: option '--to' needs a FORMAT\n", "wavio convert"},
      {"convert --to flac a.wav b.wav",
       "wavio: unknown FORMAT 'flac'; it is one of s16, u8, mulaw, alaw, ima, s24, s32, f32, f64, "
       "msadpcm\n",
       "wavio convert"},
      {"convert --to=S16 a.wav b.wav",
       "wavio: unknown FORMAT 'S16'; it is one of s16, u8, mulaw, alaw, ima, s24, s32, f32, f64, "
       "msadpcm\n",
       "wavio convert"},
      {"info --field colour a.wav", "wavio: unknown field 'colour'\n", "wavio info"},
      {"info --json -r a.wav", "wavio: --json and single fields cannot be combined\n",
       "wavio info"},
      {"convert --to s16 a.wav", "wavio: convert needs IN and OUT\n", "wavio convert"},
      {"convert --to s16 a.wav b.wav c.wav", three_files, "wavio convert"},
      {"convert --to s16 -- --mono a.wav b.wav", three_files, "wavio convert"},
      {"convert --to s16 --stereo a.wav b.wav", "wavio: unknown option '--stereo'\n",
       "wavio convert"},
  };
  for (const auto& w : wrong) {
    const ProgramRun r = run(w.args);
    EXPECT_EQ(r.exit_code, 2) << w.args;
    EXPECT_EQ(r.out, "") << w.args;
    // The middle piece is made a std::string because two plain character pointers cannot be added.
    EXPECT_EQ(r.err, w.first_line + std::string("try '") + w.help + " --help'\n") << w.args;
  }
  // The folder was empty at the start, so this shows that no refused command created a file.
  EXPECT_TRUE(entries().empty());

  // --to=FORMAT is the same as --to FORMAT, and options may follow the paths.
  write_source(kSources[0]);
  EXPECT_EQ(run("convert s16_mono.wav a.wav --to=alaw").exit_code, 0);
  EXPECT_EQ(run("convert --to alaw s16_mono.wav b.wav").exit_code, 0);
  EXPECT_EQ(bytes_of("a.wav"), bytes_of("b.wav"));
}

TEST_F(WavioCli, OutputThatCannotBeWrittenIsAFailure) {
  // A copy of the full device, made in the test's own folder.
  if (::mknod(file("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (needs root)";
  }
  write_source(kSources[0]);
  for (const char* args : {"--help", "--version", "info --help", "convert --help",
                           "info s16_mono.wav", "info --json s16_mono.wav"}) {
    SCOPED_TRACE(args);
    // The shell command is built by hand because standard output must go to the device, where
    // run() would capture it. The cd lets the bare names full, err and s16_mono.wav resolve in the
    // test's folder.
    const std::string command =
        "cd " + wavio_test::quoted(std::filesystem::path(file("full")).parent_path().string()) +
        " && " + wavio_test::quoted(kWavio) + " " + args + " >full 2>err";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. A program ended by a signal counts as
    // -1 and cannot pass for the expected 1.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(wavio_test::text_of(file("err")),
              "wavio: cannot write to standard output: No space left on device\n");
  }
  // A device as OUT is written into in order, and fails there.
  const ProgramRun convert = run("convert --to s16 s16_mono.wav full");
  EXPECT_EQ(convert.exit_code, 1);
  EXPECT_EQ(convert.err.rfind("wavio: full: ", 0), 0u) << convert.err;
  struct stat st {};
  // The device node must still be there, and still be a device: a failed conversion may neither
  // delete it nor put an ordinary file in its place.
  EXPECT_TRUE(::stat(file("full").c_str(), &st) == 0 && S_ISCHR(st.st_mode));
}

}  // namespace
