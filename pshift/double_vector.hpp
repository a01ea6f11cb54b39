// Vectors of W doubles as the compiler's generic vector types: arithmetic on them works lane by
// lane with the rounding of one double, and compiles to the instructions of the function it is
// inlined into (two SSE2 halves, one AVX2 register, or one AVX-512 register for W = 4, ...).
#pragma once

namespace pshift::detail {

template <int W>
struct DoubleVector;
template <>
struct DoubleVector<2> {
  typedef double type __attribute__((vector_size(16)));
};
template <>
struct DoubleVector<4> {
  typedef double type __attribute__((vector_size(32)));
};
template <>
struct DoubleVector<8> {
  typedef double type __attribute__((vector_size(64)));
};

// W floats, to be widened lane by lane to DoubleVector<W> with __builtin_convertvector (exact).
template <int W>
struct FloatVector {
  typedef float type __attribute__((vector_size(4 * W)));
};

}  // namespace pshift::detail
