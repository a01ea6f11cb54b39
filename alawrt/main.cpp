// alawrt: passes a mono recording through G.711 A-law coding and back.
//
//   alawrt [-n] [INPUT [ALAW [OUTPUT]]]
//   alawrt [-n] [-j N] [-q] [--progress] -o DIR INPUT...
//
// Streams INPUT (any of the library's encodings, one channel) through the A-law coder into ALAW,
// then ALAW back through the decoder into OUTPUT as 16-bit PCM, a block at a time, so memory stays
// the same for any length. Every stage works on 16-bit values: a 16-bit sample, its A-law code and
// the code's value are all a double would hold, so the files are the same as through doubles.
// Silent on success; stops at the first step that fails.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "audio_seconds.hpp"
#include "batch_runner.hpp"
#include "carried_chunks.hpp"
#include "failure_note.hpp"
#include "output_checks.hpp"
#include "stream_path.hpp"
#include "wavio/wavio.hpp"

namespace {

constexpr const char* kDefaults[] = {"vocal.wav", "pcma.wav", "pcm.wav"};

// The help text; the encodings it names are the library's own.
std::string usage() {
  std::string names;
  for (const wavio::EncodingInfo& e : wavio::encodings()) {
    names += (names.empty() ? "" : ", ") + std::string(e.short_name);
  }
  return "usage: alawrt [-n] [INPUT [ALAW [OUTPUT]]]\n"
         "       alawrt [-n] [-j N] [-q] [--progress] -o DIR INPUT...\n"
         "Passes a mono WAVE file through G.711 A-law coding and back: writes INPUT A-law\n"
         "coded to ALAW, reads ALAW back and writes the decoded signal to OUTPUT as 16-bit PCM.\n"
         "INPUT may be in any encoding wavio reads, with one channel:\n" +
         names +
         ".\nIt is coded from its 16-bit values, the resolution A-law takes.\n"
         "INPUT defaults to vocal.wav, ALAW to pcma.wav, OUTPUT to pcm.wav (in the current\n"
         "folder). INPUT and OUTPUT may be - for standard input and output; ALAW is read back,\n"
         "so it is a file, and must not be INPUT or OUTPUT. -- ends the options.\n"
         "With -o, each INPUT NAME.wav gives DIR/NAME.alaw.wav (A-law) and DIR/NAME.decoded.wav\n"
         "(16-bit PCM).\n"
         "\n"
         "  -n, --no-clobber  refuse to replace an existing ALAW or OUTPUT (with -o: skip an\n"
         "                    INPUT whose two outputs exist)\n"
         "  --force-wave      write WAVE even under a name of another audio format (.flac,\n"
         "                    .mp3, ...), which is refused otherwise\n"
         "  -h, --help        show this help and exit\n"
         "  --version         show the version and exit\n" +
         wavio_batch::batch_option_help();
}

// The batch form's two outputs of an input, side by side: the A-law file and the decoded one,
// named after the input without its .wav.
std::vector<std::string> batch_names(const std::string& file_name) {
  std::string stem = file_name;
  if (stem.size() > 4) {
    std::string ext = stem.substr(stem.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".wav") stem.resize(stem.size() - 4);
  }
  return {stem + ".alaw.wav", stem + ".decoded.wav"};
}

// Large enough that the system calls cost little beside the bytes they move.
constexpr std::int64_t kBlockFrames = 131072;

// Prints a warning, if there is one.
void warn(const std::string& warning) {
  if (!warning.empty()) std::fprintf(stderr, "alawrt: warning: %s\n", warning.c_str());
}

// Prints a failure or a warning; true when the program may go on.
bool report(const wavio::Status& status) {
  if (!status) {
    wavio_batch::note_failure(status.error());
    std::fprintf(stderr, "alawrt: %s\n", status.message().c_str());
    return false;
  }
  warn(status.warning_line());
  return true;
}

// Opens `path` ("-": standard input) and refuses anything but one channel, and, where
// `encoding` is given, anything but that encoding.
bool open_input(wavio::Reader* reader, const char* path, const wavio::Encoding* encoding) {
  const bool standard_input = std::strcmp(path, "-") == 0;
  if (!report(standard_input ? reader->open_stream(stdin, "-") : reader->open(path))) return false;
  const wavio::StreamInfo& info = reader->info();
  std::string problem;
  if (encoding != nullptr && info.encoding != *encoding) {
    problem = std::string("expected ") + wavio::encoding_name(*encoding) + ", found " +
              wavio::encoding_name(info.encoding);
  } else if (info.channels != 1) {
    problem = "alawrt codes one channel, and this file has " + std::to_string(info.channels) +
              "; make a mono file with: wavio convert --to s16 --mono " +
              wavio::printable_name(path) + " mono.wav";
  }
  if (problem.empty()) return true;
  std::fprintf(stderr, "alawrt: %s: %s\n", wavio::printable_name(path).c_str(), problem.c_str());
  return false;
}

// Copies every frame of `in` into a new file at `path` ("-": standard output) in `encoding`,
// with the input's rate and its frame count declared up front, but for an input that is a
// stream: that may end before its header says, so the count is written at the end (placeholder
// sizes into a pipe).
bool transcode(wavio::Reader* in, bool in_is_stream, const char* path, wavio::Encoding encoding) {
  const wavio::StreamInfo& info = in->info();
  const std::int64_t frames = in_is_stream ? wavio::Writer::unknown_frames : info.frames;
  wavio::Writer out;
  // The coding changes the samples, not the length: markers and loops stay true.
  wavio_programs::CarriedChunks carried;
  wavio_programs::carried_chunks(in, {.samples = true}, &carried);
  warn(carried.warning);
  if (!report(wavio_programs::add_carried(&out, carried))) return false;
  const wavio::Status opened =
      std::strcmp(path, "-") == 0
          ? out.open_stream(stdout, "-", encoding, 1, info.sample_rate, frames)
          : out.open(path, encoding, 1, info.sample_rate, frames);
  if (!report(opened)) return false;
  std::vector<std::int16_t> block(kBlockFrames);
  for (;;) {
    std::int64_t got = 0;
    if (!report(in->read(block.data(), kBlockFrames, &got))) return false;
    if (got == 0) break;
    if (!report(out.write(block.data(), got))) return false;
  }
  return report(out.commit());
}

// The name that `path` finally leads to through any symbolic links, in its absolute form,
// whether or not a file of that name exists yet.
std::string final_name(const char* path) {
  std::filesystem::path p = path;
  std::error_code ec;
  for (int links = 0; links < 40 && std::filesystem::is_symlink(p, ec); ++links) {
    const std::filesystem::path text = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = text.is_absolute() ? text : p.parent_path() / text;
  }
  return std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec).string();
}

// Where a path leads: its device and inode, or for a name not taken yet the name it will have.
struct Place {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;

  bool operator==(const Place& other) const {
    if (exists && other.exists) return device == other.device && inode == other.inode;
    return !exists && !other.exists && name == other.name;
  }
};

Place place_of(const char* path) {
  Place place;
  struct stat st {};
  const bool standard = std::strcmp(path, "-") == 0;
  if (standard ? ::fstat(STDIN_FILENO, &st) == 0 : ::stat(path, &st) == 0) {
    place.exists = true;
    place.device = st.st_dev;
    place.inode = st.st_ino;
  } else {
    place.name = final_name(path);
  }
  return place;
}

// The A-law file is written, then read back: it must be neither the input, which it would
// replace before the input is read back, nor the output, which would replace it.
bool check_distinct(const char* input, const char* alaw, const char* output) {
  const Place coded = place_of(alaw);
  Place in = place_of(input);
  Place out = std::strcmp(output, "-") == 0 ? Place{} : place_of(output);
  if (std::strcmp(output, "-") == 0) {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) == 0) out = Place{true, st.st_dev, st.st_ino, {}};
  }
  const char* clash = coded == in ? "INPUT" : coded == out ? "OUTPUT" : nullptr;
  if (clash == nullptr) return true;
  std::fprintf(stderr, "alawrt: %s: the A-law file must not be the same file as %s\n",
               wavio::printable_name(alaw).c_str(), clash);
  return false;
}

// Refuses, before any work, an empty name (not caught otherwise until a file is renamed into
// place, after the A-law file was written) and an A-law file that could not be read back: one
// written in order into a pipe, a device or an open descriptor such as /dev/stdout.
bool check_names(const char* const (&paths)[3]) {
  static constexpr const char* kRoles[] = {"INPUT", "ALAW", "OUTPUT"};
  for (int i = 0; i < 3; ++i) {
    if (*paths[i] != '\0') continue;
    std::fprintf(stderr, "alawrt: %s is an empty name; give a file name%s\n", kRoles[i],
                 i == 0   ? ", or - for standard input"
                 : i == 2 ? ", or - for standard output"
                          : "");
    return false;
  }
  if (wavio::Writer::writes_in_order(paths[1])) {
    std::fprintf(stderr,
                 "alawrt: %s: ALAW is read back, so it must be a file, not a pipe, a device or "
                 "an open descriptor\n",
                 wavio::printable_name(paths[1]).c_str());
    return false;
  }
  return true;
}

// Refuses, before any work, a missing default input and an output that --no-clobber keeps.
bool check_outputs(const char* const (&paths)[3], int given, bool no_clobber) {
  if (given == 0 && ::access(kDefaults[0], F_OK) != 0) {
    std::fprintf(stderr,
                 "alawrt: no INPUT given, and the default input %s is not in this folder (the "
                 "defaults are INPUT %s, ALAW %s and OUTPUT %s); see alawrt --help\n",
                 kDefaults[0], kDefaults[0], kDefaults[1], kDefaults[2]);
    return false;
  }
  for (int i = 1; i < 3; ++i) {
    if (no_clobber && wavio_programs::would_replace(paths[i])) {
      std::fprintf(stderr, "alawrt: %s: exists, and --no-clobber keeps it\n",
                   wavio::printable_name(paths[i]).c_str());
      return false;
    }
  }
  return true;
}

// A wrong option or argument: the reason and where the help is, exit status 2.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "alawrt: %s\ntry 'alawrt --help'\n", message.c_str());
  return 2;
}

// Prints the help or version text; a text that cannot be written is a failure.
int print_text(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "alawrt: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// INPUT through the A-law coder into ALAW, and ALAW back into OUTPUT; the exit status. Where
// `audio_seconds` is given, it receives the input's length as its header says.
int round_trip(const char* const (&paths)[3], int given, bool no_clobber,
               double* audio_seconds = nullptr) {
  if (!check_names(paths)) return 1;
  if (!check_outputs(paths, given, no_clobber)) return 1;
  if (!check_distinct(paths[0], paths[1], paths[2])) return 1;

  wavio::Reader input;
  // Any encoding: its 16-bit values are the samples a record reader gives, so a 16-bit input
  // takes exactly the path it always took.
  if (!open_input(&input, paths[0], nullptr)) return 1;
  if (audio_seconds != nullptr) *audio_seconds = wavio_programs::audio_seconds(input.info());
  if (!transcode(&input, wavio_programs::is_stream(paths[0]), paths[1], wavio::Encoding::alaw)) {
    return 1;
  }
  input.close();
  wavio::Reader coded;
  const wavio::Encoding alaw = wavio::Encoding::alaw;
  if (!open_input(&coded, paths[1], &alaw)) return 1;
  if (!transcode(&coded, false, paths[2], wavio::Encoding::pcm16)) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A fatal signal removes the temporary file of an output not yet finished.
  if (const wavio::Status s = wavio::cleanup_on_signals(); !s) {
    std::fprintf(stderr, "%s: warning: %s\n", "alawrt", s.message().c_str());
  }
  const char* paths[] = {kDefaults[0], kDefaults[1], kDefaults[2]};
  std::vector<std::string> inputs;
  int given = 0;
  bool options_ended = false;
  bool no_clobber = false;
  bool force_wave = false;
  wavio_batch::BatchOptions batch;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_ended && arg[0] == '-' && arg[1] != '\0') {
      std::string batch_error;
      const wavio_batch::OptionTaken taken =
          wavio_batch::take_batch_option(argc, argv, &i, &batch, &batch_error);
      if (taken == wavio_batch::OptionTaken::yes) continue;
      if (taken == wavio_batch::OptionTaken::error) return usage_error(batch_error);
      if (std::strcmp(arg, "--") == 0) {
        options_ended = true;
        continue;
      }
      if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
        return print_text(usage().c_str());
      }
      if (std::strcmp(arg, "-n") == 0 || std::strcmp(arg, "--no-clobber") == 0) {
        no_clobber = true;
        continue;
      }
      if (std::strcmp(arg, "--force-wave") == 0) {
        force_wave = true;
        continue;
      }
      if (std::strcmp(arg, "--version") == 0) {
        return print_text((std::string("alawrt ") + ALAWRT_VERSION + "\n").c_str());
      }
      return usage_error(std::string("unknown option '") + arg + "'");
    }
    if (given < 3) paths[given] = arg;
    inputs.emplace_back(arg);
    ++given;
  }
  if (batch.batch) {
    wavio_batch::BatchJob job;
    job.program = "alawrt";
    job.inputs = std::move(inputs);
    job.output_names = batch_names;
    job.no_clobber = no_clobber;
    job.force_wave = force_wave;
    job.run_one = [](const wavio_batch::BatchItem& item, double* audio_seconds) {
      const char* const files[] = {item.input.c_str(), item.outputs[0].c_str(),
                                   item.outputs[1].c_str()};
      // The batch skips what exists before a job starts.
      return round_trip(files, 3, false, audio_seconds);
    };
    return wavio_batch::run_batch(batch, job);
  }
  if (given > 3) {
    return usage_error(std::to_string(given) +
                       " files given, and a run takes INPUT [ALAW [OUTPUT]]; to pass many files "
                       "through A-law into a folder: alawrt -o DIR INPUT...");
  }
  if (std::strcmp(paths[1], "-") == 0) {
    return usage_error("ALAW is read back, so it must be a file, not -");
  }
  for (int i = 1; i < 3; ++i) {
    if (const std::string problem = wavio_programs::foreign_format_problem(
            wavio::printable_name(paths[i]), paths[i], force_wave);
        !problem.empty()) {
      std::fprintf(stderr, "alawrt: %s\n", problem.c_str());
      return 2;
    }
  }
  return round_trip(paths, given, no_clobber);
}
