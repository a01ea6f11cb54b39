// The second stage of the streaming pitch shift: the stretched frames read back at the
// resampler's speed, one resampler per channel.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "buffer.hpp"
#include "helper_thread.hpp"
#include "pitch_shift.hpp"
#include "resample.hpp"
#include "sample_io.hpp"
#include "sample_queue.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

// The stretched and output lengths, where they are known only once the input has ended.
struct StreamLengths {
  std::int64_t stretched;
  std::int64_t output;
};

// The resamplers over the stretched signal as it comes out of the queue, one per channel: its
// frames are the splices and then zeros up to the stretched length. The resampling takes most of
// a pitch shift's time, so where the machine has a second core, a helper thread computes part
// of each batch of outputs of every channel.
class ResampleStage {
 public:
  // Both lengths are kUnknownLength for an input of unknown length; run() then asks for them
  // once the queue has closed.
  ResampleStage(std::int64_t stretched_length, std::int64_t length, double speed,
                std::int32_t channels, const StreamOptions& options,
                const StreamOrigin& origin = {})
      : origin_(origin.output),
        stretched_origin_(origin.stretched),
        lengths_known_(length != kUnknownLength),
        end_(lengths_known_ ? origin.output + length : kNoEnd),
        channels_(channels),
        block_(std::max<std::int64_t>(options.resampler_block, 1)),
        output_(static_cast<std::size_t>(std::max<std::int64_t>(options.output_block, 1)) *
                static_cast<std::size_t>(channels)) {
    resamplers_.reserve(static_cast<std::size_t>(channels));
    for (std::int32_t ch = 0; ch < channels; ++ch) {
      const std::int64_t source_end = lengths_known_ ? origin.stretched + stretched_length : kNoEnd;
      resamplers_.push_back(make_resampler(source_end, end_, kKernelSize, speed, options.path,
                                           options.resampler_block));
      resamplers_.back()->start_at(origin.output, origin.stretched);
    }
    if (channels > 1) planar_ = detail::Buffer<double>(output_.size());
    if (options.resampling_helper && std::thread::hardware_concurrency() != 1) helper_.emplace();
  }

  // `lengths` gives the lengths once the queue has closed, where they were not known before.
  wavio::Status run(SampleQueue* queue, SampleSink* out, const char* name,
                    const std::function<StreamLengths()>& lengths = {}) {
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
        if (!lengths_known_) {
          if (wavio::Status s = end_at(lengths()); !s) return s;
          continue;  // the room left is the room up to the stretched length
        }
      }
      for (auto& r : resamplers_) r->append(nullptr, room);  // the zeros at the end
    }
    if (first.produced() != end_) {
      return wavio::Status{false, std::string(name) + ": internal error: the resampler wrote " +
                                      std::to_string(first.produced() - origin_) + " of " +
                                      std::to_string(end_ - origin_) + " samples"};
    }
    return {};
  }

 private:
  // Below this many outputs a batch is not worth waking the helper for; the threads take this
  // many at a time.
  static constexpr std::int64_t kSharedBatch = 256;
  static constexpr std::int64_t kSharedRun = 128;

  // Where the lengths were not known: a position past every one of the stream, which no
  // arithmetic here reaches.
  static constexpr std::int64_t kNoEnd = std::int64_t{1} << 62;

  // Gives the resamplers the lengths found at the end of the input.
  wavio::Status end_at(const StreamLengths& lengths) {
    const std::int64_t source_end = stretched_origin_ + lengths.stretched;
    end_ = origin_ + lengths.output;
    lengths_known_ = true;
    for (auto& r : resamplers_) {
      if (r->received() > source_end || r->produced() > end_) {
        return wavio::Status{false, "internal error: the resampler went past the stream's end"};
      }
      r->end_at(source_end, end_);
    }
    return {};
  }

  // Writes the next outputs of every channel into output_, interleaved; returns how many
  // frames. Every resampler has had the same number of source samples, so each has as many
  // ready.
  std::int64_t produce(std::int64_t max) {
    const std::int64_t n = resamplers_[0]->ready(max);
    if (n == 0) return 0;
    const auto c = static_cast<std::int64_t>(channels_);
    // With several channels, each channel's outputs side by side, interleaved afterwards.
    double* const to = c == 1 ? output_.data() : planar_.data();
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
        for (std::int64_t i = 0; i < n; ++i) output_[i * c + ch] = from[i];
      }
    }
    return n;
  }

  std::vector<std::unique_ptr<StreamingResampler>> resamplers_;
  std::int64_t origin_;            // the output position of the first frame written
  std::int64_t stretched_origin_;  // the stretched position of the first frame taken
  bool lengths_known_;
  std::int64_t end_;  // the output position past the last, or kNoEnd while unknown
  std::int32_t channels_;
  std::int64_t block_;             // frames taken from the queue at a time, at most
  detail::Buffer<double> output_;  // frames for the sink, interleaved
  detail::Buffer<double> planar_;  // with several channels, the same outputs channel by channel
  std::optional<HelperThread> helper_;
};

}  // namespace pshift
