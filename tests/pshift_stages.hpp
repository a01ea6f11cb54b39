// The streaming stages run over whole signals held in memory, for the tests that hold them
// against the reference.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "pshift_frame_io.hpp"
#include "shift_settings.hpp"
#include "splice_stage.hpp"
#include "stream.hpp"
#include "stretch.hpp"

namespace pshift_test {

// The time scale of x (at sample rate fs) at `rate` by the splice stage, its frames put as
// doubles, with the zeros after the last splice up to the stretched length.
inline std::vector<double> spliced(const std::vector<double>& x, std::int32_t fs, double rate) {
  const auto length = static_cast<std::int64_t>(x.size());
  const pshift::StreamOptions options;
  pshift::SpliceStage stage(fs, length, 1, true, rate, options);
  std::vector<double> out;
  std::vector<double> block(static_cast<std::size_t>(options.input_block));
  const auto drain = [&] {
    for (std::int64_t k; (k = stage.take(block.data(), options.input_block)) > 0;) {
      out.insert(out.end(), block.begin(), block.begin() + k);
    }
  };
  for (std::int64_t at = 0; at < length; at += options.input_block) {
    EXPECT_TRUE(stage.put(x.data() + at, std::min(options.input_block, length - at)));
    drain();
  }
  EXPECT_TRUE(stage.flush());
  drain();
  const auto size = static_cast<std::size_t>(pshift::time_scaled_length(length, rate));
  EXPECT_LE(out.size(), size);
  out.resize(size, 0.0);
  return out;
}

// The pitch shift of x (at sample rate fs) by the stream with `settings`, its frames read as
// doubles.
inline std::vector<double> shifted(const std::vector<double>& x, std::int32_t fs,
                                   const pshift::ShiftSettings& settings = {}) {
  FrameSource source(x, 1, true);
  FrameSink sink(1);
  const wavio::Status status = pshift::pitch_shift_stream(fs, static_cast<std::int64_t>(x.size()),
                                                          1, settings, &source, &sink, "in.wav");
  EXPECT_TRUE(status) << status.message();
  return sink.out;
}

}  // namespace pshift_test
