// pshift: raises the pitch of a WAVE file by an octave, keeping its duration.
//
// The file streams through the pitch shift a block at a time, so memory stays the same for any
// length: the stretcher reads the input and the resampler writes the output, each on a thread
// of its own.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "carried_chunks.hpp"
#include "output_checks.hpp"
#include "pitch_shift.hpp"
#include "spooled_input.hpp"
#include "stream.hpp"
#include "stretch.hpp"
#include "wavio/wavio.hpp"

namespace {

constexpr const char* kProgram = "pshift";
constexpr const char* kDefaultInput = "sine_500hz.wav";
constexpr const char* kDefaultOutput = "pshift.wav";

// The help text; the encodings it names are the library's own.
std::string usage() {
  std::string names;
  for (const wavio::EncodingInfo& e : wavio::encodings()) {
    names += (names.empty() ? "" : ", ") + std::string(e.short_name);
  }
  return "usage: pshift [OPTIONS] [INPUT [OUTPUT]]\n"
         "Raises the pitch of a WAVE file by an octave and keeps its duration.\n"
         "INPUT may be in any encoding wavio reads, with 1 to 1024 channels:\n" +
         names +
         ".\nOUTPUT has the input's rate, channels and length, in the input's encoding where that\n"
         "is PCM or float, and in 16-bit PCM for the coded ones. The channels are shifted\n"
         "together, so that their image holds: each splice's period is found on the mean of the\n"
         "channels ((L + R) / 2 for stereo) and every channel is spliced and resampled with it.\n"
         "INPUT defaults to sine_500hz.wav, OUTPUT to pshift.wav (both in the current folder).\n"
         "Either may be - for standard input or output; -- ends the options. A stream whose\n"
         "header gives no length is read to its end first.\n"
         "\n"
         "  -n, --no-clobber  refuse to replace an existing OUTPUT\n"
         "  -h, --help        show this help and exit\n"
         "  --version         show the version and exit\n";
}

// Above this rate the lag search, which grows with the square of the rate, would run for hours;
// it is the highest rate that audio hardware uses.
constexpr std::int32_t kMaxSampleRate = 768000;

// What the command line asks for: a run on `paths`, or an exit with `exit_code` once its
// text has been printed.
struct CommandLine {
  bool run = false;
  int exit_code = 0;
  bool no_clobber = false;
  std::vector<const char*> paths;
};

// Prints the help or version text; a text that cannot be written is a failure.
int print_text(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", kProgram,
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

// Reads the arguments in order: -h/--help and --version print their text and end the parse;
// any other argument starting with '-' (but "-" itself, and anything after "--") is refused,
// and so are more than `max_paths` paths.
CommandLine parse_command_line(int argc, char** argv, std::size_t max_paths) {
  CommandLine line;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_ended && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--") == 0) {
        options_ended = true;
        continue;
      }
      if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
        line.exit_code = print_text(usage());
        return line;
      }
      if (std::strcmp(arg, "-n") == 0 || std::strcmp(arg, "--no-clobber") == 0) {
        line.no_clobber = true;
        continue;
      }
      if (std::strcmp(arg, "--version") == 0) {
        line.exit_code = print_text(std::string(kProgram) + " " + PSHIFT_VERSION + "\n");
        return line;
      }
      std::fprintf(stderr, "%s: unknown option '%s'\n%s", kProgram, arg, usage().c_str());
      line.exit_code = 2;
      return line;
    }
    line.paths.push_back(arg);
  }
  if (line.paths.size() > max_paths) {
    std::fprintf(stderr, "%s: too many arguments\n%s", kProgram, usage().c_str());
    line.exit_code = 2;
    return line;
  }
  line.run = true;
  return line;
}

// Prints a warning and returns true for success, prints the failure and returns false.
bool report(const wavio::Status& status) {
  if (!status) {
    std::fprintf(stderr, "%s: %s\n", kProgram, status.message.c_str());
    return false;
  }
  if (status.has_warning()) {
    std::fprintf(stderr, "%s: warning: %s\n", kProgram, status.message.c_str());
  }
  return true;
}

// Whether an encoding's samples are wider than 16 bits, and so go through the pitch shift as
// the doubles the reader gives; the others are read as 16-bit values, which they all fit.
bool wider_than_16_bits(wavio::Encoding encoding) {
  const wavio::EncodingInfo* info = wavio::encoding_info(encoding);
  return info->linear && info->bits_per_sample > 16;
}

// The output keeps the input's encoding where that is linear PCM or float; a coded input (G.711,
// ADPCM) gives 16-bit PCM, the width its samples decode to.
wavio::Encoding output_encoding(wavio::Encoding input) {
  return wavio::encoding_info(input)->linear ? input : wavio::Encoding::pcm16;
}

// The input file as interleaved frames: 16-bit values, or doubles where it holds wider ones.
class FileSource : public pshift::SampleSource {
 public:
  explicit FileSource(wavio::Reader* reader)
      : reader_(reader), doubles_(wider_than_16_bits(reader->info().encoding)) {}
  bool gives_doubles() const override { return doubles_; }
  wavio::Status read(std::int16_t* out, std::int64_t max, std::int64_t* got) override {
    return reader_->read(out, max, got);
  }
  wavio::Status read_doubles(double* out, std::int64_t max, std::int64_t* got) override {
    return reader_->read(out, max, got);
  }

 private:
  wavio::Reader* reader_;
  bool doubles_;
};

// The output file, quantised to its encoding's width as it is written (floats as they are).
class FileSink : public pshift::SampleSink {
 public:
  explicit FileSink(wavio::Writer* writer) : writer_(writer) {}
  wavio::Status write(const double* samples, std::int64_t count) override {
    return writer_->write(samples, count);
  }

 private:
  wavio::Writer* writer_;
};

// Opens the input, in any of the library's formats and channel counts.
bool open_input(wavio::Reader* reader, const char* path) {
  return report(std::strcmp(path, "-") == 0 ? reader->open_stream(stdin, "-") : reader->open(path));
}

// Warns where no splice fits the input: the stretcher needs more than twice the longest period
// it searches (40 ms), and leaves a shorter input all silent.
void warn_if_too_short(const char* path, std::int32_t sample_rate, std::int64_t frames) {
  const std::int64_t needed =
      2 * static_cast<std::int64_t>(pshift::splice_lengths(sample_rate).longest_period);
  if (frames > needed) return;
  std::fprintf(stderr,
               "%s: warning: %s: %lld samples are too short to shift: more than %lld (40 ms at "
               "%d Hz) are needed, and the output is silent\n",
               kProgram, wavio::printable_name(path).c_str(), static_cast<long long>(frames),
               static_cast<long long>(needed), sample_rate);
}

// Refuses, before any work, what the names alone show: a missing default input, an OUTPUT that
// --no-clobber keeps; and warns of an OUTPUT named for another audio format.
bool check_names(const CommandLine& line, const char* output_path) {
  if (line.paths.empty() && ::access(kDefaultInput, F_OK) != 0) {
    std::fprintf(stderr,
                 "%s: no INPUT given, and the default input %s is not in this folder (the "
                 "defaults are INPUT %s and OUTPUT %s); see pshift --help\n",
                 kProgram, kDefaultInput, kDefaultInput, kDefaultOutput);
    return false;
  }
  if (line.no_clobber && wavio_programs::would_replace(output_path)) {
    std::fprintf(stderr, "%s: %s: exists, and --no-clobber keeps it\n", kProgram,
                 wavio::printable_name(output_path).c_str());
    return false;
  }
  if (const std::string ext = wavio_programs::other_audio_extension(output_path); !ext.empty()) {
    std::fprintf(stderr, "%s: warning: %s: written as WAVE whatever %s says\n", kProgram,
                 wavio::printable_name(output_path).c_str(), ext.c_str());
  }
  return true;
}

// An empty name is refused before any work, not when the output would be renamed into place.
bool names_given(const char* input_path, const char* output_path) {
  const bool input_empty = *input_path == '\0';
  if (!input_empty && *output_path != '\0') return true;
  std::fprintf(stderr, "%s: %s is an empty name; give a file name, or - for standard %s\n",
               kProgram, input_empty ? "INPUT" : "OUTPUT", input_empty ? "input" : "output");
  return false;
}

// Streams the input through the pitch shift into the output, which is declared with the
// input's length and committed only when every sample has been written.
int process_file(const char* input_path, const char* output_path) {
  wavio::Reader reader;
  if (!open_input(&reader, input_path)) return 1;
  const wavio::StreamInfo& info = reader.info();
  const std::string input_name = wavio::printable_name(input_path);
  // The output has the input's length, which the pitch shift needs from the start: a stream
  // that does not say it is read to its end first, in the values the shift will take.
  const bool spool = !info.frames_known();
  std::int64_t frames = info.frames;
  pshift::SpooledInput spooled;
  if (spool) {
    if (!report(spooled.fill(&reader, input_name.c_str(), wider_than_16_bits(info.encoding)))) {
      return 1;
    }
    frames = spooled.frames();
  }
  if (info.sample_rate > kMaxSampleRate) {
    std::fprintf(stderr, "%s: %s: sample rate %d is above the maximum of %d\n", kProgram,
                 input_name.c_str(), info.sample_rate, kMaxSampleRate);
    return 1;
  }
  if (wavio::Status status = pshift::check_stretch(info.sample_rate, frames, pshift::kStretchRate);
      !status) {
    status.message = input_name + ": " + status.message;
    report(status);
    return 1;
  }
  warn_if_too_short(input_path, info.sample_rate, frames);
  wavio::Writer writer;
  // The output has the input's length, so markers and loops stay true; the samples change.
  wavio_programs::CarriedChunks carried;
  if (!report(wavio_programs::carried_chunks(&reader, {.samples = true}, &carried))) return 1;
  if (!report(wavio_programs::add_carried(&writer, carried))) return 1;
  const wavio::Encoding encoding = output_encoding(info.encoding);
  const wavio::Status opened =
      std::strcmp(output_path, "-") == 0
          ? writer.open_stream(stdout, "-", encoding, info.channels, info.sample_rate, frames)
          : writer.open(output_path, encoding, info.channels, info.sample_rate, frames);
  if (!report(opened)) return 1;
  FileSource file_source(&reader);
  pshift::SampleSource* source =
      spool ? static_cast<pshift::SampleSource*>(&spooled) : &file_source;
  FileSink sink(&writer);
  if (!report(pshift::pitch_shift_stream(info.sample_rate, frames, info.channels, source, &sink,
                                         input_name.c_str()))) {
    return 1;  // the writer drops its temporary file
  }
  return report(writer.commit()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = parse_command_line(argc, argv, 2);
  if (!line.run) return line.exit_code;
  const char* input_path = line.paths.size() > 0 ? line.paths[0] : kDefaultInput;
  const char* output_path = line.paths.size() > 1 ? line.paths[1] : kDefaultOutput;
  if (!names_given(input_path, output_path)) return 1;
  if (!check_names(line, output_path)) return 1;
  return process_file(input_path, output_path);
}
