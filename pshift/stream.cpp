#include "stream.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "band_limited_kernel.hpp"
#include "resample_stage.hpp"
#include "shift_settings.hpp"
#include "splice_stage.hpp"
#include "stretch.hpp"

namespace pshift {

namespace {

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

// A failure of the stream's own, with the input's name in front.
wavio::Status named_failure(const char* name, const std::string& message) {
  return wavio::Status{false, std::string(name) + ": " + message};
}

// Frames put into a stage at a time: about `frames_out` come out of them at `ratio` frames in
// for one out, so that what a stage holds for the taker stays that size.
std::int64_t put_piece(std::int64_t frames_out, double ratio) {
  return std::max<std::int64_t>(static_cast<std::int64_t>(static_cast<double>(frames_out) * ratio),
                                1);
}

// The first thread's side: reads the input a block at a time into its stage, `piece` frames at a
// time, and hands the stage's frames to the queue. 16-bit frames go in as they are where the
// stage takes them (the splice stage searches their exact sums), as doubles elsewhere.
template <class Stage>
class FeedSide {
  static constexpr bool kTakesSamples = requires(Stage & s, const std::int16_t* f) {
    s.put(f, std::int64_t{0});
  };

 public:
  FeedSide(Stage* stage, SampleQueue* queue, std::int64_t length, std::int32_t channels,
           std::int64_t block, std::int64_t piece, const char* name)
      : stage_(stage),
        queue_(queue),
        length_(length),
        channels_(channels),
        block_(std::max<std::int64_t>(block, 1)),
        piece_(piece),
        name_(name) {}

  // `flush` ends the stage, given the frames read.
  template <class Flush>
  wavio::Status run(SampleSource* in, const Flush& flush) {
    const auto frame_values = static_cast<std::size_t>(block_ * channels_);
    const bool doubles = in->gives_doubles();
    if (!doubles) samples_.resize(frame_values);
    if (doubles || !kTakesSamples) doubles_.resize(frame_values);
    for (;;) {
      const std::int64_t want =
          length_ == kUnknownLength ? block_ : std::min(block_, length_ - received_);
      if (want == 0) break;
      std::int64_t got = 0;
      wavio::Status s = doubles ? in->read_doubles(doubles_.data(), want, &got)
                                : in->read(samples_.data(), want, &got);
      if (!s) return s;
      if (got == 0 && length_ == kUnknownLength) break;
      if (got <= 0 || got > want) {
        if (length_ == kUnknownLength) return failed("internal error: a read past its block");
        return failed("the input ended after " + std::to_string(received_) + " of " +
                      std::to_string(length_) + " samples");
      }
      if (!doubles && !kTakesSamples) {
        for (std::int64_t i = 0; i < got * channels_; ++i) {
          const auto at = static_cast<std::size_t>(i);
          doubles_[at] = samples_[at] * (1.0 / 32768.0);  // exact
        }
      }
      received_ += got;
      for (std::int64_t at = 0; at < got; at += piece_) {
        const std::int64_t n = std::min(piece_, got - at);
        if constexpr (kTakesSamples) {
          if (!doubles) {
            s = stage_->put(samples_.data() + at * channels_, n);
          } else {
            s = stage_->put(doubles_.data() + at * channels_, n);
          }
        } else {
          s = stage_->put(doubles_.data() + at * channels_, n);
        }
        if (!s) return failed(s.message);
        if (!hand_on()) return stopped_by_other();
      }
    }
    if (wavio::Status s = flush(received_); !s) return failed(s.message);
    if (!hand_on()) return stopped_by_other();
    queue_->close();
    return {};
  }

  // The input frames read so far; all of them once run() has closed the queue.
  std::int64_t received() const { return received_; }

 private:
  bool hand_on() {
    const double* frames = nullptr;
    for (std::int64_t k; (k = stage_->peek(&frames)) > 0;) {
      if (!queue_->push(frames, k)) return false;
      stage_->release(k);
    }
    return true;
  }
  wavio::Status failed(const std::string& message) const { return named_failure(name_, message); }

  Stage* stage_;
  SampleQueue* queue_;
  std::int64_t length_;
  std::int64_t channels_;
  std::int64_t block_;
  std::int64_t piece_;
  const char* name_;
  std::int64_t received_ = 0;
  std::vector<std::int16_t> samples_;
  std::vector<double> doubles_;
};

// The second thread's side: the queue's frames through its stage, `piece` frames at a time, the
// stage's frames to the sink a block at a time.
template <class Stage>
class DrainSide {
 public:
  DrainSide(Stage* stage, SampleQueue* queue, std::int32_t channels, std::int64_t take_block,
            std::int64_t piece, std::int64_t write_block, const char* name)
      : stage_(stage),
        queue_(queue),
        channels_(channels),
        take_block_(std::max<std::int64_t>(take_block, 1)),
        piece_(piece),
        write_block_(std::max<std::int64_t>(write_block, 1)),
        name_(name) {}

  // `flush` ends the stage once the queue has closed.
  template <class Flush>
  wavio::Status run(SampleSink* out, const Flush& flush) {
    for (;;) {
      const double* frames = nullptr;
      const std::int64_t k = queue_->peek(&frames, take_block_);
      if (k == 0) break;
      for (std::int64_t at = 0; at < k; at += piece_) {
        const std::int64_t n = std::min(piece_, k - at);
        if (wavio::Status s = stage_->put(frames + at * channels_, n); !s) {
          return failed(s.message);
        }
        if (wavio::Status s = write(out); !s) return s;
      }
      queue_->release(k);
    }
    if (queue_->stopped()) return stopped_by_other();
    if (wavio::Status s = flush(); !s) return failed(s.message);
    return write(out);
  }

 private:
  wavio::Status write(SampleSink* out) {
    const double* frames = nullptr;
    for (std::int64_t k; (k = std::min(stage_->peek(&frames), write_block_)) > 0;) {
      if (wavio::Status s = out->write(frames, k); !s) return s;
      stage_->release(k);
    }
    return {};
  }
  wavio::Status failed(const std::string& message) const { return named_failure(name_, message); }

  Stage* stage_;
  SampleQueue* queue_;
  std::int64_t channels_;
  std::int64_t take_block_;
  std::int64_t piece_;
  std::int64_t write_block_;
  const char* name_;
};

// Runs `second` on a thread of its own and `first` on this one. Each side stops the queue when it
// fails, so that the other returns at once; the failure returned is the one of the side that
// failed first, which has a message of its own.
template <class First, class Second>
wavio::Status run_sides(SampleQueue* queue, const char* name, const First& first,
                        const Second& second) {
  const auto failure = [name](const std::string& message) { return named_failure(name, message); };
  const auto guarded = [&](const auto& side) {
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
  wavio::Status second_result;
  std::thread worker;
  try {
    worker = std::thread([&] { second_result = guarded(second); });
  } catch (const std::system_error& e) {
    return failure(std::string("cannot start a thread: ") + e.what());
  }
  const wavio::Status first_result = guarded(first);
  worker.join();
  if (!first_result && !first_result.message.empty()) return first_result;
  if (!second_result && !second_result.message.empty()) return second_result;
  if (!first_result || !second_result) {
    return failure("internal error: a side stopped with no reason");
  }
  return {};
}

// ----- Up-shifts with a band limit: the resampler first -----------------------------------------
//
// Where the speed is above 1 the resampler removes everything above the output's Nyquist
// frequency; run first, it does so before any splice, so that no splice of a part that is to go
// spreads energy below that frequency, and it reads the input rather than the longer stretched
// signal: 1 / speed of the work.

// The frames the resampler gives for `length` input frames at `speed`: every output whose
// position lies within the input, the last at or before its last frame.
std::int64_t resampled_length(std::int64_t length, double speed) {
  if (length <= 0) return 0;
  return static_cast<std::int64_t>(static_cast<double>(length - 1) / speed) + 1;
}

// Whether a shift runs the resampler first.
bool resamples_first(const ShiftSettings& settings) {
  return settings.band_limited && resample_speed(settings) > 1.0;
}

// The shift with the resampler first (resamples_first()), after the checks of
// pitch_shift_stream.
wavio::Status resample_then_splice(std::int32_t sample_rate, std::int64_t length,
                                   std::int32_t channels, const ShiftSettings& settings,
                                   SampleSource* in, SampleSink* out, const char* name,
                                   const StreamOptions& sizes) {
  const auto failure = [name](const std::string& message) { return named_failure(name, message); };
  const double speed = resample_speed(settings);
  const double rate = stretch_rate(settings);
  const bool length_known = length != kUnknownLength;
  std::optional<ResampleStage> resampler;
  std::optional<SpliceStage> stretcher;
  std::optional<SampleQueue> queue;
  try {
    resampler.emplace(length_known ? length : kUnknownLength,
                      length_known ? resampled_length(length, speed) : kUnknownLength, speed,
                      channels, sizes, StreamOrigin{}, KernelChoice{true, true});
    stretcher.emplace(sample_rate, length_known ? resampled_length(length, speed) : kUnknownLength,
                      channels, true, rate, sizes, StreamOrigin{}, true, true,
                      length_known ? shifted_length(length, settings) : kUnknownLength);
    queue.emplace(sizes.queue_capacity, channels);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::system_error& e) {
    return failure(std::string("cannot start a thread: ") + e.what());
  }
  FeedSide<ResampleStage> first(&*resampler, &*queue, length, channels, sizes.input_block,
                                sizes.input_block, name);
  DrainSide<SpliceStage> second(&*stretcher, &*queue, channels, sizes.resampler_block,
                                sizes.resampler_block, sizes.output_block, name);
  return run_sides(
      &*queue, name,
      [&] {
        return first.run(in, [&](std::int64_t input_length) {
          return resampler->flush(
              StreamLengths{input_length, resampled_length(input_length, speed)});
        });
      },
      [&] {
        // The first side has counted the whole input before it closed the queue.
        return second.run(
            out, [&] { return stretcher->flush(shifted_length(first.received(), settings)); });
      });
}

}  // namespace

std::int64_t stream_latency(std::int32_t sample_rate, std::int32_t channels,
                            const ShiftSettings& settings, const StreamOptions& options) {
  const StreamOptions sizes = for_channels(options, std::clamp(channels, 1, kMaxChannels));
  const std::int64_t longest = splice_lengths(sample_rate).longest_period;
  // The input a splice reads ahead: the splice stage hands on every stretched frame before the
  // next splice's, which waits for it.
  const std::int64_t input_ahead = 2 * longest + 1;
  // Stretched frames: the drift of the splices' output positions from the input's pace, what the
  // resampler waits for in the queue at a time, and the kernel's half-width.
  const std::int64_t reach = settings.band_limited
                                 ? BandLimitedKernel::reach_at(resample_speed(settings))
                                 : kKernelSize / 2;
  const std::int64_t stretched = 2 + std::max<std::int64_t>(sizes.resampler_block, 1) + reach + 2;
  const double speedup = settings.tempo * settings.rate;
  if (resamples_first(settings)) {
    // The input the kernel reaches ahead; then, in resampled frames, what the splice side waits
    // for in the queue, a splice's look-ahead and the frames held back while the length is not
    // known.
    const std::int64_t resampled =
        std::max<std::int64_t>(sizes.resampler_block, 1) + input_ahead + 4;
    return static_cast<std::int64_t>(
               std::ceil(static_cast<double>(reach + 2) / speedup) +
               std::ceil(static_cast<double>(resampled) / stretch_rate(settings))) +
           2;
  }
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
  if (wavio::Status s = check_streamed_time_scale(sample_rate, length, stretch_rate(settings));
      !s) {
    return s;
  }
  if (shifted_length(length, settings) >= kMaxStreamLength) {
    return wavio::Status{false,
                         "output length of " + std::to_string(shifted_length(length, settings)) +
                             " samples does not fit a stream, whose lengths stay below 2^53"};
  }
  return {};
}

wavio::Status pitch_shift_stream(std::int32_t sample_rate, std::int64_t length,
                                 std::int32_t channels, const ShiftSettings& settings,
                                 SampleSource* in, SampleSink* out, const char* name,
                                 const StreamOptions& options) {
  const auto failure = [name](const std::string& message) { return named_failure(name, message); };
  if (channels < 1 || channels > kMaxChannels) {
    return failure("expected 1 to " + std::to_string(kMaxChannels) + " channels, found " +
                   std::to_string(channels));
  }
  const bool length_known = length != kUnknownLength;
  if (wavio::Status s = check_shift(sample_rate, length_known ? length : 0, settings); !s) {
    return failure(s.message);
  }
  if (options.origin < 0 || options.origin > kMaxStreamOrigin) {
    return failure("internal error: stream origin " + std::to_string(options.origin) +
                   " out of range");
  }
  if (resamples_first(settings)) {
    if (options.origin != 0) return failure("internal error: an origin with the resampler first");
    return resample_then_splice(sample_rate, length, channels, settings, in, out, name,
                                for_channels(options, channels));
  }
  const double rate = stretch_rate(settings);
  const auto lengths_of = [&](std::int64_t input_length) {
    return StreamLengths{time_scaled_length(input_length, rate),
                         shifted_length(input_length, settings)};
  };
  const StreamLengths lengths =
      length_known ? lengths_of(length) : StreamLengths{kUnknownLength, kUnknownLength};
  const auto scaled_origin = [&options](double scale) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(options.origin) / scale));
  };
  const StreamOrigin origin{options.origin, scaled_origin(rate),
                            scaled_origin(settings.tempo * settings.rate)};
  std::optional<SpliceStage> stretcher;
  std::optional<ResampleStage> resampler;
  std::optional<SampleQueue> queue;
  const StreamOptions sizes = for_channels(options, channels);
  try {
    stretcher.emplace(sample_rate, length, channels, in->gives_doubles(), rate, sizes, origin,
                      settings.clean_end);
    resampler.emplace(lengths.stretched, lengths.output, resample_speed(settings), channels, sizes,
                      origin, KernelChoice{settings.band_limited, settings.clean_end});
    queue.emplace(sizes.queue_capacity, channels);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::system_error& e) {
    return failure(std::string("cannot start a thread: ") + e.what());
  }

  // A quarter of an output block of stretched frames a put: well inside the splice stage's room,
  // which then never grows.
  FeedSide<SpliceStage> first(&*stretcher, &*queue, length, channels, sizes.input_block,
                              put_piece(sizes.output_block / 4, rate), name);
  DrainSide<ResampleStage> second(&*resampler, &*queue, channels, sizes.resampler_block,
                                  put_piece(sizes.output_block, resample_speed(settings)),
                                  sizes.output_block, name);
  return run_sides(
      &*queue, name,
      [&] { return first.run(in, [&](std::int64_t) { return stretcher->flush(); }); },
      [&] {
        // The stretcher has set the input's length before it closed the queue.
        return second.run(out,
                          [&] { return resampler->flush(lengths_of(stretcher->input_length())); });
      });
}

}  // namespace pshift
