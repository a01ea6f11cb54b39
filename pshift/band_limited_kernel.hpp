// The kernel of the band-limited resampler: a Kaiser-windowed sinc whose cutoff follows the
// speed, tabulated in phases between source samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace pshift {

// Reading a signal at `speed` source samples per output sample: at speeds above 1 the kernel's
// cutoff is the output's Nyquist frequency, so that nothing above it folds back; at 1 and below
// it is the source's, so that the images of the source's spectrum are removed. The passband
// reaches 0.89 of that Nyquist frequency and the stopband, from the Nyquist frequency on, is at
// least 109 dB down.
//
// Tap j of an output at source position t = ta + f (ta whole, 0 <= f < 1) lies at source position
// ta - reach() + 1 + j, j = 0 to taps() - 1, and is weighted by the kernel at d = f + reach() - 1
// - j. The weights of one output are tabulated at phases() fractions f = i / phases() and
// normalised to sum to 1, and an output between two phases takes the weights of both, mixed
// linearly: within 1e-6 (-120 dB) of the weights evaluated at f itself, in the sum of their
// errors' magnitudes. The table is built with series and square roots alone, so that every
// processor gives the same values, and held as floats: their rounding adds at most 4e-8 to that
// sum, and the table, half the size, stays in the processor's nearer caches.
class BandLimitedKernel {
 public:
  // `speed` in [1/16, 16]. Throws std::bad_alloc.
  explicit BandLimitedKernel(double speed);

  // Source samples on either side of an output's position that its taps reach.
  std::int64_t reach() const { return reach_; }
  // The same, without building a table.
  static std::int64_t reach_at(double speed);
  // Taps of an output: 2 reach(), a multiple of 16.
  std::int64_t taps() const { return 2 * reach_; }
  std::int64_t phases() const { return phases_; }
  // The weights of phase i, 0 <= i <= phases(): taps() floats.
  const float* phase(std::int64_t i) const {
    return table_.get() + static_cast<std::size_t>(i * taps());
  }

  // The kernel itself at a distance of d source samples, before normalisation.
  double at(double d) const;
  // The same at n distances, the same values, found side by side.
  void at(const double* d, std::size_t n, double* out) const;

 private:
  double scale_;   // source samples per kernel unit: max(1, speed)
  double cutoff_;  // the sinc's cutoff in cycles per kernel unit
  double half_width_;
  double beta_;
  double window_norm_;  // 1 / (I0(beta) - 1)
  std::int64_t reach_;
  std::int64_t phases_;
  // Aligned to a cache line, like every row (taps() floats fill whole lines), so that no load
  // of sixteen weights straddles two lines.
  struct AlignedDelete {
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t{64}); }
  };
  std::unique_ptr<float[], AlignedDelete> table_;
};

// sin(pi y) for any y of moderate size (|y| < 2^50), by reduction to the nearest whole number and
// a series: the same bits on every processor.
double sin_pi(double y);

}  // namespace pshift
