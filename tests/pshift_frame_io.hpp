// In-memory ends of the pitch-shift stream for tests: interleaved frames from a vector of
// doubles in, the output frames collected out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sample_io.hpp"
#include "wavio/wavio.hpp"

namespace pshift_test {

// Interleaved frames from a vector of doubles, handed out as 16-bit values (each sample k / 32768
// exactly) or as doubles; with `piece`, at most 1, 2, ... `piece` frames a read in turn, as a
// pipe gives them.
class FrameSource : public pshift::SampleSource {
 public:
  FrameSource(const std::vector<double>& frames, std::int64_t channels, bool doubles,
              std::int64_t piece = 0)
      : frames_(frames), channels_(channels), doubles_(doubles), piece_(piece) {}
  bool gives_doubles() const override { return doubles_; }
  wavio::Status read(std::int16_t* out, std::int64_t max, std::int64_t* got) override {
    *got = take(max);
    for (std::int64_t i = 0; i < *got * channels_; ++i) {
      out[i] = static_cast<std::int16_t>(std::lround(frames_[next_ * channels_ + i] * 32768.0));
    }
    next_ += *got;
    return {};
  }
  wavio::Status read_doubles(double* out, std::int64_t max, std::int64_t* got) override {
    *got = take(max);
    std::copy_n(frames_.begin() + next_ * channels_, *got * channels_, out);
    next_ += *got;
    return {};
  }

 private:
  std::int64_t take(std::int64_t max) {
    if (piece_ > 0) max = std::min(max, reads_++ % piece_ + 1);
    return std::min(max, static_cast<std::int64_t>(frames_.size()) / channels_ - next_);
  }
  const std::vector<double>& frames_;
  std::int64_t channels_;
  bool doubles_;
  std::int64_t piece_;
  std::int64_t reads_ = 0;
  std::int64_t next_ = 0;
};

// Collects the output frames of `channels` channels.
class FrameSink : public pshift::SampleSink {
 public:
  explicit FrameSink(std::int64_t channels) : channels_(channels) {}
  wavio::Status write(const double* samples, std::int64_t count) override {
    out.insert(out.end(), samples, samples + count * channels_);
    return {};
  }
  std::vector<double> out;

 private:
  std::int64_t channels_;
};

}  // namespace pshift_test
