// The library's pitch shifter: pitch_shift_stream on a thread of its own, between a growing input
// buffer that put() fills and a growing output buffer that take() empties.
#include "wavio/pitch_shifter.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "shift_settings.hpp"
#include "stream.hpp"

namespace wavio {
namespace {

constexpr std::int32_t kMaxSampleRate = 768000;
// The most frames one put() takes at a time, times the channel count: their doubles stay far
// inside what a size in bytes can count.
constexpr std::int64_t kMaxPutFrames = std::int64_t{1} << 56;
// The input that may wait to be processed, in doubles (1 MiB): put() waits while that much does.
constexpr std::int64_t kInputDoubles = std::int64_t{1} << 17;

Status failure(const std::string& message) {
  return Status{false, message};
}

// The stages' sizes: the resampler waits for a quarter of the program's block, 12,288 stretched
// frames less latency (0.14 s at 44.1 kHz an octave up) for a few percent more time.
pshift::StreamOptions library_options() {
  pshift::StreamOptions options;
  options.resampler_block /= 4;
  options.output_block /= 2;
  return options;
}

// Doubles handed from one thread to another, in order, at most `limit` frames at a time: the
// giver waits while that many wait to be taken. The taker copies them out and the room they took
// is reused.
class FrameBuffer {
 public:
  static constexpr std::int64_t kNoLimit = std::int64_t{1} << 62;

  explicit FrameBuffer(std::int32_t channels, std::int64_t limit = kNoLimit)
      : channels_(channels), limit_(std::max<std::int64_t>(limit, 1)) {}

  // Appends `count` frames as room comes; false, having appended only some, where the buffer is
  // closed meanwhile.
  bool append(const double* frames, std::int64_t count) {
    std::unique_lock lock(mutex_);
    while (count > 0) {
      wakes_.wait(lock, [&] { return available() < limit_ || closed_; });
      if (closed_) return false;
      const std::int64_t k = std::min(count, limit_ - available());
      data_.insert(data_.end(), frames, frames + k * channels_);
      frames += k * channels_;
      count -= k;
      wakes_.notify_all();
    }
    return true;
  }
  // Takes up to `max` frames; with `wait`, waits until there are some or the buffer is closed.
  std::int64_t take(double* out, std::int64_t max, bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) wakes_.wait(lock, [&] { return available() > 0 || closed_; });
    if (abandoned_) return 0;
    const std::int64_t k = std::min(max, available());
    const auto begin = data_.begin() + static_cast<std::ptrdiff_t>(head_);
    std::copy(begin, begin + static_cast<std::ptrdiff_t>(k * channels_), out);
    head_ += static_cast<std::size_t>(k * channels_);
    if (head_ > data_.size() / 2) {  // the taken half goes, so that room is reused
      data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    if (k > 0) wakes_.notify_all();  // a giver may wait for the room
    return k;
  }
  // No more frames will come: the taker has the rest, then 0; abandoned, 0 at once.
  void close(bool abandoned = false) {
    std::lock_guard lock(mutex_);
    closed_ = true;
    abandoned_ = abandoned;
    wakes_.notify_all();
  }
  bool abandoned() {
    std::lock_guard lock(mutex_);
    return abandoned_;
  }

 private:
  std::int64_t available() const {
    return static_cast<std::int64_t>(data_.size() - head_) / channels_;
  }
  std::int64_t channels_;
  std::int64_t limit_;
  std::mutex mutex_;
  std::condition_variable wakes_;
  std::vector<double> data_;
  std::size_t head_ = 0;
  bool closed_ = false;
  bool abandoned_ = false;
};

class BufferSource final : public pshift::SampleSource {
 public:
  explicit BufferSource(FrameBuffer* buffer) : buffer_(buffer) {}
  bool gives_doubles() const override { return true; }
  Status read(std::int16_t*, std::int64_t, std::int64_t*) override {
    return failure("internal error: 16-bit samples asked of the shifter's input");
  }
  Status read_doubles(double* out, std::int64_t max, std::int64_t* got) override {
    *got = buffer_->take(out, max, true);
    if (*got == 0 && buffer_->abandoned()) return failure("the shifter was destroyed");
    return {};
  }

 private:
  FrameBuffer* buffer_;
};

class BufferSink final : public pshift::SampleSink {
 public:
  explicit BufferSink(FrameBuffer* buffer) : buffer_(buffer) {}
  Status write(const double* samples, std::int64_t count) override {
    if (!buffer_->append(samples, count)) return failure("the shifter was destroyed");
    return {};
  }

 private:
  FrameBuffer* buffer_;
};

}  // namespace

struct PitchShifter::State {
  pshift::ShiftRequest request;
  pshift::ShiftSettings settings;
  bool started = false;
  std::int32_t sample_rate = 0;
  std::int32_t channels = 1;
  std::int64_t frames = pshift::kUnknownLength;  // the frames announced, if any
  std::int64_t put = 0;
  bool flushed = false;
  std::int64_t latency = 0;
  std::unique_ptr<FrameBuffer> input;
  std::unique_ptr<FrameBuffer> output;
  std::thread worker;
  std::mutex mutex;  // guards result and done
  Status result;
  bool done = false;

  bool failed() {
    std::lock_guard lock(mutex);
    return done && !result;
  }
};

PitchShifter::PitchShifter() : state_(std::make_unique<State>()) {}

PitchShifter::~PitchShifter() {
  if (state_->worker.joinable()) {
    // The work stops at the input not yet taken, with a failure nobody reads.
    state_->input->close(true);
    state_->worker.join();
  }
}

namespace {

// Records `value` in `*slot` where it lies in the option's range and the shifter has not started.
Status set_before_start(bool started, pshift::ShiftOption option, double value,
                        std::optional<double>* slot) {
  if (started) {
    const char* what = option == pshift::ShiftOption::tempo  ? "tempo"
                       : option == pshift::ShiftOption::rate ? "rate"
                                                             : "pitch";
    return failure(std::string("the ") + what + " is set before start()");
  }
  if (Status s = pshift::check_option(option, value); !s) return s;
  *slot = value;
  return {};
}

}  // namespace

Status PitchShifter::set_pitch_semitones(double semitones) {
  return set_before_start(state_->started, pshift::ShiftOption::semitones, semitones,
                          &state_->request.semitones);
}

Status PitchShifter::set_pitch_ratio(double ratio) {
  return set_before_start(state_->started, pshift::ShiftOption::ratio, ratio,
                          &state_->request.ratio);
}

Status PitchShifter::set_tempo_change(double percent) {
  return set_before_start(state_->started, pshift::ShiftOption::tempo, percent,
                          &state_->request.tempo_percent);
}

Status PitchShifter::set_rate_change(double percent) {
  return set_before_start(state_->started, pshift::ShiftOption::rate, percent,
                          &state_->request.rate_percent);
}

Status PitchShifter::set_clean_end(bool clean_end) {
  if (state_->started) return failure("the end is set before start()");
  state_->request.clean_end = clean_end;
  return {};
}

Status PitchShifter::start(std::int32_t sample_rate, std::int32_t channels) {
  return begin(sample_rate, channels, pshift::kUnknownLength);
}

Status PitchShifter::start(std::int32_t sample_rate, std::int32_t channels, std::int64_t frames) {
  if (frames < 0) return failure("a length of " + std::to_string(frames) + " frames is negative");
  return begin(sample_rate, channels, frames);
}

// Starts with `frames` announced, or kUnknownLength.
Status PitchShifter::begin(std::int32_t sample_rate, std::int32_t channels, std::int64_t frames) {
  State& s = *state_;
  if (s.started) return failure("the shifter has already started");
  if (channels < 1 || channels > pshift::kMaxChannels) {
    return failure("expected 1 to " + std::to_string(pshift::kMaxChannels) + " channels, found " +
                   std::to_string(channels));
  }
  if (sample_rate > kMaxSampleRate) {
    return failure("sample rate " + std::to_string(sample_rate) + " is above the maximum of " +
                   std::to_string(kMaxSampleRate));
  }
  if (Status st = pshift::resolve_shift(s.request, &s.settings); !st) return st;
  if (Status st = pshift::check_shift(sample_rate, std::max<std::int64_t>(frames, 0), s.settings);
      !st) {
    return st;
  }
  try {
    s.input = std::make_unique<FrameBuffer>(channels,
                                            std::max<std::int64_t>(kInputDoubles / channels, 1));
    s.output = std::make_unique<FrameBuffer>(channels);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  }
  s.sample_rate = sample_rate;
  s.channels = channels;
  s.frames = frames;
  s.latency = pshift::stream_latency(sample_rate, channels, s.settings, library_options());
  try {
    s.worker = std::thread([&s] {
      BufferSource source(s.input.get());
      BufferSink sink(s.output.get());
      Status result = pshift::pitch_shift_stream(s.sample_rate, s.frames, s.channels, s.settings,
                                                 &source, &sink, "input", library_options());
      {
        std::lock_guard lock(s.mutex);
        s.result = std::move(result);
        s.done = true;
      }
      // Nothing more is taken from the input: a put() that waits for room returns.
      s.input->close(true);
    });
  } catch (const std::system_error& e) {
    return failure(std::string("cannot start a thread: ") + e.what());
  }
  s.started = true;
  return {};
}

std::int64_t PitchShifter::output_frames() const {
  const State& s = *state_;
  return pshift::shifted_length(s.frames == pshift::kUnknownLength ? s.put : s.frames, s.settings);
}

std::int64_t PitchShifter::latency() const {
  return state_->latency;
}

Status PitchShifter::put(const double* frames, std::int64_t count) {
  State& s = *state_;
  if (!s.started) return failure("put() before start()");
  if (s.flushed) return failure("put() after flush()");
  if (count < 0) return failure("put() of " + std::to_string(count) + " frames");
  if (count > 0 && frames == nullptr) return failure("put() of frames from a null pointer");
  // The doubles of `count` frames must be countable in bytes.
  if (count > kMaxPutFrames / s.channels) {
    return failure("put() of " + std::to_string(count) + " frames, more than memory can hold");
  }
  if (s.frames != pshift::kUnknownLength && count > s.frames - s.put) {
    return failure("put() of " + std::to_string(count) + " frames past the " +
                   std::to_string(s.frames) + " announced");
  }
  if (s.failed()) {
    std::lock_guard lock(s.mutex);
    return s.result;
  }
  try {
    if (!s.input->append(frames, count)) {
      std::lock_guard lock(s.mutex);
      return s.result ? failure("the work stopped before the input's end") : s.result;
    }
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  }
  s.put += count;
  return {};
}

std::int64_t PitchShifter::take(double* out, std::int64_t max) {
  if (!state_->started || max <= 0 || out == nullptr) return 0;
  return state_->output->take(out, max, false);
}

Status PitchShifter::take(double* out, std::int64_t max, std::int64_t* taken) {
  if (taken == nullptr) return failure("take() with a null count");
  *taken = 0;
  if (!state_->started) return failure("take() before start()");
  if (state_->failed()) {
    std::lock_guard lock(state_->mutex);
    return state_->result;
  }
  *taken = take(out, max);
  return {};
}

Status PitchShifter::flush() {
  State& s = *state_;
  if (!s.started) return failure("flush() before start()");
  s.flushed = true;
  if (s.worker.joinable()) {
    s.input->close();
    s.worker.join();
  }
  std::lock_guard lock(s.mutex);
  return s.result;
}

}  // namespace wavio
