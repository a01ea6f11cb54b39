// The first stage of the streaming pitch shift: the time scale, splice by splice.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "buffer.hpp"
#include "lag_search.hpp"
#include "sample_io.hpp"
#include "sample_queue.hpp"
#include "stretch.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

// The time scaler over a window of the input. A splice at ip reads the input up to
// ip + 2 * longest - 1 and writes its head (the period and its cross-fade when stretching, the
// cross-fade out of the period when compressing), then copies the input that follows it where the
// advance q is longer than the period. The frames before the next splice's output position are
// final and go into the queue, interleaved; those after it wait, since the next splice may write
// over them. At rate 0.5 the output position is always twice the input position and every
// splice writes exactly 2p final frames. After the last splice come zeros up to the stretched
// length, which the resampler adds itself. The period comes from the mean of the channels and
// each channel is spliced with it.
//
// The input's length may be unknown until the source gives no more frames. Each step then asks
// for the frames that decide it (a splice's frame at ip + 2 * longest, the input a copy reaches)
// and the end found cuts it where a known length would have; frames go into the queue only
// below the stretched length of the input read so far, so that none lies past the stretched
// length found at the end. The output is the same either way.
class SpliceStage {
 public:
  // `length` is the input's, or kUnknownLength.
  SpliceStage(std::int32_t sample_rate, std::int64_t length, std::int32_t channels, bool doubles,
              double rate, const StreamOptions& options, const StreamOrigin& origin = {})
      : lengths_(splice_lengths(sample_rate)),
        origin_(origin.input),
        output_origin_(origin.stretched),
        length_known_(length != kUnknownLength),
        length_(length_known_ ? origin.input + length : kNoEnd),
        channels_(channels),
        doubles_(doubles),
        rate_(rate),
        size_(length_known_ ? origin.stretched + time_scaled_length(length, rate) : kNoEnd),
        block_(std::max<std::int64_t>(options.input_block, 1)),
        path_(options.path),
        finder_(lengths_.template_length, lengths_.shortest_period, lengths_.longest_period,
                options.path, channels),
        base_(origin.input),
        staged_base_(origin.stretched),
        staged_end_(origin.stretched) {
    const std::int64_t longest = lengths_.longest_period;
    window_ = 2 * longest + block_;
    if (length_known_) window_ = std::min(window_, std::max<std::int64_t>(length, 1));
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
      // The input up to two longest periods before its end, where the splicing would stop.
      if (wavio::Status s = copy_run(in, queue, name, origin_, output_origin_, kNoEnd, 2 * longest);
          !s) {
        return s;
      }
    }
    std::int64_t ip = origin_;
    std::int64_t op = output_origin_;
    while (rate_ != 1.0) {
      if (wavio::Status s = have_input(in, ip, ip + 2 * longest + 1, name); !s) return s;
      if (!(ip + 2 * longest < length_ && op < size_)) break;
      if (op >= final_end()) return internal_error("a splice begins past the stretched input");
      const std::int32_t p = period_at(ip - base_);
      const std::int64_t head = stretching ? 2 * std::int64_t{p} : p;
      if (wavio::Status s = make_room(queue, op, head); !s) return s;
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
      if (wavio::Status s = copy_run(in, queue, name, copy_from, op + head, copied, 0); !s) {
        return s;
      }
      ip += stretching ? q : p + q;
      op += stretching ? p + q : q;
    }
    // The input past the last splice is not used, but is read all the same, so that a read
    // error anywhere fails the run as it fails a whole read; an input of unknown length ends here.
    if (wavio::Status s = have_input(in, length_, length_, name); !s) return s;
    staged_end_ = std::min(staged_end_, size_);
    if (!push_final(queue, staged_end_)) return stopped_by_other();
    queue->close();
    return {};
  }

  // The input's length, once run() has closed the queue.
  std::int64_t input_length() const { return length_ - origin_; }

 private:
  // Frames in the staging room.
  std::int64_t staging_capacity() const {
    return static_cast<std::int64_t>(stretched_.size()) / channels_;
  }

  // Where the stretched length is not known yet: a position past every frame of the input, which
  // no arithmetic here reaches.
  static constexpr std::int64_t kNoEnd = std::int64_t{1} << 62;

  wavio::Status internal_error(const char* what) const {
    return wavio::Status{false, std::string("internal error: ") + what};
  }

  // The stretched position below which every frame lies inside the stretched length: that
  // length itself, or while the input's is unknown, the stretched length of the input read so
  // far, which the whole input's can only exceed.
  std::int64_t final_end() const {
    if (length_known_) return size_;
    return output_origin_ + time_scaled_length(base_ + held_ - origin_, rate_);
  }

  // Sends the staged frames before output position `end` (all final) into the queue and moves
  // the rest to the front.
  bool push_final(SampleQueue* queue, std::int64_t end) {
    const auto c = static_cast<std::size_t>(channels_);
    const std::int64_t count = std::min({end, staged_end_, final_end()}) - staged_base_;
    if (count <= 0) return true;
    if (!queue->push(stretched_.data(), count)) return false;
    const auto left = static_cast<std::size_t>(staged_end_ - staged_base_ - count);
    std::memmove(stretched_.data(), stretched_.data() + static_cast<std::size_t>(count) * c,
                 sizeof(double) * left * c);
    staged_base_ += count;
    return true;
  }

  // Makes room to stage `count` frames from output position `at`, all before it being final.
  // A splice writes at most a longest period past the stretched input read so far, so the room
  // held back for that always leaves enough.
  wavio::Status make_room(SampleQueue* queue, std::int64_t at, std::int64_t count) {
    if (at - staged_base_ + count <= staging_capacity()) return {};
    if (!push_final(queue, at)) return stopped_by_other();
    if (at - staged_base_ + count <= staging_capacity()) return {};
    return internal_error("no room to stage the stretched frames");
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
  // once written, a block at a time; no further than `hold_back` frames before the input's end,
  // nor past the stretched length.
  wavio::Status copy_run(SampleSource* in, SampleQueue* queue, const char* name, std::int64_t from,
                         std::int64_t to, std::int64_t count, std::int64_t hold_back) {
    const auto c = static_cast<std::int64_t>(channels_);
    while (count > 0) {
      std::int64_t chunk = std::min({count, block_, staging_capacity() / 2});
      if (wavio::Status s = have_input(in, from, from + chunk + hold_back, name); !s) return s;
      chunk = std::min({chunk, length_ - hold_back - from, size_ - to});
      if (chunk <= 0) break;
      if (wavio::Status s = make_room(queue, to, chunk); !s) return s;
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

  // Reads on until the window holds the input up to `end` (exclusive) or to its end, keeping it
  // from `keep`. An input of unknown length has its length, and its stretched length, from the
  // read that gives nothing.
  wavio::Status have_input(SampleSource* in, std::int64_t keep, std::int64_t end,
                           const char* name) {
    const auto c = static_cast<std::int64_t>(channels_);
    while (base_ + held_ < std::min(end, length_)) {
      if (held_ == window_) drop_before(keep);
      const std::int64_t want = std::min({window_ - held_, block_, length_ - (base_ + held_)});
      std::int64_t got = 0;
      wavio::Status s = doubles_ ? in->read_doubles(read_.data(), want, &got)
                                 : in->read(samples_s16_.data() + held_ * c, want, &got);
      if (!s) return s;
      if (got == 0 && !length_known_) {
        length_ = base_ + held_;
        size_ = output_origin_ + time_scaled_length(length_ - origin_, rate_);
        length_known_ = true;
        break;
      }
      if (got <= 0 || got > want) {
        if (!length_known_) return internal_error("the source gave more frames than asked");
        return wavio::Status{false, std::string(name) + ": the input ended after " +
                                        std::to_string(base_ + held_ - origin_) + " of " +
                                        std::to_string(length_ - origin_) + " samples"};
      }
      if (doubles_) {
        take_doubles(got);
      } else {
        take_s16(got);
      }
      held_ += got;
      if (!length_known_ && base_ + held_ - origin_ > kMaxUnknownLength) {
        return wavio::Status{false, std::string(name) + ": the input is longer than " +
                                        std::to_string(kMaxUnknownLength) +
                                        " samples, the most a stream of unknown length takes"};
      }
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
  std::int64_t origin_;         // the input position of the first frame read
  std::int64_t output_origin_;  // the stretched position of the first frame written
  bool length_known_;
  std::int64_t length_;  // the input position past the last frame, or kNoEnd while unknown
  std::int32_t channels_;
  bool doubles_;  // whether the source gives doubles rather than 16-bit samples
  double rate_;
  std::int64_t size_;  // the stretched position past the last frame, or kNoEnd while unknown
  std::int64_t block_;
  VectorPath path_;
  PeriodFinder finder_;
  std::int64_t window_ = 0;                   // frames the window holds at most
  detail::Buffer<std::int16_t> samples_s16_;  // 16-bit input from base_ on, as read
  detail::Buffer<double> read_;               // one block of input doubles, as read
  detail::Buffer<double> samples_;            // the input as doubles, one channel after the other
  detail::Buffer<double> mean_;               // the mean of the channels of input doubles
  std::int64_t base_;                         // the input position of the window's first frame
  std::int64_t held_ = 0;
  detail::Buffer<double> stretched_;  // output frames from staged_base_ to staged_end_
  std::int64_t staged_base_;
  std::int64_t staged_end_;
  detail::Buffer<double> splice_;  // with several channels, one channel's splice
};

}  // namespace pshift
