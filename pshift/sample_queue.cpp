/*
 * Moves frames from a producer thread to a consumer thread through a ring buffer. push() copies
 * into the free part outside the lock and then adds to size_; pop() and peek() wait for frames at
 * head_, and release() gives their room back. The mutex guards the indices and flags, and a side
 * that sleeps records the amount it waits for, so that the other signals once that amount is
 * there. After close() the consumer still drains what is left, while stop() ends both sides at
 * once.
 */
#include "sample_queue.hpp"

#include <algorithm>
#include <cstring>

namespace pshift {

SampleQueue::SampleQueue(std::int64_t capacity, std::int32_t width)
    : ring_(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 1)) *
            static_cast<std::size_t>(std::max<std::int32_t>(width, 1))),
      capacity_(std::max<std::int64_t>(capacity, 1)),
      width_(static_cast<std::size_t>(std::max<std::int32_t>(width, 1))) {}

bool SampleQueue::push(const double* samples, std::int64_t count) {
  while (count > 0) {
    std::int64_t start = 0;
    std::int64_t room = 0;
    {
      std::unique_lock lock(mutex_);
      // Half the queue (rounded up) and the consumer's half (rounded down) never exceed it, so
      // the two sides cannot both sleep.
      const std::int64_t want = std::min(count, capacity_ - capacity_ / 2);
      // With a capacity of 5 the producer waits for at most 3 free frames and the consumer for at
      // most 2 full ones, so at any size one of them can go on.
      while (!stopped_ && capacity_ - size_ < want) {
        producer_wants_ = want;
        producer_wakes_.wait(lock);
      }
      producer_wants_ = 0;
      if (stopped_) return false;
      start = (head_ + size_) % capacity_;
      room = capacity_ - size_;
    }
    // Only the producer writes the free part, and only the consumer reads the full part.
    const std::int64_t k = std::min(room, count);
    // A run that passes the ring's end is copied in two parts: with capacity 8, start 6 and k 5,
    // two frames go to index 6 and three to index 0.
    const std::int64_t first = std::min(k, capacity_ - start);
    const std::size_t w = width_;
    std::memcpy(ring_.data() + static_cast<std::size_t>(start) * w, samples,
                sizeof(double) * static_cast<std::size_t>(first) * w);
    std::memcpy(ring_.data(), samples + static_cast<std::size_t>(first) * w,
                sizeof(double) * static_cast<std::size_t>(k - first) * w);
    {
      std::lock_guard lock(mutex_);
      // Counted after the copy, so that the consumer is not offered frames that are still being
      // written.
      size_ += k;
      if (consumer_wants_ > 0 && size_ >= consumer_wants_) consumer_wakes_.notify_one();
    }
    samples += static_cast<std::size_t>(k) * w;
    count -= k;
  }
  return true;
}

void SampleQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  consumer_wakes_.notify_one();
}

std::pair<std::int64_t, std::int64_t> SampleQueue::wait_for_frames(std::int64_t max) {
  std::unique_lock lock(mutex_);
  const std::int64_t want = std::min(max, std::max<std::int64_t>(1, capacity_ / 2));
  while (!stopped_ && !closed_ && size_ < want) {
    consumer_wants_ = want;
    consumer_wakes_.wait(lock);
  }
  consumer_wants_ = 0;
  if (stopped_) return {head_, 0};
  return {head_, std::min(size_, max)};  // none once closed and empty
}

std::int64_t SampleQueue::pop(double* out, std::int64_t max) {
  const auto [start, k] = wait_for_frames(max);
  if (k <= 0) return 0;
  const std::int64_t first = std::min(k, capacity_ - start);
  const std::size_t w = width_;
  std::memcpy(out, ring_.data() + static_cast<std::size_t>(start) * w,
              sizeof(double) * static_cast<std::size_t>(first) * w);
  std::memcpy(out + static_cast<std::size_t>(first) * w, ring_.data(),
              sizeof(double) * static_cast<std::size_t>(k - first) * w);
  release(k);
  return k;
}

std::int64_t SampleQueue::peek(const double** frames, std::int64_t max) {
  const auto [start, k] = wait_for_frames(max);
  *frames = ring_.data() + static_cast<std::size_t>(start) * width_;
  // Frames that wrap round to index 0 are left for the next peek(), after release() has moved
  // head_ past these.
  return std::min(k, capacity_ - start);
}

void SampleQueue::release(std::int64_t count) {
  std::lock_guard lock(mutex_);
  head_ = (head_ + count) % capacity_;
  size_ -= count;
  if (producer_wants_ > 0 && capacity_ - size_ >= producer_wants_) producer_wakes_.notify_one();
}

void SampleQueue::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  producer_wakes_.notify_one();
  consumer_wakes_.notify_one();
}

bool SampleQueue::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace pshift
