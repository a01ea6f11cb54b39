// Every option that a program's --help lists is in its man page and in its guide, so that the
// three cannot drift apart.
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"

namespace {

using wavio_test::ProgramRun;

// The options that the lines of a help text list: each line that starts with spaces and a '-'
// names options separated by ", " before its description ("  -n, --no-clobber  refuse ...").
std::set<std::string> listed_options(const std::string& help) {
  std::set<std::string> options;
  std::size_t line_start = 0;
  while (line_start < help.size()) {
    std::size_t line_end = help.find('\n', line_start);
    if (line_end == std::string::npos) line_end = help.size();
    const std::string line = help.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    std::size_t at = line.find_first_not_of(' ');
    if (at == 0 || at == std::string::npos || line[at] != '-') continue;
    for (;;) {
      std::size_t end = at + 1;
      while (end < line.size() &&
             (std::isalnum(static_cast<unsigned char>(line[end])) != 0 || line[end] == '-')) {
        ++end;
      }
      if (end > at + 1) options.insert(line.substr(at, end - at));
      // The next name follows ", " (skipping a value such as "DIR" or "=N").
      const std::size_t comma = line.find(", -", end);
      const std::size_t gap = line.find("  ", end);
      if (comma == std::string::npos || (gap != std::string::npos && gap < comma)) break;
      at = comma + 2;
    }
  }
  return options;
}

// A man page as plain text: font escapes dropped and "\-" as "-".
std::string man_text(const std::string& roff) {
  std::string text;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-') {
      text += '-';
      ++i;
    } else if (roff[i] == '\\' && i + 2 < roff.size() && roff[i + 1] == 'f') {
      i += 2;
    } else {
      text += roff[i];
    }
  }
  return text;
}

// Whether `text` holds `option` as a whole word: "-p" is not found in "--pitch" or "-pitch".
bool mentions(const std::string& text, const std::string& option) {
  const auto word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
  };
  for (std::size_t at = text.find(option); at != std::string::npos;
       at = text.find(option, at + 1)) {
    const std::size_t end = at + option.size();
    if ((at == 0 || !word(text[at - 1])) && (end == text.size() || !word(text[end]))) return true;
  }
  return false;
}

struct Documented {
  const char* name;
  const char* program;
  std::vector<const char*> help_args;  // each prints a help text of the program
  const char* man_page;
  const char* guide;
};

TEST(HelpDocs, EveryOptionOfTheHelpIsInTheManPageAndTheGuide) {
  const Documented programs[] = {
      {"pshift", wavio_test::kPshift, {"--help"}, "man/pshift.1", "docs/pshift.md"},
      {"alawrt", wavio_test::kAlawrt, {"--help"}, "man/alawrt.1", "docs/alawrt.md"},
      {"wavio",
       wavio_test::kWavio,
       {"--help", "info --help", "convert --help", "tag --help"},
       "man/wavio.1",
       "docs/wavio.md"},
  };
  const std::string source = WAVIO_SOURCE_DIR;
  for (const Documented& d : programs) {
    SCOPED_TRACE(d.name);
    if (d.program == nullptr) GTEST_SKIP() << d.name << " is not built";
    const std::string man = man_text(wavio_test::text_of(source + "/" + d.man_page));
    const std::string guide = wavio_test::text_of(source + "/" + d.guide);
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(guide.empty());
    const wavio_test::TempDir dir;
    for (const char* args : d.help_args) {
      const ProgramRun help = wavio_test::run_program(d.program, dir, args);
      ASSERT_EQ(help.exit_code, 0) << args;
      const std::set<std::string> options = listed_options(help.out);
      EXPECT_GE(options.size(), 2u) << args;  // -h and --help at least
      for (const std::string& option : options) {
        EXPECT_TRUE(mentions(man, option))
            << option << " (" << args << ") is not in " << d.man_page;
        EXPECT_TRUE(mentions(guide, option)) << option << " (" << args << ") is not in " << d.guide;
      }
    }
  }
}

}  // namespace
