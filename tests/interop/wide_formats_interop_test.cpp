// The formats people record beyond the 16-bit ones: 24-bit and 32-bit PCM, float, many
// channels, and G.711 with more than one channel. Files that SoX, FFmpeg, libsndfile and Python
// write read here to exactly libsndfile's values; files we write open in all three with ours.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_sndfile.hpp"
#include "tools.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace wavio_interop {
namespace {

using wavio::Encoding;

// Compares wavio's decoding with the peers' in both directions, driven by two tables. Rows of
// peer_files() are turned into files by make_peer_file, and rows of kOurFiles are written with
// wavio::Writer; a further test patches the header of a libsndfile file. In each test the file is
// then decoded by read_ours and by sndfile_values, and expect_same compares the samples. Float
// files are compared as doubles only, and ADPCM files from peers are allowed a part-filled last
// block. The peers' signals and ours share this rate, which the Python script also has as a
// literal 8000 in its sine.
constexpr int kRate = 8000;

// One file decoded twice, each vector holding frames * channels values. Both stay empty when the
// file does not open.
struct Ours {
  wavio::StreamInfo info;
  std::vector<double> doubles;
  std::vector<std::int32_t> ints;
};

// What our reader makes of a file, as doubles and as 32-bit integers.
Ours read_ours(const std::string& path) {
  Ours o;
  wavio::Reader in;
  const wavio::Status st = in.open(path.c_str());
  EXPECT_TRUE(st) << st.message();
  // The ASSERT macros need a function returning void, so a failed open is recorded above and the
  // empty result goes back to the caller, whose own checks carry on.
  if (!st) return o;
  o.info = in.info();
  const auto n = static_cast<std::size_t>(o.info.frames * o.info.channels);
  o.doubles.resize(n);
  o.ints.resize(n);
  std::int64_t got = 0;
  EXPECT_TRUE(in.read(o.doubles.data(), o.info.frames, &got));
  EXPECT_EQ(got, o.info.frames);
  // The first read has consumed every frame; without going back to the start the integer read
  // would have nothing left.
  EXPECT_TRUE(in.seek(0));
  EXPECT_TRUE(in.read(o.ints.data(), o.info.frames, &got));
  EXPECT_EQ(got, o.info.frames);
  return o;
}

// Exact equality, NaN included, with the first difference in the failure.
template <class T>
void expect_same(const std::vector<T>& ours, const std::vector<T>& theirs, const char* what) {
  // Ends only this function, not the calling test, which goes on to its next comparison. It also
  // keeps the loop from indexing past the shorter vector.
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // NaN is the one value unequal to itself, so two NaNs count as the same although == says
    // otherwise. Zeros of opposite sign are equal too.
    const bool same = ours[i] == theirs[i] || (ours[i] != ours[i] && theirs[i] != theirs[i]);
    if (!same) {
      ADD_FAILURE() << what << ": sample " << i << " is " << ours[i] << " here and " << theirs[i]
                    << " in the peer";
      // One wrong sample usually means many; the first is enough to report.
      return;
    }
  }
}

// A signal of distinct tones per channel, with samples at and past full scale.
std::vector<double> tones(std::size_t frames, int channels) {
  std::vector<double> s;
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // Channel 0 is 300 Hz, channel 1 is 370 Hz and so on, so swapped or shifted channels do not
      // compare equal.
      double v = 0.7 * std::sin(2 * M_PI * (300.0 + 70.0 * c) * static_cast<double>(i) / kRate);
      // Frames 3, 100, 197 and so on hold exactly full scale, positive in even channels and
      // negative in odd ones.
      if (i % 97 == 3) v = c % 2 == 0 ? 1.0 : -1.0;
      // Frames 9, 140, 271 and so on go past full scale, which float encodings can hold and
      // integer ones cannot.
      if (i % 131 == 9) v = c % 2 == 0 ? -1.25 : 1.5;
      s.push_back(v);
    }
  }
  return s;
}

// The aevalsrc expressions of `channels` distinct tones.
std::string ffmpeg_tones(int channels) {
  std::string exprs;
  for (int c = 0; c < channels; ++c) {
    if (c != 0) exprs += '|';
    // aevalsrc takes one expression per channel, split by '|'. Two channels give
    // 0.7*sin(300*2*PI*t)|0.7*sin(370*2*PI*t).
    exprs += "0.7*sin(" + std::to_string(300 + 70 * c) + "*2*PI*t)";
  }
  // A quarter of a second at 8000 Hz is 2000 frames, the length the other peers' files are given.
  // The single quotes are for FFmpeg's filter parser, so the caller must wrap the whole in double
  // quotes for the shell.
  return "aevalsrc=exprs='" + exprs + "':s=" + std::to_string(kRate) + ":d=0.25";
}

// The peer decides which of the last two fields counts: rows for libsndfile use sndfile_format and
// leave how empty, the others use how and leave sndfile_format 0.
struct PeerFile {
  const char* name;
  const char* peer;  // "sox", "ffmpeg", "libsndfile", "python"
  Encoding encoding;
  int channels;
  const char* how;     // SoX's encoding options, FFmpeg's codec, Python's sample width
  int sndfile_format;  // for libsndfile: major | subtype
};

// Built on each call because the libsndfile rows combine format values that sndfile_formats()
// returns at run time.
std::vector<PeerFile> peer_files() {
  const SndfileFormats sf = sndfile_formats();
  return {
      {"sox_s24_mono", "sox", Encoding::pcm24, 1, "-e signed-integer -b 24", 0},
      {"sox_s32_stereo", "sox", Encoding::pcm32, 2, "-e signed-integer -b 32", 0},
      {"sox_f32_mono", "sox", Encoding::float32, 1, "-e floating-point -b 32", 0},
      {"sox_f64_stereo", "sox", Encoding::float64, 2, "-e floating-point -b 64", 0},
      {"sox_s16_6ch", "sox", Encoding::pcm16, 6, "-e signed-integer -b 16", 0},
      {"sox_u8_3ch", "sox", Encoding::pcm8, 3, "-e unsigned-integer -b 8", 0},
      {"sox_alaw_stereo", "sox", Encoding::alaw, 2, "-e a-law", 0},
      {"sox_mulaw_stereo", "sox", Encoding::mulaw, 2, "-e mu-law", 0},
      {"ffmpeg_s24_stereo", "ffmpeg", Encoding::pcm24, 2, "pcm_s24le", 0},
      {"ffmpeg_s32_mono", "ffmpeg", Encoding::pcm32, 1, "pcm_s32le", 0},
      {"ffmpeg_f32_6ch", "ffmpeg", Encoding::float32, 6, "pcm_f32le", 0},
      {"ffmpeg_f64_mono", "ffmpeg", Encoding::float64, 1, "pcm_f64le", 0},
      {"ffmpeg_s16_8ch", "ffmpeg", Encoding::pcm16, 8, "pcm_s16le", 0},
      {"ffmpeg_s24_4ch", "ffmpeg", Encoding::pcm24, 4, "pcm_s24le", 0},
      {"ffmpeg_alaw_stereo", "ffmpeg", Encoding::alaw, 2, "pcm_alaw", 0},
      {"ffmpeg_mulaw_stereo", "ffmpeg", Encoding::mulaw, 2, "pcm_mulaw", 0},
      {"sndfile_s24_mono", "libsndfile", Encoding::pcm24, 1, "", sf.wav | sf.pcm_24},
      {"sndfile_s24_wavex", "libsndfile", Encoding::pcm24, 2, "", sf.wavex | sf.pcm_24},
      {"sndfile_s32_stereo", "libsndfile", Encoding::pcm32, 2, "", sf.wav | sf.pcm_32},
      {"sndfile_f32_mono", "libsndfile", Encoding::float32, 1, "", sf.wav | sf.float32},
      {"sndfile_f64_3ch", "libsndfile", Encoding::float64, 3, "", sf.wavex | sf.float64},
      {"sndfile_s16_6ch", "libsndfile", Encoding::pcm16, 6, "", sf.wavex | sf.pcm_16},
      {"sndfile_alaw_stereo", "libsndfile", Encoding::alaw, 2, "", sf.wav | sf.alaw},
      {"sox_ima_stereo", "sox", Encoding::ima_adpcm, 2, "-e ima-adpcm", 0},
      {"sox_msadpcm_mono", "sox", Encoding::ms_adpcm, 1, "-e ms-adpcm", 0},
      {"sox_msadpcm_stereo", "sox", Encoding::ms_adpcm, 2, "-e ms-adpcm", 0},
      {"ffmpeg_ima_stereo", "ffmpeg", Encoding::ima_adpcm, 2, "adpcm_ima_wav", 0},
      {"ffmpeg_msadpcm_stereo", "ffmpeg", Encoding::ms_adpcm, 2, "adpcm_ms", 0},
      {"sndfile_ima_stereo", "libsndfile", Encoding::ima_adpcm, 2, "", sf.wav | sf.ima_adpcm},
      {"sndfile_msadpcm_mono", "libsndfile", Encoding::ms_adpcm, 1, "", sf.wav | sf.ms_adpcm},
      {"sndfile_msadpcm_stereo", "libsndfile", Encoding::ms_adpcm, 2, "", sf.wav | sf.ms_adpcm},
      {"python_s24_mono", "python", Encoding::pcm24, 1, "3", 0},
      {"python_s32_4ch", "python", Encoding::pcm32, 4, "4", 0},
  };
}

// Makes the peer's file; false (with the reason recorded) where the peer cannot.
bool make_peer_file(const PeerFile& p, const std::string& path) {
  const std::string ch = std::to_string(p.channels);
  const std::string peer = p.peer;
  if (peer == "sox") {
    std::string synth = " synth 0.25";
    // SoX wants one sine per channel: two channels give "synth 0.25 sine 300 sine 370". In the
    // command below, how stays unquoted so that the shell splits it into separate options.
    for (int c = 0; c < p.channels; ++c) synth += " sine " + std::to_string(300 + 70 * c);
    return run("sox -n -r " + std::to_string(kRate) + " -c " + ch + " " + p.how + " " +
               quoted(path) + synth + " gain -3 2>&1")
               .exit_code == 0;
  }
  if (peer == "ffmpeg") {
    std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i \"";
    command += ffmpeg_tones(p.channels) + "\" -c:a " + p.how + " " + quoted(path) + " 2>&1";
    return run(command).exit_code == 0;
  }
  // In the script b is the bits below the sign: width 3 gives 3*8-1 = 23, so v stays within
  // 0.7*(2**23-1), about 5872025, and to_bytes cannot overflow. The script holds single quotes of
  // its own, which quoted() escapes for the shell.
  if (peer == "python") {
    // Python's wave module: a plain 16-byte fmt chunk whatever the width and channels.
    const std::string script =
        "import wave,math,struct\n"
        "w=wave.open('" +
        path +
        "','wb')\n"
        "w.setnchannels(" +
        ch + ");w.setsampwidth(" + p.how + ");w.setframerate(" + std::to_string(kRate) +
        ")\n"
        "b=" +
        p.how +
        "*8-1\n"
        "fr=bytearray()\n"
        "for i in range(2000):\n"
        "  for c in range(" +
        ch +
        "):\n"
        "    v=int(0.7*math.sin(2*math.pi*(300+70*c)*i/8000)*(2**b-1))\n"
        "    fr+=v.to_bytes(" +
        p.how +
        ",'little',signed=True)\n"
        "w.writeframes(bytes(fr));w.close()\n";
    return run("python3 -c " + quoted(script) + " 2>&1").exit_code == 0;
  }
  std::string error;
  // Whatever is not one of the three peers above ends here.
  return sndfile_write_double(path, p.sndfile_format, p.channels, kRate, tones(2000, p.channels),
                              &error);
}

// Maps a row's peer to what has to be present: libsndfile is a library and not a command, Python's
// command is python3, and SoX and FFmpeg go by their row names.
bool have_peer(const std::string& peer) {
  if (peer == "libsndfile") return have_sndfile();
  if (peer == "python") return have_command("python3");
  return have_command(peer);
}

TEST(WideFormatsInterop, PeerFilesReadToLibsndfilesValues) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("sox"), "SoX");
  WAVIO_REQUIRE_PEER(have_command("ffmpeg"), "FFmpeg");
  wavio_test::TempDir dir;
  for (const PeerFile& p : peer_files()) {
    SCOPED_TRACE(p.name);
    // The other peers were required above, so this concerns Python. Only its rows are passed over;
    // WAVIO_REQUIRE_PEER here would leave the test and drop the remaining rows with it.
    if (!have_peer(p.peer)) {
      if (in_ci()) ADD_FAILURE() << p.peer << " is missing in CI";
      continue;
    }
    const std::string path = dir.file(std::string(p.name) + ".wav");
    ASSERT_TRUE(make_peer_file(p, path));
    const PeerValues theirs = sndfile_values(path);
    ASSERT_TRUE(theirs.opened) << theirs.error;
    const Ours ours = read_ours(path);
    EXPECT_EQ(ours.info.encoding, p.encoding) << wavio::encoding_name(ours.info.encoding);
    EXPECT_EQ(ours.info.channels, p.channels);
    EXPECT_EQ(ours.info.sample_rate, kRate);
    // A copy that can be cut to our length, while theirs keeps libsndfile's own frame count.
    PeerValues same = theirs;
    if (p.encoding == Encoding::ima_adpcm || p.encoding == Encoding::ms_adpcm) {
      // libsndfile reads every frame of the last block; the fact chunk says where the signal
      // ends within it.
      const auto per_block = p.encoding == Encoding::ima_adpcm ? 505 : 500;
      // With 2000 frames in blocks of 505, libsndfile counts 4 * 505 = 2020, and 2000 lies above
      // 2020 - 505 = 1515. The lower bound is strict: losing a whole block of that size fails.
      EXPECT_LE(ours.info.frames, theirs.frames);
      EXPECT_GT(ours.info.frames, theirs.frames - per_block);
      const auto n = static_cast<std::size_t>(ours.info.frames * p.channels);
      // Only ever shortens. Were we to report more frames than libsndfile, a plain resize would
      // pad its values with zeros; with min the sizes differ and expect_same says so.
      same.doubles.resize(std::min(n, same.doubles.size()));
      same.ints.resize(std::min(n, same.ints.size()));
    } else {
      EXPECT_EQ(ours.info.frames, theirs.frames);
    }
    expect_same(ours.doubles, same.doubles, "doubles");
    // libsndfile's integers from float data clip where ours quantise; its doubles are the
    // yardstick there.
    if (p.encoding != Encoding::float32 && p.encoding != Encoding::float64) {
      expect_same(ours.ints, same.ints, "32-bit integers");
    }
  }
}

// A 24-bit container whose extensible header says 20 bits carry the signal: read as the
// container's values, as libsndfile reads it, with the valid bits and speakers reported.
TEST(WideFormatsInterop, FewerValidBitsThanTheContainerReadAsTheContainer) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  wavio_test::TempDir dir;
  const std::string path = dir.file("20in24.wav");
  std::string error;
  const SndfileFormats sf = sndfile_formats();
  // The valid-bits field exists only in the extensible fmt chunk, hence wavex.
  ASSERT_TRUE(sndfile_write_double(path, sf.wavex | sf.pcm_24, 2, kRate, tones(600, 2), &error))
      << error;
  wavio_test::Bytes bytes = wavio_test::read_bytes(path);
  // The patch below uses fixed offsets: 12 bytes of RIFF header and 8 of chunk header put the fmt
  // body at byte 20. If another chunk came first, it would overwrite something else.
  ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "fmt ");
  // A little-endian 16-bit field at bytes 38 and 39. It is replaced in place, so no chunk size has
  // to change.
  bytes[20 + 18] = 20;  // the valid bits, after the 18 bytes before them in the fmt body
  bytes[20 + 19] = 0;
  wavio_test::write_bytes(path, bytes);

  const PeerValues theirs = sndfile_values(path);
  ASSERT_TRUE(theirs.opened) << theirs.error;
  const Ours ours = read_ours(path);
  EXPECT_EQ(ours.info.encoding, Encoding::pcm24);
  EXPECT_EQ(ours.info.bits_per_sample, 24);
  EXPECT_EQ(ours.info.valid_bits_per_sample, 20);
  // Bits 0 and 1 are front left and front right, the speakers of a stereo file.
  EXPECT_EQ(ours.info.channel_mask, 0x3u);
  // The samples were written with 24 bits, so a reader that dropped the low four would differ from
  // libsndfile here.
  expect_same(ours.doubles, theirs.doubles, "doubles");
  expect_same(ours.ints, theirs.ints, "32-bit integers");
}

struct OurFile {
  Encoding encoding;
  int channels;
};

constexpr OurFile kOurFiles[] = {
    {Encoding::pcm24, 1},    {Encoding::pcm24, 2},    {Encoding::pcm24, 6},
    {Encoding::pcm32, 1},    {Encoding::pcm32, 6},    {Encoding::float32, 1},
    {Encoding::float32, 2},  {Encoding::float32, 8},  {Encoding::float64, 1},
    {Encoding::float64, 2},  {Encoding::pcm16, 3},    {Encoding::pcm16, 6},
    {Encoding::pcm16, 10},   {Encoding::pcm8, 3},     {Encoding::alaw, 2},
    {Encoding::alaw, 6},     {Encoding::mulaw, 2},    {Encoding::ima_adpcm, 2},
    {Encoding::ms_adpcm, 1}, {Encoding::ms_adpcm, 2},
};

// Raw little-endian 32-bit integers or 64-bit floats, as the peers print them.
template <class T>
std::vector<T> from_raw(const std::string& bytes) {
  // Rounds down to whole values: 10 bytes give two 32-bit integers and the last two bytes are
  // dropped. The bytes are copied as they are, so the host has to be little-endian as well. Empty
  // output from a failed command gives an empty vector, which expect_same then reports by its
  // size.
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

TEST(WideFormatsInterop, OurFilesOpenInEveryPeerWithOurValues) {
  WAVIO_REQUIRE_PEER(have_sndfile(), "libsndfile");
  WAVIO_REQUIRE_PEER(have_command("sox"), "SoX");
  WAVIO_REQUIRE_PEER(have_command("ffmpeg"), "FFmpeg");
  wavio_test::TempDir dir;
  for (const OurFile& f : kOurFiles) {
    // The peers read the frames that complete a last block too: whole blocks here.
    const std::int64_t kFrames = f.encoding == Encoding::ima_adpcm  ? 3 * 505
                                 : f.encoding == Encoding::ms_adpcm ? 3 * 500
                                                                    : 1500;
    // The name is also the file name, so a pair listed twice in kOurFiles would write to the same
    // path again.
    const std::string name = std::string(wavio::encoding_info(f.encoding)->short_name) + "_" +
                             std::to_string(f.channels) + "ch";
    SCOPED_TRACE(name);
    const std::string path = dir.file(name + ".wav");
    wavio::Writer out;
    ASSERT_TRUE(out.open(path.c_str(), f.encoding, f.channels, kRate, kFrames));
    // The temporary vector lives until the end of this statement, so its pointer is good for this
    // call and no longer.
    ASSERT_TRUE(out.write(tones(kFrames, f.channels).data(), kFrames));
    ASSERT_TRUE(out.commit());
    const Ours ours = read_ours(path);
    const bool is_float = f.encoding == Encoding::float32 || f.encoding == Encoding::float64;

    const PeerValues theirs = sndfile_values(path);
    ASSERT_TRUE(theirs.opened) << theirs.error;
    EXPECT_EQ(theirs.channels, f.channels);
    // Exact for ADPCM too, because kFrames fills its blocks: 1515 frames for IMA, 1500 for MS.
    EXPECT_EQ(theirs.frames, kFrames);
    expect_same(ours.doubles, theirs.doubles, "libsndfile's doubles");

    const auto soxi = [&path](const char* field) {
      return run(std::string("soxi ") + field + " " + quoted(path)).output;
    };
    // soxi ends each answer with a newline, so a stereo file of 1500 frames gives
    // "2\n8000\n1500\n" in a single comparison.
    EXPECT_EQ(soxi("-c") + soxi("-r") + soxi("-s"), std::to_string(f.channels) + "\n" +
                                                        std::to_string(kRate) + "\n" +
                                                        std::to_string(kFrames) + "\n");
    if (!is_float) {
      // Here and in the FFmpeg runs below, stderr is not folded into stdout: a message there would
      // be decoded as samples.
      expect_same(ours.ints,
                  from_raw<std::int32_t>(run("sox " + quoted(path) + " -t s32 -").output),
                  "SoX's 32-bit integers");
    }

    // The start shared by the runs below; each adds a headerless output format and the codec to
    // match, so stdout holds nothing but samples.
    const std::string ffmpeg = "ffmpeg -nostdin -v error -i " + quoted(path);
    if (f.encoding == Encoding::ima_adpcm || f.encoding == Encoding::ms_adpcm) {
      // FFmpeg's ADPCM decoders round their predictions their own way: the same frames, not
      // the same values.
      EXPECT_EQ(from_raw<std::int32_t>(run(ffmpeg + " -f s32le -c:a pcm_s32le -").output).size(),
                ours.ints.size());
    } else if (is_float) {
      expect_same(ours.doubles, from_raw<double>(run(ffmpeg + " -f f64le -c:a pcm_f64le -").output),
                  "FFmpeg's doubles");
    } else {
      // Narrower PCM fills the top of the 32 bits: a 16-bit sample of 1 comes out as 65536, and
      // ours has to be scaled the same way.
      expect_same(ours.ints,
                  from_raw<std::int32_t>(run(ffmpeg + " -f s32le -c:a pcm_s32le -").output),
                  "FFmpeg's 32-bit integers");
    }
  }
}

}  // namespace
}  // namespace wavio_interop
