// wavio: shows what WAVE files hold and converts them between the library's encodings.
//
//   wavio info [--json | FIELD OPTIONS] FILE...
//   wavio convert --to FORMAT [--mono] [-n] IN OUT
//   wavio convert --to FORMAT [--mono] [-n] [-j N] [-q] [--progress] -o DIR IN...
//   wavio tag [--json] FILE...
//   wavio tag [--set KEY=VALUE | --delete KEY]... FILE...
//
// This file reads the command line; info.cpp, convert.cpp and tag.cpp do the work.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_runner.hpp"
#include "convert.hpp"
#include "format_names.hpp"
#include "info.hpp"
#include "output_checks.hpp"
#include "report.hpp"
#include "tag.hpp"

namespace {

// The encodings' short names as --to takes them, from the library's registry: "s16, u8, ...".
std::string format_list(const char* last_joint) {
  // Joins the names with commas and puts `last_joint` before the last one: three names a, b and c
  // with " or " give "a, b or c", and with ", " a plain list. A single name gets no joint, since
  // the test for the first comes before the test for the last.
  std::vector<std::string> names;
  for (const wavio::EncodingInfo& e : wavio::encodings()) names.emplace_back(e.short_name);
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == names.size() ? last_joint : ", ") + names[i];
  }
  return list;
}

// The list of encodings is built at run time from the registry, so this text needs no change when
// the library gains one.
std::string usage() {
  return "usage: wavio info [--json | -r -c -b -s -d -D -e | --field NAME] FILE...\n"
         "       wavio convert --to FORMAT [--mono] [--strip] [-v] [-n] IN OUT\n"
         "       wavio convert --to FORMAT [--mono] [--strip] [-v] [-n] [-j N] [-q] [--progress]\n"
         "                     -o DIR IN...\n"
         "       wavio tag [--json] FILE...\n"
         "       wavio tag [--set KEY=VALUE | --delete KEY]... FILE...\n"
         "Shows what WAVE files hold, and converts them between the encodings that wavio reads\n"
         "and writes: " +
         format_list(" and ") +
         ".\n"
         "'wavio COMMAND --help' describes a command.\n"
         "\n"
         "  info         show the format, channels, rate, length and chunks of each FILE\n"
         "  convert      write IN to OUT in FORMAT\n"
         "  tag          show or edit the LIST/INFO tags (title, artist, ...) of each FILE\n"
         "\n"
         "  -h, --help   show this help and exit\n"
         "  --version    show the version and exit\n";
}

std::string info_usage() {
  // The names come from the list that --field is checked against, so the help cannot name a field
  // that the option refuses.
  std::string names;
  for (const std::string& name : wavio_cli::info_field_names()) {
    names += (names.empty() ? "" : ", ") + name;
  }
  return "usage: wavio info [--json | -r -c -b -s -d -D -e | --field NAME] FILE...\n"
         "Shows what each RIFF/WAVE file holds, whether or not wavio can decode it: its format\n"
         "tag (and sub-format), channels and speakers, sample rate, bits per sample (and valid\n"
         "bits), block align, frames and duration where they follow, data size, its chunks in\n"
         "file order, whether it can be decoded (and why not), and any warning. A file that is\n"
         "no RIFF/WAVE file is reported on standard error and the others are still shown; the\n"
         "exit status is then 1. FILE may be - for standard input, which is read to its end.\n"
         "-- ends the options.\n"
         "\n"
         "  --json        print one JSON object per file, each on one line\n"
         "  --field NAME  print that field's value alone, one line per file; NAME is one of\n"
         "                " +
         names +
         "\n"
         "  -r, -c, -b    the same for sample_rate, channels and bits_per_sample\n"
         "  -s, -e        the same for frames and encoding\n"
         "  -d, -D        the same for duration_time (hh:mm:ss.ss) and duration (seconds)\n"
         "                Field options may be repeated: each file gives one line per field,\n"
         "                in the order given; a value that is unknown is an empty line.\n"
         "  -h, --help    show this help and exit\n";
}

// The help for -o, -j and the other batch options is appended from the batch code, which also
// parses them. It has to come last, after the options written out here.
std::string convert_usage() {
  return "usage: wavio convert --to FORMAT [--mono] [--strip] [-v] [-n] IN OUT\n"
         "       wavio convert --to FORMAT [--mono] [--strip] [-v] [-n] [-j N] [-q] [--progress]\n"
         "                     -o DIR IN...\n"
         "Writes the WAVE file IN, in any encoding wavio reads, to OUT in FORMAT, with the same\n"
         "sample rate and channels. OUT is replaced only when complete. IN may be - for standard\n"
         "input and OUT - for standard output; a stream whose header gives no length is read to\n"
         "its end, and OUT into a pipe then carries placeholder sizes. Silent on success.\n"
         "Metadata chunks (tags, bext, cue, smpl, iXML, ...) are carried byte for byte, before\n"
         "or after the data as they stood; fmt, fact, data and ds64 are made anew, and a PEAK\n"
         "chunk is dropped when the samples change.\n"
         "-- ends the options.\n"
         "\n"
         "  --to FORMAT       " +
         format_list(" or ") +
         ";\n"
         "                    mulaw and alaw hold any number of channels, ima up to 255,\n"
         "                    msadpcm 1 or 2\n"
         "  --mono            write one channel, each sample the mean of the input's channels\n"
         "  --strip           write the audio alone, without metadata\n"
         "  -v, --verbose     say on stderr which chunks of IN were dropped and why, then each\n"
         "                    chunk of OUT with its size: kept (from IN), rebuilt or new\n"
         "  --force-wave      write WAVE even when OUT's name is of another audio format\n"
         "                    (.flac, .mp3, ...), which is refused otherwise\n"
         "  -n, --no-clobber  refuse to replace an existing OUT (with -o: skip an IN whose\n"
         "                    output exists, so that a batch cut short goes on where it stopped)\n"
         "  -h, --help        show this help and exit\n" +
         wavio_batch::batch_option_help();
}

std::string tag_usage() {
  return "usage: wavio tag [--json] FILE...\n"
         "       wavio tag [--set KEY=VALUE | --delete KEY]... FILE...\n"
         "Shows the LIST/INFO tags of each WAVE file, one KEY=VALUE line per tag in the order\n"
         "the file holds them; with several files, a 'FILE:' line comes before each file's tags\n"
         "and an empty line between files. Control characters show as C escapes (\\n, \\t,\n"
         "\\x1b), a backslash as \\\\ and bytes that are not UTF-8 as \\xHH, so that each tag\n"
         "is one line, as info shows text. FILE may be - for standard input.\n"
         "With --set and --delete, edits the tags of each FILE in place, in the order given: the\n"
         "file is written anew beside itself and renamed over the old one when complete; its\n"
         "audio and every other chunk are copied byte for byte, and on any failure it stays as\n"
         "it was. Standard input cannot be edited. Silent on success.\n"
         "-- ends the options.\n"
         "\n"
         "  --json              print one JSON object per file, each on one line:\n"
         "                      {\"file\":..,\"tags\":[{\"key\":..,\"value\":..}]}\n"
         "  --set KEY=VALUE     give KEY the text VALUE: its first tag takes it and any others\n"
         "                      of KEY go, or a new tag at the end; KEY is four characters of\n"
         "                      A-Z, 0-9 and space: INAM title, IART artist, ICMT comment,\n"
         "                      ICRD date, IGNR genre, ICOP copyright, IPRD album, ITRK track,\n"
         "                      ISFT software\n"
         "  --delete KEY        remove every tag of KEY (any four printable characters); the\n"
         "                      LIST/INFO chunk goes with the last tag\n"
         "  -h, --help          show this help and exit\n";
}

// A wrong option or argument: the reason and where the help is, so that the reason stays on
// screen; exit status 2. `command` is what the help is asked of ("wavio convert").
int usage_error(const std::string& message, const char* command) {
  // The status is returned rather than passed to exit, so that callers can write `return
  // usage_error(...)` and leave through main.
  wavio_cli::report_failure(message);
  std::fprintf(stderr, "try '%s --help'\n", command);
  return 2;
}

// The fields that the single-letter options of info stand for, as soxi's letters do.
const char* short_field(std::string_view arg) {
  // These names must match those in fields_of exactly. info_command adds them without the check
  // that --field gets, so a misspelt one would print an empty line for each file instead of an
  // error.
  if (arg == "-r") return "sample_rate";
  if (arg == "-c") return "channels";
  if (arg == "-b") return "bits_per_sample";
  if (arg == "-s") return "frames";
  if (arg == "-d") return "duration_time";
  if (arg == "-D") return "duration";
  if (arg == "-e") return "encoding";
  return nullptr;
}

// A lone "-" is not an option, as it stands for standard input or output. An empty argument is not
// one either, and goes on as a file name.
bool is_option(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// Reads all the arguments before any file is opened, so a mistake in the last one still stops the
// command with nothing shown. Options and files may be mixed in any order up to "--".
int info_command(const std::vector<std::string_view>& args) {
  wavio_cli::InfoOptions options;
  bool options_ended = false;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // options_ended is tested first, so that after "--" a name such as "-r" is taken as a file.
    if (options_ended || !is_option(arg)) {
      files.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      return wavio_cli::print_text(info_usage());
    } else if (arg == "--json") {
      options.json = true;
    } else if (const char* name = short_field(arg)) {
      options.fields.emplace_back(name);
    } else if (arg == "--field" || arg.starts_with("--field=")) {
      // The bound is checked before args[++i] below reads the next argument. Only the form with a
      // space needs this; "--field=" carries its value with it, even when that is empty.
      if (arg == "--field" && i + 1 == args.size()) {
        return usage_error("option '--field' needs a NAME", "wavio info");
      }
      // "--field channels" steps `i` onto the value, so the loop does not take it for a file as
      // well. "--field=channels" drops the 8 characters of "--field=".
      const std::string name(arg == "--field" ? args[++i] : arg.substr(8));
      // Refused here because the lookup in show_info gives an empty line for an unknown name,
      // which a script could not tell from a value that is unknown.
      if (!wavio_cli::is_info_field(name)) {
        return usage_error("unknown field '" + name + "'", "wavio info");
      }
      options.fields.push_back(name);
    } else {
      return usage_error("unknown option '" + std::string(arg) + "'", "wavio info");
    }
  }
  // Tested after the loop, so the two are refused in whichever order they were given.
  if (options.json && !options.fields.empty()) {
    return usage_error("--json and single fields cannot be combined", "wavio info");
  }
  if (files.empty()) return usage_error("info needs a FILE", "wavio info");
  return wavio_cli::show_info(files, options);
}

// Parses the options into one ConvertJob, then either hands it to the batch as a pattern for each
// input or fills in the two paths and converts once. The options mean the same in both cases,
// apart from --no-clobber, which the batch handles itself.
int convert_command(const std::vector<std::string_view>& args) {
  wavio_cli::ConvertJob job;
  // Kept as text until the loop is over, so that a later --to replaces an earlier one and only the
  // last is looked up. The optional tells a missing --to from an empty "--to=", which is reported
  // as an unknown FORMAT.
  std::optional<std::string_view> format;
  bool options_ended = false;
  std::vector<std::string> paths;
  wavio_batch::BatchOptions batch;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::string batch_error;
    if (options_ended || !is_option(arg)) {
      // The order is kept: without -o the first path is IN and the second OUT.
      paths.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      return wavio_cli::print_text(convert_usage());
    } else if (const wavio_batch::OptionTaken taken =
                   wavio_batch::take_batch_option(args, &i, &batch, &batch_error);
               taken != wavio_batch::OptionTaken::no) {
      // Batch options are tried before convert's own below, so an option known to both would go to
      // the batch. On an error the message comes from the batch code, and the usage hint is added
      // here.
      if (taken == wavio_batch::OptionTaken::error)
        return usage_error(batch_error, "wavio convert");
    } else if (arg == "--mono") {
      job.mono = true;
    } else if (arg == "--strip") {
      job.strip = true;
    } else if (arg == "-v" || arg == "--verbose") {
      job.verbose = true;
    } else if (arg == "--force-wave") {
      job.force_wave = true;
    } else if (arg == "-n" || arg == "--no-clobber") {
      job.no_clobber = true;
    } else if (arg == "--to") {
      if (i + 1 == args.size()) return usage_error("option '--to' needs a FORMAT", "wavio convert");
      format = args[++i];
    } else if (arg.starts_with("--to=")) {
      format = arg.substr(5);
    } else {
      return usage_error("unknown option '" + std::string(arg) + "'", "wavio convert");
    }
  }
  if (!format) return usage_error("convert needs --to FORMAT", "wavio convert");
  const std::optional<wavio::Encoding> encoding = wavio_cli::parse_format(*format);
  if (!encoding) {
    return usage_error(
        "unknown FORMAT '" + std::string(*format) + "'; it is one of " + format_list(", "),
        "wavio convert");
  }
  job.encoding = *encoding;
  // With -o every path is an input, so the checks for exactly two paths further down do not apply
  // and this branch returns by itself.
  if (batch.batch) {
    if (paths.empty()) return usage_error("convert -o DIR needs one IN or more", "wavio convert");
    wavio_batch::BatchJob many;
    many.program = "wavio";
    // The paths are moved out, so they must not be read after this line; the branch returns
    // without doing so.
    many.inputs = std::move(paths);
    many.no_clobber = job.no_clobber;
    many.force_wave = job.force_wave;
    // `job` is captured by reference and lives until run_batch has returned. Each call works on
    // its own copy, so the paths and the audio_seconds pointer of one item never reach another.
    many.run_one = [&job](const wavio_batch::BatchItem& item, double* audio_seconds) {
      wavio_cli::ConvertJob one = job;
      one.audio_seconds = audio_seconds;
      one.input = item.input;
      // A conversion has a single output, so only the first entry of the item's outputs is used.
      one.output = item.outputs[0];
      one.no_clobber = false;  // the batch skips what exists before a job starts
      return wavio_cli::convert(one);
    };
    return wavio_batch::run_batch(batch, many);
  }
  // Too many paths is most likely a wildcard or a forgotten -o, so the message shows the batch
  // form instead of only the count.
  if (paths.size() > 2) {
    return usage_error(std::to_string(paths.size()) +
                           " files given, and convert takes IN and OUT; to convert many files "
                           "into a folder: wavio convert --to FORMAT -o DIR IN...",
                       "wavio convert");
  }
  if (paths.size() < 2) return usage_error("convert needs IN and OUT", "wavio convert");
  // Caught before any work, not when the output would be renamed into place.
  if (paths[0].empty() || paths[1].empty()) {
    // When both names are empty, IN is the one reported.
    const bool in = paths[0].empty();
    wavio_cli::report_failure(std::string(in ? "IN" : "OUT") +
                              " is an empty name; give a file name, or - for standard " +
                              (in ? "input" : "output"));
    // Status 1 and no hint at the help: the command line was well formed and only a name is
    // unusable.
    return 1;
  }
  // Looks at the name of OUT alone, before IN is opened, and gets force_wave so that --force-wave
  // can lift the refusal. An empty string means that there is no objection.
  if (const std::string problem = wavio_programs::foreign_format_problem(
          wavio::printable_name(paths[1]), paths[1].c_str(), job.force_wave);
      !problem.empty()) {
    wavio_cli::report_failure(problem);
    return 2;
  }
  job.input = paths[0];
  job.output = paths[1];
  return wavio_cli::convert(job);
}

// The argument of an option that takes one, as "--set X" or "--set=X"; nullopt after a usage
// error has been reported in `*status`.
std::optional<std::string_view> option_value(const std::vector<std::string_view>& args,
                                             std::size_t* i, std::string_view name, int* status) {
  const std::string_view arg = args[*i];
  // "--set=INAM=x" has '=' at index 5, just past the name, and gives "INAM=x". A bare "--set="
  // gives an empty value and does not reach for the next argument.
  if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
  if (*i + 1 == args.size()) {
    *status = usage_error("option '" + std::string(name) + "' needs an argument", "wavio tag");
    return std::nullopt;
  }
  // Moves the caller's index onto the value, so that its loop goes on after it.
  return args[++*i];
}

// Either shows or edits, never both: without any edit the tags are shown. All the edits are read
// and checked before the first file is touched, so a bad KEY late on the line changes nothing.
int tag_command(const std::vector<std::string_view>& args) {
  bool json = false;
  bool options_ended = false;
  std::vector<std::string> files;
  std::vector<wavio::TagEdit> edits;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Overwritten by option_value when it has reported an error; read only in that case.
    int status = 2;
    if (options_ended || !is_option(arg)) {
      files.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      return wavio_cli::print_text(tag_usage());
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--set" || arg.starts_with("--set=")) {
      const std::optional<std::string_view> value = option_value(args, &i, "--set", &status);
      if (!value) return status;
      // Split at the first '=', so the text may hold more of them: "ICMT=a=b" sets ICMT to "a=b".
      const std::size_t equals = value->find('=');
      if (equals == std::string_view::npos) {
        return usage_error("--set needs KEY=VALUE, not '" + wavio::printable_name(*value) + "'",
                           "wavio tag");
      }
      const std::string_view key = value->substr(0, equals);
      // The flag tells setting from deleting, since --delete takes any four printable characters
      // while --set is held to a narrower set, as the help says.
      if (const std::string why = wavio_cli::tag_key_problem(key, true); !why.empty()) {
        return usage_error(why, "wavio tag");
      }
      // Edits are collected in the order given, which matters when two name the same KEY. "--set
      // INAM=" makes an edit with an empty text, which is not the same as a deletion.
      edits.push_back({std::string(key), std::string(value->substr(equals + 1))});
    } else if (arg == "--delete" || arg.starts_with("--delete=")) {
      const std::optional<std::string_view> key = option_value(args, &i, "--delete", &status);
      if (!key) return status;
      if (const std::string why = wavio_cli::tag_key_problem(*key, false); !why.empty()) {
        return usage_error(why, "wavio tag");
      }
      // nullopt in place of a text marks the edit as a deletion.
      edits.push_back({std::string(*key), std::nullopt});
    } else {
      return usage_error("unknown option '" + std::string(arg) + "'", "wavio tag");
    }
  }
  if (files.empty()) return usage_error("tag needs a FILE", "wavio tag");
  // Must come before the test of `json`: --json is valid exactly when there are no edits, so past
  // this line it is an error.
  if (edits.empty()) return wavio_cli::show_tags(files, json);
  if (json)
    return usage_error("--json shows tags; it cannot be combined with --set or --delete",
                       "wavio tag");
  return wavio_cli::edit_tags(files, edits);
}

}  // namespace

// Installs the signal cleanup before any command can create an output, then passes the arguments
// after the command to its function and returns that function's status.
int main(int argc, char** argv) {
  // A fatal signal removes the temporary file of an output not yet finished.
  if (const wavio::Status s = wavio::cleanup_on_signals(); !s) {
    // Only a warning: the commands work without the cleanup, and a temporary file could then be
    // left behind after a fatal signal.
    std::fprintf(stderr, "%s: warning: %s\n", "wavio", s.message().c_str());
  }
  // Has to come before argv[1] is read, and it also makes argv + 2 a valid start for the range
  // below, which is empty when only a command was given.
  if (argc < 2) return usage_error("no command given", "wavio");
  const std::string_view command = argv[1];
  // The views point into argv, which lasts as long as the program, so the commands may keep them
  // without copying.
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  if (command == "info") return info_command(args);
  if (command == "convert") return convert_command(args);
  if (command == "tag") return tag_command(args);
  if (command == "-h" || command == "--help") return wavio_cli::print_text(usage());
  if (command == "--version") {
    // Starting from a std::string makes each + a concatenation of strings.
    return wavio_cli::print_text(std::string("wavio ") + WAVIO_CLI_VERSION + "\n");
  }
  // Both cases end in status 2; the test only picks the word, so that a mistyped "--verison" is
  // not called a command.
  if (is_option(command))
    return usage_error("unknown option '" + std::string(command) + "'", "wavio");
  return usage_error("unknown command '" + std::string(command) + "'", "wavio");
}
