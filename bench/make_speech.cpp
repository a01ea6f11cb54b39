// make_speech: writes a long speech-like 16-bit WAVE file for the benchmarks, in constant
// memory: syllables of a voiced "ah" whose pitch glides between 90 and 250 Hz, at changing
// loudness, with short pauses of faint noise between them. With two channels the right one is
// a second, different voice.
//
//   make_speech SECONDS RATE OUT.wav [CHANNELS]     (CHANNELS 1 or 2, default 1)
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "example_signals.hpp"
#include "wavio/wavio.hpp"

namespace {

// One voice: its syllables and pauses one sample at a time.
class Voice {
 public:
  Voice(int rate, unsigned seed) : rate_(rate), random_(seed) {}

  double next() {
    if (at_ == piece_.size()) {
      piece_ = examples::voiced(rate_, length_(random_), pitch_(random_), pitch_(random_),
                                loudness_(random_));
      const std::size_t voiced = piece_.size();
      piece_.resize(voiced + static_cast<std::size_t>(rate_ * length_(random_) / 3));
      for (std::size_t i = voiced; i < piece_.size(); ++i) piece_[i] = noise_(random_);
      at_ = 0;
    }
    return piece_[at_++];
  }

 private:
  int rate_;
  std::mt19937 random_;
  std::uniform_real_distribution<double> pitch_{90.0, 250.0};
  std::uniform_real_distribution<double> length_{0.12, 0.45};
  std::uniform_real_distribution<double> loudness_{0.15, 0.8};
  std::uniform_real_distribution<double> noise_{-0.002, 0.002};
  std::vector<double> piece_;
  std::size_t at_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int channels = argc == 5 ? std::atoi(argv[4]) : 1;
  if ((argc != 4 && argc != 5) || (channels != 1 && channels != 2)) {
    std::fputs("usage: make_speech SECONDS RATE OUT.wav [CHANNELS]\n", stderr);
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const int rate = std::atoi(argv[2]);
  const auto frames = static_cast<std::int64_t>(seconds * rate);
  wavio::Writer out;
  if (wavio::Status st = out.open(argv[3], wavio::Encoding::pcm16, channels, rate, frames); !st) {
    std::fprintf(stderr, "make_speech: %s\n", st.message().c_str());
    return 1;
  }
  Voice voices[] = {Voice(rate, 2026), Voice(rate, 1789)};
  constexpr std::int64_t kBlock = 4096;
  std::vector<double> block(static_cast<std::size_t>(kBlock * channels));
  for (std::int64_t written = 0; written < frames;) {
    const std::int64_t n = std::min(kBlock, frames - written);
    for (std::int64_t i = 0; i < n; ++i) {
      for (int ch = 0; ch < channels; ++ch) block[i * channels + ch] = voices[ch].next();
    }
    if (wavio::Status st = out.write(block.data(), n); !st) {
      std::fprintf(stderr, "make_speech: %s\n", st.message().c_str());
      return 1;
    }
    written += n;
  }
  if (wavio::Status st = out.commit(); !st) {
    std::fprintf(stderr, "make_speech: %s\n", st.message().c_str());
    return 1;
  }
  return 0;
}
