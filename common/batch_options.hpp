// The options of the programs' batch form: -o DIR, -j N, -q and --progress, read the same way by
// every program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wavio_batch {

struct BatchOptions {
  bool batch = false;     // -o was given: every path is an input written into out_dir
  std::string out_dir;    // the folder the outputs go to
  int jobs = 0;           // files worked on at once; 0: one per processor available
  bool quiet = false;     // no progress line and no summary
  bool progress = false;  // a progress line even where standard error is not a terminal
};

enum class OptionTaken { no, yes, error };

// Takes the option args[*i] when it is a batch option, and its value (moving *i past a value
// given as the next word). On an error `*error` says what is wrong.
OptionTaken take_batch_option(const std::vector<std::string_view>& args, std::size_t* i,
                              BatchOptions* options, std::string* error);
// The same for argv[*i] of main's arguments.
OptionTaken take_batch_option(int argc, char** argv, int* i, BatchOptions* options,
                              std::string* error);

// The help lines of the batch options, to follow a program's own.
const char* batch_option_help();

// The processors this process may run on (its affinity), at least 1.
int available_processors();

}  // namespace wavio_batch
