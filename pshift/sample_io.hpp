// What the streaming pitch shift reads from and writes to, and the sizes it works in.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "resample.hpp"
#include "vector_path.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

// Where the input comes from: interleaved frames, as 16-bit samples (v standing for v / 32768)
// or, where the values are wider, as doubles on the scale where full scale runs from -1 to 1.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Whether the samples come through read_doubles() rather than read(): values that 16 bits
  // cannot hold (24- and 32-bit PCM, float).
  virtual bool gives_doubles() const { return false; }
  // Reads up to `max` frames and sets *got to their number: at least one while any are left, 0
  // at the end.
  virtual wavio::Status read(std::int16_t* out, std::int64_t max, std::int64_t* got) = 0;
  // The same as doubles; asked only where gives_doubles().
  virtual wavio::Status read_doubles(double* out, std::int64_t max, std::int64_t* got);
};

// The length of an input that runs until its source gives no more frames (a read of 0).
inline constexpr std::int64_t kUnknownLength = -1;
// Where a stage does not know an end yet: a position past every one of a stream, which no
// arithmetic on positions reaches.
inline constexpr std::int64_t kNoEnd = std::int64_t{1} << 62;
// The most frames such an input may have: its stretched and output signals, at most four times
// as long, stay below 2^53.
inline constexpr std::int64_t kMaxUnknownLength = std::int64_t{1} << 50;

// Where the output goes: `count` interleaved frames.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual wavio::Status write(const double* samples, std::int64_t count) = 0;
};

// What every stage of the shift offers, and the chain of them too: put() takes interleaved frames
// and works as far as they allow, flush() ends the input, and the frames made are handed out by
// peek() and release() (or copied by take()) as they become final.
template <class Stage>
concept FrameStage = requires(Stage& stage, const Stage& held, const double* frames,
                              const double** at, double* out, std::int64_t count) {
  { stage.put(frames, count) } -> std::same_as<wavio::Status>;
  { stage.flush() } -> std::same_as<wavio::Status>;
  { held.peek(at) } -> std::same_as<std::int64_t>;
  stage.release(count);
  { stage.take(out, count) } -> std::same_as<std::int64_t>;
};

// take() of a stage that hands out frames with peek() and release(): copies up to `max` frames of
// `channels` to `out`, drops them and returns how many.
template <class Stage>
std::int64_t take_frames(Stage& stage, std::int64_t channels, double* out, std::int64_t max) {
  const double* frames = nullptr;
  const std::int64_t k = std::min(stage.peek(&frames), max);
  if (k <= 0) return 0;
  std::copy_n(frames, static_cast<std::size_t>(k * channels), out);
  stage.release(k);
  return k;
}

// Sizes in frames, for one or two channels; with more, the stream divides each by half the
// channel count, so that the room held stays about that of two channels.
struct StreamOptions {
  std::int64_t input_block = 16384;   // input frames read at a time
  std::int64_t output_block = 16384;  // output frames written at a time
  // Stretched frames the resampler takes at a time: a batch of outputs large enough that the
  // helper thread's wake-ups cost little.
  std::int64_t resampler_block = 4 * SpeedTwoResampler::kDefaultBlock;
  VectorPath path = best_vector_path();
  // A second thread shares each batch of the resampler's outputs, where the machine has more
  // than one core; the output is the same bits either way.
  bool resampling_helper = true;
  // For tests: the input position the stages count from, as though that many frames had gone
  // before; stretched positions start at origin / stretch rate and output positions at origin /
  // (tempo x rate), rounded. Where these are whole and the rates and speed are exact in binary
  // (the default settings among them), the output is bit for bit the one from 0, so tests reach
  // positions past 32 bits at once. 0 to kMaxStreamOrigin.
  std::int64_t origin = 0;
};

// The latest origin: positions past it plus a stream's length stay far inside 64 bits.
inline constexpr std::int64_t kMaxStreamOrigin = std::int64_t{1} << 50;

// Where the stages' positions start: in the input, the stretched signal and the output.
struct StreamOrigin {
  std::int64_t input = 0;
  std::int64_t stretched = 0;
  std::int64_t output = 0;
};

}  // namespace pshift
