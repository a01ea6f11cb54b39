// A program outside the project that uses the installed pitch shifter: a tone a fifth down and
// 25 % faster, put and taken in blocks of odd sizes without its length given up front, must
// come out at the asked length.
#include <cmath>
#include <cstdio>
#include <vector>

#include <wavio/pitch_shifter.hpp>

int main() {
  const std::int64_t frames = 8000;
  std::vector<double> input(2 * frames);
  for (std::int64_t i = 0; i < frames; ++i) {
    input[2 * i] = input[2 * i + 1] = 0.5 * std::sin(2 * 3.141592653589793 * 220 * i / 8000.0);
  }
  wavio::PitchShifter shifter;
  if (!shifter.set_pitch_semitones(-7) || !shifter.set_tempo_change(25) ||
      !shifter.start(8000, 2)) {
    return 1;
  }
  std::vector<double> output, block(2 * 333);
  const auto drain = [&] {
    for (std::int64_t k; (k = shifter.take(block.data(), 333)) > 0;) {
      output.insert(output.end(), block.begin(), block.begin() + 2 * k);
    }
  };
  for (std::int64_t at = 0; at < frames; at += 1001) {
    if (!shifter.put(input.data() + 2 * at, std::min<std::int64_t>(1001, frames - at))) return 1;
    drain();
  }
  if (!shifter.flush()) return 1;
  drain();
  if (static_cast<std::int64_t>(output.size()) != 2 * shifter.output_frames() ||
      shifter.output_frames() != 6400) {
    return 1;
  }
  std::printf("pitch shifter: %lld frames, latency at most %lld: ok\n",
              static_cast<long long>(shifter.output_frames()),
              static_cast<long long>(shifter.latency()));
  return 0;
}
