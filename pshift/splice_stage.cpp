#include "splice_stage.hpp"
#include "shift_failure.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace pshift {

namespace {

wavio::Status failure(wavio::Error kind, const std::string& message) {
  return pshift::shift_failure(kind, message);
}

wavio::Status internal_error(const char* what) {
  return failure(wavio::Error::internal, std::string("internal error: ") + what);
}

}  // namespace

SpliceStage::SpliceStage(std::int32_t sample_rate, std::int64_t length, std::int32_t channels,
                         bool doubles, double rate, const StreamOptions& options,
                         const StreamOrigin& origin, bool clean_end, bool size_given,
                         std::int64_t size)
    : lengths_(splice_lengths(sample_rate)),
      origin_(origin.input),
      output_origin_(origin.stretched),
      length_known_(length != kUnknownLength),
      length_(length_known_ ? origin.input + length : kNoEnd),
      channels_(channels),
      doubles_(doubles),
      rate_(rate),
      size_(!length_known_            ? kNoEnd
            : clean_end && size_given ? origin.stretched + size
                                      : origin.stretched + time_scaled_length(length, rate)),
      path_(options.path),
      finder_(lengths_.template_length, lengths_.shortest_period, lengths_.longest_period,
              options.path, channels),
      clean_end_(clean_end),
      size_given_(clean_end && size_given),
      end_search_(clean_end ? std::int64_t{lengths_.template_length} + lengths_.longest_period : 0),
      base_(origin.input),
      ip_(origin.input),
      op_(origin.stretched),
      staged_base_(origin.stretched),
      staged_end_(origin.stretched) {
  const std::int64_t longest = lengths_.longest_period;
  const auto c = static_cast<std::size_t>(channels);
  // A splice's input and a block of input beyond it; larger blocks make room for themselves.
  capacity_ = 2 * longest + 1 + std::max<std::int64_t>(options.input_block, 1);
  if (length_known_) capacity_ = std::min(capacity_, std::max<std::int64_t>(length, 1));
  const auto capacity = static_cast<std::size_t>(capacity_);
  samples_.resize(capacity * c);
  if (!doubles_) samples_s16_.resize(capacity * c);
  if (doubles_ && channels > 1) mean_.resize(capacity);
  // Room for a few splices; a large block of input makes room for what it gives.
  const std::int64_t staged = std::max<std::int64_t>(4 * longest, 32768 / std::max(channels, 2));
  stretched_.resize(static_cast<std::size_t>(staged) * c);
  if (channels > 1) splice_.resize(static_cast<std::size_t>(2 * longest));
  if (rate_ == 1.0) {
    // No splices: the input up to two longest periods before its end, where splicing would stop.
    copy_from_ = origin_;
    copy_to_ = output_origin_;
    copy_left_ = kNoEnd;
    hold_back_ = 2 * longest;
    spliced_ = true;
  }
}

wavio::Status SpliceStage::put(const std::int16_t* frames, std::int64_t count) {
  if (doubles_) return internal_error("16-bit frames put into a stage of doubles");
  if (wavio::Status s = input_room(count); !s) return s;
  take_s16(frames, count);
  return run();
}

wavio::Status SpliceStage::put(const double* frames, std::int64_t count) {
  if (!doubles_) return internal_error("doubles put into a stage of 16-bit frames");
  if (wavio::Status s = input_room(count); !s) return s;
  take_doubles(frames, count);
  return run();
}

wavio::Status SpliceStage::flush() {
  if (flushed_) return {};
  flushed_ = true;
  if (!length_known_) {
    length_ = base_ + held_;
    size_ =
        output_origin_ + (size_given_ ? given_size_ : time_scaled_length(length_ - origin_, rate_));
    length_known_ = true;
  } else if (base_ + held_ < length_) {
    return failure(wavio::Error::bad_argument, "the input ended after " +
                                                   std::to_string(received()) + " of " +
                                                   std::to_string(input_length()) + " samples");
  }
  if (wavio::Status s = clean_end_ ? run_on_through_the_end() : run(); !s) return s;
  if (copy_left_ > 0 || !spliced_) return internal_error("the splicing stopped before the end");
  staged_end_ = std::min(staged_end_, size_);
  return {};
}

std::int64_t SpliceStage::peek(const double** frames) const {
  *frames = stretched_.data();
  return std::max<std::int64_t>(ready_end() - staged_base_, 0);
}

void SpliceStage::release(std::int64_t count) {
  const auto c = static_cast<std::size_t>(channels_);
  const auto left = static_cast<std::size_t>(staged_end_ - staged_base_ - count);
  std::memmove(stretched_.data(), stretched_.data() + static_cast<std::size_t>(count) * c,
               sizeof(double) * left * c);
  staged_base_ += count;
}

std::int64_t SpliceStage::take(double* out, std::int64_t max) {
  return take_frames(*this, channels_, out, max);
}

bool SpliceStage::finished() const {
  return flushed_ && staged_base_ == staged_end_;
}

wavio::Status SpliceStage::run() {
  const std::int64_t longest = lengths_.longest_period;
  const bool stretching = rate_ < 1.0;
  for (;;) {
    if (copy_left_ > 0) {
      if (!copy_some()) return {};
      continue;
    }
    if (spliced_) return {};
    // A splice is decided by the frame two longest periods on, or by the input's end.
    if (base_ + held_ < std::min(ip_ + 2 * longest + 1, length_)) return {};
    if (!(ip_ + 2 * longest < length_ && op_ < size_)) {
      // With a clean end the splicing goes on through the input's end once flush() has made it.
      if (clean_end_ && op_ < size_) return {};
      spliced_ = true;
      return {};
    }
    if (op_ >= final_end()) return internal_error("a splice begins past the stretched input");
    const std::int32_t p = period_at(ip_ - base_);
    const std::int64_t head = stretching ? 2 * std::int64_t{p} : p;
    stage_room(op_, head);
    write_head(ip_ - base_, p, op_, stretching);
    copy_to_ = op_ + head;
    hold_back_ = 0;
    // With a clean end the input runs on past its end, and no copy is cut there.
    const std::int64_t input_end = clean_end_ ? kNoEnd : length_;
    if (stretching) {
      const std::int64_t q = stretch_advance(p, ip_, op_, rate_, input_end);
      copy_from_ = ip_ + p;
      copy_left_ = std::min({q - p, input_end - ip_ - p, size_ - op_ - 2 * p});
      ip_ += q;
      op_ += p + q;
    } else {
      const std::int64_t q = compress_advance(p, ip_, op_, rate_, input_end);
      copy_from_ = ip_ + 2 * std::int64_t{p};
      copy_left_ = std::min({q - p, input_end - ip_ - 2 * p, size_ - op_ - p});
      ip_ += p + q;
      op_ += q;
    }
    copy_left_ = std::max<std::int64_t>(copy_left_, 0);
  }
}

// Copies what the input put so far allows of the pending copy; false where it waits for more.
bool SpliceStage::copy_some() {
  const auto c = static_cast<std::int64_t>(channels_);
  const std::int64_t present = std::min(base_ + held_, length_) - hold_back_ - copy_from_;
  const std::int64_t n = std::min({copy_left_, present, size_ - copy_to_});
  if (n > 0) {
    stage_room(copy_to_, n);
    double* y = staged(copy_to_);
    for (std::int64_t ch = 0; ch < c; ++ch) {
      const double* x = samples_.data() + ch * capacity_ + (copy_from_ - base_);
      for (std::int64_t i = 0; i < n; ++i) y[i * c + ch] = x[i];
    }
    staged_end_ = std::max(staged_end_, copy_to_ + n);
    copy_from_ += n;
    copy_to_ += n;
    copy_left_ -= n;
  }
  if (copy_left_ == 0) return true;
  // Short of its count: cut by the input's end or the stretched length, or waiting for input.
  if ((!clean_end_ && base_ + held_ == length_) || copy_to_ >= size_) {
    copy_left_ = 0;
    return true;
  }
  return false;
}

// The stretched position below which every frame lies inside the stretched length: that length
// itself, or while the input's is unknown, the stretched length of the input put so far, which
// the whole input's can only exceed.
std::int64_t SpliceStage::final_end() const {
  if (length_known_) return size_;
  const std::int64_t received = base_ + held_ - origin_;
  // A given length, the whole shift's, may fall short of time_scaled_length() of the frames put
  // (resampled first, they are rounded): frames go out only below (received - 3) / rate, which it
  // cannot.
  if (size_given_) {
    return output_origin_ +
           static_cast<std::int64_t>(static_cast<double>(std::max<std::int64_t>(received - 3, 0)) /
                                     rate_);
  }
  return output_origin_ + time_scaled_length(received, rate_);
}

// The stretched position up to which the frames are final: the next write's, or the end.
std::int64_t SpliceStage::ready_end() const {
  const std::int64_t next_write = copy_left_ > 0 ? copy_to_ : spliced_ ? staged_end_ : op_;
  return std::min({next_write, staged_end_, final_end()});
}

// Makes room to stage `count` frames from output position `at`.
void SpliceStage::stage_room(std::int64_t at, std::int64_t count) {
  const auto needed =
      static_cast<std::size_t>(at + count - staged_base_) * static_cast<std::size_t>(channels_);
  // Grown, with room for a few splices more, where a larger block was put than the room was made
  // for.
  if (needed > stretched_.size()) {
    const auto splices = static_cast<std::size_t>(4 * lengths_.longest_period);
    stretched_.resize(needed + splices * static_cast<std::size_t>(channels_));
  }
}

// The staged frame at output position `at`.
double* SpliceStage::staged(std::int64_t at) {
  return stretched_.data() + static_cast<std::size_t>(at - staged_base_) * channels_;
}

// Writes the head of the splice of period p at input window position `at` to output position op,
// as far as the stretched length.
void SpliceStage::write_head(std::int64_t at, std::int32_t p, std::int64_t op, bool stretching) {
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
      const double* x = samples_.data() + ch * capacity_ + at;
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

// The period of the splice at window position `at`, from the mean of the channels.
std::int32_t SpliceStage::period_at(std::int64_t at) {
  if (channels_ == 1) {
    return doubles_ ? finder_.period(samples_.data() + at)
                    : finder_.period(samples_s16_.data() + at);
  }
  return doubles_ ? finder_.period(mean_.data() + at)
                  : finder_.period_of_mean(samples_s16_.data() + at * channels_);
}

// Checks `count` more frames and makes room for them after the input still needed.
wavio::Status SpliceStage::input_room(std::int64_t count) {
  if (flushed_) return internal_error("frames put after the input ended");
  if (count < 0 || count > length_ - (base_ + held_)) {
    return internal_error("more frames put than the input's length");
  }
  if (!length_known_ && received() + count > kMaxUnknownLength) {
    return failure(wavio::Error::too_large,
                   "the input is longer than " + std::to_string(kMaxUnknownLength) +
                       " samples, the most a stream of unknown length takes");
  }
  make_input_room(count);
  return {};
}

void SpliceStage::make_input_room(std::int64_t count) {
  if (held_ + count <= capacity_) return;
  // The frames before the pending copy's, or before the next splice's, are not read again; with a
  // clean end, nor those before the last that the search at the end reads.
  std::int64_t keep = copy_left_ > 0 ? copy_from_ : spliced_ ? base_ + held_ : ip_;
  keep = std::min(keep, base_ + held_ - end_search_);
  drop_before(keep);
  if (held_ + count <= capacity_) return;
  const std::int64_t capacity = std::max(2 * capacity_, held_ + count);
  const auto c = static_cast<std::size_t>(channels_);
  std::vector<double> samples(static_cast<std::size_t>(capacity) * c);
  for (std::size_t ch = 0; ch < c; ++ch) {
    std::copy_n(samples_.data() + ch * static_cast<std::size_t>(capacity_),
                static_cast<std::size_t>(held_),
                samples.data() + ch * static_cast<std::size_t>(capacity));
  }
  samples_.swap(samples);
  if (!samples_s16_.empty()) samples_s16_.resize(static_cast<std::size_t>(capacity) * c);
  if (!mean_.empty()) mean_.resize(static_cast<std::size_t>(capacity));
  capacity_ = capacity;
}

// The input's end is known (length_): the input goes on as its last period repeated, and the
// splicing runs through it until the stretched length is full; length_ is the input's again
// afterwards.
wavio::Status SpliceStage::run_on_through_the_end() {
  const std::int64_t length = length_;
  if (length == origin_) {  // no input: the stretched signal is the one zero frame
    spliced_ = true;
    copy_left_ = 0;
    return run();
  }
  const std::int32_t period = end_period();
  length_ = kNoEnd;
  hold_back_ = 0;
  // Each round gives the splicing at least one more splice's worth of input; the stretched length
  // is full after about that length times the rate, and a bound stops a fault from looping on.
  const std::int64_t round = 2 * std::int64_t{lengths_.longest_period} + 1;
  const std::int64_t most =
      static_cast<std::int64_t>(static_cast<double>(size_ - op_) * rate_) + 8 * round;
  for (std::int64_t added = 0; !(spliced_ && copy_left_ == 0); added += round) {
    if (added > most) {
      length_ = length;
      return internal_error("the splicing did not reach the stretched length");
    }
    make_input_room(round);
    repeat_last(period, round);
    if (op_ >= size_) spliced_ = true;  // the splice loop stops at the stretched length
    if (wavio::Status s = run(); !s) {
      length_ = length;
      return s;
    }
  }
  length_ = length;
  return {};
}

// The period at the input's end: the lag from the shortest to the longest period at which the
// last template of the input best matches the frames before it, found on the input read
// backwards; with fewer frames than that search reads, the shortest period, or the whole input
// where it is shorter still.
std::int32_t SpliceStage::end_period() {
  const std::int64_t reads = std::int64_t{lengths_.template_length} + lengths_.longest_period;
  if (held_ < reads) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(held_, 1, std::max(lengths_.shortest_period, 1)));
  }
  std::vector<double> backwards(static_cast<std::size_t>(reads));
  const auto c = static_cast<std::int64_t>(channels_);
  for (std::int64_t k = 0; k < reads; ++k) {
    const std::int64_t at = held_ - 1 - k;
    double v = 0.0;
    if (c == 1) {
      v = samples_[static_cast<std::size_t>(at)];
    } else if (!mean_.empty()) {
      v = mean_[static_cast<std::size_t>(at)];
    } else {
      double sum = samples_[static_cast<std::size_t>(at)];
      for (std::int64_t ch = 1; ch < c; ++ch) sum = sum + samples_[ch * capacity_ + at];
      v = sum / static_cast<double>(c);
    }
    backwards[static_cast<std::size_t>(k)] = v;
  }
  return finder_.period(backwards.data());
}

// Adds `count` frames, each the one `period` frames before it, in every form the input is held.
void SpliceStage::repeat_last(std::int32_t period, std::int64_t count) {
  const auto c = static_cast<std::int64_t>(channels_);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t to = held_ + i;
    const std::int64_t from = to - period;
    for (std::int64_t ch = 0; ch < c; ++ch) {
      samples_[static_cast<std::size_t>(ch * capacity_ + to)] =
          samples_[static_cast<std::size_t>(ch * capacity_ + from)];
    }
    if (!samples_s16_.empty()) {
      std::copy_n(samples_s16_.data() + from * c, c, samples_s16_.data() + to * c);
    }
    if (!mean_.empty()) mean_[static_cast<std::size_t>(to)] = mean_[static_cast<std::size_t>(from)];
  }
  held_ += count;
}

// Moves the window on to start at `keep`.
void SpliceStage::drop_before(std::int64_t keep) {
  const auto c = static_cast<std::int64_t>(channels_);
  const std::int64_t drop = std::min(keep, base_ + held_) - base_;
  if (drop <= 0) return;
  const auto left = static_cast<std::size_t>(held_ - drop);
  if (!samples_s16_.empty()) {
    std::memmove(samples_s16_.data(), samples_s16_.data() + drop * c,
                 sizeof(std::int16_t) * left * static_cast<std::size_t>(c));
  }
  for (std::int64_t ch = 0; ch < c; ++ch) {
    double* x = samples_.data() + ch * capacity_;
    std::memmove(x, x + drop, sizeof(double) * left);
  }
  if (!mean_.empty()) std::memmove(mean_.data(), mean_.data() + drop, sizeof(double) * left);
  base_ += drop;
  held_ = static_cast<std::int64_t>(left);
}

// The 16-bit frames put, kept as they are and as doubles one channel after the other.
void SpliceStage::take_s16(const std::int16_t* frames, std::int64_t count) {
  const auto c = static_cast<std::int64_t>(channels_);
  std::copy_n(frames, static_cast<std::size_t>(count * c), samples_s16_.data() + held_ * c);
  for (std::int64_t ch = 0; ch < c; ++ch) {
    double* x = samples_.data() + ch * capacity_ + held_;
    for (std::int64_t i = 0; i < count; ++i) x[i] = frames[i * c + ch] * (1.0 / 32768.0);  // exact
  }
  held_ += count;
}

// The frames of doubles put, one channel after the other, and their mean: the channels added in
// order, then divided by their number.
void SpliceStage::take_doubles(const double* frames, std::int64_t count) {
  const auto c = static_cast<std::int64_t>(channels_);
  for (std::int64_t ch = 0; ch < c; ++ch) {
    double* x = samples_.data() + ch * capacity_ + held_;
    for (std::int64_t i = 0; i < count; ++i) x[i] = frames[i * c + ch];
  }
  if (c > 1) {
    double* mean = mean_.data() + held_;
    for (std::int64_t i = 0; i < count; ++i) {
      const double* frame = frames + i * c;
      double sum = frame[0];
      for (std::int64_t ch = 1; ch < c; ++ch) sum = sum + frame[ch];
      mean[i] = sum / static_cast<double>(c);
    }
  }
  held_ += count;
}

}  // namespace pshift
