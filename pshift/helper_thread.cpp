/*
 * Hands one job at a time to a second thread: post() fills the slot under the mutex, loop() runs
 * the job unlocked, and wait() collects its end or its exception.
 */
#include "helper_thread.hpp"

namespace pshift {

HelperThread::HelperThread() : thread_([this] { loop(); }) {}

HelperThread::~HelperThread() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void HelperThread::post(void (*job)(void*), void* context) {
  {
    const std::lock_guard lock(mutex_);
    job_ = job;
    context_ = context;
    // Set here, not in loop(), so that a wait() before the helper wakes still blocks.
    busy_ = true;
    failure_ = nullptr;
  }
  wake_.notify_one();
}

void HelperThread::wait() {
  std::exception_ptr failure;
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
    failure = failure_;
  }
  if (failure) std::rethrow_exception(failure);
}

void HelperThread::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return ending_ || job_ != nullptr; });
    if (job_ == nullptr) return;  // ending, with nothing posted
    void (*job)(void*) = job_;
    void* context = context_;
    // Emptied so that the next pass sleeps instead of running the job again.
    job_ = nullptr;
    lock.unlock();
    std::exception_ptr failure;
    try {
      job(context);
    } catch (...) {
      // An exception leaving the thread's function would call std::terminate.
      failure = std::current_exception();
    }
    lock.lock();
    failure_ = failure;
    busy_ = false;
    done_.notify_one();
  }
}

}  // namespace pshift
