// Inputs past 32 bits in the streaming pitch shift: its stages and resamplers count from a
// late origin, so that positions past 2^31 and 2^32 come up at once, without the samples before
// them, and give what the same input gives from position 0.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identical.hpp"
#include "example_signals.hpp"
#include "pshift_frame_io.hpp"
#include "pshift_reference.hpp"
#include "resample.hpp"
#include "shift_settings.hpp"
#include "stream.hpp"
#include "stretch.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::bit_identical;

using pshift_test::FrameSink;
using pshift_test::FrameSource;

std::vector<double> shift(const std::vector<double>& frames, std::int32_t channels,
                          const pshift::ShiftSettings& settings, bool doubles,
                          const pshift::StreamOptions& options) {
  FrameSource source(frames, channels, doubles);
  FrameSink sink(channels);
  const wavio::Status status =
      pshift::pitch_shift_stream(8000, static_cast<std::int64_t>(frames.size()) / channels,
                                 channels, settings, &source, &sink, "in.wav", options);
  EXPECT_TRUE(status) << status.message();
  return sink.out;
}

// Origins just before 2^31 and 2^32 input frames (the stretched positions pass 2^32 and 2^33)
// and near 2^49; each a multiple of 30, so that every stage's origin below is whole.
constexpr std::int64_t kOrigins[] = {(std::int64_t{1} << 31) / 30 * 30 - 990,
                                     (std::int64_t{1} << 32) / 30 * 30 - 990,
                                     (std::int64_t{1} << 49) / 30 * 30};

TEST(PitchShiftStream, PositionsPast32BitsGiveWhatTheSameInputGivesFromZero) {
  // Settings whose rates and speeds are exact in binary, so that every position and every
  // advance comes out the same from any whole origin: the octave (speed 2), the octave with a
  // faster tempo (splicing at 0.625), a compression that reads at speed 1, one that reads at
  // half positions, and the copy of rate 1 read at speed 1.5.
  struct Case {
    const char* name;
    pshift::ShiftSettings settings;
  };
  const Case cases[] = {{"octave", {}},
                        {"octave, tempo +25 %", {2.0, 1.25, 1.0}},
                        {"tempo +100 %", {1.0, 2.0, 1.0}},
                        {"octave down", {0.5, 1.0, 1.0}},
                        {"rate +50 %", {1.0, 1.0, 1.5}}};
  // Two voices after 50 ms of silence: from 0, the resampler's first taps fall before the
  // source and are left out; from an origin, they are zeros. Either way they add nothing.
  const std::vector<double> a = examples::as_16bit(examples::voiced(8000, 0.3, 100, 230, 0.7));
  const std::vector<double> b = examples::as_16bit(examples::voiced(8000, 0.3, 180, 140, 0.7));
  std::vector<double> mono(400, 0.0), stereo(800, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    mono.push_back(a[i]);
    stereo.insert(stereo.end(), {a[i], b[i]});
  }
  pshift::StreamOptions small;
  small.input_block = 97;
  small.output_block = 11;
  small.resampler_block = 5;
  for (const Case& c : cases) {
    for (const std::int32_t channels : {1, 2}) {
      for (const bool doubles : {false, true}) {
        const std::vector<double>& frames = channels == 1 ? mono : stereo;
        const std::vector<double> from_zero = shift(frames, channels, c.settings, doubles, {});
        const std::int64_t length =
            pshift::shifted_length(static_cast<std::int64_t>(frames.size()) / channels, c.settings);
        ASSERT_EQ(from_zero.size(), static_cast<std::size_t>(length * channels)) << c.name;
        for (const std::int64_t origin : kOrigins) {
          for (pshift::StreamOptions options : {pshift::StreamOptions{}, small}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << channels << " channels, "
                                            << (doubles ? "doubles" : "16-bit") << ", origin "
                                            << origin << ", blocks " << options.input_block);
            options.origin = origin;
            EXPECT_TRUE(
                bit_identical(shift(frames, channels, c.settings, doubles, options), from_zero));
          }
        }
      }
    }
  }
}

// A source that tells where it stands: a value for every position m, however far.
double source_at(std::int64_t m) {
  const auto k = static_cast<std::uint64_t>(m) * 0x9E3779B97F4A7C15u;
  return static_cast<double>(static_cast<std::int64_t>(k >> 48) - 32768) / 32768.0;
}

TEST(StreamingResampler, OutputsPast32BitsTakeTheTapsAroundNTimesTheSpeed) {
  // Whole speeds (bit for bit the reference), half positions and speeds whose positions round
  // (within the rounding of the kernel between samples): each from an output just before 2^31,
  // before 2^32 and near 2^51 (where speeds above 2 reach positions past 2^52, all whole), to
  // outputs past the end of the source.
  const double speeds[] = {2.0, 1.0, 0.5, 1.5, 1.0594630943592953, 0.6299605249474366, 3.7};
  const std::int64_t starts[] = {(std::int64_t{1} << 31) - 100, (std::int64_t{1} << 32) - 100,
                                 (std::int64_t{1} << 51) + 7};
  constexpr std::int64_t kOutputs = 1000;
  for (const double speed : speeds) {
    for (const std::int64_t start : starts) {
      for (const std::int64_t block : {std::int64_t{3}, std::int64_t{4096}}) {
        SCOPED_TRACE(testing::Message()
                     << "speed " << speed << ", from output " << start << ", block " << block);
        const auto position = [speed](std::int64_t n) {
          return static_cast<std::int64_t>(static_cast<double>(n) * speed);
        };
        // The source ends 100 samples before the position of the last output, out of its reach.
        const std::int64_t source_length = position(start + kOutputs) - 100;
        const std::int64_t output_length = start + kOutputs;
        const std::int64_t first_tap = std::max<std::int64_t>(position(start) - 64, 0);
        const std::unique_ptr<pshift::StreamingResampler> r = pshift::make_resampler(
            source_length, output_length, 128, speed, pshift::best_vector_path(), block);
        r->start_at(start, first_tap);
        std::vector<double> out(static_cast<std::size_t>(kOutputs));
        std::vector<double> piece;
        for (;;) {
          while (r->produce(out.data() + (r->produced() - start),
                            std::min(block, output_length - r->produced())) > 0) {
          }
          const std::int64_t room = std::min(r->make_room(), block);
          if (room == 0) break;
          piece.resize(static_cast<std::size_t>(room));
          for (std::int64_t i = 0; i < room; ++i) piece[i] = source_at(r->received() + i);
          r->append(piece.data(), room);
        }
        ASSERT_EQ(r->produced(), output_length);
        ASSERT_EQ(r->received(), source_length);
        std::vector<double> expected(out.size());
        for (std::int64_t i = 0; i < kOutputs; ++i) {
          expected[i] = pshift_reference::resampled_at(source_at, source_length,
                                                       static_cast<double>(start + i) * speed, 128);
        }
        if (speed == std::floor(speed)) {
          EXPECT_TRUE(bit_identical(out, expected));
        } else {
          for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-12) << i;
        }
        // The last outputs take fewer taps, and the very last none.
        EXPECT_EQ(out.back(), 0.0);
      }
    }
  }
}

TEST(CheckShift, TakesLengthsPast32BitsUpToTwoToThe53) {
  // The streams take what a record cannot hold, as far as every position is exact in a double.
  EXPECT_TRUE(pshift::check_shift(48000, std::int64_t{1207959552}, {}));
  EXPECT_TRUE(pshift::check_shift(8000, std::int64_t{1} << 40, {}));
  EXPECT_TRUE(pshift::check_shift(8000, (std::int64_t{1} << 52) - 1, {}));
  EXPECT_FALSE(pshift::check_stretch(8000, std::int64_t{1} << 30, 0.5));
  struct Case {
    std::int64_t length;
    pshift::ShiftSettings settings;
    const char* message;
    wavio::Error kind;
  };
  const Case cases[] = {
      {std::int64_t{1} << 52,
       {},
       "stretched length of 9.0072e+15 samples does not fit a stream, whose lengths stay below "
       "2^53",
       wavio::Error::too_large},
      {std::int64_t{1} << 51,
       {2.0, 0.5, 1.0},
       "stretched length of 9.0072e+15 samples does not fit a stream, whose lengths stay below "
       "2^53",
       wavio::Error::too_large},
      // An octave down compresses to half and then reads at half speed: the output is the
      // longer one.
      {std::int64_t{1} << 53,
       {0.5, 1.0, 1.0},
       "output length of 9007199254740992 samples does not fit a stream, whose lengths stay below "
       "2^53",
       wavio::Error::too_large},
      {-1, {}, "record length -1 is negative", wavio::Error::bad_argument},
      {1000, {2.0, 1.0, 0.2}, "rate factor 0.2 is outside 0.25 to 4", wavio::Error::bad_argument},
  };
  for (const Case& c : cases) {
    const wavio::Status st = pshift::check_shift(8000, c.length, c.settings);
    EXPECT_EQ(st.message(), c.message) << c.length;
    EXPECT_EQ(st.error(), c.kind) << c.length;
  }
}

}  // namespace
