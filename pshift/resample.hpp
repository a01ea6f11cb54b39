// Windowed-sinc resampling: reads a signal out at a constant speed. Output sample n is the sum,
// over the source positions m with |t - m| <= J / 2 (t = n * speed, J the kernel size, integer
// division), of hann(t - m) * (sinc(pi * (t - m)) * source[m]), added in ascending m, where
// hann(d) = 0.5 * cos(2 pi d / (2J + 1)) + 0.5. Positions outside the source are left out;
// nothing is mirrored or renormalised. The direct form evaluates that kernel afresh at every tap;
// the resamplers below take it from tables and identities, over a source that arrives in pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "buffer.hpp"
#include "vector_kernels.hpp"
#include "vector_path.hpp"

namespace pshift {

// The taps of the fixed kernel that reads back the octave of no option.
inline constexpr std::int32_t kKernelSize = 128;

// The doubles nearest to pi and to two pi.
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;

// sin(x) / x, and exactly 1.0 for x == 0.0 of either sign.
double sinc(double x);

// A resampler over a source that arrives in pieces, in constant memory:
//
//   r = make_resampler(source_length, output_length, 128, speed);
//   for each piece: while any is left: k = min(left, r->make_room()); r->append(piece, k);
//                   while ((n = r->produce(out, size)) > 0) use(out, n);
//
// produce() is ready(), compute() and advance() in turn; compute() changes nothing, so that two
// threads may compute different parts of the ready outputs at once, each bit for bit as produce()
// gives it.
class StreamingResampler {
 public:
  virtual ~StreamingResampler() = default;
  // Drops what no output still needs and returns how many source samples append() takes now:
  // 0 only once the whole source has arrived, as long as produce() is called until it returns 0
  // in between.
  virtual std::int64_t make_room() = 0;
  // The next `count` source samples (count <= make_room()), `stride` apart: samples[0],
  // samples[stride], ... (one channel of interleaved frames); nullptr for zeros.
  virtual void append(const double* samples, std::int64_t count, std::int64_t stride = 1) = 0;
  // Writes up to `max` of the next outputs whose source samples have all arrived; returns how
  // many.
  std::int64_t produce(double* out, std::int64_t max) {
    const std::int64_t n = ready(max);
    compute(0, n, out);
    advance(n);
    return n;
  }
  // How many of the next outputs, up to `max`, have all their source samples.
  virtual std::int64_t ready(std::int64_t max) const = 0;
  // Writes `count` of the ready outputs, from the `skip`th next on (skip + count <= ready()).
  virtual void compute(std::int64_t skip, std::int64_t count, double* out) const = 0;
  // Counts the next `count` ready outputs as produced.
  virtual void advance(std::int64_t count) = 0;
  virtual std::int64_t received() const = 0;
  virtual std::int64_t produced() const = 0;
  // The source and output lengths of a resampler made before they were known (with lengths past
  // any it will reach): source_length >= received() and output_length >= produced(). Outputs
  // whose taps reach past the source wait until then; every output is as though the lengths
  // had been given at the start.
  virtual void end_at(std::int64_t source_length, std::int64_t output_length) = 0;
  // Starts at output `output` as though every output before it had been produced and the
  // source before `source` had arrived, all zeros; `source` lies within that output's taps.
  // Called before anything else; tests so reach positions past 32 bits at once, and 0, 0
  // changes nothing.
  virtual void start_at(std::int64_t output, std::int64_t source) = 0;
};

// What the resamplers over a source that arrives in pieces share: the window of source samples
// they hold, source[base + k], and how many outputs are ready.
namespace detail {

// Drops the samples before `keep_from` (clamped to what is held) and returns how many more the
// window takes now, up to the source's end. Held as doubles, or as floats where the sums are
// formed in floats.
template <class Sample>
std::int64_t slide_window(Buffer<Sample>& window, std::int64_t* base, std::int64_t received,
                          std::int64_t keep_from, std::int64_t source_length);

// Appends `count` samples `stride` apart (zeros for nullptr) at `received`, each rounded to the
// window's type.
template <class Sample>
void fill_window(Buffer<Sample>& window, std::int64_t base, std::int64_t received,
                 const double* samples, std::int64_t count, std::int64_t stride);

// How many of the `most` outputs from `produced` on have a whole position (ta_of(n), growing
// with n) of at most `last_ta`, found from the estimate (last_ta + 1) / speed.
template <class WholePosition>
std::int64_t outputs_within(std::int64_t produced, std::int64_t most, std::int64_t last_ta,
                            double speed, const WholePosition& ta_of) {
  const auto is_ready = [&](std::int64_t n) { return ta_of(n) <= last_ta; };
  if (!is_ready(produced)) return 0;
  std::int64_t end = produced + most;
  if (!is_ready(end - 1)) {
    auto guess = static_cast<std::int64_t>(static_cast<double>(last_ta + 1) / speed);
    guess = std::clamp(guess, produced + 1, end - 1);
    while (guess > produced + 1 && !is_ready(guess - 1)) --guess;
    while (is_ready(guess)) ++guess;
    end = guess;
  }
  return end - produced;
}

}  // namespace detail

// The windowed-sinc read at any speed from 1/16 to 16, streaming. Outputs at whole positions t
// take the kernel from a table of the same expressions as the direct form and so are bit for bit
// the direct form's. At a position t = ta + f (0 < f < 1) the kernel's two factors come from
// exact identities instead of a sine and a cosine per tap: sin(pi (f + k)) = (-1)^k sin(pi f),
// and cos(a (f + k)) = cos(a f) cos(a k) - sin(a f) sin(a k) with the second factors tabulated,
// so that an output costs one sine however many taps it has (sin(pi f), and cos(a f) and
// sin(a f), a f below 2 pi / (2J + 1), come from their series, for a few outputs side by side).
// The factor sin(pi f) / pi common to every tap is applied once, to the sum over the taps of
// x times the window over d with the sign of each tap, two vectors of taps over one division
// ((u0 d1 + u1 d0) / (d0 d1)). Eight running sums are added in a fixed order at the end: the same
// bits on every vector path, and within a few units of rounding of the source's largest
// magnitude of the direct form, far below 1e-12 of it.
class AnySpeedResampler final : public StreamingResampler {
 public:
  static constexpr std::int32_t kMaxHalfWidth = 1 << 12;
  static constexpr std::int64_t kDefaultBlock = 4096;

  // kernel_size / 2 must lie in 0 to kMaxHalfWidth and speed in [1/16, 16]. Throws
  // std::bad_alloc.
  AnySpeedResampler(std::int64_t source_length, std::int64_t output_length,
                    std::int32_t kernel_size, double speed, VectorPath path = best_vector_path(),
                    std::int64_t block = kDefaultBlock);

  std::int64_t make_room() override;
  void append(const double* samples, std::int64_t count, std::int64_t stride = 1) override;
  std::int64_t ready(std::int64_t max) const override;
  void compute(std::int64_t skip, std::int64_t count, double* out) const override;
  void advance(std::int64_t count) override { produced_ += count; }
  std::int64_t received() const override { return received_; }
  std::int64_t produced() const override { return produced_; }
  void end_at(std::int64_t source_length, std::int64_t output_length) override {
    source_length_ = source_length;
    output_length_ = output_length;
  }
  void start_at(std::int64_t output, std::int64_t source) override;

 private:
  struct Taps {
    double t;
    std::int64_t ta;
    bool whole;
    std::int64_t first, last;  // clipped to the source
  };
  Taps taps(std::int64_t n) const;
  double output(const Taps& taps) const;
  // Outputs at positions between source samples, up to kBetweenBatch, each with a tap inside
  // the source.
  static constexpr int kBetweenBatch = 8;
  void between_outputs(const Taps* taps, std::int64_t count, double* out) const;
  void four_whole_outputs(const Taps* taps, double* out) const;
  // At a speed of 1 / Q: the Q * 16 outputs from n when all their taps are inside the source and
  // have arrived, each phase's outputs side by side; false, writing nothing, otherwise.
  bool phase_runs(std::int64_t n, double* out) const;

  std::int64_t source_length_;
  std::int64_t output_length_;
  std::int64_t h_;
  double speed_;
  const VectorKernels* kernels_;
  bool whole_speed_;  // every position is a whole number
  double window_period_;
  std::vector<double> whole_sinc_;    // sinc(pi d) at whole d = h - j, j = 0 to 2h
  std::vector<double> whole_window_;  // hann(d) at the same d
  std::int64_t phases_ = 0;           // Q at a speed of 1 / Q, Q a power of two up to 16; or 0
  std::vector<double> phase_sinc_;    // sinc(pi d) of each phase's taps, 2h + 1 entries a phase
  std::vector<double> phase_window_;  // hann(d) at the same d
  std::vector<double> cos_step_;      // cos(2 pi c / (2J + 1)) at c = h - j, j = 0 to 2h
  std::vector<double> sin_step_;      // sin of the same
  detail::Buffer<double> source_;     // source[base_ + k]
  std::int64_t base_ = 0;
  std::int64_t received_ = 0;
  std::int64_t produced_ = 0;
};

// The windowed-sinc read at speed 2 over a source that arrives in pieces, in constant memory: each
// output comes out as soon as the last source sample it takes has arrived, bit for bit as the
// direct form gives it. At speed 2 every position 2n is whole, so the kernel is the same
// 2h + 1 values for every output (h = J / 2); the outputs whose taps all lie inside the source
// are summed side by side on vectors, each in ascending m as ever. Used as any
// StreamingResampler.
class SpeedTwoResampler final : public StreamingResampler {
 public:
  // Half-widths up to this size.
  static constexpr std::int32_t kMaxHalfWidth = 1 << 16;
  // Source pairs held beyond the kernel's reach.
  static constexpr std::int64_t kDefaultBlock = 4096;

  // kernel_size / 2 must lie in 0 to kMaxHalfWidth. Throws std::bad_alloc.
  SpeedTwoResampler(std::int64_t source_length, std::int64_t output_length,
                    std::int32_t kernel_size, VectorPath path = best_vector_path(),
                    std::int64_t block = kDefaultBlock);

  std::int64_t make_room() override;
  void append(const double* samples, std::int64_t count, std::int64_t stride = 1) override;
  std::int64_t ready(std::int64_t max) const override;
  void compute(std::int64_t skip, std::int64_t count, double* out) const override;
  void advance(std::int64_t count) override { produced_ += count; }
  std::int64_t received() const override { return received_; }
  std::int64_t produced() const override { return produced_; }
  void end_at(std::int64_t source_length, std::int64_t output_length) override {
    source_length_ = source_length;
    output_length_ = output_length;
  }
  void start_at(std::int64_t output, std::int64_t source) override;

 private:
  double sample(std::int64_t m) const;
  double edge_output(std::int64_t n) const;
  void interior_outputs(std::int64_t n, std::int64_t count, double* out) const;

  std::int64_t source_length_;
  std::int64_t output_length_;
  std::int64_t h_;
  const VectorKernels* kernels_;
  std::vector<double> sinc_part_;    // sinc(pi d) at d = h - j, j = 0 to 2h
  std::vector<double> window_part_;  // hann(d) at the same d
  detail::Buffer<double> even_;      // source[2 (base_ + k)]
  detail::Buffer<double> odd_;       // source[2 (base_ + k) + 1]
  std::int64_t base_ = 0;
  std::int64_t received_ = 0;
  std::int64_t produced_ = 0;
};

// The resampler for `speed`: SpeedTwoResampler at 2.0, AnySpeedResampler at any other.
std::unique_ptr<StreamingResampler> make_resampler(std::int64_t source_length,
                                                   std::int64_t output_length,
                                                   std::int32_t kernel_size, double speed,
                                                   VectorPath path = best_vector_path(),
                                                   std::int64_t block = 4096);

}  // namespace pshift
