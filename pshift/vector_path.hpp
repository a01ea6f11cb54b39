// The vector instructions that the signal processing runs on, chosen when the program runs.
#pragma once

#include <vector>

// The x86 paths are built only where the compiler targets x86-64; every other processor runs
// the plain path.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PSHIFT_X86_VECTORS 1
#else
#define PSHIFT_X86_VECTORS 0
#endif

namespace pshift {

// The plain path is portable C++: sums of doubles on the compiler's generic 128-bit vectors
// (NEON on arm64, pairs of scalars where the processor has none) and integer sums one at a time.
// SSE2 is part of every x86-64 processor; AVX2 and AVX-512 are used where the processor and the
// operating system support them. Every path gives the same results bit for bit: vectors only
// run independent sums side by side, never reorder one sum, and never fuse a multiply-add, but
// for the sums of mid_correlation.hpp, in which no step rounds.
enum class VectorPath { plain, sse2, avx2, avx512 };

// "plain (portable C++)", "SSE2 (128-bit)", "AVX2 (256-bit)", "AVX-512 (512-bit)".
const char* vector_path_name(VectorPath path) noexcept;

bool vector_path_supported(VectorPath path) noexcept;

// The widest supported path.
VectorPath best_vector_path() noexcept;

// Every supported path, narrowest first.
std::vector<VectorPath> supported_vector_paths();

}  // namespace pshift
