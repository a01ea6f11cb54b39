// Every program given the same damaged bytes through a pipe as by name: a recording cut short
// (mid-data, mid-frame, just after the data header, inside an IMA ADPCM block header) and a
// stream whose data size is the placeholder 0 with audio that starts with printable bytes. Each
// gives the frames that arrived and the warning that the file gives, with "-" for its name.
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::ProgramRun;
using wavio_test::quoted;
using wavio_test::TempDir;

constexpr std::int32_t kRate = 8000;
constexpr std::int64_t kFrames = 4000;

// `frames` of a loud tone in `encoding`, as the library writes it.
Bytes whole_file(const TempDir& dir, wavio::Encoding encoding, int channels) {
  std::vector<double> samples(static_cast<std::size_t>(kFrames * channels));
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.6 * std::sin(0.05 * i);
  const std::string path = dir.file("whole.wav");
  wavio::Writer writer;
  EXPECT_TRUE(writer.open(path.c_str(), encoding, channels, kRate, kFrames));
  EXPECT_TRUE(writer.write(samples.data(), kFrames));
  EXPECT_TRUE(writer.commit());
  return wavio_test::read_bytes(path);
}

std::size_t data_offset(const Bytes& file) {
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = wavio_test::load_le32(file.data() + at + 4);
    if (std::memcmp(file.data() + at, "data", 4) == 0) return at + 8;
    at += 8 + size + (size & 1u);
  }
  return file.size();
}

// 16-bit PCM whose RIFF and data sizes are 0 and whose audio begins "m3i3", which reads as
// four printable bytes where a chunk ID would stand.
Bytes zero_size_stream() {
  wavio_test::WaveBytes bytes;
  bytes.id("RIFF").u32(0).id("WAVE");
  bytes.id("fmt ").u32(16).raw(wavio_test::fmt_body(1, 1, kRate, 2, 16));
  bytes.id("data").u32(0).raw({'m', '3', 'i', '3'});
  for (int i = 0; i < 2000; ++i) bytes.u16(static_cast<std::uint16_t>(9000 + (i % 50) * 37));
  return bytes.bytes();
}

struct Damage {
  std::string name;
  Bytes bytes;
};

// The damaged inputs: each encoding cut in each of the ways a capture killed mid-way leaves.
std::vector<Damage> damaged_inputs(const TempDir& dir) {
  std::vector<Damage> inputs;
  const struct {
    const char* name;
    wavio::Encoding encoding;
    int channels;
  } layouts[] = {{"s16", wavio::Encoding::pcm16, 1},    {"s16 stereo", wavio::Encoding::pcm16, 2},
                 {"u8", wavio::Encoding::pcm8, 1},      {"alaw", wavio::Encoding::alaw, 1},
                 {"s24", wavio::Encoding::pcm24, 1},    {"float", wavio::Encoding::float32, 1},
                 {"ima", wavio::Encoding::ima_adpcm, 1}};
  for (const auto& layout : layouts) {
    const Bytes whole = whole_file(dir, layout.encoding, layout.channels);
    const std::size_t data = data_offset(whole);
    const std::size_t frame =
        layout.encoding == wavio::Encoding::ima_adpcm
            ? 256
            : static_cast<std::size_t>(wavio::encoding_info(layout.encoding)->bits_per_sample / 8 *
                                       layout.channels);
    const auto cut = [&](const char* how, std::size_t data_bytes) {
      const auto end = static_cast<std::ptrdiff_t>(data + data_bytes);
      inputs.push_back(
          {std::string(layout.name) + ", " + how, Bytes(whole.begin(), whole.begin() + end)});
    };
    cut("mid-data", (whole.size() - data) / 2 / frame * frame);
    if (frame > 1) cut("mid-frame", (whole.size() - data) / 2 / frame * frame + frame / 2 + 1);
    cut("just after the data header", 0);
    if (layout.encoding == wavio::Encoding::ima_adpcm) cut("inside a block header", 3 * 256 + 2);
  }
  inputs.push_back({"zero data size, printable audio", zero_size_stream()});
  return inputs;
}

// Runs `args` with `input` on standard input through a pipe (`cat input | program args`).
ProgramRun run_piped(const char* program, const TempDir& folder, const std::string& input,
                     const std::string& args) {
  const TempDir logs;
  const std::string command = "cd " + quoted(folder.path().string()) + " && cat " + quoted(input) +
                              " | " + quoted(program) + " " + args + " >" +
                              quoted(logs.file("out")) + " 2>" + quoted(logs.file("err"));
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, wavio_test::text_of(logs.file("out")),
          wavio_test::text_of(logs.file("err"))};
}

// The samples of a WAVE file, in a file or in memory; `ok` false where it does not read.
struct Samples {
  bool ok = false;
  std::vector<std::int16_t> values;
};

Samples read_all(wavio::Reader* reader, wavio::Status opened) {
  Samples s;
  if (!opened) return s;
  std::vector<std::int16_t> block(4096 * static_cast<std::size_t>(reader->info().channels));
  for (std::int64_t got = 1; got > 0;) {
    if (!reader->read(block.data(), 4096, &got)) return s;
    s.values.insert(s.values.end(), block.begin(), block.begin() + got * reader->info().channels);
  }
  s.ok = true;
  return s;
}

Samples samples_of_file(const std::string& path) {
  wavio::Reader reader;
  const wavio::Status opened = reader.open(path.c_str());
  return read_all(&reader, opened);
}

Samples samples_of_bytes(const std::string& bytes) {
  wavio::Reader reader;
  const wavio::Status opened = reader.open_memory(bytes.data(), bytes.size(), "out");
  return read_all(&reader, opened);
}

// `text` with every "in.wav" (the name the file was given) as "-" (the pipe's name).
std::string as_piped(std::string text) {
  for (std::size_t at; (at = text.find("in.wav")) != std::string::npos;) text.replace(at, 6, "-");
  return text;
}

struct Command {
  const char* name;
  const char* const* program;
  std::string by_name;    // the arguments with the input named in.wav
  std::string by_pipe;    // the same with the input on standard input, out.wav into a file
  std::string into_pipe;  // the same with the output on standard output too ("" where none)
  bool mono_only;
};

TEST(CutStreamPrograms, APipeGivesWhatTheSameBytesGiveAsAFile) {
  const TempDir sources;
  const std::vector<Damage> inputs = damaged_inputs(sources);
  const Command commands[] = {
      {"wavio convert --to s16", &wavio_test::kWavio, "convert --to s16 in.wav out.wav",
       "convert --to s16 - out.wav", "convert --to s16 - -", false},
      {"wavio convert --to ima", &wavio_test::kWavio, "convert --to ima in.wav out.wav",
       "convert --to ima - out.wav", "", true},
      {"alawrt", &wavio_test::kAlawrt, "in.wav a.wav out.wav", "- a.wav out.wav", "- a.wav -",
       true},
      {"pshift", &wavio_test::kPshift, "in.wav out.wav", "- out.wav", "- -", false},
      {"pshift -t 25", &wavio_test::kPshift, "-t 25 in.wav out.wav", "-t 25 - out.wav", "-t 25 - -",
       false},
  };
  for (const Command& command : commands) {
    if (*command.program == nullptr) GTEST_SKIP() << "the programs are not built";
    for (const Damage& input : inputs) {
      const bool stereo = input.name.find("stereo") != std::string::npos;
      if (command.mono_only && stereo) continue;
      SCOPED_TRACE(std::string(command.name) + ", " + input.name);
      const TempDir dir;
      wavio_test::write_bytes(dir.file("in.wav"), input.bytes);
      const ProgramRun file = wavio_test::run_program(*command.program, dir, command.by_name);
      ASSERT_EQ(file.exit_code, 0) << file.err;
      EXPECT_NE(file.err.find("warning: in.wav: "), std::string::npos) << file.err;
      const Samples from_file = samples_of_file(dir.file("out.wav"));
      ASSERT_TRUE(from_file.ok);

      const ProgramRun piped =
          run_piped(*command.program, dir, dir.file("in.wav"), command.by_pipe);
      EXPECT_EQ(piped.exit_code, 0) << piped.err;
      EXPECT_EQ(piped.err, as_piped(file.err));
      const Samples from_pipe = samples_of_file(dir.file("out.wav"));
      EXPECT_TRUE(from_pipe.ok);
      EXPECT_EQ(from_pipe.values, from_file.values);

      if (command.into_pipe.empty()) continue;
      const ProgramRun through =
          run_piped(*command.program, dir, dir.file("in.wav"), command.into_pipe);
      EXPECT_EQ(through.exit_code, 0) << through.err;
      EXPECT_EQ(through.err, as_piped(file.err));
      const Samples streamed = samples_of_bytes(through.out);
      EXPECT_TRUE(streamed.ok);
      EXPECT_EQ(streamed.values, from_file.values);
    }
  }
}

// `wavio info -` reads the pipe to its end and tells what the file tells.
TEST(CutStreamPrograms, InfoOfAPipeTellsWhatTheFileTells) {
  if (wavio_test::kWavio == nullptr) GTEST_SKIP() << "the programs are not built";
  const TempDir sources;
  for (const Damage& input : damaged_inputs(sources)) {
    SCOPED_TRACE(input.name);
    const TempDir dir;
    wavio_test::write_bytes(dir.file("in.wav"), input.bytes);
    const ProgramRun file =
        wavio_test::run_program(wavio_test::kWavio, dir, "info -s --field warning in.wav");
    ASSERT_EQ(file.exit_code, 0) << file.err;
    EXPECT_NE(file.out.find("in.wav: "), std::string::npos) << file.out;
    const ProgramRun piped =
        run_piped(wavio_test::kWavio, dir, dir.file("in.wav"), "info -s --field warning -");
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.out, as_piped(file.out));
  }
}

}  // namespace
