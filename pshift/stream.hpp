// The pitch shift of a file in constant memory: the stretcher reads the input a block at a
// time and hands its splices through a bounded queue to the resampler on a second thread,
// which writes the output a block at a time. The output is bit for bit what pitch_shift gives
// for the whole record.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "buffer.hpp"
#include "pitch_shift.hpp"
#include "resample.hpp"
#include "vector_path.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

// Where the input comes from: interleaved frames, as 16-bit samples (v standing for v / 32768)
// or, where the values are wider, as doubles on the scale where full scale runs from -1 to 1.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Whether the samples come through read_doubles() rather than read(): values that 16 bits
  // cannot hold (24- and 32-bit PCM, float).
  virtual bool gives_doubles() const { return false; }
  // Reads up to `max` frames and sets *got to their number: fewer than asked only at the end.
  virtual wavio::Status read(std::int16_t* out, std::int64_t max, std::int64_t* got) = 0;
  // The same as doubles; asked only where gives_doubles().
  virtual wavio::Status read_doubles(double* out, std::int64_t max, std::int64_t* got);
};

// Where the output goes: `count` interleaved frames.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual wavio::Status write(const double* samples, std::int64_t count) = 0;
};

// Sizes in frames, for one or two channels; with more, the stream divides each by half the
// channel count, so that the room held stays about that of two channels.
struct StreamOptions {
  std::int64_t input_block = 16384;       // input frames read at a time
  std::int64_t queue_capacity = 1 << 16;  // stretched frames in flight between the threads
  std::int64_t output_block = 8192;       // output frames written at a time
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

// Whether pitch_shift_stream takes `length` samples at `sample_rate` with `settings`; the
// failure says why, without a file name. With the default settings it is check_stretch at 0.5.
wavio::Status check_shift(std::int32_t sample_rate, std::int64_t length,
                          const ShiftSettings& settings);

// The most channels a stream takes.
inline constexpr std::int32_t kMaxChannels = 1024;

// The same for `length` frames of 1 to kMaxChannels channels. The channels are shifted together,
// so that their image holds: each splice's period is found once, on the mean of the channels,
// and every channel is spliced, cross-faded and resampled with it, each exactly as a mono input
// is. The period of 16-bit frames is that of their exact mean while PeriodFinder can search on
// the integer sums (up to kMaxExactSumChannels channels); the period of wider samples, and of
// more channels, is the direct-form search on the mean formed in doubles,
// (((x0 + x1) + x2) + ...) / channels. For two channels both are the mid (l + r) / 2, and
// where the channels are equal the mean is that channel (up to rounding for 64-bit float with
// more than two channels), so each output channel is the mono output of it. Other channel
// counts are refused.
wavio::Status pitch_shift_stream(std::int32_t sample_rate, std::int64_t length,
                                 std::int32_t channels, SampleSource* in, SampleSink* out,
                                 const char* name, const StreamOptions& options = {});

// The same with any settings: the output has shifted_length(length, settings) frames, each
// channel what pitch_shift(input, settings, output) gives for it (the linked period as above),
// bit for bit where the resampler's speed is 2 or every position is whole, and within the
// rounding of AnySpeedResampler elsewhere.
wavio::Status pitch_shift_stream(std::int32_t sample_rate, std::int64_t length,
                                 std::int32_t channels, const ShiftSettings& settings,
                                 SampleSource* in, SampleSink* out, const char* name,
                                 const StreamOptions& options = {});

// At most how many output frames the stream lags behind its input when it is never short of
// time: once n input frames have been read, the first shifted_length(n, settings) less this
// many output frames have been written. It counts the input that a splice looks ahead, the
// stretched frames that wait in the splicer, the queue and the resampler, and the kernel's
// reach.
std::int64_t stream_latency(std::int32_t sample_rate, std::int32_t channels,
                            const ShiftSettings& settings, const StreamOptions& options = {});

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

}  // namespace pshift
