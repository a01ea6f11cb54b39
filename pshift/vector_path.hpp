// The vector instructions that the signal processing runs on, chosen when the program runs.
#pragma once

#include <vector>

namespace pshift {

// SSE2 is part of every x86-64 processor; AVX2 and AVX-512 are used where the processor and the
// operating system support them. Every path gives the same results bit for bit: vectors only
// run independent sums side by side, never reorder one sum, and never fuse a multiply-add, but
// for the sums of mid_correlation.hpp, in which no step rounds.
enum class VectorPath { sse2, avx2, avx512 };

// "SSE2 (128-bit)", "AVX2 (256-bit)", "AVX-512 (512-bit)".
const char* vector_path_name(VectorPath path) noexcept;

bool vector_path_supported(VectorPath path) noexcept;

// The widest supported path.
VectorPath best_vector_path() noexcept;

// Every supported path, narrowest first.
std::vector<VectorPath> supported_vector_paths();

}  // namespace pshift
