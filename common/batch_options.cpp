/*
 * Reads the batch options one word at a time and counts the processors for the default number of
 * jobs. The argv form wraps the words in views and hands over to the vector form, which tests the
 * plain flags first and then the options with a value. Those go through option_value, which tells
 * by `matched` whether the word is that option at all, and by its result whether a value was
 * found. The index moves only when the value is the next word, and then rests on that value, so
 * the caller still has to step past it.
 */
#include "batch_options.hpp"

#include <sched.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <string_view>

namespace wavio_batch {
namespace {

// More jobs than this only cost memory and descriptors.
constexpr int kMaxJobs = 1024;

// The value of an option written as "-xVALUE", "--long=VALUE" or "-x VALUE" / "--long VALUE";
// null when it is missing.
std::optional<std::string_view> option_value(const std::vector<std::string_view>& args,
                                             std::size_t* i, std::string_view short_name,
                                             std::string_view long_name, bool* matched) {
  const std::string_view arg = args[*i];
  *matched = true;
  // The next word is taken as it stands, even one that starts with a dash: "-o -q" gives the value
  // "-q".
  if (arg == short_name || arg == long_name) {
    if (*i + 1 >= args.size()) return std::nullopt;
    return args[++*i];
  }
  // "-j8" gives "8". Only the long form drops an equals sign, so "-o=out" gives "=out".
  if (arg.size() > short_name.size() && arg.starts_with(short_name)) {
    return arg.substr(short_name.size());
  }
  // The size test comes first because it keeps the index of the '=' inside the word.
  if (arg.size() > long_name.size() && arg.starts_with(long_name) && arg[long_name.size()] == '=') {
    return arg.substr(long_name.size() + 1);
  }
  *matched = false;
  return std::nullopt;
}

}  // namespace

OptionTaken take_batch_option(int argc, char** argv, int* i, BatchOptions* options,
                              std::string* error) {
  const std::vector<std::string_view> args(argv, argv + argc);
  auto at = static_cast<std::size_t>(*i);
  const OptionTaken taken = take_batch_option(args, &at, options, error);
  *i = static_cast<int>(at);
  return taken;
}

OptionTaken take_batch_option(const std::vector<std::string_view>& args, std::size_t* i,
                              BatchOptions* options, std::string* error) {
  const std::string_view arg = args[*i];
  if (arg == "-q" || arg == "--quiet") {
    options->quiet = true;
    return OptionTaken::yes;
  }
  if (arg == "--progress") {
    options->progress = true;
    return OptionTaken::yes;
  }
  bool matched = false;
  // The test is on `matched`, not on the value: a null value with `matched` set means that -o was
  // the last word, which is an error and not another option.
  if (const auto dir = option_value(args, i, "-o", "--output-dir", &matched); matched) {
    if (!dir) {
      *error = "option '-o' needs a folder";
      return OptionTaken::error;
    }
    if (dir->empty()) {
      *error = "-o names an empty folder; give a folder name, . for this one";
      return OptionTaken::error;
    }
    if (*dir == "-") {
      *error = "-o takes a folder, and - (standard output) cannot hold many files";
      return OptionTaken::error;
    }
    options->batch = true;
    options->out_dir = *dir;
    return OptionTaken::yes;
  }
  if (const auto jobs = option_value(args, i, "-j", "--jobs", &matched); matched) {
    if (!jobs) {
      *error = "option '-j' needs a number of jobs";
      return OptionTaken::error;
    }
    int n = 0;
    const char* end = jobs->data() + jobs->size();
    const auto [rest, failed] = std::from_chars(jobs->data(), end, n);
    // from_chars stops at the first character that is no part of a number, so "8x" leaves rest
    // short of end; a number too large for int is reported in `failed`.
    if (failed != std::errc{} || rest != end || n < 1 || n > kMaxJobs) {
      *error = "-j takes a number of jobs from 1 to " + std::to_string(kMaxJobs) + ", not '" +
               std::string(*jobs) + "'";
      return OptionTaken::error;
    }
    options->jobs = n;
    return OptionTaken::yes;
  }
  return OptionTaken::no;
}

const char* batch_option_help() {
  return "Batch form: with -o DIR every path is an INPUT, written into DIR under its own name;\n"
         "the files are worked on in parallel, a failed one is reported and the others go on.\n"
         "  -o, --output-dir DIR  write the outputs into DIR (made if missing)\n"
         "  -j, --jobs N          work on N files at once (default: one per processor)\n"
         "  --progress            show the progress line even when stderr is not a terminal\n"
         "  -q, --quiet           no progress line and no summary; failures are still shown\n"
         "Without -o, -j, --progress and -q change nothing.\n";
}

int available_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails where the kernel's mask is larger than cpu_set_t; the count of processors
  // online is used then.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace wavio_batch
