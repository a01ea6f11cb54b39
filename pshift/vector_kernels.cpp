/*
 * Builds one table of kernel pointers per vector path and answers which paths the running
 * processor can use. Each wider path starts from the 128-bit set and replaces entries, so a kernel
 * without a wider variant keeps a working one. The table is filled on the first lookup and indexed
 * by the numeric value of the path. The support queries read the flag stored in that table, and
 * the choice of the best path is made once from them.
 */
#include "vector_kernels.hpp"

#include <cstddef>
#include <iterator>
#include <vector>

namespace pshift {
namespace {

bool processor_has(VectorPath path) noexcept {
#if PSHIFT_X86_VECTORS
  // The compiler's processor check also asks the operating system whether it saves the wide
  // registers (XGETBV), so a listed feature is one that can be used.
  switch (path) {
    case VectorPath::plain:
    case VectorPath::sse2:
      return true;
    case VectorPath::avx2:
      return __builtin_cpu_supports("avx2");
    case VectorPath::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  }
  return false;
#else
  // Without the x86 variants only the plain path counts as supported, so the other paths are never
  // chosen even though their entries hold the generic kernels.
  return path == VectorPath::plain;
#endif
}

// The generic 128-bit vectors: SSE2 on x86-64, the compiler's generic vectors elsewhere.
VectorKernels generic_kernels(const char* name, VectorPath path, int pair_lanes) {
  // Value-initialised, so the entries not set below stay null: mid_group, and both pair sums when
  // pair_lanes is 0. Callers have to look at the lane or lag count before calling them.
  VectorKernels k{};
  k.name = name;
  k.supported = processor_has(path);
  k.correlate_doubles = kernels::correlate_doubles_sse2;
  k.pair_lanes = pair_lanes;
#if PSHIFT_X86_VECTORS
  if (pair_lanes > 0) {
    k.pair_sums_group = kernels::pair_sums_group_sse2;
    k.pair_sums_single = kernels::pair_sums_single_sse2;
  }
#endif
  k.mid_group_lags = 0;
  k.cross_fade = kernels::cross_fade_sse2;
  k.speed_two = kernels::speed_two_sse2;
  k.between_batch = kernels::between_batch_sse2;
  k.phase_run = kernels::phase_run_sse2;
  k.mixed_weights_sums = kernels::weighted_sums_plain;
  return k;
}

VectorKernels plain_kernels() {
  // The integer pair sums take SSE2 instructions; the plain path forms them one lag at a time.
  return generic_kernels("plain (portable C++)", VectorPath::plain, 0);
}

VectorKernels sse2_kernels() {
#if PSHIFT_X86_VECTORS
  return generic_kernels("SSE2 (128-bit)", VectorPath::sse2, 4);
#else
  return generic_kernels("SSE2 (128-bit)", VectorPath::sse2, 0);
#endif
}

VectorKernels avx2_kernels() {
  VectorKernels k = sse2_kernels();
  k.name = "AVX2 (256-bit)";
  k.supported = processor_has(VectorPath::avx2);
#if PSHIFT_X86_VECTORS
  k.correlate_doubles = kernels::correlate_doubles_avx2;
  k.pair_lanes = 8;
  k.pair_sums_group = kernels::pair_sums_group_avx2;
  k.pair_sums_single = kernels::pair_sums_single_avx2;
  // FMA is a processor feature of its own, apart from AVX2. Without it mid_group_lags keeps the 0
  // of the base set and mid_group stays null.
  if (k.supported && __builtin_cpu_supports("fma")) {
    k.mid_group_lags = 4 * 6;
    k.mid_group = kernels::mid_group_avx2;
  }
  k.cross_fade = kernels::cross_fade_avx2;
  k.speed_two = kernels::speed_two_avx2;
  k.between_batch = kernels::between_batch_avx2;
  k.phase_run = kernels::phase_run_avx2;
  k.mixed_weights_sums = kernels::weighted_sums_avx2;
#endif
  return k;
}

VectorKernels avx512_kernels() {
  VectorKernels k = sse2_kernels();
  k.name = "AVX-512 (512-bit)";
  k.supported = processor_has(VectorPath::avx512);
#if PSHIFT_X86_VECTORS
  k.correlate_doubles = kernels::correlate_doubles_avx512;
  k.pair_lanes = 16;
  k.pair_sums_group = kernels::pair_sums_group_avx512;
  k.pair_sums_single = kernels::pair_sums_single_avx512;
  k.mid_group_lags = 8 * 6;
  k.mid_group = kernels::mid_group_avx512;
  k.cross_fade = kernels::cross_fade_avx512;
  k.speed_two = kernels::speed_two_avx512;
  k.between_batch = kernels::between_batch_avx512;
  k.phase_run = kernels::phase_run_avx512;
  k.mixed_weights_sums = kernels::weighted_sums_avx512;
#endif
  return k;
}

// Ordered from narrowest to widest, which best_vector_path() relies on.
constexpr VectorPath kPaths[] = {VectorPath::plain, VectorPath::sse2, VectorPath::avx2,
                                 VectorPath::avx512};

}  // namespace

const VectorKernels& kernels_for(VectorPath path) noexcept {
  // The rows must follow the numeric order of VectorPath, because the cast value is the index.
  static const VectorKernels table[] = {plain_kernels(), sse2_kernels(), avx2_kernels(),
                                        avx512_kernels()};
  const auto i = static_cast<std::size_t>(path);
  // A value outside the table gets the plain kernels, while vector_path_name() calls it unknown
  // and vector_path_supported() denies it.
  return table[i < std::size(table) ? i : 0];
}

const char* vector_path_name(VectorPath path) noexcept {
  const auto i = static_cast<std::size_t>(path);
  return i < std::size(kPaths) ? kernels_for(path).name : "unknown";
}

bool vector_path_supported(VectorPath path) noexcept {
  const auto i = static_cast<std::size_t>(path);
  return i < std::size(kPaths) && kernels_for(path).supported;
}

VectorPath best_vector_path() noexcept {
  static const VectorPath best = [] {
    VectorPath widest = VectorPath::plain;
    for (VectorPath p : kPaths) {
      // The last supported path wins: with AVX2 but no AVX-512, widest goes plain, sse2, avx2 and
      // stays there.
      if (vector_path_supported(p)) widest = p;
    }
    return widest;
  }();
  return best;
}

// Never empty, since plain is supported on every processor and comes first.
std::vector<VectorPath> supported_vector_paths() {
  std::vector<VectorPath> paths;
  for (VectorPath p : kPaths) {
    if (vector_path_supported(p)) paths.push_back(p);
  }
  return paths;
}

}  // namespace pshift
