// make_speech: writes a long speech-like 16-bit mono WAVE file for the benchmarks, in constant
// memory: syllables of a voiced "ah" whose pitch glides between 90 and 250 Hz, at changing
// loudness, with short pauses of faint noise between them.
//
//   make_speech SECONDS RATE OUT.wav
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "example_signals.hpp"
#include "wavio/wavio.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: make_speech SECONDS RATE OUT.wav\n", stderr);
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const int rate = std::atoi(argv[2]);
  const auto frames = static_cast<std::int64_t>(seconds * rate);
  wavio::Writer out;
  if (wavio::Status st = out.open(argv[3], wavio::Encoding::pcm16, 1, rate, frames); !st) {
    std::fprintf(stderr, "make_speech: %s\n", st.message.c_str());
    return 1;
  }
  std::mt19937 random(2026);
  std::uniform_real_distribution<double> pitch(90.0, 250.0);
  std::uniform_real_distribution<double> length(0.12, 0.45);
  std::uniform_real_distribution<double> loudness(0.15, 0.8);
  std::uniform_real_distribution<double> noise(-0.002, 0.002);
  std::vector<double> piece;
  for (std::int64_t written = 0; written < frames;) {
    piece = examples::voiced(rate, length(random), pitch(random), pitch(random), loudness(random));
    const std::size_t voiced = piece.size();
    piece.resize(voiced + static_cast<std::size_t>(rate * length(random) / 3));
    for (std::size_t i = voiced; i < piece.size(); ++i) piece[i] = noise(random);
    const auto n =
        std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), frames - written);
    if (wavio::Status st = out.write(piece.data(), n); !st) {
      std::fprintf(stderr, "make_speech: %s\n", st.message.c_str());
      return 1;
    }
    written += n;
  }
  if (wavio::Status st = out.commit(); !st) {
    std::fprintf(stderr, "make_speech: %s\n", st.message.c_str());
    return 1;
  }
  return 0;
}
