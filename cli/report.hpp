// What the program says on its standard streams: failures and warnings on stderr, each on one
// line that starts with "wavio: ", and text on stdout whose failure to be written is a failure.
#pragma once

#include <string>
#include <string_view>

#include "wavio/wavio.hpp"

namespace wavio_cli {

// Prints a failure or a warning; true when the program may go on.
bool report(const wavio::Status& status);

// Prints "wavio: warning: <warning>", or nothing for an empty one.
void report_warning(std::string_view warning);

// Prints "wavio: <message>".
void report_failure(std::string_view message);

// Writes `text` to stdout; false, with nothing printed, when that fails.
bool write_out(std::string_view text);

// Flushes stdout; a text that could not be written is reported, and false.
bool finish_out();

// Prints a help or version text: 0, or 1 when it cannot be written.
int print_text(std::string_view text);

}  // namespace wavio_cli
