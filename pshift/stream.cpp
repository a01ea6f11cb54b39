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

#include "pitch_shift.hpp"
#include "resample_stage.hpp"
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
  const auto failure = [name](const std::string& message) {
    return wavio::Status{false, std::string(name) + ": " + message};
  };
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
    stretcher.emplace(sample_rate, length, channels, in->gives_doubles(), rate, sizes, origin);
    resampler.emplace(lengths.stretched, lengths.output, resample_speed(settings), channels, sizes,
                      origin);
    queue.emplace(sizes.queue_capacity, channels);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::system_error& e) {
    return failure(std::string("cannot start a thread: ") + e.what());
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
    worker = std::thread([&] {
      // The stretcher has set the input's length before it closed the queue.
      const auto at_close = [&] { return lengths_of(stretcher->input_length()); };
      resampled = guarded([&] { return resampler->run(&*queue, out, name, at_close); });
    });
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
