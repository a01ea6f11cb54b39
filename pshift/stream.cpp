#include "stream.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lag_search.hpp"
#include "pitch_shift.hpp"
#include "stretch.hpp"

namespace pshift {

wavio::Status SampleSource::read_doubles(double*, std::int64_t, std::int64_t*) {
  return wavio::Status{false, "internal error: the source gives no doubles"};
}

// ----- SampleQueue ----------------------------------------------------------------------------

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
    const std::int64_t first = std::min(k, capacity_ - start);
    const std::size_t w = width_;
    std::memcpy(ring_.data() + static_cast<std::size_t>(start) * w, samples,
                sizeof(double) * static_cast<std::size_t>(first) * w);
    std::memcpy(ring_.data(), samples + static_cast<std::size_t>(first) * w,
                sizeof(double) * static_cast<std::size_t>(k - first) * w);
    {
      std::lock_guard lock(mutex_);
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

namespace {

// What a side returns when the other side stopped the exchange: a failure with no message of
// its own.
wavio::Status stopped_by_other() {
  return wavio::Status{false, ""};
}

// The time scaler over a window of the input. A splice at ip reads the input up to
// ip + 2 * longest - 1 and writes its head (the period and its cross-fade when stretching, the
// cross-fade out of the period when compressing), then copies the input that follows it where the
// advance q is longer than the period. The frames before the next splice's output position are
// final and go into the queue, interleaved; those after it wait, since the next splice may write
// over them. At rate 0.5 the output position is always twice the input position and every
// splice writes exactly 2p final frames. After the last splice come zeros up to the stretched
// length, which the resampler adds itself. The period comes from the mean of the channels and
// each channel is spliced with it.
class Stretcher {
 public:
  Stretcher(std::int32_t sample_rate, std::int64_t length, std::int32_t channels, bool doubles,
            double rate, std::int64_t stretched_length, const StreamOptions& options)
      : lengths_(splice_lengths(sample_rate)),
        length_(length),
        channels_(channels),
        doubles_(doubles),
        rate_(rate),
        size_(stretched_length),
        block_(std::max<std::int64_t>(options.input_block, 1)),
        path_(options.path),
        finder_(lengths_.template_length, lengths_.shortest_period, lengths_.longest_period,
                options.path, channels) {
    const std::int64_t longest = lengths_.longest_period;
    window_ = std::min(2 * longest + block_, std::max<std::int64_t>(length, 1));
    const auto window = static_cast<std::size_t>(window_);
    const auto c = static_cast<std::size_t>(channels);
    if (doubles_) {
      read_ = detail::Buffer<double>(static_cast<std::size_t>(std::min(block_, window_)) * c);
      if (channels > 1) mean_ = detail::Buffer<double>(window);
    } else {
      samples_s16_ = detail::Buffer<std::int16_t>(window * c);
    }
    samples_ = detail::Buffer<double>(window * c);
    // Splices wait here to go into the queue a few at a time; many channels wait in fewer frames.
    const std::int64_t staged = std::max<std::int64_t>(4 * longest, 32768 / std::max(channels, 2));
    stretched_ = detail::Buffer<double>(static_cast<std::size_t>(staged) * c);
    if (channels > 1) splice_ = detail::Buffer<double>(static_cast<std::size_t>(2 * longest));
  }

  wavio::Status run(SampleSource* in, SampleQueue* queue, const char* name) {
    const std::int64_t longest = lengths_.longest_period;
    const bool stretching = rate_ < 1.0;
    if (rate_ == 1.0) {
      const std::int64_t count = std::min(length_ - 2 * longest, size_);
      if (wavio::Status s = copy_run(in, queue, name, 0, 0, count); !s) return s;
    }
    std::int64_t ip = 0;
    std::int64_t op = 0;
    while (rate_ != 1.0 && ip + 2 * longest < length_ && op < size_) {
      if (wavio::Status s = have_input(in, ip, ip + 2 * longest, name); !s) return s;
      const std::int32_t p = period_at(ip - base_);
      const std::int64_t head = stretching ? 2 * std::int64_t{p} : p;
      if (!make_room(queue, op, head)) return stopped_by_other();
      write_head(ip - base_, p, op, stretching);
      std::int64_t q = 0;
      std::int64_t copy_from = 0;  // input position of the copy, then its frames
      std::int64_t copied = 0;
      if (stretching) {
        q = stretch_advance(p, ip, op, rate_, length_);
        copy_from = ip + p;
        copied = std::min({q - p, length_ - ip - p, size_ - op - 2 * p});
      } else {
        q = compress_advance(p, ip, op, rate_, length_);
        copy_from = ip + 2 * std::int64_t{p};
        copied = std::min({q - p, length_ - ip - 2 * p, size_ - op - p});
      }
      if (wavio::Status s = copy_run(in, queue, name, copy_from, op + head, copied); !s) return s;
      ip += stretching ? q : p + q;
      op += stretching ? p + q : q;
    }
    if (!push_final(queue, staged_end_)) return stopped_by_other();
    // The input past the last splice is not used, but is read all the same, so that a read
    // error anywhere fails the run as it fails a whole read.
    if (wavio::Status s = have_input(in, length_, length_, name); !s) return s;
    queue->close();
    return {};
  }

 private:
  // Frames in the staging room.
  std::int64_t staging_capacity() const {
    return static_cast<std::int64_t>(stretched_.size()) / channels_;
  }

  // Sends the staged frames before output position `end` (all final) into the queue and moves
  // the rest to the front.
  bool push_final(SampleQueue* queue, std::int64_t end) {
    const auto c = static_cast<std::size_t>(channels_);
    const std::int64_t count = std::min(end, staged_end_) - staged_base_;
    if (count <= 0) return true;
    if (!queue->push(stretched_.data(), count)) return false;
    const auto left = static_cast<std::size_t>(staged_end_ - staged_base_ - count);
    std::memmove(stretched_.data(), stretched_.data() + static_cast<std::size_t>(count) * c,
                 sizeof(double) * left * c);
    staged_base_ += count;
    return true;
  }

  // Makes room to stage `count` frames from output position `at`, all before it being final.
  bool make_room(SampleQueue* queue, std::int64_t at, std::int64_t count) {
    if (at - staged_base_ + count <= staging_capacity()) return true;
    return push_final(queue, at);
  }

  // The staged frame at output position `at`.
  double* staged(std::int64_t at) {
    return stretched_.data() + static_cast<std::size_t>(at - staged_base_) * channels_;
  }

  // Writes the head of the splice of period p at window position `at` to output position op,
  // as far as the stretched length.
  void write_head(std::int64_t at, std::int32_t p, std::int64_t op, bool stretching) {
    const auto c = static_cast<std::int64_t>(channels_);
    const std::int64_t room = size_ - op;
    const std::int64_t written = std::min(stretching ? 2 * std::int64_t{p} : p, room);
    if (c == 1) {
      if (stretching) {
        write_splice(samples_.data() + at, p, staged(op), room, path_);
      } else {
        write_drop(samples_.data() + at, p, staged(op), room);
      }
    } else {
      double* y = staged(op);
      for (std::int64_t ch = 0; ch < c; ++ch) {
        const double* x = samples_.data() + ch * window_ + at;
        if (stretching) {
          write_splice(x, p, splice_.data(), room, path_);
        } else {
          write_drop(x, p, splice_.data(), room);
        }
        for (std::int64_t n = 0; n < written; ++n) y[n * c + ch] = splice_[n];
      }
    }
    staged_end_ = std::max(staged_end_, op + written);
  }

  // Copies `count` input frames from input position `from` to output position `to`, all final
  // once written, a block at a time.
  wavio::Status copy_run(SampleSource* in, SampleQueue* queue, const char* name, std::int64_t from,
                         std::int64_t to, std::int64_t count) {
    const auto c = static_cast<std::int64_t>(channels_);
    while (count > 0) {
      const std::int64_t chunk = std::min({count, block_, staging_capacity() / 2});
      if (wavio::Status s = have_input(in, from, from + chunk, name); !s) return s;
      if (!make_room(queue, to, chunk)) return stopped_by_other();
      double* y = staged(to);
      for (std::int64_t ch = 0; ch < c; ++ch) {
        const double* x = samples_.data() + ch * window_ + (from - base_);
        for (std::int64_t n = 0; n < chunk; ++n) y[n * c + ch] = x[n];
      }
      staged_end_ = std::max(staged_end_, to + chunk);
      from += chunk;
      to += chunk;
      count -= chunk;
    }
    return {};
  }

  // The period of the splice at window position `at`, from the mean of the channels.
  std::int32_t period_at(std::int64_t at) {
    if (channels_ == 1) {
      return doubles_ ? finder_.period(samples_.data() + at)
                      : finder_.period(samples_s16_.data() + at);
    }
    return doubles_ ? finder_.period(mean_.data() + at)
                    : finder_.period_of_mean(samples_s16_.data() + at * channels_);
  }

  // Reads on until the window holds the input up to `end` (exclusive), keeping it from `keep`.
  wavio::Status have_input(SampleSource* in, std::int64_t keep, std::int64_t end,
                           const char* name) {
    const auto c = static_cast<std::int64_t>(channels_);
    while (base_ + held_ < end) {
      if (held_ == window_) drop_before(keep);
      const std::int64_t want = std::min({window_ - held_, block_, length_ - (base_ + held_)});
      std::int64_t got = 0;
      wavio::Status s = doubles_ ? in->read_doubles(read_.data(), want, &got)
                                 : in->read(samples_s16_.data() + held_ * c, want, &got);
      if (!s) return s;
      if (got <= 0 || got > want) {
        return wavio::Status{false, std::string(name) + ": the input ended after " +
                                        std::to_string(base_ + held_) + " of " +
                                        std::to_string(length_) + " samples"};
      }
      if (doubles_) {
        take_doubles(got);
      } else {
        take_s16(got);
      }
      held_ += got;
    }
    return {};
  }

  // Moves the window on to start at `keep`.
  void drop_before(std::int64_t keep) {
    const auto c = static_cast<std::int64_t>(channels_);
    const std::int64_t drop = std::min(keep, base_ + held_) - base_;
    const auto left = static_cast<std::size_t>(held_ - drop);
    if (!doubles_) {
      std::memmove(samples_s16_.data(), samples_s16_.data() + drop * c,
                   sizeof(std::int16_t) * left * static_cast<std::size_t>(c));
    }
    for (std::int64_t ch = 0; ch < c; ++ch) {
      double* x = samples_.data() + ch * window_;
      std::memmove(x, x + drop, sizeof(double) * left);
    }
    if (mean_.size() > 0) std::memmove(mean_.data(), mean_.data() + drop, sizeof(double) * left);
    base_ += drop;
    held_ = static_cast<std::int64_t>(left);
  }

  // The `got` 16-bit frames just read at held_, as doubles one channel after the other.
  void take_s16(std::int64_t got) {
    const auto c = static_cast<std::int64_t>(channels_);
    const std::int16_t* a = samples_s16_.data() + held_ * c;
    for (std::int64_t ch = 0; ch < c; ++ch) {
      double* x = samples_.data() + ch * window_ + held_;
      for (std::int64_t i = 0; i < got; ++i) x[i] = a[i * c + ch] * (1.0 / 32768.0);  // exact
    }
  }

  // The `got` frames of doubles just read, one channel after the other, and their mean: the
  // channels added in order, then divided by their number.
  void take_doubles(std::int64_t got) {
    const auto c = static_cast<std::int64_t>(channels_);
    const double* r = read_.data();
    for (std::int64_t ch = 0; ch < c; ++ch) {
      double* x = samples_.data() + ch * window_ + held_;
      for (std::int64_t i = 0; i < got; ++i) x[i] = r[i * c + ch];
    }
    if (c == 1) return;
    double* mean = mean_.data() + held_;
    for (std::int64_t i = 0; i < got; ++i) {
      const double* frame = r + i * c;
      double sum = frame[0];
      for (std::int64_t ch = 1; ch < c; ++ch) sum = sum + frame[ch];
      mean[i] = sum / static_cast<double>(c);
    }
  }

  SpliceLengths lengths_;
  std::int64_t length_;
  std::int32_t channels_;
  bool doubles_;  // whether the source gives doubles rather than 16-bit samples
  double rate_;
  std::int64_t size_;  // the stretched length
  std::int64_t block_;
  VectorPath path_;
  PeriodFinder finder_;
  std::int64_t window_ = 0;                   // frames the window holds at most
  detail::Buffer<std::int16_t> samples_s16_;  // 16-bit input from base_ on, as read
  detail::Buffer<double> read_;               // one block of input doubles, as read
  detail::Buffer<double> samples_;            // the input as doubles, one channel after the other
  detail::Buffer<double> mean_;               // the mean of the channels of input doubles
  std::int64_t base_ = 0;
  std::int64_t held_ = 0;
  detail::Buffer<double> stretched_;  // output frames from staged_base_ to staged_end_
  std::int64_t staged_base_ = 0;
  std::int64_t staged_end_ = 0;
  detail::Buffer<double> splice_;  // with several channels, one channel's splice
};

// The resamplers over the stretched signal as it comes out of the queue, one per channel: its
// frames are the splices and then zeros up to the stretched length.
class Resampler {
 public:
  Resampler(std::int64_t stretched_length, std::int64_t length, double speed, std::int32_t channels,
            const StreamOptions& options)
      : length_(length),
        channels_(channels),
        block_(std::max<std::int64_t>(options.resampler_block, 1)),
        output_(static_cast<std::size_t>(std::max<std::int64_t>(options.output_block, 1)) *
                static_cast<std::size_t>(channels)) {
    resamplers_.reserve(static_cast<std::size_t>(channels));
    for (std::int32_t ch = 0; ch < channels; ++ch) {
      resamplers_.push_back(make_resampler(stretched_length, length, kKernelSize, speed,
                                           options.path, options.resampler_block));
    }
    if (channels > 1) produced_ = detail::Buffer<double>(output_.size() / channels);
  }

  wavio::Status run(SampleQueue* queue, SampleSink* out, const char* name) {
    StreamingResampler& first = *resamplers_[0];
    const auto c = static_cast<std::int64_t>(channels_);
    const std::int64_t output_frames = static_cast<std::int64_t>(output_.size()) / c;
    bool closed = false;
    for (;;) {
      for (std::int64_t n; (n = produce(output_frames)) > 0;) {
        if (wavio::Status s = out->write(output_.data(), n); !s) return s;
      }
      const std::int64_t room = first.make_room();
      for (std::int64_t ch = 1; ch < c; ++ch) resamplers_[ch]->make_room();  // the same room
      if (room == 0) break;
      if (!closed) {
        // The frames go from the queue straight into the resamplers, each taking its channel.
        const double* frames = nullptr;
        const std::int64_t k = queue->peek(&frames, std::min(room, block_));
        if (k > 0) {
          for (std::int64_t ch = 0; ch < c; ++ch) resamplers_[ch]->append(frames + ch, k, c);
          queue->release(k);
          continue;
        }
        if (queue->stopped()) return stopped_by_other();
        closed = true;
      }
      for (auto& r : resamplers_) r->append(nullptr, room);  // the zeros at the end
    }
    if (first.produced() != length_) {
      return wavio::Status{false, std::string(name) + ": internal error: the resampler wrote " +
                                      std::to_string(first.produced()) + " of " +
                                      std::to_string(length_) + " samples"};
    }
    return {};
  }

 private:
  // Writes the next outputs of every channel into output_, interleaved; returns how many
  // frames. Every resampler has had the same number of source samples, so each gives as many.
  std::int64_t produce(std::int64_t max) {
    if (channels_ == 1) return resamplers_[0]->produce(output_.data(), max);
    const auto c = static_cast<std::int64_t>(channels_);
    std::int64_t n = 0;
    for (std::int64_t ch = 0; ch < c; ++ch) {
      n = resamplers_[ch]->produce(produced_.data(), max);
      for (std::int64_t i = 0; i < n; ++i) output_[i * c + ch] = produced_[i];
    }
    return n;
  }

  std::vector<std::unique_ptr<StreamingResampler>> resamplers_;
  std::int64_t length_;
  std::int32_t channels_;
  std::int64_t block_;               // frames taken from the queue at a time, at most
  detail::Buffer<double> output_;    // frames for the sink, interleaved
  detail::Buffer<double> produced_;  // with several channels, one channel's outputs
};

// The options' sizes are in frames, for one or two channels; with more, each is divided by half
// the channel count, so that the room held stays about that of two channels.
StreamOptions for_channels(StreamOptions options, std::int32_t channels) {
  if (channels <= 2) return options;
  const auto scaled = [channels](std::int64_t frames) {
    return std::max<std::int64_t>(frames * 2 / channels, 1);
  };
  options.input_block = scaled(options.input_block);
  options.queue_capacity = scaled(options.queue_capacity);
  options.output_block = scaled(options.output_block);
  options.resampler_block = scaled(options.resampler_block);
  return options;
}

}  // namespace

std::int64_t stream_latency(std::int32_t sample_rate, std::int32_t channels,
                            const ShiftSettings& settings, const StreamOptions& options) {
  const StreamOptions sizes = for_channels(options, std::clamp(channels, 1, kMaxChannels));
  const std::int64_t longest = splice_lengths(sample_rate).longest_period;
  // The input a splice reads ahead, and its provisional frames.
  const std::int64_t input_ahead = 2 * longest + 1;
  // Stretched frames: the splicer's staging room, what the resampler takes from the queue at a
  // time, and the kernel's half-width.
  const std::int64_t staged =
      std::max<std::int64_t>(4 * longest, 32768 / std::max(channels, 2)) + 2 * longest;
  const std::int64_t stretched =
      staged + std::max<std::int64_t>(sizes.resampler_block, 1) + kKernelSize / 2 + 2;
  const double speedup = settings.tempo * settings.rate;
  return static_cast<std::int64_t>(
             std::ceil(static_cast<double>(input_ahead) / speedup) +
             std::ceil(static_cast<double>(stretched) / resample_speed(settings))) +
         2;
}

wavio::Status pitch_shift_stream(std::int32_t sample_rate, std::int64_t length, SampleSource* in,
                                 SampleSink* out, const char* name, const StreamOptions& options) {
  return pitch_shift_stream(sample_rate, length, 1, ShiftSettings{}, in, out, name, options);
}

wavio::Status pitch_shift_stream(std::int32_t sample_rate, std::int64_t length,
                                 std::int32_t channels, SampleSource* in, SampleSink* out,
                                 const char* name, const StreamOptions& options) {
  return pitch_shift_stream(sample_rate, length, channels, ShiftSettings{}, in, out, name, options);
}

wavio::Status check_shift(std::int32_t sample_rate, std::int64_t length,
                          const ShiftSettings& settings) {
  if (wavio::Status s = check_settings(settings); !s) return s;
  const double rate = stretch_rate(settings);
  if (rate == kStretchRate) return check_stretch(sample_rate, length, rate);
  if (wavio::Status s = check_time_scale(sample_rate, length, rate); !s) return s;
  if (shifted_length(length, settings) >= std::numeric_limits<std::int32_t>::max()) {
    return wavio::Status{false, "output length of " +
                                    std::to_string(shifted_length(length, settings)) +
                                    " samples does not fit a 32-bit length"};
  }
  return {};
}

wavio::Status pitch_shift_stream(std::int32_t sample_rate, std::int64_t length,
                                 std::int32_t channels, const ShiftSettings& settings,
                                 SampleSource* in, SampleSink* out, const char* name,
                                 const StreamOptions& options) {
  const auto failure = [name](const std::string& message) {
    return wavio::Status{false, std::string(name) + ": " + message};
  };
  if (channels < 1 || channels > kMaxChannels) {
    return failure("expected 1 to " + std::to_string(kMaxChannels) + " channels, found " +
                   std::to_string(channels));
  }
  if (wavio::Status s = check_shift(sample_rate, length, settings); !s) {
    return failure(s.message);
  }
  const double rate = stretch_rate(settings);
  const std::int64_t stretched_length =
      static_cast<std::int64_t>(static_cast<double>(length) / rate) + 1;
  std::optional<Stretcher> stretcher;
  std::optional<Resampler> resampler;
  std::optional<SampleQueue> queue;
  const StreamOptions sizes = for_channels(options, channels);
  try {
    stretcher.emplace(sample_rate, length, channels, in->gives_doubles(), rate, stretched_length,
                      sizes);
    resampler.emplace(stretched_length, shifted_length(length, settings), resample_speed(settings),
                      channels, sizes);
    queue.emplace(sizes.queue_capacity, channels);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  }

  // Each side stops the queue when it fails, so that the other returns at once.
  const auto guarded = [&](auto&& side) {
    wavio::Status s;
    try {
      s = side();
    } catch (const std::bad_alloc&) {
      s = failure("out of memory");
    } catch (const std::exception& e) {
      s = failure(std::string("internal error: ") + e.what());
    }
    if (!s) queue->stop();
    return s;
  };
  wavio::Status resampled;
  std::thread worker;
  try {
    worker = std::thread(
        [&] { resampled = guarded([&] { return resampler->run(&*queue, out, name); }); });
  } catch (const std::system_error& e) {
    return failure(std::string("cannot start a thread: ") + e.what());
  }
  const wavio::Status stretched = guarded([&] { return stretcher->run(in, &*queue, name); });
  worker.join();
  // The side that failed first has a message; the other was stopped by it.
  if (!stretched && !stretched.message.empty()) return stretched;
  if (!resampled && !resampled.message.empty()) return resampled;
  if (!stretched || !resampled) return failure("internal error: a side stopped with no reason");
  return {};
}

}  // namespace pshift
