// What each program says, in its own terms, when it is used as people use it: the default names,
// inputs it does not take, outputs it keeps or names that promise another format, inputs too
// short to shift, streams whose header gives no length.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::kAlawrt;
using wavio_test::kPshift;
using wavio_test::kWavio;

using wavio_test::Bytes;
using wavio_test::ProgramRun;
using wavio_test::TempDir;

// A file of `frames` frames of a quiet ramp in each channel.
void write_wave(const std::string& path, int channels, std::int64_t frames,
                wavio::Encoding encoding = wavio::Encoding::pcm16, std::int32_t rate = 8000) {
  // Samples are interleaved, so 8000 frames of 6 channels make 48000 of them.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The ramp repeats every 50 samples and runs from -5000 to 4800, well inside 16 bits. The
    // index counts across channels, so in a 6-channel file the first channel starts -5000, -3800
    // and the second -4800, -3600.
    samples[i] = static_cast<std::int16_t>((i % 50) * 200 - 5000);
  }
  wavio::Writer writer;
  // The frame count is given before any audio, and the commit follows the last write. ASSERT
  // macros need a void function, and a failure here leaves this helper only, not the test that
  // called it.
  ASSERT_TRUE(writer.open(path.c_str(), encoding, channels, rate, frames));
  ASSERT_TRUE(writer.write(samples.data(), frames));
  ASSERT_TRUE(writer.commit());
}

// One run of one program in a fresh folder: what is there before, the words it is given, and the
// exit status, standard error and folder contents that must result.
struct MessageCase {
  const char* what;
  const char* program;  // "pshift", "alawrt" or "wavio"
  // Files the folder holds first: "mono.wav" (1 s mono; "mono.flac" the same WAVE file),
  // "six.wav" (1 s of 5.1), "short.wav" (10 ms), "keep.wav" (a file --no-clobber keeps).
  std::vector<const char*> files;
  const char* args;
  // In this table 0 goes with output written, even with a warning; 1 with an input that is missing
  // or not taken, or an output that --no-clobber keeps; 2 with an output name that promises
  // another format.
  int exit_code;
  // The whole of standard error, compared exactly, so an empty string demands a silent run.
  const char* err;
  std::vector<const char*> after;  // what the folder holds afterwards
};

// The lists of files afterwards must be in sorted order, since the test sorts what it finds before
// comparing. A row where the program refuses lists just the files it started with, so a stray
// output, temporary file or batch folder would fail it. The batch row that succeeds lists out, the
// folder itself, and does not check the files inside. In the 10 ms row the input has 80 samples,
// against 40 ms at 8000 Hz, which is 320.
const MessageCase kCases[] = {
    {"pshift with no arguments in an empty folder",
     "pshift",
     {},
     "",
     1,
     "pshift: no INPUT given, and the default input sine_500hz.wav is not in this folder (the "
     "defaults are INPUT sine_500hz.wav and OUTPUT pshift.wav); see pshift --help\n",
     {}},
    {"alawrt with no arguments in an empty folder",
     "alawrt",
     {},
     "",
     1,
     "alawrt: no INPUT given, and the default input vocal.wav is not in this folder (the defaults "
     "are INPUT vocal.wav, ALAW pcma.wav and OUTPUT pcm.wav); see alawrt --help\n",
     {}},
    {"a 5.1 file into alawrt",
     "alawrt",
     {"six.wav"},
     "six.wav a.wav out.wav",
     1,
     "alawrt: six.wav: alawrt codes one channel, and this file has 6; make a mono file with: "
     "wavio convert --to s16 --mono six.wav mono.wav\n",
     {"six.wav"}},
    {"a 5.1 file into pshift, which shifts every channel",
     "pshift",
     {"six.wav"},
     "six.wav out.wav",
     0,
     "",
     {"out.wav", "six.wav"}},
    {"pshift --no-clobber with the output there",
     "pshift",
     {"mono.wav", "keep.wav"},
     "-n mono.wav keep.wav",
     1,
     "pshift: keep.wav: exists, and --no-clobber keeps it\n",
     {"keep.wav", "mono.wav"}},
    {"pshift --no-clobber with the default output there",
     "pshift",
     {"mono.wav", "keep.wav"},
     "--no-clobber mono.wav",
     0,
     "",
     {"keep.wav", "mono.wav", "pshift.wav"}},
    {"alawrt --no-clobber with ALAW there",
     "alawrt",
     {"mono.wav", "keep.wav"},
     "-n mono.wav keep.wav out.wav",
     1,
     "alawrt: keep.wav: exists, and --no-clobber keeps it\n",
     {"keep.wav", "mono.wav"}},
    {"alawrt --no-clobber with OUTPUT there",
     "alawrt",
     {"mono.wav", "keep.wav"},
     "--no-clobber mono.wav a.wav keep.wav",
     1,
     "alawrt: keep.wav: exists, and --no-clobber keeps it\n",
     {"keep.wav", "mono.wav"}},
    {"wavio convert --no-clobber",
     "wavio",
     {"mono.wav", "keep.wav"},
     "convert -n --to u8 mono.wav keep.wav",
     1,
     "wavio: keep.wav: exists, and --no-clobber keeps it\n",
     {"keep.wav", "mono.wav"}},
    {"pshift into a .flac name",
     "pshift",
     {"mono.wav"},
     "mono.wav out.flac",
     2,
     "pshift: out.flac: .flac names another audio format, and only WAVE is written; name the "
     "output .wav, or give --force-wave to write WAVE under this name\n",
     {"mono.wav"}},
    {"pshift --force-wave into a .flac name",
     "pshift",
     {"mono.wav"},
     "--force-wave mono.wav out.flac",
     0,
     "",
     {"mono.wav", "out.flac"}},
    {"pshift's batch form into .mp3 names",
     "pshift",
     {"mono.wav"},
     "-q -o out mono.wav x.mp3",
     2,
     "pshift: out/x.mp3: .mp3 names another audio format, and only WAVE is written; name the "
     "output .wav, or give --force-wave to write WAVE under this name\n",
     {"mono.wav"}},
    {"alawrt into .mp3 and .AIFF names",
     "alawrt",
     {"mono.wav"},
     "mono.wav a.mp3 b.AIFF",
     2,
     "alawrt: a.mp3: .mp3 names another audio format, and only WAVE is written; name the output "
     ".wav, or give --force-wave to write WAVE under this name\n",
     {"mono.wav"}},
    {"alawrt into a .AIFF name",
     "alawrt",
     {"mono.wav"},
     "mono.wav a.wav b.AIFF",
     2,
     "alawrt: b.AIFF: .AIFF names another audio format, and only WAVE is written; name the "
     "output .wav, or give --force-wave to write WAVE under this name\n",
     {"mono.wav"}},
    {"alawrt --force-wave into .mp3 and .AIFF names",
     "alawrt",
     {"mono.wav"},
     "mono.wav a.mp3 b.AIFF --force-wave",
     0,
     "",
     {"a.mp3", "b.AIFF", "mono.wav"}},
    {"wavio convert into a .ogg name",
     "wavio",
     {"mono.wav"},
     "convert --to alaw mono.wav y.ogg",
     2,
     "wavio: y.ogg: .ogg names another audio format, and only WAVE is written; name the output "
     ".wav, or give --force-wave to write WAVE under this name\n",
     {"mono.wav"}},
    {"wavio convert --force-wave into a .ogg name",
     "wavio",
     {"mono.wav"},
     "convert --to alaw --force-wave mono.wav y.ogg",
     0,
     "",
     {"mono.wav", "y.ogg"}},
    {"wavio convert's batch form into a .flac name, whose folder is not made",
     "wavio",
     {"mono.wav"},
     "convert --to s16 -q -o out mono.wav x.flac",
     2,
     "wavio: out/x.flac: .flac names another audio format, and only WAVE is written; name the "
     "output .wav, or give --force-wave to write WAVE under this name\n",
     {"mono.wav"}},
    {"wavio convert's batch form with --force-wave",
     "wavio",
     {"mono.flac"},
     "convert --to s16 -q --force-wave -o out mono.flac",
     0,
     "",
     {"mono.flac", "out"}},
    {"a name that only looks like one",
     "wavio",
     {"mono.wav"},
     "convert --to s16 mono.wav flac.wav",
     0,
     "",
     {"flac.wav", "mono.wav"}},
    {"pshift of 10 ms",
     "pshift",
     {"short.wav"},
     "short.wav out.wav",
     0,
     "pshift: warning: short.wav: 80 samples are too short to shift: more than 320 (40 ms at "
     "8000 Hz) are needed, and the output is silent\n",
     {"out.wav", "short.wav"}},
    {"a 5.1 file into wavio convert --to msadpcm",
     "wavio",
     {"six.wav"},
     "convert --to msadpcm six.wav out.wav",
     1,
     "wavio: six.wav: Microsoft ADPCM holds at most 2 channels and the input has 6; --mono "
     "averages them into one\n",
     {"six.wav"}},
};

// The result is null when the program is not built, so callers check it before use. Taking a
// std::string makes == compare text, not addresses, when a table passes a const char*. A name
// other than pshift or alawrt gives the wavio program.
const char* program_path(const std::string& program) {
  return program == "pshift" ? kPshift : program == "alawrt" ? kAlawrt : kWavio;
}

TEST(ProgramMessages, EachProgramSpeaksInItsOwnTerms) {
  for (const MessageCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const char* program = program_path(c.program);
    // GTEST_SKIP returns from the test function, so it ends the loop over the table as well.
    if (program == nullptr) GTEST_SKIP() << c.program << " is not built";
    // Each row gets a new folder, so nothing from an earlier run can appear in this row's listing.
    TempDir dir;
    // The copy into a std::string makes the comparisons below compare text. A name that none of
    // them knows creates no file, so a new input name in the table needs a line here too.
    for (const std::string name : c.files) {
      // 8000 frames at the default rate of 8000 Hz are one second; the 80 frames of short.wav are
      // 10 ms.
      if (name == "six.wav") write_wave(dir.file(name), 6, 8000);
      if (name == "mono.wav" || name == "mono.flac") write_wave(dir.file(name), 1, 8000);
      if (name == "short.wav") write_wave(dir.file(name), 1, 80);
      // Four bytes that are no WAVE file, so audio written over them would show.
      if (name == "keep.wav") wavio_test::write_bytes(dir.file(name), Bytes{'k', 'e', 'e', 'p'});
    }
    const ProgramRun r = wavio_test::run_program(program, dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    // A directory is listed in no fixed order, so the names are sorted to match the table.
    std::vector<std::string> after = dir.entries();
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, std::vector<std::string>(c.after.begin(), c.after.end()));
    // Rows without keep.wav skip this. A row that lost the file has already failed on the listing
    // above.
    if (std::filesystem::exists(dir.file("keep.wav"))) {
      EXPECT_EQ(wavio_test::read_bytes(dir.file("keep.wav")), (Bytes{'k', 'e', 'e', 'p'}));
    }
  }
}

// A stream whose data size is 0 with the audio after it: each program warns and takes the audio.
TEST(ProgramMessages, ZeroDataSizeStreamIsReadToTheEnd) {
  // All three programs share this folder, where mono.wav stays intact and zero.wav differs from it
  // only in the data size.
  TempDir dir;
  write_wave(dir.file("mono.wav"), 1, 8000);
  Bytes zero = wavio_test::read_bytes(dir.file("mono.wav"));
  // Bytes 40 to 43 are the data size in a 44-byte header: 12 bytes of RIFF header, 24 of fmt chunk
  // and the 4 of the data id come before it.
  for (int i = 40; i < 44; ++i) zero[static_cast<std::size_t>(i)] = 0;
  wavio_test::write_bytes(dir.file("zero.wav"), zero);
  // The file's warning, with the stream's name: the read that finds the end knows the frames.
  const std::string warning =
      ": warning: -: the data chunk's size is 0, a placeholder; read the 8000 samples up to the "
      "end of the file\n";
  // Each program runs twice, once on the zero-size stream from standard input and once on the
  // intact file, and the two outputs must agree. That shows the whole of the audio was taken, not
  // just that the warning was given.
  const struct {
    const char* program;
    const char* args;
    const char* from_file;
    const char* output;
    bool reserve;  // the output's length was not known up front: room for ds64 is kept
  } runs[] = {
      {"pshift", "- piped.wav < zero.wav", "mono.wav file.wav", "piped.wav", true},
      {"alawrt", "- a.wav piped.wav < zero.wav", "mono.wav b.wav file.wav", "piped.wav", false},
      {"wavio", "convert --to s16 - piped.wav < zero.wav", "convert --to s16 mono.wav file.wav",
       "piped.wav", true},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.program);
    const char* program = program_path(run.program);
    if (program == nullptr) GTEST_SKIP() << run.program << " is not built";
    const ProgramRun piped = wavio_test::run_program(program, dir, run.args);
    EXPECT_EQ(piped.exit_code, 0);
    // The comparison is exact, so a second warning or a repeated one would fail.
    EXPECT_EQ(piped.err, std::string(run.program) + warning);
    const ProgramRun file = wavio_test::run_program(program, dir, run.from_file);
    EXPECT_EQ(file.exit_code, 0) << file.err;
    // Read before the next program runs, since each of them writes its reference to the same
    // file.wav.
    const Bytes from_file = wavio_test::read_bytes(dir.file("file.wav"));
    // Where room for ds64 is kept, the piped output is longer than the reference, so the reference
    // is put into that form first. The output of alawrt must match byte for byte as it is.
    EXPECT_EQ(wavio_test::read_bytes(dir.file(run.output)),
              run.reserve ? wavio_test::with_ds64_reserve(from_file) : from_file);
  }
}

// The help of each program names the encodings the library reads, by the names the registry
// gives them, so that the help cannot fall behind the library.
TEST(ProgramMessages, HelpNamesEveryEncoding) {
  for (const char* name : {"pshift", "alawrt", "wavio"}) {
    SCOPED_TRACE(name);
    const char* program = program_path(name);
    if (program == nullptr) GTEST_SKIP() << name << " is not built";
    TempDir dir;
    // For wavio the names are looked for in the help of convert, the command that takes an
    // encoding through --to.
    const ProgramRun help = wavio_test::run_program(
        program, dir, std::string(name) == "wavio" ? "convert --help" : "--help");
    EXPECT_EQ(help.exit_code, 0);
    for (const wavio::EncodingInfo& e : wavio::encodings()) {
      // The search matches anywhere in the text, so the help is free in its wording and order as
      // long as each short name appears as the registry spells it.
      EXPECT_NE(help.out.find(e.short_name), std::string::npos) << e.short_name;
    }
    EXPECT_EQ(help.out.find("seven"), std::string::npos);
  }
}

}  // namespace
