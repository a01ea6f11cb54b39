// A second thread that shares a piece of work with the thread that owns it.
#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace pshift {

// Runs one job at a time on a thread of its own while the owner does its own share:
//
//   HelperThread helper;
//   helper.share([&] { second_half(); }, [&] { first_half(); });
//
// share() returns once both are done. The helper sleeps between jobs, so a job should be worth
// a wake-up (a few tens of microseconds at the least).
class HelperThread {
 public:
  // Throws std::system_error when the thread cannot start.
  HelperThread();
  ~HelperThread();
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Runs `theirs` on the helper and `ours` on the calling thread; returns when both have
  // finished. An exception from either is rethrown here, the helper's first.
  template <class Theirs, class Ours>
  void share(Theirs&& theirs, Ours&& ours) {
    using Job = std::remove_reference_t<Theirs>;
    post(&call<Job>, const_cast<void*>(static_cast<const void*>(std::addressof(theirs))));
    std::exception_ptr own_failure;
    try {
      ours();
    } catch (...) {
      own_failure = std::current_exception();
    }
    wait();
    if (own_failure) std::rethrow_exception(own_failure);
  }

 private:
  template <class F>
  static void call(void* f) {
    (*static_cast<F*>(f))();
  }
  void post(void (*job)(void*), void* context);
  void wait();  // until the posted job is done; rethrows its exception
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;  // a job posted, or the end
  std::condition_variable done_;  // the job finished
  void (*job_)(void*) = nullptr;
  void* context_ = nullptr;
  bool busy_ = false;
  bool ending_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace pshift
