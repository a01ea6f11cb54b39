#include "batch_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "batch_display.hpp"
#include "batch_progress.hpp"
#include "batch_worker.hpp"
#include "output_checks.hpp"
#include "wavio/wavio.hpp"

namespace wavio_batch {
namespace {

// The signals that stop a batch; the runner forwards them to its jobs.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written to by the handler, read by the runner's poll loop.
int g_signal_pipe[2] = {-1, -1};

extern "C" void note_signal(int signal_number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  if (::write(g_signal_pipe[1], &byte, 1) < 0) {
    // The pipe is full: a signal is already waiting to be read.
  }
  errno = saved;
}

struct Worker {
  pid_t pid = -1;
  std::size_t slot = 0;  // its place in SharedQueue::holding
  int report_fd = -1;    // the worker's standard error and results come back here
  std::string pending;   // the start of a line not yet complete
};

class Runner {
 public:
  Runner(const BatchOptions& options, const BatchJob& job, std::vector<BatchItem> items)
      : options_(options),
        job_(job),
        items_(std::move(items)),
        display_(job.program, !options.quiet && (options.progress || ::isatty(STDERR_FILENO)),
                 ::isatty(STDERR_FILENO) != 0),
        start_(std::chrono::steady_clock::now()) {}

  int run() {
    counts_.total = items_.size();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (job_.no_clobber && all_exist(items_[i])) {
        ++counts_.skipped;
      } else {
        order_.push_back(i);
      }
    }
    const std::size_t wanted = options_.jobs > 0 ? static_cast<std::size_t>(options_.jobs)
                                                 : static_cast<std::size_t>(available_processors());
    const std::size_t jobs = std::min({wanted, order_.size(), SharedQueue::kSlots});
    if (!order_.empty() && queue_.get() == nullptr) {
      failed_to_start();
      return 1;
    }
    if (!catch_stop_signals()) return 1;
    for (std::size_t slot = 0; slot < jobs; ++slot) {
      if (!start_worker(slot)) break;
    }
    if (workers_.empty() && left() > 0) failed_to_start();
    while (!workers_.empty()) {
      display_.progress(counts_, elapsed());
      if (int signal_number = wait_for_events(); signal_number != 0) stop(signal_number);
    }
    if (left() > 0) failed_to_start();
    restore_signals();
    display_.clear();
    if (!options_.quiet) {
      display_.message(std::string(job_.program) + ": " + summary_line(counts_, elapsed()));
      if (const std::string kinds = failed_kinds_line(counts_); !kinds.empty()) {
        display_.message(std::string(job_.program) + ": failed by kind: " + kinds);
      }
    }
    return counts_.failed > 0 ? 1 : 0;
  }

 private:
  static bool all_exist(const BatchItem& item) {
    return std::all_of(item.outputs.begin(), item.outputs.end(), [](const std::string& path) {
      return wavio_programs::would_replace(path.c_str());
    });
  }

  // The inputs that no worker has taken yet.
  std::size_t left() const {
    const std::size_t taken = queue_.get() == nullptr ? 0 : queue_.get()->next.load();
    return taken >= order_.size() ? 0 : order_.size() - taken;
  }

  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  bool catch_stop_signals() {
    if (::pipe(g_signal_pipe) != 0) {
      display_.message(std::string(job_.program) + ": cannot make a pipe: " + std::strerror(errno));
      return false;
    }
    for (int fd : g_signal_pipe) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      sigaction(kStopSignals[i], nullptr, &saved_actions_[i]);
      // A signal the caller ignores (a job started in the background) stays ignored.
      if (saved_actions_[i].sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = note_signal;
      sigemptyset(&action.sa_mask);
      sigaction(kStopSignals[i], &action, nullptr);
    }
    // A worker that ended must not end the runner through a pipe.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_pipe_action_);
    return true;
  }

  void restore_signals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      sigaction(kStopSignals[i], &saved_actions_[i], nullptr);
    }
    sigaction(SIGPIPE, &saved_pipe_action_, nullptr);
  }

  // Forks a worker for `slot`; false when no process can be made.
  bool start_worker(std::size_t slot) {
    int report[2];
    if (::pipe(report) != 0) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    sigset_t stops;
    sigset_t previous;
    sigemptyset(&stops);
    for (int s : kStopSignals) sigaddset(&stops, s);
    // Until the worker has its own handling, a stop signal waits.
    sigprocmask(SIG_BLOCK, &stops, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
      restore_signals();
      ::close(g_signal_pipe[0]);
      ::close(g_signal_pipe[1]);
      for (const Worker& other : workers_) ::close(other.report_fd);
      ::close(report[0]);
      sigprocmask(SIG_SETMASK, &previous, nullptr);
      run_worker(queue_.get(), slot, report[1], items_, order_, job_);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (pid < 0) {
      ::close(report[0]);
      return false;
    }
    ::fcntl(report[0], F_SETFD, FD_CLOEXEC);
    Worker worker;
    worker.pid = pid;
    worker.slot = slot;
    worker.report_fd = report[0];
    workers_.push_back(std::move(worker));
    return true;
  }

  // Waits for output of the workers or a stop signal; returns the signal, or 0.
  int wait_for_events() {
    std::vector<pollfd> fds;
    fds.push_back({g_signal_pipe[0], POLLIN, 0});
    for (const Worker& w : workers_) fds.push_back({w.report_fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), display_.poll_timeout()) < 0) return 0;
    if (fds[0].revents != 0) {
      unsigned char signal_number = 0;
      if (::read(g_signal_pipe[0], &signal_number, 1) == 1) return signal_number;
    }
    // Backwards, so that a worker that ends can be taken out of the list.
    for (std::size_t i = workers_.size(); i-- > 0;) {
      if (fds[i + 1].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(workers_[i].report_fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        take_output(&workers_[i], std::string_view(buffer, static_cast<std::size_t>(got)));
      } else {
        worker_ended(i);
      }
    }
    return 0;
  }

  void take_output(Worker* worker, std::string_view text) {
    worker->pending.append(text);
    std::size_t start = 0;
    for (std::size_t end; (end = worker->pending.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string line = worker->pending.substr(start, end - start);
      // A message left without its newline runs into the result that follows it.
      const std::size_t mark = line.find(kResultMark);
      if (mark != 0) display_.message(line.substr(0, mark));
      if (mark != std::string::npos) take_result(line.c_str() + mark + 1);
    }
    worker->pending.erase(0, start);
  }

  void take_result(const char* record) {
    WorkerResult result;
    if (!parse_result(record, &result)) return;
    if (result.status == 0) {
      ++counts_.done;
      counts_.audio_seconds += result.audio_seconds;
    } else {
      ++counts_.failed;
      ++counts_.failed_kinds[result.kind];
    }
    display_.progress(counts_, elapsed());
  }

  // A worker's pipe closed: it has ended. An input it held failed, and a new worker takes its
  // slot while inputs are left.
  void worker_ended(std::size_t i) {
    Worker worker = std::move(workers_[i]);
    workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
    ::close(worker.report_fd);
    int status = 0;
    while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!worker.pending.empty()) display_.message(worker.pending);
    const std::ptrdiff_t held = queue_.get()->holding[worker.slot].exchange(SharedQueue::kIdle);
    if (held != SharedQueue::kIdle) {
      ++counts_.failed;
      ++counts_.failed_kinds[kOtherFailure];
      const std::string how = WIFSIGNALED(status)
                                  ? std::string("stopped by signal ") +
                                        std::to_string(WTERMSIG(status)) + " (" +
                                        strsignal(WTERMSIG(status)) + ")"
                                  : "ended with status " + std::to_string(WEXITSTATUS(status));
      display_.message(std::string(job_.program) + ": " +
                       wavio::printable_name(items_[static_cast<std::size_t>(held)].input) +
                       ": the job " + how + " before it finished");
    }
    if (left() > 0) start_worker(worker.slot);
  }

  // No worker could be started: the inputs left fail.
  void failed_to_start() {
    const int error = errno;
    const std::size_t count = left();
    if (queue_.get() != nullptr) queue_.get()->next.store(order_.size());
    counts_.failed += count;
    if (count > 0) counts_.failed_kinds[kOtherFailure] += count;
    display_.message(std::string(job_.program) + ": cannot start a job: " + std::strerror(error) +
                     "; " + std::to_string(count) + " files were not written");
  }

  // Passes the signal on to every job, waits for them to end, prints the counts, and ends the
  // runner by the same signal, as a shell expects of a program stopped by it.
  [[noreturn]] void stop(int signal_number) {
    // No worker takes another input from here on.
    queue_.get()->next.store(order_.size());
    for (const Worker& w : workers_) ::kill(w.pid, signal_number);
    for (Worker& w : workers_) {
      int status = 0;
      while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      ::close(w.report_fd);
    }
    const std::size_t not_done = counts_.total - counts_.done - counts_.skipped - counts_.failed;
    display_.clear();
    display_.message(std::string(job_.program) + ": stopped by " + strsignal(signal_number) + ": " +
                     std::to_string(counts_.done) + " done, " + std::to_string(counts_.skipped) +
                     " skipped, " + std::to_string(counts_.failed) + " failed, " +
                     std::to_string(not_done) + " not written; run again with -n to go on");
    restore_signals();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    std::raise(signal_number);
    ::_exit(128 + signal_number);
  }

  const BatchOptions& options_;
  const BatchJob& job_;
  std::vector<BatchItem> items_;
  Display display_;
  std::chrono::steady_clock::time_point start_;
  BatchCounts counts_;
  std::vector<std::size_t> order_;  // the inputs to work on, in turn
  SharedQueueMapping queue_;
  std::vector<Worker> workers_;
  struct sigaction saved_actions_[std::size(kStopSignals)]{};
  struct sigaction saved_pipe_action_ {};
};

// Makes the output folder when it is missing; a folder that exists is used as it is.
bool make_folder(const char* program, const std::string& dir) {
  if (::mkdir(dir.c_str(), 0777) == 0) return true;
  const int error = errno;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    std::fprintf(stderr, "%s: %s: -o takes a folder, and this is not one\n", program,
                 wavio::printable_name(dir).c_str());
    return false;
  }
  std::fprintf(stderr, "%s: %s: cannot make the output folder: %s\n", program,
               wavio::printable_name(dir).c_str(), std::strerror(error));
  return false;
}

}  // namespace

int run_batch(const BatchOptions& options, const BatchJob& job) {
  if (job.inputs.empty()) {
    std::fprintf(stderr, "%s: -o %s given, but no INPUT\n", job.program,
                 wavio::printable_name(options.out_dir).c_str());
    return 2;
  }
  std::vector<BatchItem> items;
  std::string error;
  if (!plan_batch(job.inputs, options.out_dir, job.output_names, &items, &error)) {
    std::fprintf(stderr, "%s: %s\n", job.program, error.c_str());
    return 1;
  }
  for (const BatchItem& item : items) {
    for (const std::string& output : item.outputs) {
      const std::string problem = wavio_programs::foreign_format_problem(
          wavio::printable_name(output), output.c_str(), job.force_wave);
      if (problem.empty()) continue;
      std::fprintf(stderr, "%s: %s\n", job.program, problem.c_str());
      return 2;
    }
  }
  if (!make_folder(job.program, options.out_dir)) return 1;
  Runner runner(options, job, std::move(items));
  return runner.run();
}

}  // namespace wavio_batch
