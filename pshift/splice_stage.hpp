// The first stage of the streaming pitch shift: the time scale, splice by splice, as a stage that
// takes input frames and hands out stretched ones.
#pragma once

#include <cstdint>
#include <vector>

#include "lag_search.hpp"
#include "sample_io.hpp"
#include "stretch.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

// The time scaler at any rate that check_streamed_time_scale takes, over interleaved frames of
// any channel count:
//
//   SpliceStage stage(sample_rate, length, channels, doubles, rate, options);
//   for each block of input: stage.put(block, n); while ((k = stage.peek(&f)) > 0) use(f, k),
//   stage.release(k); stage.flush(); and take what is left the same way.
//
// A splice at ip reads the input up to ip + 2 * longest - 1 and writes its head (the period and
// its cross-fade when stretching, the cross-fade out of the period when compressing), then copies
// the input that follows it where the advance q is longer than the period. The frames before the
// next splice's output position are final and may be taken; those after it wait, since the next
// splice may write over them. At rate 0.5 the output position is always twice the input
// position and every splice writes exactly 2p final frames. After the last splice come zeros up
// to the stretched length, which the stage leaves to whoever reads its frames. The period comes
// from the mean of the channels and each channel is spliced with it.
//
// The input's length may be unknown until flush(). Each step waits for the frames that decide it
// (a splice's frame at ip + 2 * longest, the input a copy reaches) and the end cuts it where a
// known length would have; frames are handed out only below the stretched length of the input
// put so far, so that none lies past the stretched length found at the end. The output is the
// same either way, and whatever the sizes of the blocks put and taken.
//
// With `clean_end`, the input's end is not cut: once it is known, the input goes on as its last
// period repeated (the lag, from 5 to 20 ms, at which its last 10 ms best match what comes before
// them) and the splicing runs on through that until the stretched length is full. So the last
// frames of the input reach the output, the output ends without a step however loud the input
// is at its end, and an input too short for a splice is stretched as well.
class SpliceStage {
 public:
  // `length` is the input's, or kUnknownLength. `doubles` says which put() the frames come
  // through. Throws std::bad_alloc.
  //
  //
  // With a clean end and `size_given`, `size` is the stretched length in place of
  // time_scaled_length() of the input's (kUnknownLength where the input's length is not known:
  // flush() then gives it), for a stage whose input was resampled first and whose output is the
  // whole shift's.
  SpliceStage(std::int32_t sample_rate, std::int64_t length, std::int32_t channels, bool doubles,
              double rate, const StreamOptions& options, const StreamOrigin& origin = {},
              bool clean_end = false, bool size_given = false, std::int64_t size = kUnknownLength);

  // Takes `count` more frames, 16-bit (v standing for v / 32768) or doubles as the stage was
  // made for, and splices as far as they allow. Fails past the length, or past
  // kMaxUnknownLength frames where the length is not known.
  wavio::Status put(const std::int16_t* frames, std::int64_t count);
  wavio::Status put(const double* frames, std::int64_t count);
  // For a stage made to be given it, the stretched length where it was not known at the start:
  // before flush(). Ignored otherwise.
  void set_size(std::int64_t size) { given_size_ = size; }
  // The input ends: the splicing runs to its end. Fails where a known length was not reached.
  wavio::Status flush();

  // Points *frames at the final stretched frames not taken yet, interleaved, and returns how
  // many; they stay there until release().
  std::int64_t peek(const double** frames) const;
  // Drops the `count` oldest final frames, at most as many as peek() gave.
  void release(std::int64_t count);
  // Copies up to `max` final frames to `out` and drops them; returns how many.
  std::int64_t take(double* out, std::int64_t max);

  // The input frames put so far.
  std::int64_t received() const { return base_ + held_ - origin_; }
  // The input's length, once known (from the start, or from flush()).
  std::int64_t input_length() const { return length_ - origin_; }
  // Whether flush() has been called and every frame taken.
  bool finished() const;

 private:
  wavio::Status run();
  bool copy_some();
  std::int64_t final_end() const;
  std::int64_t ready_end() const;
  void stage_room(std::int64_t at, std::int64_t count);
  double* staged(std::int64_t at);
  void write_head(std::int64_t at, std::int32_t p, std::int64_t op, bool stretching);
  std::int32_t period_at(std::int64_t at);
  wavio::Status input_room(std::int64_t count);
  void make_input_room(std::int64_t count);
  wavio::Status run_on_through_the_end();
  std::int32_t end_period();
  void repeat_last(std::int32_t period, std::int64_t count);
  void drop_before(std::int64_t keep);
  void take_s16(const std::int16_t* frames, std::int64_t count);
  void take_doubles(const double* frames, std::int64_t count);

  SpliceLengths lengths_;
  std::int64_t origin_;         // the input position of the first frame
  std::int64_t output_origin_;  // the stretched position of the first frame
  bool length_known_;
  std::int64_t length_;  // the input position past the last frame, or kNoEnd while unknown
  std::int32_t channels_;
  bool doubles_;  // whether the frames come as doubles rather than 16-bit samples
  double rate_;
  std::int64_t size_;  // the stretched position past the last frame, or kNoEnd while unknown
  VectorPath path_;
  PeriodFinder finder_;
  bool clean_end_;
  bool size_given_;  // the stretched length is given, not time_scaled_length() of the input's
  std::int64_t given_size_ = kUnknownLength;  // set_size()'s
  // With a clean end, the input frames held before the end for the search of its last period.
  std::int64_t end_search_;
  bool flushed_ = false;

  // The input from base_ on: 16-bit frames as put, each channel's doubles one after the other
  // (`capacity_` apart), and with several channels of doubles, their mean.
  std::int64_t capacity_ = 0;
  std::vector<std::int16_t> samples_s16_;
  std::vector<double> samples_;
  std::vector<double> mean_;
  std::int64_t base_;
  std::int64_t held_ = 0;

  // Where the splicing stands: the next splice's input and output positions, and the copy that
  // must end before it (hold_back_ frames before the input's end at most).
  std::int64_t ip_;
  std::int64_t op_;
  std::int64_t copy_from_ = 0;
  std::int64_t copy_to_ = 0;
  std::int64_t copy_left_ = 0;
  std::int64_t hold_back_ = 0;
  bool spliced_ = false;  // no splice is to come

  // Output frames from staged_base_ to staged_end_, interleaved.
  std::vector<double> stretched_;
  std::int64_t staged_base_;
  std::int64_t staged_end_;
  std::vector<double> splice_;  // with several channels, one channel's splice
};

}  // namespace pshift
