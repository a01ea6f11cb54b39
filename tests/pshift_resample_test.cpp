#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identical.hpp"
#include "pshift_reference.hpp"
#include "resample.hpp"
#include "test_signals.hpp"

namespace {

std::vector<double> noise(std::size_t length, std::uint32_t seed, double peak = 1.0) {
  return wavio_test::noise(length, seed, peak);
}

using wavio_test::bit_identical;

TEST(Sinc, IsExactlyOneAtZeroAndSinOverXElsewhere) {
  EXPECT_EQ(pshift::sinc(0.0), 1.0);
  EXPECT_EQ(pshift::sinc(-0.0), 1.0);
  const double at_pi = pshift::sinc(pshift::kPi);
  EXPECT_NE(at_pi, 0.0);
  EXPECT_LT(std::abs(at_pi), 1e-16);
  for (double x : {0.5, -2.25, 1e-300, 100.0, -3.0 * pshift::kPi}) {
    EXPECT_EQ(pshift::sinc(x), std::sin(x) / x) << x;
  }
  EXPECT_EQ(pshift::kPi, 3.141592653589793);
  EXPECT_EQ(pshift::kTwoPi, 6.283185307179586);
}

// The streaming resampler for `speed` over the whole source at once, on `path`.
std::vector<double> streamed(const double* source, std::int32_t source_length, double speed,
                             std::int32_t kernel_size, std::int32_t output_length,
                             pshift::VectorPath path = pshift::best_vector_path()) {
  const std::unique_ptr<pshift::StreamingResampler> r =
      pshift::make_resampler(source_length, output_length, kernel_size, speed, path);
  std::vector<double> out(static_cast<std::size_t>(output_length));
  for (;;) {
    while (r->produce(out.data() + r->produced(), output_length - r->produced()) > 0) {
    }
    const std::int64_t room = r->make_room();
    if (room == 0) break;
    r->append(source + r->received(), room);
  }
  EXPECT_EQ(r->produced(), output_length);
  return out;
}

// The windowed-sinc read as the reference and as the streaming resamplers give it.
using Read = std::vector<double> (*)(const double*, std::int32_t, double, std::int32_t,
                                     std::int32_t);
const Read kReads[] = {
    pshift_reference::resample_sinc,
    [](const double* x, std::int32_t length, double speed, std::int32_t kernel,
       std::int32_t output) { return streamed(x, length, speed, kernel, output); }};

TEST(StreamingResampler, MatchesTheReferenceAtEverySpeedAndKernel) {
  struct Case {
    double speed;
    std::int32_t kernel_size;
    std::int32_t source_length;
    std::int32_t output_length;
  };
  const Case cases[] = {
      {2.0, 128, 1000, 500},  // whole positions, as pshift reads
      {2.0, 128, 1000, 540},  // the last outputs lie past the source
      {2.0, 128, 90, 40},     // source shorter than the kernel
      {1.0, 128, 300, 300},  {3.0, 128, 700, 250}, {0.5, 128, 200, 400}, {1.5, 16, 300, 210},
      {0.3, 128, 100, 400},  {0.7, 127, 200, 300}, {2.0, 7, 100, 50},    {2.0, 1, 100, 50},
      {2.0, 0, 100, 50},     {2.0, 128, 0, 10},    {2.0, 128, 100, 0},
  };
  for (const Case& c : cases) {
    // Whole positions, or a speed of 1 / 2^k with its few phases tabulated: the reference's bits;
    // elsewhere within the rounding of the kernel between source samples.
    const bool exact = c.speed == std::floor(c.speed) || c.speed == 0.5;
    // Noise; and noise at odd positions only, so that at even speeds no output has a centre
    // tap to hide how its tiny off-centre terms were formed and added.
    std::vector<double> source = noise(static_cast<std::size_t>(c.source_length), 7);
    std::vector<double> odd_only = source;
    for (std::size_t i = 0; i < odd_only.size(); i += 2) odd_only[i] = 0.0;
    for (const std::vector<double>* x : {&source, &odd_only}) {
      const std::vector<double> expected = pshift_reference::resample_sinc(
          x->data(), c.source_length, c.speed, c.kernel_size, c.output_length);
      for (const pshift::VectorPath path : pshift::supported_vector_paths()) {
        SCOPED_TRACE(testing::Message()
                     << "speed " << c.speed << ", J " << c.kernel_size << ", source "
                     << c.source_length << ", output " << c.output_length << ", "
                     << pshift::vector_path_name(path));
        const std::vector<double> out =
            streamed(x->data(), c.source_length, c.speed, c.kernel_size, c.output_length, path);
        if (exact) {
          EXPECT_TRUE(bit_identical(out, expected));
          continue;
        }
        ASSERT_EQ(out.size(), expected.size());
        for (std::size_t n = 0; n < out.size(); ++n) ASSERT_NEAR(out[n], expected[n], 1e-12) << n;
      }
    }
  }
}

TEST(ResampleSinc, TapsOutsideTheSourceAreLeftOut) {
  for (const Read read : kReads) {
    // At speed 2, output 0 takes source 0 to 64 only: an impulse at 65 does not reach it, one at
    // 64 does, through the sinc of 64 pi (tiny, but not zero).
    std::vector<double> source(200, 0.0);
    source[65] = 1.0;
    EXPECT_EQ(read(source.data(), 200, 2.0, 128, 1)[0], 0.0);
    source[65] = 0.0;
    source[64] = 1.0;
    const double reached = read(source.data(), 200, 2.0, 128, 1)[0];
    EXPECT_NE(reached, 0.0);
    EXPECT_LT(std::abs(reached), 1e-16);

    // Outputs whose taps all lie at or past the end are exactly 0.0; so is everything from an
    // empty source. An output length of 0 gives nothing.
    const std::vector<double> past_end = read(source.data(), 200, 2.0, 128, 140);
    for (std::size_t n = 132; n < 140; ++n) EXPECT_EQ(past_end[n], 0.0) << n;
    const std::vector<double> silent = read(source.data(), 0, 1.0, 128, 20);
    ASSERT_EQ(silent.size(), 20u);
    for (double v : silent) EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(read(source.data(), 200, 2.0, 128, 0).empty());
  }
}

TEST(ResampleSinc, WholeSpeedsPickSourceSamplesToWithinRounding) {
  // The kernel is 1 at distance 0 and the sinc of a whole multiple of pi elsewhere, so speeds 1
  // and 2 give the source (every second sample at 2) to within 1e-14.
  const std::vector<double> source = noise(2000, 8);
  for (const Read read : kReads) {
    const std::vector<double> same = read(source.data(), 2000, 1.0, 128, 2000);
    const std::vector<double> half = read(source.data(), 2000, 2.0, 128, 1000);
    for (std::size_t n = 0; n < 2000; ++n) ASSERT_NEAR(same[n], source[n], 1e-14) << n;
    for (std::size_t n = 0; n < 1000; ++n) ASSERT_NEAR(half[n], source[2 * n], 1e-14) << n;
  }
}

}  // namespace

namespace {

// Feeds the source to a SpeedTwoResampler in pieces of `piece` samples (zeros where `source`
// is null) and collects its outputs, `max_out` at a time.
std::vector<double> in_pieces(const double* source, std::int64_t source_length,
                              std::int64_t output_length, std::int32_t kernel_size,
                              pshift::VectorPath path, std::int64_t block, std::int64_t piece,
                              std::int64_t max_out) {
  pshift::SpeedTwoResampler resampler(source_length, output_length, kernel_size, path, block);
  std::vector<double> out;
  std::vector<double> part(static_cast<std::size_t>(max_out));
  for (;;) {
    for (std::int64_t n; (n = resampler.produce(part.data(), max_out)) > 0;) {
      out.insert(out.end(), part.begin(), part.begin() + n);
    }
    const std::int64_t room = resampler.make_room();
    if (room == 0) break;
    const std::int64_t k = std::min(room, piece);
    resampler.append(source != nullptr ? source + resampler.received() : nullptr, k);
  }
  EXPECT_EQ(resampler.received(), source_length);
  return out;
}

TEST(SpeedTwoResampler, PiecesGiveWhatTheWholeSourceGives) {
  struct Case {
    std::int32_t kernel_size;
    std::int32_t source_length;
    std::int32_t output_length;
  };
  // As pshift reads (source 2L + 1), a source shorter than the kernel, one longer than the
  // outputs reach, outputs past the source, and odd and tiny kernels.
  const Case cases[] = {{128, 2001, 1000}, {128, 90, 45}, {128, 1500, 300}, {128, 600, 700},
                        {127, 801, 400},   {7, 201, 100}, {1, 101, 50},     {0, 41, 20},
                        {128, 1, 1},       {128, 1, 0},   {128, 3, 9}};
  struct Feed {
    std::int64_t block, piece, max_out;
  };
  const Feed feeds[] = {{4096, 1 << 20, 1 << 20}, {1, 1, 1}, {3, 7, 5}, {64, 1000, 33}};
  for (const pshift::VectorPath path : pshift::supported_vector_paths()) {
    for (const Case& c : cases) {
      std::vector<double> source = noise(static_cast<std::size_t>(c.source_length), 11);
      for (std::size_t i = 0; i < source.size(); i += 2) source[i] *= 1e-3;  // odd and even differ
      const std::vector<double> expected = pshift_reference::resample_sinc(
          source.data(), c.source_length, 2.0, c.kernel_size, c.output_length);
      for (const Feed& f : feeds) {
        SCOPED_TRACE(testing::Message()
                     << pshift::vector_path_name(path) << ": J " << c.kernel_size << ", source "
                     << c.source_length << ", output " << c.output_length << ", block " << f.block
                     << ", piece " << f.piece << ", out " << f.max_out);
        EXPECT_TRUE(bit_identical(in_pieces(source.data(), c.source_length, c.output_length,
                                            c.kernel_size, path, f.block, f.piece, f.max_out),
                                  expected));
      }
    }
  }
}

TEST(SpeedTwoResampler, ZerosAppendedAreZerosInTheSource) {
  // A source whose second half is zeros, given as zeros: the sums still take those taps, so
  // the signs of zero come out as they do from the whole array.
  std::vector<double> source = noise(1001, 12);
  for (std::size_t i = 500; i < source.size(); ++i) source[i] = 0.0;
  const std::vector<double> expected =
      pshift_reference::resample_sinc(source.data(), 1001, 2.0, 128, 500);
  pshift::SpeedTwoResampler resampler(1001, 500, 128, pshift::best_vector_path(), 16);
  std::vector<double> out(500);
  std::int64_t produced = 0;
  for (;;) {
    produced += resampler.produce(out.data() + produced, 500 - produced);
    const std::int64_t room = resampler.make_room();
    if (room == 0) break;
    const std::int64_t at = resampler.received();
    const std::int64_t k = std::min<std::int64_t>(room, at < 500 ? 500 - at : room);
    resampler.append(at < 500 ? source.data() + at : nullptr, k);
  }
  EXPECT_EQ(produced, 500);
  EXPECT_TRUE(bit_identical(out, expected));
}

}  // namespace
