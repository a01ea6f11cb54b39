// The programs at the end of a pipe from espeak-ng, FFmpeg and SoX, whose headers carry
// placeholder sizes when they write into a pipe: what comes out, into a file or into a pipe, is
// what the same input gives when it is read from a regular file.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "tools.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace wavio_interop {
namespace {

using wavio_test::TempDir;

struct PipeSource {
  const char* name;
  int channels;
  const char* tool;     // the command that must be installed
  const char* command;  // writes a WAVE stream to standard output
};

const PipeSource kSources[] = {
    {"espeak-ng", 1, "espeak-ng",
     "espeak-ng --stdout 'the commands as people use them' 2>>tools.err"},
    {"FFmpeg stereo", 2, "ffmpeg",
     "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=220:sample_rate=16000:duration=0.6 "
     "-ac 2 -f wav -"},
    {"FFmpeg A-law", 1, "ffmpeg",
     "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=330:sample_rate=8000:duration=0.6 "
     "-c:a pcm_alaw -f wav -"},
    {"SoX 16-bit", 1, "sox",
     "sox -D -R -n -r 16000 -c 1 -b 16 -t wav - synth 0.6 sine 300 2>>tools.err"},
    {"SoX IMA ADPCM", 1, "sox",
     "sox -D -R -n -r 8000 -c 1 -e ima-adpcm -t wav - synth 0.6 sine 300 gain -3 2>>tools.err"},
    {"SoX float", 1, "sox",
     "sox -D -R -n -r 16000 -c 1 -e floating-point -b 32 -t wav - synth 0.6 sine 300 gain -3 "
     "2>>tools.err"},
};

// One way a program is run: on the regular file "src.wav", and at the end of the source's pipe
// with its output to a file and to a pipe. Each writes the files `outputs`, prefixed "file_" or
// "pipe_" and "piped_" for the three ways.
struct ProgramForm {
  const char* name;
  const char* program;
  int max_channels;
  const char* file_args;    // {in} and {out...} stand for the names
  const char* stdin_args;   // reads "-"
  const char* stdout_args;  // writes "-", which goes into `cat`
  std::vector<const char*> outputs;
  // A pipe gets the exact header: what goes into it comes from a file, whose length is known
  // before. What comes straight from a stream, which may end before its header says, goes
  // with placeholder sizes.
  bool same_bytes_into_pipe;
};

const ProgramForm kForms[] = {
    {"pshift", wavio_test::kPshift, 2, "src.wav {0}", "- {0}", "- -", {"out.wav"}, false},
    {"alawrt",
     wavio_test::kAlawrt,
     1,
     "src.wav {1} {0}",
     "- {1} {0}",
     "- {1} -",
     {"out.wav", "a.wav"},
     true},
    {"wavio convert",
     wavio_test::kWavio,
     2,
     "convert --to s16 src.wav {0}",
     "convert --to s16 - {0}",
     "convert --to s16 - -",
     {"out.wav"},
     false},
};

std::string with_names(std::string args, const ProgramForm& form, const std::string& prefix) {
  for (std::size_t i = 0; i < form.outputs.size(); ++i) {
    std::string key = std::to_string(i);
    key.insert(key.begin(), '{');
    key += '}';
    for (std::size_t at; (at = args.find(key)) != std::string::npos;) {
      args.replace(at, key.size(), prefix + form.outputs[i]);
    }
  }
  return args;
}

int shell(const TempDir& dir, const std::string& command) {
  const std::string line = "cd " + quoted(dir.path().string()) + " && " + command;
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every sample a file holds, as doubles, read with our reader.
std::vector<double> samples_of(const std::string& path) {
  wavio::Signal signal;
  const wavio::Status st = wavio::read_signal(&signal, path.c_str());
  EXPECT_TRUE(st) << st.message();
  return signal.samples;
}

TEST(Pipelines, EachProgramTakesAStreamOfUnknownLength) {
  for (const PipeSource& source : kSources) {
    SCOPED_TRACE(source.name);
    WAVIO_REQUIRE_PEER(have_command(source.tool), source.tool);
    TempDir dir;
    // The stream is kept as it came through a pipe (a tool that can seek in its output patches
    // its header), so that the regular file holds the same bytes.
    ASSERT_EQ(shell(dir, std::string(source.command) + " | cat > src.wav"), 0);
    for (const ProgramForm& form : kForms) {
      SCOPED_TRACE(form.name);
      if (form.program == nullptr) GTEST_SKIP() << form.name << " is not built";
      if (source.channels > form.max_channels) continue;
      const std::string program = quoted(form.program);
      ASSERT_EQ(shell(dir, program + " " + with_names(form.file_args, form, "file_")), 0);
      ASSERT_EQ(shell(dir, std::string(source.command) + " | " + program + " " +
                               with_names(form.stdin_args, form, "pipe_")),
                0);
      ASSERT_EQ(
          shell(dir, std::string(source.command) + " | " + program + " " +
                         with_names(form.stdout_args, form, "piped_") + " | cat > piped_out.wav"),
          0);
      for (const char* output : form.outputs) {
        SCOPED_TRACE(output);
        // A file whose length was not known up front keeps the JUNK reserve for ds64.
        const wavio_test::Bytes from_pipe =
            wavio_test::read_bytes(dir.file(std::string("pipe_") + output));
        const wavio_test::Bytes from_file =
            wavio_test::read_bytes(dir.file(std::string("file_") + output));
        EXPECT_TRUE(from_pipe == from_file ||
                    from_pipe == wavio_test::with_ds64_reserve(from_file));
      }
      const std::string from_file = dir.file("file_out.wav");
      const std::string into_pipe = dir.file("piped_out.wav");
      if (form.same_bytes_into_pipe) {
        EXPECT_EQ(wavio_test::read_bytes(into_pipe), wavio_test::read_bytes(from_file));
      } else {
        EXPECT_EQ(samples_of(into_pipe), samples_of(from_file));
        // The placeholders into the pipe are read to the end by SoX and FFmpeg, from a pipe too.
        const std::string err = " 2>>" + quoted(dir.file("tools.err"));
        const RunResult ours = run("sox " + quoted(from_file) + " -t raw -" + err + " | od -An");
        const RunResult sox =
            run("cat " + quoted(into_pipe) + " | sox -t wav - -t raw -" + err + " | od -An");
        EXPECT_EQ(sox.output, ours.output);
        // FFmpeg gives the samples as 16-bit values, whatever the file's encoding (pshift keeps
        // a float input's), so it reads the file for the comparison too.
        const RunResult ffmpeg_of_file = run("ffmpeg -nostdin -v error -i " + quoted(from_file) +
                                             " -f s16le -" + err + " | od -An");
        const RunResult ffmpeg =
            run("cat " + quoted(into_pipe) + " | ffmpeg -nostdin -v error -f wav -i - -f s16le -" +
                err + " | od -An");
        EXPECT_EQ(ffmpeg.output, ffmpeg_of_file.output);
      }
    }
    // info says the same of the stream as of the file, but for the name.
    if (wavio_test::kWavio != nullptr) {
      const std::string wavio = quoted(wavio_test::kWavio);
      const RunResult file =
          run("cd " + quoted(dir.path().string()) + " && " + wavio + " info -s -r -c src.wav");
      const RunResult piped = run("cd " + quoted(dir.path().string()) + " && " + source.command +
                                  " | " + wavio + " info -s -r -c -");
      EXPECT_EQ(piped.output, file.output);
    }
  }
}

}  // namespace
}  // namespace wavio_interop
