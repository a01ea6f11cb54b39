#include "codec/quantize.hpp"

#include <cmath>

#include "wavio/wavio.hpp"

WAVIO_BEGIN_NAMESPACE

int quantize_sample(double s, int bits) {
  if (bits == 16) return detail::quantize<16>(s);
  if (bits == 8) return detail::quantize<8>(s);
  if (bits < 1 || bits > 30) return 0;
  const double full = std::ldexp(1.0, bits);
  double x = ((s + 1) * 0.5) * full;
  if (x > full - 1) {
    x = full - 1;
  } else if (!(x >= 0)) {
    x = 0;
  }
  // floor(x + 0.5) of the exact sum: x - floor(x) is exact, so no rounding happens before the
  // comparison with one half.
  const double whole = std::floor(x);
  return static_cast<int>(whole) + (x - whole >= 0.5 ? 1 : 0);
}

WAVIO_END_NAMESPACE
