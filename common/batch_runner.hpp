// The batch form shared by the programs: many inputs, each written into one output folder,
// worked on by a pool of worker processes, with a progress line and a summary.
//
// Each job is a process of its own, forked before any thread starts, so a file is handled
// exactly as the one-file form handles it: its temporary output is the only one in its process,
// the library's signal cleanup removes it when the job is stopped, a crash or a leak ends with
// that process, and memory is N times one job's. A worker's standard error comes back to the
// runner through a pipe, which prints each line whole, above the progress line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "batch_options.hpp"
#include "batch_plan.hpp"

namespace wavio_batch {

struct BatchJob {
  const char* program = "";  // the prefix of every line printed
  std::vector<std::string> inputs;
  OutputNames output_names = same_name;
  bool no_clobber = false;  // skip an input whose outputs all exist
  bool force_wave = false;  // write WAVE even under a name of another audio format
  // Writes one input to its outputs as the one-file form does, printing its failures and
  // warnings on stderr; returns that form's exit status (0 for success). Sets *audio_seconds to
  // the input's length where its header says, for the progress line.
  std::function<int(const BatchItem&, double* audio_seconds)> run_one;
};

// Works through the job: every input written into options.out_dir (made if missing), `jobs`
// at a time; a failed input is reported and the others go on. Refuses before any work what
// plan_batch refuses (1), and an output named for another audio format unless `force_wave` (2,
// as the one-file forms do). Returns 0 when every input was written or skipped, 1 otherwise. On
// SIGINT, SIGTERM or SIGHUP the jobs are stopped (their temporary files removed by their own
// cleanup), the counts printed, and the runner ends by that signal.
int run_batch(const BatchOptions& options, const BatchJob& job);

}  // namespace wavio_batch
