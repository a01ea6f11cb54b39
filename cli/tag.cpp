/*
 * Checks tag keys, shows the tags of files and edits them. Both file loops carry on after a
 * failure and only remember it for the exit status. Reading sends its output through write_out and
 * settles write errors once, in finish_out; editing prints nothing of its own and leaves messages
 * to report.
 */
#include "tag.hpp"

#include <cstdio>

#include "json_text.hpp"
#include "report.hpp"

namespace wavio_cli {
namespace {

// Holds whether char is signed or not: a byte from 0x80 up is either negative or above 0x7E, and
// fails one of the two tests.
bool printable_ascii(char c) {
  return c >= 0x20 && c < 0x7F;
}

bool set_key_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

std::string tag_line(const wavio::InfoTag& tag) {
  return wavio::printable_name(tag.key) + "=" + wavio::printable_name(tag.value) + "\n";
}

std::string tags_json(const std::string& path, const std::vector<wavio::InfoTag>& tags) {
  std::string json = "{\"file\":" + json_string(path) + ",\"tags\":[";
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i != 0) json += ',';
    json +=
        "{\"key\":" + json_string(tags[i].key) + ",\"value\":" + json_string(tags[i].value) + "}";
  }
  return json + "]}\n";
}

}  // namespace

// The tests run from general to specific and the first one that fails gives the message. For
// --delete only the length and the printable test apply, so "inam" passes there, while for --set
// it is refused with "INAM" suggested.
std::string tag_key_problem(std::string_view key, bool for_set) {
  const std::string shown = "tag key '" + wavio::printable_name(key) + "'";
  if (key.size() != 4) {
    return shown + " is not four characters (INFO keys are four, as INAM, IART, ICMT)";
  }
  for (const char c : key) {
    if (!printable_ascii(c)) return shown + " holds a character that is not printable ASCII";
    if (for_set && c >= 'a' && c <= 'z') {
      std::string upper(key);
      for (char& u : upper) u = u >= 'a' && u <= 'z' ? static_cast<char>(u - 'a' + 'A') : u;
      return shown + " has lowercase letters; INFO keys are upper case: " + upper;
    }
    if (for_set && !set_key_character(c)) {
      // The character was found printable above, so it can stand in the message as it is.
      return shown + " holds '" + std::string(1, c) + "'; INFO keys are of A-Z, 0-9 and space";
    }
  }
  return {};
}

int show_tags(const std::vector<std::string>& files, bool json) {
  bool all_read = true;
  bool first = true;
  for (const std::string& path : files) {
    wavio::FileDescription description;
    wavio::Metadata metadata;
    const wavio::Status st = path == "-"
                                 ? wavio::describe_stream(stdin, "-", &description, &metadata)
                                 : wavio::describe_file(path.c_str(), &description, &metadata);
    if (!st) {
      // What was shown so far goes out first, so that the lines keep the order of the files.
      std::fflush(stdout);
      report(st);
      // The JSON stream gets an object for a failed file too, so that there is one line for each
      // file given.
      if (json) {
        write_out("{\"file\":" + json_string(path) + ",\"error\":" + json_string(st.message()) +
                  ",\"error_kind\":" + json_string(wavio::error_name(st.error())) + "}\n");
      }
      all_read = false;
      continue;
    }
    // Flushed before the warnings for the same reason as above: stdout is buffered, stderr usually
    // is not.
    if (!metadata.warnings.empty()) std::fflush(stdout);
    for (const std::string& warning : metadata.warnings) report_warning(warning);
    if (json) {
      write_out(tags_json(path, metadata.tags));
      continue;
    }
    std::string block;
    if (files.size() > 1) {
      // The empty line goes before a block, not after it, and `first` changes only once a block
      // was shown. If the first of three files fails, the output therefore does not start with an
      // empty line.
      block = (first ? std::string() : std::string("\n")) + wavio::printable_name(path) + ":\n";
    }
    for (const wavio::InfoTag& tag : metadata.tags) block += tag_line(tag);
    write_out(block);
    first = false;
  }
  // Called before the test below, so that output is flushed and a write error reported even when a
  // file could not be read.
  const bool written = finish_out();
  return all_read && written ? 0 : 1;
}

int edit_tags(const std::vector<std::string>& files, const std::vector<wavio::TagEdit>& edits) {
  bool all_edited = true;
  for (const std::string& path : files) {
    // Standard input is no file that could be renamed over; the others are still edited.
    const wavio::Status edited =
        path == "-" ? wavio::Status(wavio::Error::cannot_edit, "-",
                                    "cannot edit: standard input cannot be edited, the tags are "
                                    "written into the file itself; give its name")
                    : wavio::edit_info_tags(path.c_str(), edits);
    // Also prints the warning of an edit that succeeded; only a failure changes the exit status.
    if (!report(edited)) all_edited = false;
  }
  return all_edited ? 0 : 1;
}

}  // namespace wavio_cli
