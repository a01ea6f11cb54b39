// The pitch shifter as a library: changes the pitch, tempo or playback rate of interleaved
// frames of any channel count, streaming.
//
//   wavio::PitchShifter shifter;
//   if (auto st = shifter.set_pitch_semitones(-7); !st) return fail(st);  // a fifth down
//   if (auto st = shifter.start(44100, 2); !st) return fail(st);
//   for each block: shifter.put(block, n); while ((k = shifter.take(out, max)) > 0) use(out, k);
//   if (auto st = shifter.flush(); !st) return fail(st);
//   while ((k = shifter.take(out, max)) > 0) use(out, k);
//
// The output is the same whatever the block sizes of put() and take(), and whether or not the
// input's length was given to start(): pshift's output with the same options, frame for frame. The
// work runs on threads of the shifter's own. The input waiting for them is bounded: put() waits
// while 1 MiB of it (131,072 doubles) is not yet taken by the work.
#pragma once

#include <cstdint>
#include <memory>

#include "wavio/wavio.hpp"

namespace wavio {

class PitchShifter {
 public:
  PitchShifter();
  ~PitchShifter();
  PitchShifter(const PitchShifter&) = delete;
  PitchShifter& operator=(const PitchShifter&) = delete;

  // Settings, before start(), each what pshift's option of the same name does; each fails outside
  // its range and leaves the setting as it was. Pitch in semitones, -24 to 24 (pshift -p), and a
  // frequency factor, 0.25 to 4 (--ratio), which multiply: together 0.25 to 4; tempo (-t), -80 to
  // 300, and rate (-r), -75 to 300, as a change in percent (25 is 25 % faster): tempo keeps the
  // pitch, rate changes both as a tape does. With none of them set the pitch goes up one octave,
  // pshift's output with no option; with any, only what they ask changes, band-limited and with a
  // clean end. start() fails where they combine out of range.
  Status set_pitch_semitones(double semitones);
  Status set_pitch_ratio(double ratio);
  Status set_tempo_change(double percent);
  Status set_rate_change(double percent);
  // Keeps the input's last frames and ends without a step with no other setting too (pshift
  // --flush); the other settings always do.
  Status set_clean_end(bool clean_end);

  // Starts on an input of `channels` (1 to 1024) at `sample_rate` (200 to 768000), as long as
  // the frames put before flush(). Fails on values out of range, or when called twice.
  Status start(std::int32_t sample_rate, std::int32_t channels);
  // The same for an input of exactly `frames` frames: put() refuses more, and flush() fails on
  // fewer.
  Status start(std::int32_t sample_rate, std::int32_t channels, std::int64_t frames);
  // The frames that the output has: for the frames announced to start(), or else for the frames
  // put so far, which after flush() are the whole input.
  std::int64_t output_frames() const;
  // At most this many output frames lie behind the input put so far, once the threads have
  // caught up: after put() of n frames, output_frames() of an input of n frames less latency()
  // can be taken. It is the reach of the period search and of the resampling kernel, and the
  // frames the resampler waits for at a time: 3,849 frames (87 ms) at 44.1 kHz an octave up.
  std::int64_t latency() const;

  // Hands over `count` interleaved frames (count * channels doubles, full scale -1 to 1); the
  // shifter copies them. Fails before start(), after flush(), past the frames announced, on a
  // negative count or a null pointer with a positive one, or once the work has failed. Waits for
  // room while the input not yet taken by the work is at its bound.
  Status put(const double* frames, std::int64_t count);
  // Writes up to `max` processed frames to `out` and returns how many: those ready now, so 0
  // may only mean "not yet" before flush(). A null `out` or a `max` of 0 or less takes nothing.
  std::int64_t take(double* out, std::int64_t max);
  // The same, saying why nothing comes where the work has failed: *taken gets the count, and the
  // failure is the one flush() would give.
  Status take(double* out, std::int64_t max, std::int64_t* taken);
  // Ends the input and waits until every frame put has been processed; then take() hands out
  // the rest. Fails where the input fell short of the frames announced, or the work failed.
  Status flush();

 private:
  Status begin(std::int32_t sample_rate, std::int32_t channels, std::int64_t frames);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wavio
