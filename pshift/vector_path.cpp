/*
 * Tells which vector paths this processor can run, by one check that both the list of paths and
 * the cached choice of the widest go through, so the two cannot disagree.
 */
#include "vector_path.hpp"

namespace pshift {

const char* vector_path_name(VectorPath path) noexcept {
  switch (path) {
    case VectorPath::plain:
      return "plain (portable C++)";
    case VectorPath::sse2:
      return "SSE2 (128-bit)";
    case VectorPath::avx2:
      return "AVX2 (256-bit)";
    case VectorPath::avx512:
      return "AVX-512 (512-bit)";
  }
  // Reached only by a value outside the enumeration.
  return "unknown";
}

bool vector_path_supported(VectorPath path) noexcept {
  switch (path) {
    case VectorPath::plain:
      return true;
#if PSHIFT_X86_VECTORS
    // The compiler's processor check also asks the operating system whether it saves the wide
    // registers (XGETBV), so a listed feature is one that can be used.
    case VectorPath::sse2:
      return true;
    case VectorPath::avx2:
      return __builtin_cpu_supports("avx2");
    case VectorPath::avx512:
      // Both features are needed: with avx512f but not avx512bw the answer is false.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    case VectorPath::sse2:
    case VectorPath::avx2:
    case VectorPath::avx512:
      return false;
#endif
  }
  return false;
}

VectorPath best_vector_path() noexcept {
  // The lambda runs once, on the first call, and the initialization is thread-safe.
  static const VectorPath best = [] {
    VectorPath widest = VectorPath::plain;
    for (VectorPath p : {VectorPath::sse2, VectorPath::avx2, VectorPath::avx512}) {
      // The loop goes from narrow to wide, so the last supported path wins.
      if (vector_path_supported(p)) widest = p;
    }
    return widest;
  }();
  return best;
}

std::vector<VectorPath> supported_vector_paths() {
  std::vector<VectorPath> paths;
  for (VectorPath p : {VectorPath::plain, VectorPath::sse2, VectorPath::avx2, VectorPath::avx512}) {
    if (vector_path_supported(p)) paths.push_back(p);
  }
  return paths;
}

}  // namespace pshift
