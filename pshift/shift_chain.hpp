// The whole pitch shift as one stage: the splice stage and the resample stage chained in the
// caller's thread, in the order the settings ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "resample_stage.hpp"
#include "sample_io.hpp"
#include "shift_settings.hpp"
#include "splice_stage.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

// The stage that runs a shift from end to end:
//
//   ShiftChain chain(sample_rate, length, channels, doubles, settings, options);
//   for each block of input: chain.put(block, n); while ((k = chain.peek(&f)) > 0) use(f, k),
//   chain.release(k); chain.flush(); and take what is left the same way.
//
// The splicer time-scales first and the resampler reads its output, but where a band-limited
// shift raises the frequencies (resample_speed() above 1) the resampler runs first: it then
// removes what would lie above the output's Nyquist frequency before any splice, and reads the
// shorter input rather than the stretched signal; at speed 1 (a change of tempo alone) it is left
// out, the stretched signal being the output. Every put() runs both stages as far as its frames
// allow, so that the output frames they complete wait in the chain until taken; nothing else is
// held but the stages' own look-ahead. Where `options.resampling_helper` is set and the machine
// has a second core, a helper thread shares the resampler's batches. The output is the same
// whatever the sizes of the blocks put and taken, and whether the length is given at the start.
class ShiftChain {
 public:
  // `length` is the input's, or kUnknownLength. `doubles` says which put() the frames come
  // through: 16-bit frames keep their exact values for the period search. `options` has its sizes
  // for one or two channels. Throws std::bad_alloc, and std::system_error where a helper thread
  // cannot start.
  ShiftChain(std::int32_t sample_rate, std::int64_t length, std::int32_t channels, bool doubles,
             const ShiftSettings& settings, const StreamOptions& options);

  // Takes `count` more frames and runs the stages as far as they allow. Fails past the input's
  // length, or where a stage fails.
  wavio::Status put(const std::int16_t* frames, std::int64_t count);
  wavio::Status put(const double* frames, std::int64_t count);
  // The input ends: every output frame left is made. Fails where a known length was not reached.
  wavio::Status flush();

  // Points *frames at the output frames not taken yet, interleaved, and returns how many; they
  // stay there until release().
  std::int64_t peek(const double** frames) const;
  // Drops the `count` oldest output frames, at most as many as peek() gave.
  void release(std::int64_t count);
  // Copies up to `max` output frames to `out` and drops them; returns how many.
  std::int64_t take(double* out, std::int64_t max);

  // The input frames put so far.
  std::int64_t received() const { return received_; }

 private:
  template <class Sample>
  wavio::Status put_frames(const Sample* frames, std::int64_t count);
  // Moves the first stage's frames into the second.
  wavio::Status hand_on();
  template <FrameStage From, FrameStage To>
  wavio::Status move_frames(From& from, To& to) const;
  // Ends the first stage, hands on the rest of its frames and ends the second.
  template <FrameStage First, FrameStage Second>
  wavio::Status flush_through(First& first, Second& second);

  ShiftSettings settings_;
  std::int64_t length_;  // the input's, or kUnknownLength
  std::int32_t channels_;
  bool resampler_first_;
  // A band-limited read at speed 1 copies its source, so the stretched frames are the output.
  bool splice_only_;
  std::int64_t handed_ = 0;    // output frames released
  std::int64_t first_piece_;   // input frames put into the first stage at a time
  std::int64_t second_piece_;  // frames put into the second stage at a time
  std::int64_t received_ = 0;
  std::optional<SpliceStage> splicer_;
  std::optional<ResampleStage> resampler_;
  std::vector<double> converted_;  // 16-bit frames as doubles, for a resampler that comes first
};

// The frames the band-limited resampler gives for `length` input frames at `speed` where it
// comes first: every output whose position lies within the input, the last at or before its last
// frame.
std::int64_t resampled_length(std::int64_t length, double speed);

// Whether a shift runs the resampler first.
bool resamples_first(const ShiftSettings& settings);

// `options` with each size divided by half the channel count where there are more than two, so
// that the room held stays about that of two channels.
StreamOptions for_channels(StreamOptions options, std::int32_t channels);

}  // namespace pshift
