// What `wavio info` shows of a file's metadata: tags, broadcast fields, markers with their
// labels, loops, and the size of anything else, as text lines and as a JSON member.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "wavio/wavio.hpp"

namespace wavio_cli {

// Label and value of each line, in the order shown; text that could break a line is escaped.
std::vector<std::pair<std::string, std::string>> metadata_lines(const wavio::Metadata& m);

// The JSON object of the metadata: {"tags":[{"key":..,"value":..}],"bext":{..}|null,"cues":[..],
// "sampler":{..}|null,"ixml":..|null,"axml":..|null,"id3_size":..|null,"other":[{"id","size"}],
// "warnings":[..]}.
std::string metadata_json(const wavio::Metadata& m);

}  // namespace wavio_cli
