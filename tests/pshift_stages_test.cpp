// The two stages of the streaming pitch shift on their own: frames put and taken in blocks of
// every size give the direct forms' signals.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identical.hpp"
#include "example_signals.hpp"
#include "pshift_reference.hpp"
#include "resample_stage.hpp"
#include "shift_settings.hpp"
#include "splice_stage.hpp"
#include "stretch.hpp"

namespace {

using wavio_test::bit_identical;

// Puts x in blocks of 1, 2, ... `put_most` frames in turn and takes in blocks of 1, 2, ...
// `take_most`, taking after every put; the frames taken, with the zeros after the last splice up
// to `size`.
template <class Stage, class Frame>
std::vector<double> through(Stage& stage, const std::vector<Frame>& x, std::int64_t put_most,
                            std::int64_t take_most, std::size_t size, const auto& flush) {
  std::vector<double> out;
  std::vector<double> block(static_cast<std::size_t>(take_most));
  // The count runs on from one drain to the next, so the take sizes do not start over with each
  // put and fall against the put sizes in changing pairs.
  std::int64_t takes = 0;
  const auto drain = [&] {
    // The size stays between 1 and take_most, so a take never asks for more than block holds. The
    // first take that gives no frames ends the drain, and it uses up a size too.
    for (std::int64_t k; (k = stage.take(block.data(), takes++ % take_most + 1)) > 0;) {
      out.insert(out.end(), block.begin(), block.begin() + k);
    }
  };
  std::int64_t puts = 0;
  for (std::size_t at = 0; at < x.size();) {
    // The sizes climb to put_most and start again at 1, and the min cuts the last put to what is
    // left: 12 frames with put_most 4 go in as 1, 2, 3, 4, 1 and 1.
    const auto n =
        std::min<std::size_t>(static_cast<std::size_t>(puts++ % put_most + 1), x.size() - at);
    EXPECT_TRUE(stage.put(x.data() + at, static_cast<std::int64_t>(n)));
    at += n;
    drain();
  }
  // The caller supplies the flush because the resampling stage has to be told its lengths right
  // before it. The drain that follows collects what the stage gives only once the input has ended.
  EXPECT_TRUE(flush());
  drain();
  // This has to come before the resize, which would cut off surplus frames and hide them.
  EXPECT_LE(out.size(), size);
  out.resize(size, 0.0);
  return out;
}

// Feeds one signal as doubles and as 16-bit integers, with the length given up front or left
// unknown, and expects the same bits from all of them. A fresh stage is built for each run, since
// a flushed one has reached its end.
TEST(SpliceStage, GivesTheTimeScaleWhateverTheBlocksAndWithoutTheLength) {
  const std::vector<double> x = examples::as_16bit(examples::voiced(8000, 0.8, 60, 210, 0.9));
  std::vector<std::int16_t> x16(x.size());
  // The cast drops any fraction, so the integers match the doubles only if each value is a whole
  // multiple of 1/32768. The shared expected signal below depends on that.
  for (std::size_t i = 0; i < x.size(); ++i) x16[i] = static_cast<std::int16_t>(x[i] * 32768.0);
  const auto length = static_cast<std::int64_t>(x.size());
  for (const double rate : {0.3, 0.5, 0.84, 1.0, 1.5, 4.0}) {
    const std::vector<double> expected = pshift_reference::time_scale(x, 8000, rate);
    for (const std::int64_t known : {length, pshift::kUnknownLength}) {
      for (const auto& [put_most, take_most] :
           {std::pair<std::int64_t, std::int64_t>{1, 1}, {97, 13}, {6000, 100000}}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate << ", blocks " << put_most << "/"
                                        << take_most << (known < 0 ? ", length unknown" : ""));
        pshift::StreamOptions options;
        options.input_block = 500;
        pshift::SpliceStage doubles(8000, known, 1, true, rate, options);
        EXPECT_TRUE(bit_identical(through(doubles, x, put_most, take_most, expected.size(),
                                          [&] { return doubles.flush(); }),
                                  expected));
        pshift::SpliceStage samples(8000, known, 1, false, rate, options);
        EXPECT_TRUE(bit_identical(through(samples, x16, put_most, take_most, expected.size(),
                                          [&] { return samples.flush(); }),
                                  expected));
        EXPECT_TRUE(samples.finished());
        // With the length unknown at the start, the stage can have this number only from counting
        // the frames put.
        EXPECT_EQ(samples.input_length(), length);
      }
    }
  }
}

// The put of 601 frames is refused whole: the later put of 500 still fits, and the flush counts
// 500 frames, not 1101 or 600.
TEST(SpliceStage, RefusesFramesPastTheLengthAndAnInputCutShort) {
  const std::vector<double> x(1000, 0.25);
  pshift::SpliceStage stage(8000, 600, 1, true, 0.5, {});
  EXPECT_EQ(stage.put(x.data(), 601).message(),
            "internal error: more frames put than the input's length");
  ASSERT_TRUE(stage.put(x.data(), 500));
  EXPECT_EQ(stage.flush().message(), "the input ended after 500 of 600 samples");
}

TEST(ResampleStage, GivesTheDirectFormWhateverTheBlocksAndWithoutTheLengths) {
  const std::vector<double> x = examples::as_16bit(examples::voiced(8000, 0.5, 90, 230, 0.9));
  const auto source = static_cast<std::int32_t>(x.size());
  // The splices end before the stretched length: the stage adds the zeros up to it.
  const std::vector<double> spliced(x.begin(), x.end() - 300);
  // The direct form needs the whole stretched signal, so it gets the zeros written out, while the
  // stage is given only the shorter one and must act as if they were there.
  std::vector<double> padded = spliced;
  padded.resize(x.size(), 0.0);
  for (const double speed : {2.0, 1.0, 0.5, 1.3348398541700344}) {
    // The cast cuts the fraction: 4000 samples at speed 1.3348398541700344 give 2996, not 2997.
    const auto length = static_cast<std::int32_t>(source / speed);
    const std::vector<double> expected =
        pshift_reference::resample_sinc(padded.data(), source, speed, pshift::kKernelSize, length);
    for (const bool known : {true, false}) {
      for (const auto& [put_most, take_most] :
           {std::pair<std::int64_t, std::int64_t>{1, 1}, {97, 13}, {6000, 100000}}) {
        SCOPED_TRACE(testing::Message() << "speed " << speed << ", blocks " << put_most << "/"
                                        << take_most << (known ? "" : ", lengths unknown"));
        pshift::StreamOptions options;
        options.resampler_block = 300;
        options.output_block = 200;
        pshift::ResampleStage stage(known ? source : pshift::kUnknownLength,
                                    known ? length : pshift::kUnknownLength, speed, 1, options);
        const std::vector<double> got =
            through(stage, spliced, put_most, take_most, expected.size(), [&] {
              // The lengths must be set before the flush, as the stage may have been built without
              // them and needs them to know how many zeros to add and where the output ends. When
              // they were known from the start, the same values are set again.
              stage.set_lengths({source, length});
              return stage.flush();
            });
        ASSERT_EQ(got.size(), expected.size());
        // Bit for bit where every position is whole or the speed is 2.
        if (speed == 2.0 || speed == 1.0) {
          EXPECT_TRUE(bit_identical(got, expected));
        } else {
          // At the other speeds some positions fall between samples, where the sums may round
          // differently, so closeness is asked for instead of equal bits.
          for (std::size_t n = 0; n < got.size(); ++n) ASSERT_NEAR(got[n], expected[n], 1e-12);
        }
      }
    }
  }
}

}  // namespace
