// The worker side of a batch: a forked process that takes inputs from a queue shared with the
// runner, writes each as the one-file form does, and reports each result on its standard error.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "wavio/wavio.hpp"

#include "batch_plan.hpp"
#include "batch_runner.hpp"

namespace wavio_batch {

// What the runner and its workers share, in memory mapped into all of them: the workers take
// the next input themselves, so that none waits for the runner between files, and each says
// which input it holds, so that the runner can name it if the worker dies.
struct SharedQueue {
  static constexpr std::size_t kSlots = 1024;  // the most jobs that -j allows
  static constexpr std::ptrdiff_t kIdle = -1;

  std::atomic<std::size_t> next{0};  // into the runner's list of inputs to do
  std::atomic<std::ptrdiff_t> holding[kSlots];
};

static_assert(std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<std::ptrdiff_t>::is_always_lock_free,
              "processes share these atomics only where they need no lock");

// A SharedQueue in anonymous shared memory, for the runner and every process it forks; get()
// is null when no memory could be mapped.
class SharedQueueMapping {
 public:
  SharedQueueMapping();
  ~SharedQueueMapping();
  SharedQueueMapping(const SharedQueueMapping&) = delete;
  SharedQueueMapping& operator=(const SharedQueueMapping&) = delete;
  SharedQueue* get() const { return queue_; }

 private:
  SharedQueue* queue_ = nullptr;
};

// Starts the line in which a worker reports a finished input: "<mark>INDEX STATUS SECONDS KIND",
// KIND the failure's wavio::error_name ("none" for success).
// No message of a program holds this byte: names in messages show control bytes escaped.
constexpr char kResultMark = '\x1e';

struct WorkerResult {
  std::size_t index = 0;  // into the runner's items
  int status = 1;         // the one-file form's exit status
  double audio_seconds = 0;
  std::string kind;  // the failure's wavio::error_name, or kOtherFailure
};

// The kind of a failure that no library Status gave (a usage error, a job that died).
inline constexpr const char* kOtherFailure = "other";

// The name a result carries: "none" for success, the noted kind, or kOtherFailure.
const char* failure_kind_name(int status, wavio::Error noted);

// Reads what follows kResultMark; false when it is not a result.
bool parse_result(const char* record, WorkerResult* result);

// The worker in `slot`: takes the next of the inputs in `order` until none is left, runs
// `job` on each, and reports each result on its standard error, which becomes `report_fd`.
[[noreturn]] void run_worker(SharedQueue* queue, std::size_t slot, int report_fd,
                             const std::vector<BatchItem>& items,
                             const std::vector<std::size_t>& order, const BatchJob& job);

}  // namespace wavio_batch
