// The wavio command against the peers: `info` on the files that SoX, FFmpeg and libsndfile
// write, checked against libsndfile's view of them; every conversion opened by libsndfile.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_sndfile.hpp"
#include "program_run.hpp"
#include "test_signals.hpp"
#include "tools.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace wavio_interop {
namespace {

using wavio::Encoding;

const char* format_of(Encoding e) {
  return wavio::encoding_info(e)->short_name;
}

int sndfile_subtype(Encoding e) {
  const SndfileFormats sf = sndfile_formats();
  switch (e) {
    case Encoding::pcm16:
      return sf.pcm_16;
    case Encoding::pcm8:
      return sf.pcm_u8;
    case Encoding::mulaw:
      return sf.ulaw;
    case Encoding::alaw:
      return sf.alaw;
    case Encoding::ima_adpcm:
      return sf.ima_adpcm;
    default:
      break;
  }
  return 0;
}

// The raw text of a member of a one-line JSON object: a number, null, or a string with its
// quotes. Enough for the plain values these files give.
std::string member(const std::string& json, const std::string& key) {
  const std::string start = "\"" + key + "\":";
  const auto at = json.find(start);
  if (at == std::string::npos) return "(missing)";
  const auto from = at + start.size();
  const auto end =
      json[from] == '"' ? json.find('"', from + 1) + 1 : json.find_first_of(",}", from);
  return json.substr(from, end - from);
}

struct Chunk {
  std::string id;
  std::int64_t size;
  std::int64_t offset;
};

std::vector<Chunk> chunks_of(const std::string& json) {
  std::vector<Chunk> chunks;
  for (auto at = json.find("{\"id\":"); at != std::string::npos;
       at = json.find("{\"id\":", at + 1)) {
    const std::string object = json.substr(at, json.find('}', at) - at + 1);
    const std::string id = member(object, "id");
    chunks.push_back({id.substr(1, id.size() - 2), std::stoll(member(object, "size")),
                      std::stoll(member(object, "offset"))});
  }
  return chunks;
}

class WavioCliInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
    if (wavio_test::kWavio == nullptr) {
      GTEST_SKIP() << "the wavio program is not built (WAVIO_BUILD_PROGRAMS=OFF)";
    }
  }

  wavio_test::ProgramRun run_wavio(const std::string& args) const {
    return wavio_test::run_program(wavio_test::kWavio, dir_, args);
  }
  std::string file(const std::string& name) const { return dir_.file(name); }

  wavio_test::TempDir dir_;
};

// info ---------------------------------------------------------------------------------------

// A peer's file and the layout it has: how big its fmt chunk is, whether it holds LIST and
// fact chunks, and whether its data chunk claims more than the file holds.
struct PeerFile {
  const char* name;
  const char* command;  // writes the file to "$OUT"; null: libsndfile writes it
  Encoding encoding;    // for libsndfile
  int channels;         // for libsndfile
  bool extensible;      // for libsndfile
  std::int64_t fmt_size;
  bool list;
  bool fact;
  bool warning;
};

const PeerFile kPeerFiles[] = {
    {"sox_s16_stereo",
     "sox -n -r 44100 -c 2 -e signed-integer -b 16 \"$OUT\" synth 0.3 sine 440 sine 660",
     Encoding::pcm16, 2, false, 16, false, false, false},
    {"sox_u8", "sox -n -r 11025 -c 1 -e unsigned-integer -b 8 \"$OUT\" synth 0.3 sine 440",
     Encoding::pcm8, 1, false, 16, false, false, false},
    {"sox_alaw", "sox -n -r 8000 -c 1 -e a-law \"$OUT\" synth 0.3 sine 440", Encoding::alaw, 1,
     false, 18, false, true, false},
    {"sox_ima", "sox -n -r 8000 -c 1 -e ima-adpcm \"$OUT\" synth 0.3 sine 440", Encoding::ima_adpcm,
     1, false, 20, false, true, false},
    {"ffmpeg_s16",
     "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=16000:duration=0.3 "
     "-c:a pcm_s16le \"$OUT\"",
     Encoding::pcm16, 1, false, 16, true, false, false},
    {"ffmpeg_mulaw",
     "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3 "
     "-c:a pcm_mulaw \"$OUT\"",
     Encoding::mulaw, 1, false, 18, true, true, false},
    {"ffmpeg_ima",
     "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.3 "
     "-c:a adpcm_ima_wav \"$OUT\"",
     Encoding::ima_adpcm, 1, false, 20, true, true, false},
    // Written to a pipe, FFmpeg leaves out fact and leaves its placeholder data size, which is
    // read to the end without a warning: it is no damage.
    {"ffmpeg_alaw_piped",
     "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3 "
     "-c:a pcm_alaw -f wav - > \"$OUT\"",
     Encoding::alaw, 1, false, 18, true, false, false},
    {"sndfile_wavex_s16_stereo", nullptr, Encoding::pcm16, 2, true, 40, false, true, false},
    {"sndfile_wavex_mulaw", nullptr, Encoding::mulaw, 1, true, 40, false, true, false},
    {"sndfile_u8_stereo", nullptr, Encoding::pcm8, 2, false, 16, false, false, false},
    {"sndfile_ima", nullptr, Encoding::ima_adpcm, 1, false, 20, false, true, false},
};

bool make_peer_file(const PeerFile& p, const std::string& path, std::string* error) {
  if (p.command != nullptr) {
    const RunResult r = run("OUT=" + quoted(path) + "; (" + p.command + ") 2>&1");
    *error = r.output;
    return r.exit_code == 0;
  }
  const SndfileFormats sf = sndfile_formats();
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 3000 * p.channels; ++i) {
    samples.push_back(static_cast<std::int16_t>((i * 7919) % 40000 - 20000));
  }
  return sndfile_write(path, (p.extensible ? sf.wavex : sf.wav) | sndfile_subtype(p.encoding),
                       p.channels, 16000, samples, error);
}

TEST_F(WavioCliInterop, InfoOnPeerFilesAgreesWithLibsndfile) {
  WAVIO_REQUIRE_PEER(have_command("sox"), "SoX");
  WAVIO_REQUIRE_PEER(have_command("ffmpeg"), "FFmpeg");
  std::string all_lines;
  for (const PeerFile& p : kPeerFiles) {
    SCOPED_TRACE(p.name);
    const std::string name = std::string(p.name) + ".wav";
    std::string error;
    ASSERT_TRUE(make_peer_file(p, file(name), &error)) << error;
    const PeerDecode peer = sndfile_decode(file(name));
    ASSERT_TRUE(peer.opened) << peer.error;

    const wavio_test::ProgramRun r = run_wavio("info --json " + name);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    all_lines += r.out;
    const std::string& json = r.out;
    EXPECT_EQ(sndfile_subtype(p.encoding), peer.subtype);
    const std::string format = format_of(p.encoding);
    EXPECT_EQ(member(json, "format"), '"' + format + '"');
    EXPECT_EQ(member(json, "channels"), std::to_string(peer.channels));
    EXPECT_EQ(member(json, "sample_rate"), std::to_string(peer.sample_rate));
    const std::int64_t frames = std::stoll(member(json, "frames"));
    if (p.encoding == Encoding::ima_adpcm) {
      // libsndfile counts whole blocks, we count the samples that fact gives: less than a
      // block apart (FFmpeg's blocks, the largest here, hold 2041 samples).
      EXPECT_LE(frames, peer.frames);
      EXPECT_GT(frames, peer.frames - 2041);
    } else {
      EXPECT_EQ(frames, peer.frames);
    }
    EXPECT_EQ(member(json, "warning") != "null", p.warning) << member(json, "warning");

    // The chunks in order, each where the one before it ends.
    const std::vector<Chunk> chunks = chunks_of(json);
    ASSERT_GE(chunks.size(), 2u) << json;
    EXPECT_EQ(chunks.front().id, "fmt ");
    EXPECT_EQ(chunks.front().size, p.fmt_size);
    EXPECT_EQ(chunks.back().id, "data");
    EXPECT_EQ(member(json, "data_size"), std::to_string(chunks.back().size));
    std::int64_t expected_offset = 20;
    bool list = false;
    bool fact = false;
    for (const Chunk& c : chunks) {
      EXPECT_EQ(c.offset, expected_offset) << c.id;
      expected_offset = c.offset + c.size + (c.size & 1) + 8;
      list = list || c.id == "LIST";
      fact = fact || c.id == "fact";
    }
    EXPECT_EQ(list, p.list);
    EXPECT_EQ(fact, p.fact);
  }
  if (have_command("python3")) {
    wavio_test::write_bytes(file("all.json"),
                            wavio_test::Bytes(all_lines.begin(), all_lines.end()));
    const RunResult parsed =
        run("python3 -m json.tool --json-lines " + quoted(file("all.json")) + " 2>&1");
    EXPECT_EQ(parsed.exit_code, 0) << all_lines;
  }
}

// convert ------------------------------------------------------------------------------------

using wavio_test::kSources;
using wavio_test::Source;

const Encoding kTargets[] = {Encoding::pcm16, Encoding::pcm8, Encoding::mulaw, Encoding::alaw,
                             Encoding::ima_adpcm};

constexpr int kRate = 22050;
constexpr int kFrames = 1500;  // two IMA ADPCM blocks of 505 samples and part of a third

bool one_channel_only(Encoding e) {
  return wavio::encoding_info(e)->max_channels == 1;
}

std::string write_source(const Source& s, const std::string& path) {
  wavio::Writer out;
  const std::vector<double> samples =
      wavio_test::noise(static_cast<std::size_t>(kFrames) * s.channels, 11, 0.95);
  EXPECT_TRUE(out.open(path.c_str(), s.encoding, s.channels, kRate, kFrames));
  EXPECT_TRUE(out.write(samples.data(), kFrames));
  EXPECT_TRUE(out.commit());
  return path;
}

// Our reader's 16-bit values of every frame.
std::vector<std::int16_t> read_ours(const std::string& path) {
  wavio::Reader in;
  EXPECT_TRUE(in.open(path.c_str()));
  std::vector<std::int16_t> samples(static_cast<std::size_t>(in.info().frames) *
                                    in.info().channels);
  std::int64_t got = 0;
  EXPECT_TRUE(in.read(samples.data(), in.info().frames, &got));
  return samples;
}

// libsndfile opens a converted file as `encoding` with `channels` at kRate and decodes the
// samples our reader decodes. For IMA ADPCM it counts the whole last block.
void expect_sndfile_reads(const std::string& path, Encoding encoding, int channels) {
  const PeerDecode peer = sndfile_decode(path);
  ASSERT_TRUE(peer.opened) << peer.error;
  EXPECT_EQ(peer.major_format, sndfile_formats().wav);
  EXPECT_EQ(peer.subtype, sndfile_subtype(encoding));
  EXPECT_EQ(peer.channels, channels);
  EXPECT_EQ(peer.sample_rate, kRate);
  const std::int64_t frames = encoding == Encoding::ima_adpcm ? 3 * 505 : kFrames;
  EXPECT_EQ(peer.frames, frames);
  std::vector<std::int16_t> peer_samples = peer.samples;
  peer_samples.resize(static_cast<std::size_t>(kFrames) * channels);
  EXPECT_EQ(peer_samples, read_ours(path));
}

// The single-field options that share soxi's letters give soxi's values: -r, -c, -b and -s
// alike, -d the same h:mm:ss.ss text, -D the same seconds to soxi's six decimals. The files are
// SoX's, in several encodings, one of them over an hour long, one an odd number of frames.
TEST_F(WavioCliInterop, InfoFieldsAgreeWithSoxi) {
  WAVIO_REQUIRE_PEER(have_command("sox") && have_command("soxi"), "SoX");
  const struct {
    const char* name;
    const char* sox_format;
    const char* length;
    bool whole_blocks;  // soxi counts the whole IMA ADPCM blocks, we the frames of fact
  } files[] = {
      {"s16_stereo", "-r 44100 -c 2 -e signed-integer -b 16", "1.2345", false},
      {"u8_long", "-r 100 -c 1 -e unsigned-integer -b 8", "3725.5", false},
      {"alaw", "-r 8000 -c 1 -e a-law", "59.5", false},
      {"ima", "-r 22050 -c 1 -e ima-adpcm", "0.3", true},
      {"s24", "-r 48000 -c 3 -e signed-integer -b 24", "0.001", false},
      {"f32", "-r 96000 -c 1 -e floating-point -b 32", "2.5", false},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string name = std::string(f.name) + ".wav";
    const RunResult made = run("sox -n " + std::string(f.sox_format) + " " + quoted(file(name)) +
                               " synth " + f.length + " sine 10 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    for (const std::string letter : {"-r", "-c", "-b", "-s", "-d", "-D"}) {
      const RunResult soxi = run("soxi " + letter + " " + quoted(file(name)));
      ASSERT_EQ(soxi.exit_code, 0);
      const wavio_test::ProgramRun ours = run_wavio("info " + letter + " " + name);
      ASSERT_EQ(ours.exit_code, 0) << ours.err;
      if (letter == "-D") {
        if (!f.whole_blocks) {
          EXPECT_NEAR(std::stod(ours.out), std::stod(soxi.output), 5e-7) << soxi.output;
        }
      } else if (letter == "-s" && f.whole_blocks) {
        EXPECT_LT(std::stoll(ours.out), std::stoll(soxi.output));
      } else if (letter != "-d" || !f.whole_blocks) {
        EXPECT_EQ(ours.out, soxi.output) << letter;
      }
    }
  }
}

TEST_F(WavioCliInterop, EveryConversionOpensInLibsndfile) {
  for (const Source& s : kSources) {
    const std::string in = write_source(s, file(std::string(s.name) + ".wav"));
    for (const Encoding target : kTargets) {
      if (s.channels == 2 && one_channel_only(target)) continue;  // the next test
      SCOPED_TRACE(std::string(s.name) + " to " + format_of(target));
      const wavio_test::ProgramRun r = run_wavio("convert --to " + std::string(format_of(target)) +
                                                 " " + quoted(in) + " out.wav");
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      expect_sndfile_reads(file("out.wav"), target, s.channels);
    }
  }
}

TEST_F(WavioCliInterop, StereoToAOneChannelFormatWithAndWithoutMono) {
  for (const Source& s : {kSources[1], kSources[3]}) {
    const std::string in = write_source(s, file(std::string(s.name) + ".wav"));
    const PeerDecode stereo = sndfile_decode(in);
    ASSERT_TRUE(stereo.opened) << stereo.error;
    for (const Encoding target : kTargets) {
      SCOPED_TRACE(std::string(s.name) + " to " + format_of(target));
      const std::string to = " --to " + std::string(format_of(target)) + " ";
      if (one_channel_only(target)) {
        const wavio_test::ProgramRun refused = run_wavio("convert" + to + quoted(in) + " out.wav");
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_NE(refused.err.find("--mono"), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.wav")));
      }
      const wavio_test::ProgramRun r = run_wavio("convert --mono" + to + quoted(in) + " out.wav");
      ASSERT_EQ(r.exit_code, 0) << r.err;
      expect_sndfile_reads(file("out.wav"), target, 1);
      if (target == Encoding::pcm16) {
        // The mean of libsndfile's own two channels, half a step rounded up.
        std::vector<std::int16_t> mean;
        for (std::size_t i = 0; i + 1 < stereo.samples.size(); i += 2) {
          mean.push_back(
              static_cast<std::int16_t>((stereo.samples[i] + stereo.samples[i + 1] + 1) >> 1));
        }
        EXPECT_EQ(sndfile_decode(file("out.wav")).samples, mean);
      }
      std::filesystem::remove(file("out.wav"));
    }
  }
}

}  // namespace
}  // namespace wavio_interop
