// The second stage of the streaming pitch shift: the stretched frames read back at the
// resampler's speed, one resampler per channel, as a stage that takes stretched frames and hands
// out output frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "helper_thread.hpp"
#include "resample.hpp"
#include "sample_io.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

// The stretched and output lengths, where they are known only once the input has ended.
struct StreamLengths {
  std::int64_t stretched = 0;
  std::int64_t output = 0;
};

// Which kernel reads the stretched signal: the reference octave's fixed one, or the band-limited
// one of the explicit settings, whose ends may be reflected.
struct KernelChoice {
  bool band_limited = false;
  bool reflect_ends = false;
};

// The resamplers over the stretched signal, one per channel:
//
//   ResampleStage stage(stretched_length, length, speed, channels, options);
//   for each block of stretched frames: stage.put(block, n); while ((k = stage.peek(&f)) > 0)
//   use(f, k), stage.release(k); stage.flush(); and take what is left the same way.
//
// The frames put are the splices; flush() adds the zeros up to the stretched length. The
// resampling takes most of a pitch shift's time, so where the machine has a second core, a
// helper thread computes part of each batch of outputs of every channel. The output is the same
// whatever the sizes of the blocks put and taken.
class ResampleStage {
 public:
  // Both lengths are kUnknownLength where the input's is not known; flush() then gives them.
  // Throws std::bad_alloc, and std::system_error where the helper cannot start.
  ResampleStage(std::int64_t stretched_length, std::int64_t length, double speed,
                std::int32_t channels, const StreamOptions& options,
                const StreamOrigin& origin = {}, const KernelChoice& kernel = {});

  // Takes `count` stretched frames, interleaved, and computes every output they complete. Fails
  // past the stretched length.
  wavio::Status put(const double* frames, std::int64_t count);
  // The lengths where they were not known at the start, before flush(); ignored where they were.
  void set_lengths(const StreamLengths& lengths) { given_lengths_ = lengths; }
  // The stretched signal ends: zeros up to its length, and every output left.
  wavio::Status flush();

  // Points *frames at the outputs not taken yet, interleaved, and returns how many; they stay
  // there until release().
  std::int64_t peek(const double** frames) const;
  // Drops the `count` oldest outputs, at most as many as peek() gave.
  void release(std::int64_t count);
  // Copies up to `max` outputs to `out` and drops them; returns how many.
  std::int64_t take(double* out, std::int64_t max);

  std::int32_t channels() const { return channels_; }

 private:
  // Below this many outputs a batch is not worth waking the helper for; the threads take this
  // many at a time.
  static constexpr std::int64_t kSharedBatch = 256;
  static constexpr std::int64_t kSharedRun = 128;

  std::int64_t make_room();
  void produce_ready();
  std::int64_t produce(std::int64_t max);

  std::vector<std::unique_ptr<StreamingResampler>> resamplers_;
  std::int64_t origin_;            // the output position of the first output
  std::int64_t stretched_origin_;  // the stretched position of the first frame put
  bool lengths_known_;
  StreamLengths given_lengths_{};  // set_lengths()'s
  std::int64_t end_;               // the output position past the last, or kNoEnd while unknown
  std::int32_t channels_;
  std::int64_t batch_;           // outputs computed at a time, at most
  std::vector<double> output_;   // outputs from output_head_ on, interleaved
  std::size_t output_head_ = 0;  // in frames
  std::size_t output_end_ = 0;   // in frames
  std::vector<double> planar_;   // with several channels, a batch channel by channel
  std::optional<HelperThread> helper_;
};

}  // namespace pshift
