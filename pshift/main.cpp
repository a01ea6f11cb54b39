// pshift: changes the pitch, tempo or playback rate of a WAVE file; by default raises the pitch
// an octave and keeps the duration.
//
// The file streams through the library's wavio::PitchShifter a block at a time, so memory stays
// the same for any length; a helper thread shares the resampling.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "audio_seconds.hpp"
#include "batch_runner.hpp"
#include "carried_chunks.hpp"
#include "failure_note.hpp"
#include "output_checks.hpp"
#include "sample_io.hpp"
#include "shift_settings.hpp"
#include "stream_path.hpp"
#include "stretch.hpp"
#include "wavio/pitch_shifter.hpp"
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
         "       pshift [OPTIONS] -o DIR INPUT...\n"
         "Changes the pitch, the tempo or the playback rate of a WAVE file. With no option it\n"
         "raises the pitch by an octave and keeps the duration.\n"
         "INPUT may be in any encoding wavio reads, with 1 to 1024 channels:\n" +
         names +
         ".\nOUTPUT has the input's rate, channels and (but for -t and -r) length, in the\n"
         "input's encoding where that is PCM or float, and in 16-bit PCM for the coded ones.\n"
         "The channels are shifted together, so that their image holds: each splice's period\n"
         "is found on the mean of the channels ((L + R) / 2 for stereo) and every channel is\n"
         "spliced and resampled with it.\n"
         "With no option the output is the reference octave up, byte for byte: read back through\n"
         "a fixed 128-tap kernel, its last 20 to 40 ms silent. Every option (-p 12 too) is\n"
         "band-limited (nothing folds back above the new Nyquist frequency, no images below it)\n"
         "and keeps the input's last frames with no step at the end; --flush gives the octave\n"
         "of no option that end too.\n"
         "INPUT defaults to sine_500hz.wav, OUTPUT to pshift.wav (both in the current folder).\n"
         "Either may be - for standard input or output; -- ends the options.\n"
         "\n"
         "  -p, --pitch SEMITONES  change the pitch by SEMITONES, -24 to 24, fractions too\n"
         "                         (0.5 is a quarter tone)\n"
         "  --ratio FACTOR         multiply every frequency by FACTOR, 0.25 to 4; combines\n"
         "                         with -p\n"
         "  -t, --tempo PERCENT    play PERCENT faster (negative: slower), -80 to 300,\n"
         "                         keeping the pitch\n"
         "  -r, --rate PERCENT     play PERCENT faster as a tape does, pitch and tempo\n"
         "                         together, -75 to 300\n"
         "  --flush                keep the input's last frames and end without a step,\n"
         "                         with no other option too\n"
         "  -n, --no-clobber       refuse to replace an existing OUTPUT (with -o: skip an\n"
         "                         INPUT whose output exists)\n"
         "  --force-wave           write WAVE even when OUTPUT's name is of another audio\n"
         "                         format (.flac, .mp3, ...), which is refused otherwise\n"
         "  -h, --help             show this help and exit\n"
         "  --version              show the version and exit\n"
         "A value is the next argument or attached: -p 3, -p3, -p=3, --pitch=3; soundstretch's\n"
         "spellings -pitch=N, -tempo=N and -rate=N are taken too.\n"
         "The options combine: every frequency is multiplied by 2^(SEMITONES / 12) x FACTOR\n"
         "(together 0.25 to 4) x (1 + rate / 100), and the duration is divided by\n"
         "(1 + tempo / 100) x (1 + rate / 100); time is compressed at most 4 times. With none\n"
         "of them the pitch goes up an octave; with any of them, only what they ask changes.\n" +
         wavio_batch::batch_option_help();
}

// What the command line asks for: a run on `paths` with `settings`, or an exit with `exit_code`
// once its text has been printed.
struct CommandLine {
  bool run = false;
  int exit_code = 0;
  bool no_clobber = false;
  bool force_wave = false;         // write WAVE under a name of another audio format
  pshift::ShiftRequest request;    // what the options ask for, handed to the shifter
  pshift::ShiftSettings settings;  // the factors they resolve to
  std::vector<const char*> paths;
  wavio_batch::BatchOptions batch;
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

// A wrong option or value: the message and where the help is, so that the message stays on
// screen; exit status 2.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\ntry 'pshift --help'\n", kProgram, message.c_str());
  return 2;
}

// The whole of `text` as a finite number.
bool parse_number(const char* text, double* value) {
  if (*text == '\0') return false;
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return *end == '\0' && std::isfinite(*value);
}

// The options that take a value, and what they set; their ranges are the resolver's.
struct ValueOption {
  const char* short_name;  // nullptr where there is none
  const char* long_name;
  const char* soundstretch_name;  // soundstretch's spelling, "-pitch=N"; nullptr where none
  pshift::ShiftOption option;
};
constexpr ValueOption kPitch{"-p", "--pitch", "-pitch", pshift::ShiftOption::semitones};
constexpr ValueOption kTempo{"-t", "--tempo", "-tempo", pshift::ShiftOption::tempo};
constexpr ValueOption kRate{"-r", "--rate", "-rate", pshift::ShiftOption::rate};
constexpr ValueOption kRatio{nullptr, "--ratio", nullptr, pshift::ShiftOption::ratio};
constexpr const ValueOption* kValueOptions[] = {&kPitch, &kTempo, &kRate, &kRatio};

// Where `arg` names a value option: which one, and its value where the argument holds it
// ("--pitch=3", "-pitch=3", "-p=3", "-p3"; null for "--pitch", "-pitch" and "-p", whose value
// is the next argument). The long names and soundstretch's spellings are tried before the
// short names, so that "-pitch=3" and "-rate=5" are not "-p" and "-r" with "itch=3", "ate=5".
const ValueOption* value_option(const char* arg, const char** value) {
  *value = nullptr;
  for (const ValueOption* o : kValueOptions) {
    for (const char* name : {o->long_name, o->soundstretch_name}) {
      if (name == nullptr) continue;
      const std::size_t n = std::strlen(name);
      if (std::strncmp(arg, name, n) != 0) continue;
      if (arg[n] == '\0') return o;
      if (arg[n] == '=') {
        *value = arg + n + 1;
        return o;
      }
    }
  }
  for (const ValueOption* o : kValueOptions) {
    if (o->short_name == nullptr) continue;
    const std::size_t n = std::strlen(o->short_name);
    if (std::strncmp(arg, o->short_name, n) != 0) continue;
    if (arg[n] == '\0') return o;
    *value = arg + n + (arg[n] == '=' ? 1 : 0);
    return o;
  }
  return nullptr;
}

// A number printed as short as it reads: 12, -0.5, 0.25.
std::string shortest(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Records `v` for `option` in `request`.
void set_option(pshift::ShiftOption option, double v, pshift::ShiftRequest* request) {
  switch (option) {
    case pshift::ShiftOption::semitones:
      request->semitones = v;
      return;
    case pshift::ShiftOption::ratio:
      request->ratio = v;
      return;
    case pshift::ShiftOption::tempo:
      request->tempo_percent = v;
      return;
    case pshift::ShiftOption::rate:
      request->rate_percent = v;
      return;
  }
}

// Reads the arguments in order: -h/--help and --version print their text and end the parse;
// the value options take the next argument (or what follows '=' in the long form), whatever it
// starts with; any other argument starting with '-' (but "-" itself, and anything after "--")
// is refused, and so are more than `max_paths` paths.
CommandLine parse_command_line(int argc, char** argv, std::size_t max_paths) {
  CommandLine line;
  pshift::ShiftRequest& request = line.request;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_ended && arg[0] == '-' && arg[1] != '\0') {
      std::string batch_error;
      if (const wavio_batch::OptionTaken taken =
              wavio_batch::take_batch_option(argc, argv, &i, &line.batch, &batch_error);
          taken != wavio_batch::OptionTaken::no) {
        if (taken == wavio_batch::OptionTaken::yes) continue;
        line.exit_code = usage_error(batch_error);
        return line;
      }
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
      if (std::strcmp(arg, "--flush") == 0) {
        request.clean_end = true;
        continue;
      }
      if (std::strcmp(arg, "--force-wave") == 0) {
        line.force_wave = true;
        continue;
      }
      if (std::strcmp(arg, "--version") == 0) {
        // The vector path too: the same results on every path, but not the same speed.
        line.exit_code =
            print_text(std::string(kProgram) + " " + PSHIFT_VERSION + "\nvector path: " +
                       pshift::vector_path_name(pshift::best_vector_path()) + "\n");
        return line;
      }
      const char* value = nullptr;
      if (const ValueOption* option = value_option(arg, &value); option != nullptr) {
        if (value == nullptr) {
          if (i + 1 == argc) {
            line.exit_code = usage_error(std::string(arg) + " needs a value");
            return line;
          }
          value = argv[++i];
        }
        double v = 0.0;
        if (!parse_number(value, &v)) {
          line.exit_code =
              usage_error(std::string(option->long_name) + " takes a number, not '" + value + "'");
          return line;
        }
        if (!pshift::check_option(option->option, v)) {
          const pshift::OptionRange& range = pshift::option_range(option->option);
          line.exit_code = usage_error(std::string(option->long_name) + " " + value +
                                       " is out of range: " + shortest(range.min) + " to " +
                                       shortest(range.max) + range.unit);
          return line;
        }
        set_option(option->option, v, &request);
        continue;
      }
      line.exit_code = usage_error(std::string("unknown option '") + arg + "'");
      return line;
    }
    line.paths.push_back(arg);
  }
  if (line.paths.size() > max_paths && !line.batch.batch) {
    line.exit_code = usage_error(std::to_string(line.paths.size()) +
                                 " files given, and a run takes INPUT [OUTPUT]; to shift many "
                                 "files into a folder: pshift -o DIR INPUT...");
    return line;
  }
  if (const wavio::Status resolved = pshift::resolve_shift(request, &line.settings); !resolved) {
    line.exit_code = usage_error(resolved.message());
    return line;
  }
  line.run = true;
  return line;
}

// Prints a warning, if there is one.
void warn(const std::string& warning) {
  if (!warning.empty()) std::fprintf(stderr, "%s: warning: %s\n", kProgram, warning.c_str());
}

// Prints a warning and returns true for success, prints the failure and returns false.
bool report(const wavio::Status& status) {
  if (!status) {
    wavio_batch::note_failure(status.error());
    std::fprintf(stderr, "%s: %s\n", kProgram, status.message().c_str());
    return false;
  }
  warn(status.warning_line());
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

// A shifter with what the command line asks for; the work shares a helper thread.
wavio::Status configure(const pshift::ShiftRequest& request, wavio::PitchShifter* shifter) {
  const struct {
    const std::optional<double>& value;
    wavio::Status (wavio::PitchShifter::*set)(double);
  } options[] = {{request.semitones, &wavio::PitchShifter::set_pitch_semitones},
                 {request.ratio, &wavio::PitchShifter::set_pitch_ratio},
                 {request.tempo_percent, &wavio::PitchShifter::set_tempo_change},
                 {request.rate_percent, &wavio::PitchShifter::set_rate_change}};
  for (const auto& o : options) {
    if (!o.value) continue;
    if (wavio::Status s = (shifter->*o.set)(*o.value); !s) return s;
  }
  if (wavio::Status s = shifter->set_clean_end(request.clean_end); !s) return s;
  return shifter->set_threads(2);
}

// Reads the input a block at a time into the shifter, as 16-bit values or, where the samples are
// wider, as doubles, and writes what the shifter gives as it comes.
class ShiftLoop {
 public:
  ShiftLoop(wavio::Reader* reader, wavio::Writer* writer, wavio::PitchShifter* shifter,
            std::int32_t channels)
      : reader_(reader), writer_(writer), shifter_(shifter), channels_(channels) {}

  // Runs to the input's end, or to `frames` frames where that is known; the failure is named as
  // the reader, the writer or (with `name` in front) the shifter gives it.
  wavio::Status run(std::int64_t frames, bool doubles, const std::string& name) {
    const auto values = static_cast<std::size_t>(kBlock * channels_);
    std::vector<std::int16_t> samples(doubles ? 0 : values);
    std::vector<double> wide(doubles ? values : 0);
    output_.resize(values);
    for (std::int64_t read = 0;;) {
      const std::int64_t want =
          frames == pshift::kUnknownLength ? kBlock : std::min(kBlock, frames - read);
      if (want == 0) break;
      std::int64_t got = 0;
      wavio::Status s = doubles ? reader_->read(wide.data(), want, &got)
                                : reader_->read(samples.data(), want, &got);
      if (!s) return s;
      if (got == 0) break;  // flush() says where a known length was not reached
      read += got;
      s = doubles ? shifter_->put(wide.data(), got) : shifter_->put(samples.data(), got);
      if (!s) return named(name, s);
      if (s = write(); !s) return s;
    }
    if (wavio::Status s = shifter_->flush(); !s) return named(name, s);
    return write();
  }

 private:
  static constexpr std::int64_t kBlock = 16384;

  // The shifter's failure about the input, named as given.
  static wavio::Status named(const std::string& name, const wavio::Status& status) {
    return wavio::Status(status.error(), name, status.message());
  }
  wavio::Status write() {
    for (std::int64_t k; (k = shifter_->take(output_.data(), kBlock)) > 0;) {
      if (wavio::Status s = writer_->write(output_.data(), k); !s) return s;
    }
    return {};
  }

  wavio::Reader* reader_;
  wavio::Writer* writer_;
  wavio::PitchShifter* shifter_;
  std::int64_t channels_;
  std::vector<double> output_;
};

// Opens the input, in any of the library's formats and channel counts.
bool open_input(wavio::Reader* reader, const char* path) {
  return report(std::strcmp(path, "-") == 0 ? reader->open_stream(stdin, "-") : reader->open(path));
}

// Warns where no splice fits the input of the octave of no option: the stretcher needs more than
// twice the longest period it searches (40 ms), and leaves a shorter input all silent. A clean end
// shifts any length.
void warn_if_too_short(const char* path, std::int32_t sample_rate, std::int64_t frames,
                       const pshift::ShiftSettings& settings) {
  if (settings.clean_end) return;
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
// --no-clobber keeps.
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

// Streams the input through the pitch shift with `settings` into the output, committed only
// when every sample has been written. A file's length is known from the start and the output is
// declared with it; a stream's is known only at its end (it may end before its header says), so
// the shift then runs until the input ends and the output's sizes are written at the end (into a
// pipe: placeholder sizes). Where `audio_seconds` is given, it receives the input's length as its
// header says.
int process_file(const char* input_path, const char* output_path,
                 const pshift::ShiftRequest& request, const pshift::ShiftSettings& settings,
                 double* audio_seconds = nullptr) {
  wavio::Reader reader;
  if (!open_input(&reader, input_path)) return 1;
  const wavio::StreamInfo& info = reader.info();
  if (audio_seconds != nullptr) *audio_seconds = wavio_programs::audio_seconds(info);
  const std::string opening_warning = info.warning;
  const bool length_known = info.frames_known() && !wavio_programs::is_stream(input_path);
  const std::int64_t frames = length_known ? info.frames : pshift::kUnknownLength;
  wavio::PitchShifter shifter;
  if (!report(configure(request, &shifter))) return 1;
  if (wavio::Status status = length_known ? shifter.start(info.sample_rate, info.channels, frames)
                                          : shifter.start(info.sample_rate, info.channels);
      !status) {
    report(wavio::Status(status.error(), input_path, status.message()));
    return 1;
  }
  if (length_known) warn_if_too_short(input_path, info.sample_rate, frames, settings);
  const std::int64_t output_frames =
      length_known ? pshift::shifted_length(frames, settings) : wavio::Writer::unknown_frames;
  // Tempo and rate change the length, which moves markers and loops; the pitch alone does not.
  const bool length_changes =
      length_known ? output_frames != frames : settings.tempo != 1.0 || settings.rate != 1.0;
  wavio::Writer writer;
  wavio_programs::CarriedChunks carried;
  wavio_programs::carried_chunks(&reader, {.samples = true, .length = length_changes}, &carried);
  warn(carried.warning);
  if (!report(wavio_programs::add_carried(&writer, carried))) return 1;
  const wavio::Encoding encoding = output_encoding(info.encoding);
  const wavio::Status opened =
      std::strcmp(output_path, "-") == 0
          ? writer.open_stream(stdout, "-", encoding, info.channels, info.sample_rate,
                               output_frames)
          : writer.open(output_path, encoding, info.channels, info.sample_rate, output_frames);
  if (!report(opened)) return 1;
  ShiftLoop loop(&reader, &writer, &shifter, info.channels);
  if (!report(loop.run(frames, wider_than_16_bits(info.encoding), input_path))) {
    return 1;  // the writer drops its temporary file
  }
  if (!length_known) {
    // The read that found the stream's end says what the header claimed, as a file's open does.
    if (info.warning != opening_warning) warn(info.warning);
    warn_if_too_short(input_path, info.sample_rate, info.frames, settings);
  }
  return report(writer.commit()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A fatal signal removes the temporary file of an output not yet finished.
  if (const wavio::Status s = wavio::cleanup_on_signals(); !s) {
    std::fprintf(stderr, "%s: warning: %s\n", kProgram, s.message().c_str());
  }
  const CommandLine line = parse_command_line(argc, argv, 2);
  if (!line.run) return line.exit_code;
  if (line.batch.batch) {
    wavio_batch::BatchJob job;
    job.program = kProgram;
    job.inputs.assign(line.paths.begin(), line.paths.end());
    job.no_clobber = line.no_clobber;
    job.force_wave = line.force_wave;
    job.run_one = [&line](const wavio_batch::BatchItem& item, double* audio_seconds) {
      return process_file(item.input.c_str(), item.outputs[0].c_str(), line.request, line.settings,
                          audio_seconds);
    };
    return wavio_batch::run_batch(line.batch, job);
  }
  const char* input_path = line.paths.size() > 0 ? line.paths[0] : kDefaultInput;
  const char* output_path = line.paths.size() > 1 ? line.paths[1] : kDefaultOutput;
  if (!names_given(input_path, output_path)) return 1;
  if (const std::string problem = wavio_programs::foreign_format_problem(
          wavio::printable_name(output_path), output_path, line.force_wave);
      !problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
    return 2;
  }
  if (!check_names(line, output_path)) return 1;
  return process_file(input_path, output_path, line.request, line.settings);
}
