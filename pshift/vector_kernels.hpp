// The one place that picks the vector kernels: kernels_for(path) gives, for each VectorPath, one
// entry per kernel of the signal processing, all filled once in vector_kernels.cpp. An object
// that runs kernels looks its set up when it is made, and every later call is one indirect call
// over a long inner loop, never a choice per sample.
//
// Each kernel lives beside the code that uses it (named in the comments below), in variants for
// the generic 128-bit vectors (SSE2 on x86-64, the plain path everywhere), AVX2 and AVX-512. The
// x86 variants are built only where the compiler targets x86-64; there every path gives the
// same bits, and on other processors every path is the plain one.
#pragma once

#include <cstdint>

#include "vector_path.hpp"

namespace pshift {

struct WeightedTaps;  // band_limited_resampler.hpp

namespace kernels {
struct BatchOutputs;  // any_speed_resampler.cpp
}  // namespace kernels

// sums[k] of a vector of lags of 16-bit pair products (lag_search.cpp).
using PairSums = void (*)(const std::int32_t* template_pairs, std::int32_t steps,
                          const std::int32_t* segment_pairs, std::int64_t* sums);

struct VectorKernels {
  const char* name;  // as vector_path_name() gives it
  bool supported;    // by this processor and operating system

  // lag_search.cpp: the correlations of correlate(), lags side by side.
  void (*correlate_doubles)(const double* x, std::int32_t template_length, std::int32_t first_lag,
                            std::int32_t lags, double* correlations);
  // lag_search.cpp: the exact sums of 16-bit pairs for kPairGroup vectors of `pair_lanes` lags,
  // or for one vector; with 0 lanes the sums are formed one lag at a time in plain C++.
  int pair_lanes;
  PairSums pair_sums_group;
  PairSums pair_sums_single;
  // mid_correlation.cpp: the correlations of the channels' integer sums for a group of
  // `mid_group_lags` lags from y on, with fused multiply-adds, which change nothing there since
  // no step rounds; 0 lags where the path has none (correlate_doubles then serves). Reads
  // t[-kPadding] to t[n + kPadding - 1], zeros outside the template, and y up to kPadding values
  // past the last that the sums take.
  std::int32_t mid_group_lags;
  void (*mid_group)(const double* t, const double* y, std::int32_t template_length, double* out);
  // stretch.cpp: the cross-fade of write_splice().
  void (*cross_fade)(const double* x, std::int32_t p, double* y);
  // resample.cpp: `count` outputs of SpeedTwoResampler whose taps all lie inside the source.
  void (*speed_two)(const double* even, const double* odd, const double* s, const double* w,
                    std::int64_t h, std::int64_t count, double* out);
  // any_speed_resampler.cpp: a batch of outputs between source samples, and a run of outputs at
  // one tabulated phase.
  void (*between_batch)(const kernels::BatchOutputs& b, std::int64_t outputs, double window_period,
                        bool small, const double* cos_step, const double* sin_step, std::int64_t h,
                        double* out);
  void (*phase_run)(const double* x, const double* s, const double* w, std::int64_t taps,
                    double* out);
  // band_limited_resampler.cpp: mixed_weights_sums().
  void (*mixed_weights_sums)(const WeightedTaps& taps_of, std::int64_t taps, double* out);
};

// The kernels of `path`, filled once; a path this processor lacks still has its entries, which
// must not be called.
const VectorKernels& kernels_for(VectorPath path) noexcept;

// The vector groups of lags that one call of pair_sums_group() takes.
inline constexpr int kPairGroup = 4;

// The variants, defined beside their users and gathered by kernels_for() alone.
namespace kernels {

void correlate_doubles_sse2(const double* x, std::int32_t template_length, std::int32_t first_lag,
                            std::int32_t lags, double* correlations);
void cross_fade_sse2(const double* x, std::int32_t p, double* y);
void speed_two_sse2(const double* even, const double* odd, const double* s, const double* w,
                    std::int64_t h, std::int64_t count, double* out);
void between_batch_sse2(const BatchOutputs& b, std::int64_t outputs, double window_period,
                        bool small, const double* cos_step, const double* sin_step, std::int64_t h,
                        double* out);
void phase_run_sse2(const double* x, const double* s, const double* w, std::int64_t taps,
                    double* out);
void weighted_sums_plain(const WeightedTaps& t, std::int64_t taps, double* out);

#if PSHIFT_X86_VECTORS
void pair_sums_group_sse2(const std::int32_t* tpl, std::int32_t steps, const std::int32_t* seg,
                          std::int64_t* sums);
void pair_sums_single_sse2(const std::int32_t* tpl, std::int32_t steps, const std::int32_t* seg,
                           std::int64_t* sums);

[[gnu::target("avx2")]] void correlate_doubles_avx2(const double* x, std::int32_t template_length,
                                                    std::int32_t first_lag, std::int32_t lags,
                                                    double* correlations);
[[gnu::target("avx2")]] void pair_sums_group_avx2(const std::int32_t* tpl, std::int32_t steps,
                                                  const std::int32_t* seg, std::int64_t* sums);
[[gnu::target("avx2")]] void pair_sums_single_avx2(const std::int32_t* tpl, std::int32_t steps,
                                                   const std::int32_t* seg, std::int64_t* sums);
[[gnu::target("avx2,fma")]] void mid_group_avx2(const double* t, const double* y,
                                                std::int32_t template_length, double* out);
[[gnu::target("avx2")]] void cross_fade_avx2(const double* x, std::int32_t p, double* y);
[[gnu::target("avx2")]] void speed_two_avx2(const double* even, const double* odd, const double* s,
                                            const double* w, std::int64_t h, std::int64_t count,
                                            double* out);
[[gnu::target("avx2")]] void between_batch_avx2(const BatchOutputs& b, std::int64_t outputs,
                                                double window_period, bool small,
                                                const double* cos_step, const double* sin_step,
                                                std::int64_t h, double* out);
[[gnu::target("avx2")]] void phase_run_avx2(const double* x, const double* s, const double* w,
                                            std::int64_t taps, double* out);
[[gnu::target("avx2")]] void weighted_sums_avx2(const WeightedTaps& t, std::int64_t taps,
                                                double* out);

[[gnu::target("avx512f")]] void correlate_doubles_avx512(const double* x,
                                                         std::int32_t template_length,
                                                         std::int32_t first_lag, std::int32_t lags,
                                                         double* correlations);
[[gnu::target("avx512f,avx512bw")]] void pair_sums_group_avx512(const std::int32_t* tpl,
                                                                std::int32_t steps,
                                                                const std::int32_t* seg,
                                                                std::int64_t* sums);
[[gnu::target("avx512f,avx512bw")]] void pair_sums_single_avx512(const std::int32_t* tpl,
                                                                 std::int32_t steps,
                                                                 const std::int32_t* seg,
                                                                 std::int64_t* sums);
[[gnu::target("avx512f")]] void mid_group_avx512(const double* t, const double* y,
                                                 std::int32_t template_length, double* out);
[[gnu::target("avx512f")]] void cross_fade_avx512(const double* x, std::int32_t p, double* y);
[[gnu::target("avx512f")]] void speed_two_avx512(const double* even, const double* odd,
                                                 const double* s, const double* w, std::int64_t h,
                                                 std::int64_t count, double* out);
[[gnu::target("avx512f")]] void between_batch_avx512(const BatchOutputs& b, std::int64_t outputs,
                                                     double window_period, bool small,
                                                     const double* cos_step, const double* sin_step,
                                                     std::int64_t h, double* out);
[[gnu::target("avx512f")]] void phase_run_avx512(const double* x, const double* s, const double* w,
                                                 std::int64_t taps, double* out);
[[gnu::target("avx512f")]] void weighted_sums_avx512(const WeightedTaps& t, std::int64_t taps,
                                                     double* out);
#endif

}  // namespace kernels

}  // namespace pshift
