// alawrt: passes a mono recording through G.711 A-law coding and back.
//
//   alawrt [INPUT [ALAW [OUTPUT]]]
//
// Streams INPUT (any of the library's formats, one channel) through the A-law coder into ALAW, then
// ALAW back through the decoder into OUTPUT as 16-bit PCM, a block at a time, so memory stays the
// same for any length. Every stage works on 16-bit values: a 16-bit sample, its A-law code and the
// code's value are all a double would hold, so the files are the same as through doubles. Silent on
// success; stops at the first step that fails.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "wavio/wavio.hpp"

namespace {

constexpr const char* kUsage =
    "usage: alawrt [INPUT [ALAW [OUTPUT]]]\n"
    "Passes a mono WAVE file through G.711 A-law coding and back: writes INPUT A-law coded to\n"
    "ALAW, reads ALAW back and writes the decoded signal to OUTPUT as 16-bit PCM. INPUT may be\n"
    "16-bit or 8-bit PCM, mu-law, A-law or IMA ADPCM, with one channel.\n"
    "INPUT defaults to vocal.wav, ALAW to pcma.wav, OUTPUT to pcm.wav (in the current folder).\n"
    "INPUT and OUTPUT may be - for standard input and output; ALAW is read back, so it is a\n"
    "file, and must not be INPUT or OUTPUT. -- ends the options.\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n";

// Large enough that the system calls cost little beside the bytes they move.
constexpr std::int64_t kBlockFrames = 131072;

// Prints a failure or a warning; true when the program may go on.
bool report(const wavio::Status& status) {
  if (!status) {
    std::fprintf(stderr, "alawrt: %s\n", status.message.c_str());
    return false;
  }
  if (status.has_warning()) std::fprintf(stderr, "alawrt: warning: %s\n", status.message.c_str());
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
    problem = "expected 1 channel, found " + std::to_string(info.channels) +
              " (make a mono file with: wavio convert --to s16 --mono IN OUT)";
  }
  if (problem.empty()) return true;
  std::fprintf(stderr, "alawrt: %s: %s\n", wavio::printable_name(path).c_str(), problem.c_str());
  return false;
}

// Copies every frame of `in` into a new file at `path` ("-": standard output) in `encoding`,
// with the input's rate and its frame count declared up front.
bool transcode(wavio::Reader* in, const char* path, wavio::Encoding encoding) {
  const wavio::StreamInfo& info = in->info();
  wavio::Writer out;
  const wavio::Status opened =
      std::strcmp(path, "-") == 0
          ? out.open_stream(stdout, "-", encoding, 1, info.sample_rate, info.frames)
          : out.open(path, encoding, 1, info.sample_rate, info.frames);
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

// Prints the help or version text; a text that cannot be written is a failure.
int print_text(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "alawrt: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* paths[] = {"vocal.wav", "pcma.wav", "pcm.wav"};
  int given = 0;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_ended && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--") == 0) {
        options_ended = true;
        continue;
      }
      if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) return print_text(kUsage);
      if (std::strcmp(arg, "--version") == 0) {
        return print_text((std::string("alawrt ") + ALAWRT_VERSION + "\n").c_str());
      }
      std::fprintf(stderr, "alawrt: unknown option '%s'\n%s", arg, kUsage);
      return 2;
    }
    if (given < 3) paths[given] = arg;
    ++given;
  }
  if (given > 3) {
    std::fprintf(stderr, "alawrt: too many arguments\n%s", kUsage);
    return 2;
  }
  if (std::strcmp(paths[1], "-") == 0) {
    std::fprintf(stderr, "alawrt: ALAW is read back, so it must be a file, not -\n%s", kUsage);
    return 2;
  }
  if (!check_names(paths)) return 1;
  if (!check_distinct(paths[0], paths[1], paths[2])) return 1;

  wavio::Reader input;
  // Any encoding: its 16-bit values are the samples a record reader gives, so a 16-bit input
  // takes exactly the path it always took.
  if (!open_input(&input, paths[0], nullptr)) return 1;
  if (!transcode(&input, paths[1], wavio::Encoding::alaw)) return 1;
  input.close();
  wavio::Reader coded;
  const wavio::Encoding alaw = wavio::Encoding::alaw;
  if (!open_input(&coded, paths[1], &alaw)) return 1;
  if (!transcode(&coded, paths[2], wavio::Encoding::pcm16)) return 1;
  return 0;
}
