// wavio info: what each WAVE file holds, whether or not it can be decoded.
#pragma once

#include <string>
#include <vector>

namespace wavio_cli {

// How to show the files: a block of text each, one JSON object per line, or the values of the
// named fields alone, one per line (for scripts).
struct InfoOptions {
  bool json = false;
  std::vector<std::string> fields;
};

// The names --field takes, and whether `name` is one of them.
const std::vector<std::string>& info_field_names();
bool is_info_field(const std::string& name);

// Shows each file ("-": standard input). A file that is no RIFF/WAVE file is reported on stderr
// (and, with `json`, as an object with an "error" member) and the others are still shown; a file
// that cannot be decoded is described all the same. Returns the exit status: 0, or 1 when a
// file could not be described or the output could not be written.
int show_info(const std::vector<std::string>& files, const InfoOptions& options);

}  // namespace wavio_cli
