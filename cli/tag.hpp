// wavio tag: shows the LIST/INFO tags of WAVE files, and edits them in place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wavio/wavio.hpp"

namespace wavio_cli {

// Why `key` cannot be given to --set (which takes four characters of A-Z, 0-9 and space, as
// INFO keys are written) or, with `for_set` false, to --delete (any four printable ASCII
// characters, so that an odd key a file holds can be removed); empty where it can.
std::string tag_key_problem(std::string_view key, bool for_set);

// Prints the tags of each file ("-": standard input), one KEY=VALUE line each in file order,
// with control characters, backslashes and bytes that are not UTF-8 escaped as info shows names.
// Several files: a "FILE:" line before each file's tags and an empty line between files. With
// `json`, one object per file and line: {"file":..,"tags":[{"key":..,"value":..}]}. A file that
// is no WAVE file is reported on stderr (and with `json` as {"file":..,"error":..}) and the
// others are still shown. Returns the exit status, 0 or 1.
int show_tags(const std::vector<std::string>& files, bool json);

// Applies `edits`, in order, to the tags of each file, which is rewritten through the library's
// atomic writer with its audio copied as it stands. Silent on success; a file that fails is
// reported and left as it was, and the others are still edited. Returns 0, or 1 when any failed.
int edit_tags(const std::vector<std::string>& files, const std::vector<wavio::TagEdit>& edits);

}  // namespace wavio_cli
