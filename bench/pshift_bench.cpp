// Times the pitch shifter's stretch and resampler on 30 s of a voiced signal at 44100 Hz, the
// program's path against the direct form, and checks that both give the same bits.
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "example_signals.hpp"
#include "pitch_shift.hpp"
#include "pshift_oracle.hpp"
#include "resample.hpp"
#include "stretch.hpp"
#include "wavio/wavio.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

struct Timing {
  double stretch = 0.0;
  double resample = 0.0;
  double total() const { return stretch + resample; }
};

}  // namespace

int main() {
  constexpr std::int32_t kRate = 44100;
  constexpr double kSeconds = 30.0;
  const std::vector<double> x = examples::as_16bit(examples::voiced(kRate, kSeconds, 100.0, 220.0));
  const auto length = static_cast<std::int32_t>(x.size());
  const wavio::MonoSignal input{kRate, 16, length, x};
  const double speed = 1.0 / pshift::kStretchRate;
  std::printf("pshift stretch + resample, %.0f s at %d Hz (%d samples)\n", kSeconds, kRate, length);

  // The program's path, best of three runs.
  Timing fast;
  wavio::MonoSignal stretched;
  std::vector<double> output;
  for (int run = 0; run < 3; ++run) {
    Timing t;
    auto start = Clock::now();
    if (wavio::Status s = pshift::stretch_time(&input, pshift::kStretchRate, &stretched); !s) {
      std::fprintf(stderr, "stretch_time failed: %s\n", s.message.c_str());
      return 1;
    }
    t.stretch = seconds_since(start);
    start = Clock::now();
    output = pshift::resample_sinc(stretched.samples.data(), stretched.length, speed,
                                   pshift::kKernelSize, length);
    t.resample = seconds_since(start);
    if (run == 0 || t.total() < fast.total()) fast = t;
  }

  // The direct form, once.
  Timing direct;
  auto start = Clock::now();
  const std::vector<double> direct_stretched = pshift_oracle::stretch_time(x, kRate, 0.5);
  direct.stretch = seconds_since(start);
  start = Clock::now();
  const std::vector<double> direct_output = pshift_oracle::resample_sinc(
      direct_stretched.data(), static_cast<std::int32_t>(direct_stretched.size()), speed,
      pshift::kKernelSize, length);
  direct.resample = seconds_since(start);

  std::printf("%-10s %12s %12s %12s\n", "", "program", "direct", "ratio");
  std::printf("%-10s %11.3fs %11.3fs %11.1fx\n", "stretch", fast.stretch, direct.stretch,
              direct.stretch / fast.stretch);
  std::printf("%-10s %11.3fs %11.3fs %11.1fx\n", "resample", fast.resample, direct.resample,
              direct.resample / fast.resample);
  std::printf("%-10s %11.3fs %11.3fs %11.1fx\n", "total", fast.total(), direct.total(),
              direct.total() / fast.total());

  const bool same =
      same_bits(stretched.samples, direct_stretched) && same_bits(output, direct_output);
  std::printf("outputs %s\n", same ? "bit-identical" : "DIFFER");
  return same ? 0 : 1;
}
