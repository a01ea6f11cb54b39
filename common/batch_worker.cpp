/*
 * Runs the worker's side of a batch, along with the shared queue and the one-line result record
 * that link it to the runner. A worker takes the next position from the queue, marks its input in
 * `holding`, runs the job and sends a record down the pipe that has become its standard error.
 * note_failure keeps the first kind noted until take_failure hands it over and resets it. When the
 * positions run out, the process leaves by _exit.
 */
#include "batch_worker.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "failure_note.hpp"
#include "wavio/wavio.hpp"

namespace wavio_batch {
namespace {

bool write_all(int fd, const void* data, std::size_t n) {
  const auto* bytes = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t written = ::write(fd, bytes, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // A pipe may take only part of the data, so the loop goes on from where the last write
    // stopped.
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

// One worker works on one file at a time, in one thread.
wavio::Error g_noted_failure = wavio::Error::none;

}  // namespace

void note_failure(wavio::Error kind) {
  if (g_noted_failure == wavio::Error::none) g_noted_failure = kind;
}

wavio::Error take_failure() {
  const wavio::Error kind = g_noted_failure;
  g_noted_failure = wavio::Error::none;
  return kind;
}

const char* failure_kind_name(int status, wavio::Error noted) {
  if (status == 0) return "none";
  return noted == wavio::Error::none ? kOtherFailure : wavio::error_name(noted);
}

SharedQueueMapping::SharedQueueMapping() {
  // MAP_SHARED makes this one memory for the runner and the workers it forks afterwards, so the
  // mapping has to exist before the first fork.
  void* memory = ::mmap(nullptr, sizeof(SharedQueue), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  queue_ = new (memory) SharedQueue;
  for (auto& slot : queue_->holding) slot.store(SharedQueue::kIdle);
}

SharedQueueMapping::~SharedQueueMapping() {
  if (queue_ != nullptr) ::munmap(queue_, sizeof(SharedQueue));
}

bool parse_result(const char* record, WorkerResult* result) {
  char kind[32] = {};
  // %31s leaves room for the closing null in `kind`. Fields read before a mismatch are already
  // stored in *result, so it counts only when this returns true.
  if (std::sscanf(record, "%zu %d %lg %31s", &result->index, &result->status,
                  &result->audio_seconds, kind) != 4) {
    return false;
  }
  result->kind = kind;
  return true;
}

void run_worker(SharedQueue* queue, std::size_t slot, int report_fd,
                const std::vector<BatchItem>& items, const std::vector<std::size_t>& order,
                const BatchJob& job) {
  if (::dup2(report_fd, STDERR_FILENO) < 0) ::_exit(1);
  ::close(report_fd);
  for (;;) {
    // The atomic step gives each position to one worker. The counter runs past order.size() as
    // workers finish, hence the >= below.
    const std::size_t next = queue->next.fetch_add(1);
    if (next >= order.size()) {
      std::fflush(stdout);
      ::_exit(0);
    }
    const std::size_t index = order[next];
    queue->holding[slot].store(static_cast<std::ptrdiff_t>(index));
    const BatchItem& item = items[index];
    int status = 1;
    double seconds = 0;
    // Drops a kind noted earlier, which would otherwise be reported for this file.
    take_failure();
    try {
      status = job.run_one(item, &seconds);
    } catch (const std::bad_alloc&) {
      note_failure(wavio::Error::out_of_memory);
      std::fprintf(stderr, "%s: %s: out of memory\n", job.program,
                   wavio::printable_name(item.input).c_str());
    }
    const char* kind = failure_kind_name(status, take_failure());
    // Buffered messages must reach the pipe before the record, which is written directly to the
    // descriptor.
    std::fflush(stdout);
    std::fflush(stderr);
    char record[96];
    const int length = std::snprintf(record, sizeof record, "%c%zu %d %.17g %s\n", kResultMark,
                                     index, status, seconds, kind);
    // Cleared before the record goes out, so that worker_ended does not count as failed an input
    // whose result was sent.
    queue->holding[slot].store(SharedQueue::kIdle);
    if (length <= 0 || !write_all(STDERR_FILENO, record, static_cast<std::size_t>(length))) {
      ::_exit(1);
    }
  }
}

}  // namespace wavio_batch
