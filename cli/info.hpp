// wavio info: what each WAVE file holds.
#pragma once

#include <string>
#include <vector>

namespace wavio_cli {

// Shows each file ("-": standard input) as a block of text, or with `json` as one JSON object
// per line. A file that cannot be read is reported on stderr (and, with `json`, as an object
// with an "error" member) and the others are still shown. Returns the exit status: 0, or 1
// when a file could not be read or the output could not be written.
int show_info(const std::vector<std::string>& files, bool json);

}  // namespace wavio_cli
