// Checks the programs make on the names they are given, before any work: whether an output
// would replace a file (for --no-clobber), and whether its name promises another audio format,
// which a WAVE file under that name would belie.
#pragma once

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>

namespace wavio_programs {

// Whether `path` names a regular file that writing there would replace. Standard output ("-"),
// pipes and devices are written into, never replaced.
inline bool would_replace(const char* path) {
  struct stat st {};
  return std::strcmp(path, "-") != 0 && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The extension of `path` when it belongs to another audio format (".flac", ".mp3"), in the case
// the name has it; empty for ".wav" and for anything else.
inline std::string other_audio_extension(const char* path) {
  static constexpr const char* kOthers[] = {
      "flac", "mp3", "mp2", "ogg", "oga", "opus", "m4a", "aac", "aif",  "aiff", "aifc", "wma",
      "amr",  "au",  "snd", "caf", "w64", "ape",  "wv",  "mka", "webm", "mp4",  "ac3",  "spx"};
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(slash != nullptr ? slash : path, '.');
  if (dot == nullptr || dot[1] == '\0') return {};
  std::string lower;
  for (const char* c = dot + 1; *c != '\0'; ++c) {
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  for (const char* other : kOthers) {
    if (lower == other) return dot;
  }
  return {};
}

// Why an output may not have the name `path`: its extension promises another audio format, and
// every program writes WAVE alone; empty when the name is fine or `force_wave` allows it.
inline std::string foreign_format_problem(const std::string& shown_path, const char* path,
                                          bool force_wave) {
  const std::string ext = other_audio_extension(path);
  if (ext.empty() || force_wave) return {};
  return shown_path + ": " + ext +
         " names another audio format, and only WAVE is written; name the output .wav, or give "
         "--force-wave to write WAVE under this name";
}

}  // namespace wavio_programs
