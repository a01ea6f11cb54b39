// The pitch shift of a file in constant memory: the stretcher reads the input a block at a
// time and hands its splices through a bounded queue to the resampler on a second thread,
// which writes the output a block at a time. The output is bit for bit what pitch_shift gives
// for the whole record.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "buffer.hpp"
#include "resample.hpp"
#include "vector_path.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

// Where the input comes from: 16-bit samples, v standing for v / 32768.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Reads up to `max` samples and sets *got to their number: fewer than asked only at the end.
  virtual wavio::Status read(std::int16_t* out, std::int64_t max, std::int64_t* got) = 0;
};

// Where the output goes.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual wavio::Status write(const double* samples, std::int64_t count) = 0;
};

struct StreamOptions {
  std::int64_t input_block = 16384;       // input samples read at a time
  std::int64_t queue_capacity = 1 << 16;  // stretched samples in flight between the threads
  std::int64_t output_block = 8192;       // output samples written at a time
  std::int64_t resampler_block = SpeedTwoResampler::kDefaultBlock;
  VectorPath path = best_vector_path();
};

// Reads the `length` samples of `in` (at `sample_rate`) and writes the `length` samples of the
// pitch shift to `out`: what pitch_shift gives for the same record, bit for bit. Refuses what
// stretch_time refuses, with the same message. Memory depends on the sample rate and the
// options, not on the length. A failure on either thread stops both; it is returned as the
// source or sink gave it, or with `name` in front where it is the stream's own (the input
// ending early, no memory, no thread).
wavio::Status pitch_shift_stream(std::int32_t sample_rate, std::int64_t length, SampleSource* in,
                                 SampleSink* out, const char* name,
                                 const StreamOptions& options = {});

// A first-in first-out queue of doubles between one producer thread and one consumer thread,
// holding at most `capacity` of them. Each side copies outside the lock, and sleeps until the
// other has made half the queue free or full (or less where that is all it asks for), so the
// threads wake each other a few times per queue length.
class SampleQueue {
 public:
  explicit SampleQueue(std::int64_t capacity);  // capacity >= 1; throws std::bad_alloc

  // Producer: puts all `count` samples in, waiting for room; false once the queue is stopped.
  bool push(const double* samples, std::int64_t count);
  // Producer: there will be no more samples.
  void close();
  // Consumer: takes up to `max` samples (max >= 1), waiting until there are some; 0 once the
  // queue is closed and empty, or stopped.
  std::int64_t pop(double* out, std::int64_t max);
  // Either side: ends the exchange; the other side's push or pop returns at once.
  void stop();
  bool stopped() const;

 private:
  detail::Buffer<double> ring_;
  std::int64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable producer_wakes_;
  std::condition_variable consumer_wakes_;
  std::int64_t head_ = 0;  // index of the oldest sample
  std::int64_t size_ = 0;
  std::int64_t producer_wants_ = 0;  // room the sleeping producer waits for; 0 when awake
  std::int64_t consumer_wants_ = 0;  // samples the sleeping consumer waits for; 0 when awake
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace pshift
