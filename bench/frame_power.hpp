// Power spectra of frames of a signal, through a Kaiser window whose sidelobes lie far below
// anything the quality benchmark measures.
#pragma once

#include <cstddef>
#include <vector>

namespace quality {

class PowerSpectrum {
 public:
  // `size` is a power of two; beta 20 puts the sidelobes near -190 dB and the main lobe at
  // about +-6.5 bins.
  explicit PowerSpectrum(std::size_t size, double beta = 20.0);

  std::size_t size() const { return window_.size(); }

  // |X[k]|^2 for k = 0 .. size/2 of the windowed frame x[first .. first + size).
  const std::vector<double>& of(const std::vector<double>& x, std::size_t first);

 private:
  std::vector<double> window_;
  std::vector<double> re_;
  std::vector<double> im_;
  std::vector<double> power_;
};

}  // namespace quality
