// The resampler of every explicit setting: band-limited at any speed, streaming.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "band_limited_kernel.hpp"
#include "buffer.hpp"
#include "resample.hpp"
#include "vector_kernels.hpp"
#include "vector_path.hpp"

namespace pshift {

// Outputs summed at a time.
inline constexpr int kWeightedBatch = 4;

// The source samples and the two phases' weights of kWeightedBatch outputs, and each one's mix.
struct WeightedTaps {
  const float* x[kWeightedBatch];
  const float* a[kWeightedBatch];
  const float* b[kWeightedBatch];
  double mix[kWeightedBatch];
};

// Reads a source that arrives in pieces at `speed` through a BandLimitedKernel: output n is the
// sum over the kernel's taps around t = n * speed of source[m] times the weight of m, added in a
// fixed order on every vector path, so that every processor gives the same bits.
//
// The source is held, and the products summed, in floats: sixteen lanes a vector where doubles
// take eight, with no widening of the weights, three times fewer instructions a tap. Their
// rounding stays near 1e-7 of full scale (-140 dB), below the kernel's own -109 dB stopband
// and the -120 dB of its table, and far below what a 24-bit file holds above its last bit.
//
// Where the source ends, it goes on as its point reflection, source[-k] = 2 source[0] - source[k]
// and source[e + k] = 2 source[e] - source[e - k] (e the last sample), so that a signal loud up to
// its first or last sample keeps its level and slope there rather than ringing into silence; with
// `reflect_ends` false, the source is zero outside.
class BandLimitedResampler final : public StreamingResampler {
 public:
  static constexpr std::int64_t kDefaultBlock = 4096;

  // `kernel` was made for `speed`. Throws std::bad_alloc.
  BandLimitedResampler(std::int64_t source_length, std::int64_t output_length, double speed,
                       std::shared_ptr<const BandLimitedKernel> kernel, bool reflect_ends,
                       VectorPath path = best_vector_path(), std::int64_t block = kDefaultBlock);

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
  struct Position {
    std::int64_t ta;  // whole part of t
    double phase;     // the fraction f in phases, [0, phases)
  };
  Position position(std::int64_t n) const;
  std::int64_t first_tap(std::int64_t n) const;
  const float* edge_taps(std::int64_t first, std::vector<float>* window) const;
  double sample(std::int64_t m) const;

  std::int64_t source_length_;
  std::int64_t output_length_;
  double speed_;
  std::shared_ptr<const BandLimitedKernel> kernel_;
  bool reflect_ends_;
  const VectorKernels* kernels_;
  std::int64_t reach_;
  detail::Buffer<float> source_;  // source[base_ + k]
  std::int64_t base_ = 0;
  std::int64_t received_ = 0;
  std::int64_t produced_ = 0;
};

// The weighted sum of `taps` source samples (a multiple of 16) with the weights a + mix (b - a),
// formed as the two sums over a and b, mixed, each in sixteen running sums of floats, added in
// doubles in a fixed order: the same bits on every path.
double mixed_weights_sum(const float* x, const float* a, const float* b, double mix,
                         std::int64_t taps, VectorPath path = best_vector_path());
// The same for the kWeightedBatch outputs of `taps_of`, into out[0] to out[kWeightedBatch - 1]:
// each output's bits are those mixed_weights_sum gives for it.
void mixed_weights_sums(const WeightedTaps& taps_of, std::int64_t taps, double* out,
                        VectorPath path = best_vector_path());

}  // namespace pshift
