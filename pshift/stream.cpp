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
#include <vector>

#include "band_limited_kernel.hpp"
#include "resample_stage.hpp"
#include "shift_chain.hpp"
#include "shift_failure.hpp"
#include "shift_settings.hpp"
#include "splice_stage.hpp"
#include "stretch.hpp"

namespace pshift {

namespace {

// A failure of the stream's own, or of its stages, about the input `name`.
wavio::Status named_failure(const char* name, wavio::Error kind, const std::string& detail) {
  return wavio::Status(kind, name, detail);
}
wavio::Status named_failure(const char* name, const wavio::Status& failed) {
  return named_failure(name, failed.error(), failed.message());
}

// Reads `in` a block at a time into `chain` and writes its output to `out` a block at a time.
// 16-bit frames go in as they are (the period search uses their exact sums), doubles elsewhere.
wavio::Status run_chain(ShiftChain* chain, std::int64_t length, std::int32_t channels,
                        SampleSource* in, SampleSink* out, const StreamOptions& sizes,
                        const char* name) {
  const std::int64_t block = std::max<std::int64_t>(sizes.input_block, 1);
  const std::int64_t write_block = std::max<std::int64_t>(sizes.output_block, 1);
  const auto write = [&]() -> wavio::Status {
    const double* frames = nullptr;
    for (std::int64_t k; (k = std::min(chain->peek(&frames), write_block)) > 0;) {
      if (wavio::Status s = out->write(frames, k); !s) return s;
      chain->release(k);
    }
    return {};
  };
  const bool doubles = in->gives_doubles();
  const auto frame_values = static_cast<std::size_t>(block * channels);
  std::vector<std::int16_t> samples(doubles ? 0 : frame_values);
  std::vector<double> values(doubles ? frame_values : 0);
  for (;;) {
    const std::int64_t want =
        length == kUnknownLength ? block : std::min(block, length - chain->received());
    if (want == 0) break;
    std::int64_t got = 0;
    wavio::Status s = doubles ? in->read_doubles(values.data(), want, &got)
                              : in->read(samples.data(), want, &got);
    if (!s) return s;
    if (got == 0) break;  // flush() says where a known length was not reached
    if (got < 0 || got > want)
      return named_failure(name, wavio::Error::internal, "internal error: a read past its block");
    s = doubles ? chain->put(values.data(), got) : chain->put(samples.data(), got);
    if (!s) return named_failure(name, s);
    if (s = write(); !s) return s;
  }
  if (wavio::Status s = chain->flush(); !s) return named_failure(name, s);
  return write();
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
  // resampler waits for at a time, and the kernel's half-width.
  const std::int64_t reach = settings.band_limited
                                 ? BandLimitedKernel::reach_at(resample_speed(settings))
                                 : kKernelSize / 2;
  const std::int64_t stretched = 2 + std::max<std::int64_t>(sizes.resampler_block, 1) + reach + 2;
  const double speedup = settings.tempo * settings.rate;
  if (resamples_first(settings)) {
    // The input the kernel reaches ahead; then, in resampled frames, what the resampler hands on
    // at a time, a splice's look-ahead and the frames held back while the length is not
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
    return shift_failure(wavio::Error::too_large,
                         "output length of " + std::to_string(shifted_length(length, settings)) +
                             " samples does not fit a stream, whose lengths stay below 2^53");
  }
  return {};
}

wavio::Status pitch_shift_stream(std::int32_t sample_rate, std::int64_t length,
                                 std::int32_t channels, const ShiftSettings& settings,
                                 SampleSource* in, SampleSink* out, const char* name,
                                 const StreamOptions& options) {
  const auto failure = [name](wavio::Error kind, const std::string& detail) {
    return named_failure(name, kind, detail);
  };
  if (channels < 1 || channels > kMaxChannels) {
    return failure(wavio::Error::unsupported, "expected 1 to " + std::to_string(kMaxChannels) +
                                                  " channels, found " + std::to_string(channels));
  }
  const bool length_known = length != kUnknownLength;
  if (wavio::Status s = check_shift(sample_rate, length_known ? length : 0, settings); !s) {
    return named_failure(name, s);
  }
  if (options.origin < 0 || options.origin > kMaxStreamOrigin) {
    return failure(wavio::Error::internal, "internal error: stream origin " +
                                               std::to_string(options.origin) + " out of range");
  }
  if (options.origin != 0 && resamples_first(settings)) {
    return failure(wavio::Error::internal, "internal error: an origin with the resampler first");
  }
  const StreamOptions sizes = for_channels(options, channels);
  std::optional<ShiftChain> chain;
  try {
    chain.emplace(sample_rate, length, channels, in->gives_doubles(), settings, options);
    return run_chain(&*chain, length, channels, in, out, sizes, name);
  } catch (const std::bad_alloc&) {
    return failure(wavio::Error::out_of_memory, "out of memory");
  } catch (const std::system_error& e) {
    return failure(wavio::Error::internal, std::string("cannot start a thread: ") + e.what());
  } catch (const std::exception& e) {
    return failure(wavio::Error::internal, std::string("internal error: ") + e.what());
  }
}

}  // namespace pshift
