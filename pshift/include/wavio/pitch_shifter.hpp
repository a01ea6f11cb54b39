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
// input's length was given to start(): pshift's output with the same options, frame for frame
// (pshift is a client of this class). The work runs in the caller's thread, inside put() and
// flush(), on the frames they are given; nothing waits on the input side. The output they make
// waits in the shifter until take(), so that memory stays bounded where the caller puts blocks of
// a bounded size and takes what is ready between them. With set_threads(2) a helper thread of the
// shifter's own shares the heaviest part of the work, which still ends before put() returns.
// One shifter is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "wavio/wavio.hpp"

WAVIO_BEGIN_NAMESPACE

class WAVIO_API PitchShifter {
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
  // How many threads do the work: 1 (the default), the caller's only; 2, the caller's and a helper
  // that shares the resampling where the machine has a second core, in larger blocks (for
  // throughput, at about twice the latency). The output is the same bits.
  Status set_threads(int threads);

  // Starts on an input of `channels` (1 to 1024) at `sample_rate` (200 to 768000), as long as
  // the frames put before flush(). Fails on values out of range, or when called twice.
  Status start(std::int32_t sample_rate, std::int32_t channels);
  // The same for an input of exactly `frames` frames: put() refuses more, and flush() fails on
  // fewer.
  Status start(std::int32_t sample_rate, std::int32_t channels, std::int64_t frames);
  // The frames that the output has: for the frames announced to start(), or else for the frames
  // put so far, which after flush() are the whole input.
  std::int64_t output_frames() const;
  // At most this many output frames lie behind the input put so far: after put() of n frames,
  // output_frames() of an input of n frames less latency() can be taken. It is the reach of the
  // period search and of the resampling kernel, and the frames a stage waits for before it hands
  // them on: 3,849 frames (87 ms) at 44.1 kHz an octave up.
  std::int64_t latency() const;

  // Processes `count` interleaved frames (count * channels doubles, full scale -1 to 1); their
  // output waits for take(). Fails before start(), after flush(), past the frames announced, on a
  // negative count or a null pointer with a positive one, or once the work has failed.
  Status put(const double* frames, std::int64_t count);
  // The same for 16-bit frames, v standing for v / 32768: the period search then works on their
  // exact integer sums, which for one or two channels gives the bits that the same values as
  // doubles give. A shifter takes one kind of frames, the kind of its first put().
  Status put(const std::int16_t* frames, std::int64_t count);
  // Writes up to `max` processed frames to `out` and returns how many: those ready now, so 0
  // may only mean "not yet" before flush(). A null `out` or a `max` of 0 or less takes nothing.
  std::int64_t take(double* out, std::int64_t max);
  // The same, saying why nothing comes where the work has failed: *taken gets the count, and the
  // failure is the one put() or flush() gave.
  Status take(double* out, std::int64_t max, std::int64_t* taken);
  // Ends the input and processes what is left; then take() hands out the rest. Fails where the
  // input fell short of the frames announced, or the work failed.
  Status flush();

 private:
  Status begin(std::int32_t sample_rate, std::int32_t channels, std::int64_t frames);
  template <class Sample>
  Status put_frames(const Sample* frames, std::int64_t count);

  struct State;
  std::unique_ptr<State> state_;
};

WAVIO_END_NAMESPACE
