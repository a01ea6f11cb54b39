// The bounded queue between the two threads of the streaming pitch shift.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "buffer.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

// A first-in first-out queue of frames of `width` doubles between one producer thread and one
// consumer thread, holding at most `capacity` frames. Each side copies outside the lock, and
// sleeps until the other has made half the queue free or full (or less where that is all it
// asks for), so the threads wake each other a few times per queue length.
class SampleQueue {
 public:
  // capacity >= 1, width >= 1; throws std::bad_alloc
  explicit SampleQueue(std::int64_t capacity, std::int32_t width = 1);

  // Producer: puts all `count` frames in, waiting for room; false once the queue is stopped.
  bool push(const double* samples, std::int64_t count);
  // Producer: there will be no more frames.
  void close();
  // Consumer: takes up to `max` frames (max >= 1), waiting until there are some; 0 once the
  // queue is closed and empty, or stopped.
  std::int64_t pop(double* out, std::int64_t max);
  // Consumer: waits as pop() does, then points *frames at the oldest frames where they lie in
  // the queue, up to `max` of them one after the other, and returns how many (0 as pop()). They
  // stay there until release() lets the producer have their room.
  std::int64_t peek(const double** frames, std::int64_t max);
  // Consumer: drops the `count` oldest frames, at most as many as peek() gave.
  void release(std::int64_t count);
  // Either side: ends the exchange; the other side's push or pop returns at once.
  void stop();
  bool stopped() const;

 private:
  // Waits as the consumer does; the ring index of the oldest frame and how many frames (up to
  // `max`) it may take.
  std::pair<std::int64_t, std::int64_t> wait_for_frames(std::int64_t max);

  detail::Buffer<double> ring_;
  std::int64_t capacity_;  // in frames
  std::size_t width_;
  mutable std::mutex mutex_;
  std::condition_variable producer_wakes_;
  std::condition_variable consumer_wakes_;
  std::int64_t head_ = 0;  // index of the oldest frame
  std::int64_t size_ = 0;
  std::int64_t producer_wants_ = 0;  // room the sleeping producer waits for; 0 when awake
  std::int64_t consumer_wants_ = 0;  // frames the sleeping consumer waits for; 0 when awake
  bool closed_ = false;
  bool stopped_ = false;
};

// What a side returns when the other side stopped the exchange: a failure with no message of
// its own.
inline wavio::Status stopped_by_other() {
  return wavio::Status{false, ""};
}

}  // namespace pshift
