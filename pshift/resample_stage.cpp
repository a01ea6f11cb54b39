#include "resample_stage.hpp"
#include "shift_failure.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "band_limited_resampler.hpp"
#include "shift_settings.hpp"

namespace pshift {

ResampleStage::ResampleStage(std::int64_t stretched_length, std::int64_t length, double speed,
                             std::int32_t channels, const StreamOptions& options,
                             const StreamOrigin& origin, const KernelChoice& kernel)
    : origin_(origin.output),
      stretched_origin_(origin.stretched),
      lengths_known_(length != kUnknownLength),
      end_(lengths_known_ ? origin.output + length : kNoEnd),
      channels_(channels),
      batch_(std::max<std::int64_t>(options.output_block, 1)) {
  const std::int64_t source_end = lengths_known_ ? origin.stretched + stretched_length : kNoEnd;
  resamplers_.reserve(static_cast<std::size_t>(channels));
  // The band-limited kernel's table is the same for every channel.
  std::shared_ptr<const BandLimitedKernel> table;
  if (kernel.band_limited) table = std::make_shared<BandLimitedKernel>(speed);
  for (std::int32_t ch = 0; ch < channels; ++ch) {
    if (kernel.band_limited) {
      resamplers_.push_back(std::make_unique<BandLimitedResampler>(
          source_end, end_, speed, table, kernel.reflect_ends, options.path,
          options.resampler_block));
    } else {
      resamplers_.push_back(make_resampler(source_end, end_, kKernelSize, speed, options.path,
                                           options.resampler_block));
    }
    resamplers_.back()->start_at(origin.output, origin.stretched);
  }
  const auto batch = static_cast<std::size_t>(batch_) * static_cast<std::size_t>(channels);
  output_.resize(batch);
  if (channels > 1) planar_.resize(batch);
  if (options.resampling_helper && std::thread::hardware_concurrency() != 1) helper_.emplace();
}

wavio::Status ResampleStage::put(const double* frames, std::int64_t count) {
  const auto c = static_cast<std::int64_t>(channels_);
  while (count > 0) {
    produce_ready();
    const std::int64_t room = make_room();
    if (room == 0) {
      return shift_failure(wavio::Error::internal,
                           "internal error: stretched frames past the stretched length");
    }
    const std::int64_t k = std::min(room, count);
    for (std::int64_t ch = 0; ch < c; ++ch) resamplers_[ch]->append(frames + ch, k, c);
    frames += k * c;
    count -= k;
  }
  produce_ready();
  return {};
}

wavio::Status ResampleStage::flush() {
  if (!lengths_known_) {
    const StreamLengths& lengths = given_lengths_;
    const std::int64_t source_end = stretched_origin_ + lengths.stretched;
    end_ = origin_ + lengths.output;
    lengths_known_ = true;
    for (auto& r : resamplers_) {
      if (r->received() > source_end || r->produced() > end_) {
        return shift_failure(wavio::Error::internal,
                             "internal error: the resampler went past the stream's end");
      }
      r->end_at(source_end, end_);
    }
  }
  for (;;) {
    produce_ready();
    const std::int64_t room = make_room();
    if (room == 0) break;
    for (auto& r : resamplers_) r->append(nullptr, room);  // the zeros at the end
  }
  const std::int64_t produced = resamplers_[0]->produced();
  if (produced != end_) {
    return shift_failure(wavio::Error::internal, "internal error: the resampler wrote " +
                                                     std::to_string(produced - origin_) + " of " +
                                                     std::to_string(end_ - origin_) + " samples");
  }
  return {};
}

std::int64_t ResampleStage::peek(const double** frames) const {
  *frames = output_.data() + output_head_ * static_cast<std::size_t>(channels_);
  return static_cast<std::int64_t>(output_end_ - output_head_);
}

void ResampleStage::release(std::int64_t count) {
  output_head_ += static_cast<std::size_t>(count);
  if (output_head_ == output_end_) output_head_ = output_end_ = 0;
}

std::int64_t ResampleStage::take(double* out, std::int64_t max) {
  return take_frames(*this, channels_, out, max);
}

// Drops what no output still needs and returns how many stretched frames each resampler takes
// now; all have had the same frames, so the room is the same.
std::int64_t ResampleStage::make_room() {
  const std::int64_t room = resamplers_[0]->make_room();
  for (std::size_t ch = 1; ch < resamplers_.size(); ++ch) resamplers_[ch]->make_room();
  return room;
}

void ResampleStage::produce_ready() {
  while (produce(batch_) > 0) {
  }
}

// Computes up to `max` of the next outputs of every channel and adds them to output_,
// interleaved; returns how many frames. Every resampler has had the same source samples, so
// each has as many ready.
std::int64_t ResampleStage::produce(std::int64_t max) {
  const std::int64_t n = resamplers_[0]->ready(max);
  if (n == 0) return 0;
  const auto c = static_cast<std::int64_t>(channels_);
  const auto width = static_cast<std::size_t>(c);
  const std::size_t needed = (output_end_ + static_cast<std::size_t>(n)) * width;
  if (needed > output_.size()) {
    const std::size_t held = (output_end_ - output_head_) * width;
    std::memmove(output_.data(), output_.data() + output_head_ * width, sizeof(double) * held);
    output_end_ -= output_head_;
    output_head_ = 0;
    const std::size_t now_needed = (output_end_ + static_cast<std::size_t>(n)) * width;
    // A put gives about a batch of outputs, and a few more where frames were left from the one
    // before.
    if (now_needed > output_.size()) output_.resize(now_needed + now_needed / 8);
  }
  double* const tail = output_.data() + output_end_ * width;
  // With several channels, each channel's outputs side by side, interleaved afterwards.
  double* const to = c == 1 ? tail : planar_.data();
  const auto compute = [&](std::int64_t from, std::int64_t until) {
    for (std::int64_t ch = 0; ch < c; ++ch) {
      resamplers_[ch]->compute(from, until - from, to + ch * n + from);
    }
  };
  if (helper_ && n >= kSharedBatch) {
    // Both threads take runs of outputs in turn until none is left, so that neither waits
    // long for the other when a third thread (the stretcher) has taken a core for a while.
    std::atomic<std::int64_t> next{0};
    const auto take_runs = [&] {
      for (std::int64_t from; (from = next.fetch_add(kSharedRun)) < n;) {
        compute(from, std::min(from + kSharedRun, n));
      }
    };
    helper_->share(take_runs, take_runs);
  } else {
    compute(0, n);
  }
  for (auto& r : resamplers_) r->advance(n);
  if (c > 1) {
    for (std::int64_t ch = 0; ch < c; ++ch) {
      const double* from = to + ch * n;
      for (std::int64_t i = 0; i < n; ++i) tail[i * c + ch] = from[i];
    }
  }
  output_end_ += static_cast<std::size_t>(n);
  return n;
}

}  // namespace pshift
