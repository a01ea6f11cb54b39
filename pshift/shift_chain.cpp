/*
 * Runs a pitch shift as a splicer and a resampler in series, in an order fixed by the constructor.
 * put() feeds the first stage in pieces, and after each one hand_on() moves the finished frames
 * into the second, so little waits between them. flush() sets the final lengths from received_,
 * ends the first stage, moves its last frames and ends the second. peek() and release() go to
 * whichever stage comes last. At speed 1 with band limiting and a clean end, the splicer runs
 * alone and its frames are cut to the output's length.
 */
#include "shift_chain.hpp"
#include "shift_failure.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

#include "stretch.hpp"

namespace pshift {

namespace {

// Frames put into a stage at a time: about `frames_out` come out of them at `ratio` frames in
// for one out, so that what a stage holds for the next stays that size.
std::int64_t put_piece(std::int64_t frames_out, double ratio) {
  // With 4096 frames wanted out at a ratio of 0.5 this gives 2048; the floor of 1 keeps the loops
  // that step by this size moving.
  return std::max<std::int64_t>(static_cast<std::int64_t>(static_cast<double>(frames_out) * ratio),
                                1);
}

wavio::Status failure(wavio::Error kind, const std::string& message) {
  return pshift::shift_failure(kind, message);
}

}  // namespace

std::int64_t resampled_length(std::int64_t length, double speed) {
  if (length <= 0) return 0;
  // Outputs lie at 0, speed, 2 x speed and so on up to the last frame, length - 1: 10 frames at
  // speed 2 give 5 outputs, at 0 to 8, and 11 frames give 6.
  return static_cast<std::int64_t>(static_cast<double>(length - 1) / speed) + 1;
}

bool resamples_first(const ShiftSettings& settings) {
  return settings.band_limited && resample_speed(settings) > 1.0;
}

StreamOptions for_channels(StreamOptions options, std::int32_t channels) {
  if (channels <= 2) return options;
  const auto scaled = [channels](std::int64_t frames) {
    // 16384 frames for 6 channels become 5461, and the floor of 1 keeps a block from reaching 0
    // with very many channels.
    return std::max<std::int64_t>(frames * 2 / channels, 1);
  };
  options.input_block = scaled(options.input_block);
  options.output_block = scaled(options.output_block);
  options.resampler_block = scaled(options.resampler_block);
  return options;
}

ShiftChain::ShiftChain(std::int32_t sample_rate, std::int64_t length, std::int32_t channels,
                       bool doubles, const ShiftSettings& settings, const StreamOptions& options)
    : settings_(settings),
      length_(length),
      channels_(channels),
      resampler_first_(resamples_first(settings)),
      splice_only_(settings.band_limited && settings.clean_end && resample_speed(settings) == 1.0) {
  const StreamOptions sizes = for_channels(options, channels);
  const double rate = stretch_rate(settings);
  const double speed = resample_speed(settings);
  const bool length_known = length != kUnknownLength;
  const auto known_or_not = [length_known](std::int64_t value) {
    return length_known ? value : kUnknownLength;
  };
  if (resampler_first_) {
    // Both stages count from 0 here, whatever options.origin holds, and the splicer is told that
    // its frames are doubles because it reads the resampler's output, even for a 16-bit input.
    resampler_.emplace(length, known_or_not(resampled_length(length, speed)), speed, channels,
                       sizes, StreamOrigin{}, KernelChoice{true, true});
    splicer_.emplace(sample_rate, known_or_not(resampled_length(length, speed)), channels, true,
                     rate, sizes, StreamOrigin{}, true, true,
                     known_or_not(shifted_length(length, settings)));
    first_piece_ = std::max<std::int64_t>(sizes.input_block, 1);
    second_piece_ = std::max<std::int64_t>(sizes.resampler_block, 1);
    return;
  }
  // An origin of 1000 at the default factors gives 2000 in the stretched signal (rate 0.5) and
  // 1000 in the output.
  const auto scaled_origin = [&options](double scale) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(options.origin) / scale));
  };
  const StreamOrigin origin{options.origin, scaled_origin(rate),
                            scaled_origin(settings.tempo * settings.rate)};
  splicer_.emplace(sample_rate, length, channels, doubles, rate, sizes, origin, settings.clean_end);
  first_piece_ = put_piece(sizes.output_block / 4, rate);
  // resampler_ and second_piece_ stay unset from here, so the other methods must test splice_only_
  // before they use either.
  if (splice_only_) return;
  resampler_.emplace(known_or_not(time_scaled_length(length, rate)),
                     known_or_not(shifted_length(length, settings)), speed, channels, sizes, origin,
                     KernelChoice{settings.band_limited, settings.clean_end});
  second_piece_ = put_piece(sizes.output_block, speed);
}

wavio::Status ShiftChain::put(const std::int16_t* frames, std::int64_t count) {
  return put_frames(frames, count);
}

wavio::Status ShiftChain::put(const double* frames, std::int64_t count) {
  return put_frames(frames, count);
}

template <class Sample>
wavio::Status ShiftChain::put_frames(const Sample* frames, std::int64_t count) {
  // Both length checks come before any frame is used, so a refused block leaves the chain as it
  // was.
  if (count < 0 || (length_ != kUnknownLength && count > length_ - received_)) {
    return failure(wavio::Error::internal,
                   "internal error: more frames put than the input's length");
  }
  if (length_ == kUnknownLength && received_ + count > kMaxUnknownLength) {
    return failure(wavio::Error::too_large,
                   "the input is longer than " + std::to_string(kMaxUnknownLength) +
                       " samples, the most a stream of unknown length takes");
  }
  const std::int64_t c = channels_;
  for (std::int64_t at = 0; at < count; at += first_piece_) {
    const std::int64_t n = std::min(first_piece_, count - at);
    const Sample* piece = frames + at * c;
    wavio::Status s;
    if (!resampler_first_) {
      s = splicer_->put(piece, n);
    } else if constexpr (std::is_same_v<Sample, std::int16_t>) {
      converted_.resize(static_cast<std::size_t>(n * c));
      for (std::size_t i = 0; i < converted_.size(); ++i) {
        converted_[i] = piece[i] * (1.0 / 32768.0);  // exact
      }
      s = resampler_->put(converted_.data(), n);
    } else {
      s = resampler_->put(piece, n);
    }
    if (!s) return s;
    received_ += n;
    if (s = hand_on(); !s) return s;
  }
  return {};
}

wavio::Status ShiftChain::hand_on() {
  if (splice_only_) return {};
  return resampler_first_ ? move_frames(*resampler_, *splicer_)
                          : move_frames(*splicer_, *resampler_);
}

template <FrameStage From, FrameStage To>
wavio::Status ShiftChain::move_frames(From& from, To& to) const {
  const double* frames = nullptr;
  // The pieces are put before release(), since `frames` points into the first stage's own storage
  // until then; the loop peeks again until nothing is left.
  for (std::int64_t k; (k = from.peek(&frames)) > 0;) {
    for (std::int64_t at = 0; at < k; at += second_piece_) {
      const std::int64_t n = std::min(second_piece_, k - at);
      if (wavio::Status s = to.put(frames + at * channels_, n); !s) return s;
    }
    from.release(k);
  }
  return {};
}

template <FrameStage First, FrameStage Second>
wavio::Status ShiftChain::flush_through(First& first, Second& second) {
  // The order matters: flushing the first stage can make more frames, and they have to reach the
  // second before its own flush ends its input.
  if (wavio::Status s = first.flush(); !s) return s;
  if (wavio::Status s = move_frames(first, second); !s) return s;
  return second.flush();
}

static_assert(FrameStage<SpliceStage> && FrameStage<ResampleStage> && FrameStage<ShiftChain>);

wavio::Status ShiftChain::flush() {
  if (length_ != kUnknownLength && received_ < length_) {
    return failure(wavio::Error::bad_argument, "the input ended after " +
                                                   std::to_string(received_) + " of " +
                                                   std::to_string(length_) + " samples");
  }
  if (splice_only_) {
    if (wavio::Status s = splicer_->flush(); !s) return s;
    const double* frames = nullptr;
    if (handed_ + splicer_->peek(&frames) < shifted_length(received_, settings_)) {
      return failure(wavio::Error::internal,
                     "internal error: the splicing stopped before the output's end");
    }
    return {};
  }
  // A known length equals received_ by now, as put() refuses more and the check above refuses
  // fewer, so these values repeat the constructor's. A stream of unknown length gets its end here,
  // before either stage is flushed.
  if (resampler_first_) {
    const double speed = resample_speed(settings_);
    resampler_->set_lengths(StreamLengths{received_, resampled_length(received_, speed)});
    splicer_->set_size(shifted_length(received_, settings_));
  } else {
    resampler_->set_lengths(StreamLengths{time_scaled_length(received_, stretch_rate(settings_)),
                                          shifted_length(received_, settings_)});
  }
  return resampler_first_ ? flush_through(*resampler_, *splicer_)
                          : flush_through(*splicer_, *resampler_);
}

std::int64_t ShiftChain::peek(const double** frames) const {
  if (splice_only_) {
    // The output is the stretched signal's first shifted_length() frames, which for the input put
    // so far is no more than for the whole input.
    const std::int64_t end =
        shifted_length(length_ != kUnknownLength ? length_ : received_, settings_);
    // With an unknown length, tempo 2, 1000 frames received and 400 handed out, at most 500 - 400
    // = 100 more are offered, however many the splicer holds.
    return std::min(splicer_->peek(frames), std::max<std::int64_t>(end - handed_, 0));
  }
  return resampler_first_ ? splicer_->peek(frames) : resampler_->peek(frames);
}

void ShiftChain::release(std::int64_t count) {
  // Counted in every mode but read only where splice_only_ is set, to place the splicer's frames
  // against the output's end.
  handed_ += count;
  if (resampler_first_ || splice_only_) {
    splicer_->release(count);
  } else {
    resampler_->release(count);
  }
}

std::int64_t ShiftChain::take(double* out, std::int64_t max) {
  return take_frames(*this, channels_, out, max);
}

}  // namespace pshift
