// The library's pitch shifter: the chained stages of the shift, run in the caller's thread.
#include "wavio/pitch_shifter.hpp"
#include "shift_failure.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include "shift_chain.hpp"
#include "shift_settings.hpp"
#include "stream.hpp"

WAVIO_BEGIN_NAMESPACE
namespace {

constexpr std::int32_t kMaxSampleRate = 768000;
// The most frames one put() takes at a time, times the channel count: their doubles stay far
// inside what a size in bytes can count.
constexpr std::int64_t kMaxPutFrames = std::int64_t{1} << 56;

Status failure(wavio::Error kind, const std::string& message) {
  return pshift::shift_failure(kind, message);
}

// The stages' sizes. On its own the resampler waits for a quarter of the default block, 12,288
// stretched frames less latency (0.14 s at 44.1 kHz an octave up) for a few percent more time.
// With a helper thread, which a caller asks for throughput, it takes whole blocks: the helper
// then wakes a quarter as often, and each wake costs the two threads tens of microseconds.
pshift::StreamOptions shifter_options(bool helper) {
  pshift::StreamOptions options;
  if (!helper) {
    options.resampler_block /= 4;
    options.output_block /= 2;
  }
  options.resampling_helper = helper;
  return options;
}

}  // namespace

struct PitchShifter::State {
  pshift::ShiftRequest request;
  pshift::ShiftSettings settings;
  int threads = 1;
  bool started = false;
  std::int32_t sample_rate = 0;
  std::int32_t channels = 1;
  std::int64_t frames = pshift::kUnknownLength;  // the frames announced, if any
  std::int64_t put = 0;
  bool flushed = false;
  std::int64_t latency = 0;
  // Made by the first put() (or flush()), which says what kind of frames come.
  std::optional<pshift::ShiftChain> chain;
  bool doubles = true;
  Status result;  // the work's first failure

  // Makes the chain for frames of 16-bit values or doubles; the failure is kept as the work's.
  Status make_chain(bool as_doubles) {
    try {
      chain.emplace(sample_rate, frames, channels, as_doubles, settings,
                    shifter_options(threads > 1));
      doubles = as_doubles;
      return {};
    } catch (const std::bad_alloc&) {
      result = failure(wavio::Error::out_of_memory, "out of memory");
    } catch (const std::system_error& e) {
      result = failure(wavio::Error::internal, std::string("cannot start a thread: ") + e.what());
    }
    return result;
  }
  // Runs `work` on the chain, keeping its failure (or the exception's) as the work's.
  template <class Work>
  Status run(const Work& work) {
    try {
      result = work();
    } catch (const std::bad_alloc&) {
      result = failure(wavio::Error::out_of_memory, "out of memory");
    } catch (const std::exception& e) {
      result = failure(wavio::Error::internal, std::string("internal error: ") + e.what());
    }
    return result;
  }
};

PitchShifter::PitchShifter() : state_(std::make_unique<State>()) {}

PitchShifter::~PitchShifter() = default;

namespace {

const char* setting_name(pshift::ShiftOption option) {
  switch (option) {
    case pshift::ShiftOption::tempo:
      return "tempo";
    case pshift::ShiftOption::rate:
      return "rate";
    case pshift::ShiftOption::semitones:
    case pshift::ShiftOption::ratio:
      break;
  }
  return "pitch";
}

// Records `value` in `*slot` where it lies in the option's range and the shifter has not started.
Status set_before_start(bool started, pshift::ShiftOption option, double value,
                        std::optional<double>* slot) {
  if (started)
    return failure(wavio::Error::bad_argument,
                   std::string("the ") + setting_name(option) + " is set before start()");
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
  if (state_->started) return failure(wavio::Error::bad_argument, "the end is set before start()");
  state_->request.clean_end = clean_end;
  return {};
}

Status PitchShifter::set_threads(int threads) {
  if (state_->started)
    return failure(wavio::Error::bad_argument, "the threads are set before start()");
  if (threads < 1 || threads > 2) {
    return failure(wavio::Error::bad_argument,
                   "threads " + std::to_string(threads) + " is out of range: 1 to 2");
  }
  state_->threads = threads;
  return {};
}

Status PitchShifter::start(std::int32_t sample_rate, std::int32_t channels) {
  return begin(sample_rate, channels, pshift::kUnknownLength);
}

Status PitchShifter::start(std::int32_t sample_rate, std::int32_t channels, std::int64_t frames) {
  if (frames < 0)
    return failure(wavio::Error::bad_argument,
                   "a length of " + std::to_string(frames) + " frames is negative");
  return begin(sample_rate, channels, frames);
}

// Starts with `frames` announced, or kUnknownLength.
Status PitchShifter::begin(std::int32_t sample_rate, std::int32_t channels, std::int64_t frames) {
  State& s = *state_;
  if (s.started) return failure(wavio::Error::bad_argument, "the shifter has already started");
  if (channels < 1 || channels > pshift::kMaxChannels) {
    return failure(wavio::Error::bad_argument, "expected 1 to " +
                                                   std::to_string(pshift::kMaxChannels) +
                                                   " channels, found " + std::to_string(channels));
  }
  if (sample_rate > kMaxSampleRate) {
    return failure(wavio::Error::bad_argument, "sample rate " + std::to_string(sample_rate) +
                                                   " is above the maximum of " +
                                                   std::to_string(kMaxSampleRate));
  }
  if (Status st = pshift::resolve_shift(s.request, &s.settings); !st) return st;
  if (Status st = pshift::check_shift(sample_rate, std::max<std::int64_t>(frames, 0), s.settings);
      !st) {
    return st;
  }
  s.sample_rate = sample_rate;
  s.channels = channels;
  s.frames = frames;
  s.latency =
      pshift::stream_latency(sample_rate, channels, s.settings, shifter_options(s.threads > 1));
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
  return put_frames(frames, count);
}

Status PitchShifter::put(const std::int16_t* frames, std::int64_t count) {
  return put_frames(frames, count);
}

template <class Sample>
Status PitchShifter::put_frames(const Sample* frames, std::int64_t count) {
  State& s = *state_;
  constexpr bool kDoubles = std::is_same_v<Sample, double>;
  if (!s.started) return failure(wavio::Error::bad_argument, "put() before start()");
  if (s.flushed) return failure(wavio::Error::bad_argument, "put() after flush()");
  if (count < 0)
    return failure(wavio::Error::bad_argument, "put() of " + std::to_string(count) + " frames");
  if (count > 0 && frames == nullptr)
    return failure(wavio::Error::bad_argument, "put() of frames from a null pointer");
  // The values of `count` frames must be countable in bytes.
  if (count > kMaxPutFrames / s.channels) {
    return failure(wavio::Error::bad_argument,
                   "put() of " + std::to_string(count) + " frames, more than memory can hold");
  }
  if (s.frames != pshift::kUnknownLength && count > s.frames - s.put) {
    return failure(wavio::Error::bad_argument, "put() of " + std::to_string(count) +
                                                   " frames past the " + std::to_string(s.frames) +
                                                   " announced");
  }
  if (!s.result) return s.result;
  if (!s.chain) {
    if (Status made = s.make_chain(kDoubles); !made) return made;
  } else if (s.doubles != kDoubles) {
    return failure(wavio::Error::bad_argument,
                   kDoubles ? "put() of doubles into a shifter given 16-bit frames"
                            : "put() of 16-bit frames into a shifter given doubles");
  }
  if (Status done = s.run([&] { return s.chain->put(frames, count); }); !done) return done;
  s.put += count;
  return {};
}

std::int64_t PitchShifter::take(double* out, std::int64_t max) {
  const State& s = *state_;
  if (!s.chain || max <= 0 || out == nullptr) return 0;
  return state_->chain->take(out, max);
}

Status PitchShifter::take(double* out, std::int64_t max, std::int64_t* taken) {
  if (taken == nullptr) return failure(wavio::Error::bad_argument, "take() with a null count");
  *taken = 0;
  if (!state_->started) return failure(wavio::Error::bad_argument, "take() before start()");
  if (!state_->result) return state_->result;
  *taken = take(out, max);
  return {};
}

Status PitchShifter::flush() {
  State& s = *state_;
  if (!s.started) return failure(wavio::Error::bad_argument, "flush() before start()");
  if (s.flushed || !s.result) return s.result;
  s.flushed = true;
  if (!s.chain) {
    if (Status made = s.make_chain(true); !made) return made;
  }
  return s.run([&] { return s.chain->flush(); });
}

WAVIO_END_NAMESPACE
