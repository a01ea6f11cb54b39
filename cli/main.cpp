// wavio: shows what WAVE files hold and converts them between the seven formats.
//
//   wavio info [--json] FILE...
//   wavio convert --to FORMAT [--mono] IN OUT
//
// This file reads the command line; info.cpp and convert.cpp do the work.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert.hpp"
#include "format_names.hpp"
#include "info.hpp"
#include "report.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: wavio info [--json] FILE...\n"
    "       wavio convert --to FORMAT [--mono] IN OUT\n"
    "Shows what WAVE files hold, and converts them between the seven formats: 16-bit and\n"
    "8-bit PCM with one or two channels, and mu-law, A-law and IMA ADPCM with one channel.\n"
    "'wavio COMMAND --help' describes a command.\n"
    "\n"
    "  info         show the encoding, channels, rate, length and chunks of each FILE\n"
    "  convert      write IN to OUT in FORMAT: s16, u8, mulaw, alaw or ima\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n";

constexpr std::string_view kInfoUsage =
    "usage: wavio info [--json] FILE...\n"
    "Shows what each WAVE file holds: its encoding, channels, sample rate, bits per sample,\n"
    "frames, duration and data size, its chunks in file order with their sizes, and any\n"
    "warning (a file cut short). A file that cannot be read is reported on standard error and\n"
    "the others are still shown; the exit status is then 1. FILE may be - for standard input.\n"
    "-- ends the options.\n"
    "\n"
    "  --json       print one JSON object per file, each on one line\n"
    "  -h, --help   show this help and exit\n";

constexpr std::string_view kConvertUsage =
    "usage: wavio convert --to FORMAT [--mono] IN OUT\n"
    "Writes the WAVE file IN, in any of the seven formats, to OUT in FORMAT, with the same\n"
    "sample rate and channels. OUT is replaced only when complete. IN may be - for standard\n"
    "input and OUT - for standard output. Silent on success. -- ends the options.\n"
    "\n"
    "  --to FORMAT  s16 (16-bit PCM), u8 (8-bit PCM), mulaw, alaw or ima (IMA ADPCM);\n"
    "               mulaw, alaw and ima hold one channel\n"
    "  --mono       write one channel, each sample the mean of the two, (L + R) / 2\n"
    "  -h, --help   show this help and exit\n";

int usage_error(const std::string& message, std::string_view usage) {
  wavio_cli::report_failure(message);
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return 2;
}

bool is_option(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-';
}

int info_command(const std::vector<std::string_view>& args) {
  bool json = false;
  bool options_ended = false;
  std::vector<std::string> files;
  for (std::string_view arg : args) {
    if (options_ended || !is_option(arg)) {
      files.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      return wavio_cli::print_text(kInfoUsage);
    } else if (arg == "--json") {
      json = true;
    } else {
      return usage_error("unknown option '" + std::string(arg) + "'", kInfoUsage);
    }
  }
  if (files.empty()) return usage_error("info needs a FILE", kInfoUsage);
  return wavio_cli::show_info(files, json);
}

int convert_command(const std::vector<std::string_view>& args) {
  wavio_cli::ConvertJob job;
  std::optional<std::string_view> format;
  bool options_ended = false;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || !is_option(arg)) {
      paths.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      return wavio_cli::print_text(kConvertUsage);
    } else if (arg == "--mono") {
      job.mono = true;
    } else if (arg == "--to") {
      if (i + 1 == args.size()) return usage_error("option '--to' needs a FORMAT", kConvertUsage);
      format = args[++i];
    } else if (arg.starts_with("--to=")) {
      format = arg.substr(5);
    } else {
      return usage_error("unknown option '" + std::string(arg) + "'", kConvertUsage);
    }
  }
  if (!format) return usage_error("convert needs --to FORMAT", kConvertUsage);
  const std::optional<wavio::Encoding> encoding = wavio_cli::parse_format(*format);
  if (!encoding) {
    return usage_error(
        "unknown FORMAT '" + std::string(*format) + "'; it is one of s16, u8, mulaw, alaw, ima",
        kConvertUsage);
  }
  if (paths.size() != 2) {
    return usage_error(paths.size() < 2 ? "convert needs IN and OUT" : "too many arguments",
                       kConvertUsage);
  }
  // Caught before any work, not when the output would be renamed into place.
  if (paths[0].empty() || paths[1].empty()) {
    const bool in = paths[0].empty();
    wavio_cli::report_failure(std::string(in ? "IN" : "OUT") +
                              " is an empty name; give a file name, or - for standard " +
                              (in ? "input" : "output"));
    return 1;
  }
  job.encoding = *encoding;
  job.input = paths[0];
  job.output = paths[1];
  return wavio_cli::convert(job);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("no command given", kUsage);
  const std::string_view command = argv[1];
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  if (command == "info") return info_command(args);
  if (command == "convert") return convert_command(args);
  if (command == "-h" || command == "--help") return wavio_cli::print_text(kUsage);
  if (command == "--version") {
    return wavio_cli::print_text(std::string("wavio ") + WAVIO_CLI_VERSION + "\n");
  }
  if (is_option(command))
    return usage_error("unknown option '" + std::string(command) + "'", kUsage);
  return usage_error("unknown command '" + std::string(command) + "'", kUsage);
}
