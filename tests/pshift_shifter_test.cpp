// The pitch shifter as a library: the stream's output whatever the block sizes, its latency, and
// what it refuses.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identical.hpp"
#include "example_signals.hpp"
#include "pshift_frame_io.hpp"
#include "pshift_reference.hpp"
#include "shift_settings.hpp"
#include "stream.hpp"
#include "wavio/pitch_shifter.hpp"

namespace {

using wavio_test::bit_identical;

// Frames of several channels: a voice in each, each a little different.
std::vector<double> voices(std::int32_t channels, std::size_t frames) {
  std::vector<double> out(frames * static_cast<std::size_t>(channels));
  for (std::int32_t ch = 0; ch < channels; ++ch) {
    // The extra 0.01 adds 80 samples at 8000 Hz, so v[i] stays in range for every i below frames
    // even if the duration is cut to a whole number of samples.
    const std::vector<double> v =
        examples::as_16bit(examples::voiced(8000, frames / 8000.0 + 0.01, 110 + 30 * ch, 200, 0.6));
    for (std::size_t i = 0; i < frames; ++i) out[i * channels + ch] = v[i];
  }
  return out;
}

// In the units of the setters: semitones, then tempo and rate as percent changes. A tempo of -50
// stands for the factor 1 - 50/100 = 0.5.
struct Setting {
  double semitones, tempo, rate;
};

// Puts `frames` in blocks of `put_block` and takes in blocks of `take_block` as it goes; tells
// start() how many frames come where `announce`.
std::vector<double> shift(const std::vector<double>& frames, std::int32_t channels,
                          const Setting& s, std::int64_t put_block, std::int64_t take_block,
                          bool announce = true) {
  // Each call needs a shifter of its own: the tempo must be set before start(), and a shifter
  // starts only once.
  wavio::PitchShifter shifter;
  EXPECT_TRUE(shifter.set_pitch_semitones(s.semitones));
  EXPECT_TRUE(shifter.set_tempo_change(s.tempo));
  EXPECT_TRUE(shifter.set_rate_change(s.rate));
  const auto count = static_cast<std::int64_t>(frames.size()) / channels;
  // Without the count the shifter learns where the input ends only from flush().
  EXPECT_TRUE(announce ? shifter.start(8000, channels, count) : shifter.start(8000, channels));
  // Counts passed to put() and take() are in frames, while buffers hold channels values per frame,
  // hence the factor here and in the offsets below.
  std::vector<double> out, block(static_cast<std::size_t>(take_block * channels));
  const auto drain = [&] {
    // take() returns the frames it wrote, and 0 ends the loop. The last block can be short, so
    // only its first k * channels values are kept.
    for (std::int64_t k; (k = shifter.take(block.data(), take_block)) > 0;) {
      out.insert(out.end(), block.begin(), block.begin() + k * channels);
    }
  };
  // The last block is whatever is left: 2400 frames in blocks of 7 give 342 full blocks and one of
  // 6.
  for (std::int64_t at = 0; at < count; at += put_block) {
    EXPECT_TRUE(shifter.put(frames.data() + at * channels, std::min(put_block, count - at)));
    drain();
  }
  // The frames still held back for want of further input come out only after flush(), so a second
  // drain has to follow it.
  const wavio::Status flushed = shifter.flush();
  EXPECT_TRUE(flushed) << flushed.message();
  drain();
  EXPECT_EQ(static_cast<std::int64_t>(out.size()), shifter.output_frames() * channels);
  return out;
}

// What the stream gives for the settings the setters resolve to, in one piece.
std::vector<double> streamed(const std::vector<double>& frames, std::int32_t channels,
                             const Setting& s) {
  pshift::ShiftSettings settings;
  pshift::ShiftRequest request;
  request.semitones = s.semitones;
  request.tempo_percent = s.tempo;
  request.rate_percent = s.rate;
  EXPECT_TRUE(pshift::resolve_shift(request, &settings));
  // The true asks the source for doubles, the sample type that shift() puts, so both sides process
  // the same kind of input.
  pshift_test::FrameSource source(frames, channels, true);
  pshift_test::FrameSink sink(channels);
  EXPECT_TRUE(pshift::pitch_shift_stream(8000, static_cast<std::int64_t>(frames.size()) / channels,
                                         channels, settings, &source, &sink, "input"));
  return sink.out;
}

TEST(PitchShifter, GivesTheStreamsOutputWhateverTheBlockSizesAndWithoutTheLength) {
  // With a time scale of tempo / pitch and a resampler speed of pitch * rate, these cover
  // different paths: 12 semitones stretch at 0.5 and read at speed 2, tempo +25 compresses at 1.25
  // and reads at speed 1, and the last, pitch 0.25 with tempo 0.2, scales at 0.8 and reads at
  // 0.25.
  const Setting settings[] = {{12, 0, 0}, {-7, 0, 0}, {0, 25, 0}, {3, -20, 10}, {-24, -80, 0}};
  for (const std::int32_t channels : {1, 2, 5}) {
    const std::vector<double> frames = voices(channels, 2400);
    for (const Setting& s : settings) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << s.semitones
                                      << " semitones, tempo " << s.tempo << ", rate " << s.rate);
      // One put of everything, with a take size above the longest output: tempo -80 makes 2400 /
      // 0.2 = 12000 frames. All the other block sizes are compared with this result.
      const std::vector<double> whole = shift(frames, channels, s, 2400, 100000);
      EXPECT_TRUE(bit_identical(whole, streamed(frames, channels, s)));
      // The first pair spells out its type so that the braced pairs after it can convert to it.
      // The sizes are uneven both ways: small puts with large takes, then large puts with tiny
      // takes.
      for (const auto& [put_block, take_block] :
           {std::pair<std::int64_t, std::int64_t>{1, 1}, {7, 1000}, {1000, 3}}) {
        for (const bool announce : {true, false}) {
          EXPECT_TRUE(
              bit_identical(shift(frames, channels, s, put_block, take_block, announce), whole))
              << put_block << "/" << take_block << (announce ? "" : ", length not given");
        }
      }
    }
  }
}

TEST(PitchShifter, SixteenBitFramesAndAHelperThreadGiveTheSameBits) {
  // The values of 16-bit frames, put as such (their period found on exact integer sums) and with
  // the resampling shared by a second thread, against the same values as doubles on one thread.
  for (const std::int32_t channels : {1, 2}) {
    const std::vector<double> frames = voices(channels, 24000);
    std::vector<std::int16_t> samples(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // Scaling by 32768, a power of two, is exact, and the values are multiples of 1/32768, so
      // the truncating cast loses nothing: 0.5 becomes 16384.
      samples[i] = static_cast<std::int16_t>(frames[i] * 32768.0);
    }
    for (const Setting& s : {Setting{12, 0, 0}, Setting{-7, 0, 0}, Setting{0, -50, 0}}) {
      SCOPED_TRACE(testing::Message()
                   << channels << " channels, " << s.semitones << " semitones, tempo " << s.tempo);
      const std::vector<double> expected = shift(frames, channels, s, 24000, 100000);
      wavio::PitchShifter shifter;
      ASSERT_TRUE(shifter.set_pitch_semitones(s.semitones));
      ASSERT_TRUE(shifter.set_tempo_change(s.tempo));
      ASSERT_TRUE(shifter.set_threads(2));
      ASSERT_TRUE(shifter.start(8000, channels));
      std::vector<double> out(expected.size() + 1);
      std::int64_t taken = 0;
      for (std::int64_t at = 0; at < 24000; at += 1000) {
        ASSERT_TRUE(shifter.put(samples.data() + at * channels, 1000));
        // taken counts frames, so the write position is taken * channels.
        taken += shifter.take(out.data() + taken * channels, 100000);
      }
      // The first put() fixes the sample type. This refusal must also leave the stream untouched,
      // since the output is still compared bit for bit after it.
      EXPECT_EQ(shifter.put(frames.data(), 1).message(),
                "put() of doubles into a shifter given 16-bit frames");
      ASSERT_TRUE(shifter.flush());
      taken += shifter.take(out.data() + taken * channels, 100000);
      // Trimming to what was really taken lets a wrong frame count fail the comparison too.
      out.resize(static_cast<std::size_t>(taken * channels));
      EXPECT_TRUE(bit_identical(out, expected));
    }
  }
}

TEST(PitchShifter, WithNoSettingGivesTheOriginalOctave) {
  const std::vector<double> frames = voices(1, 2400);
  wavio::PitchShifter shifter;
  ASSERT_TRUE(shifter.start(8000, 1));
  ASSERT_TRUE(shifter.put(frames.data(), 2400));
  ASSERT_TRUE(shifter.flush());
  std::vector<double> out(2400);
  ASSERT_EQ(shifter.take(out.data(), 2400), 2400);
  // The reference is also called without settings, so this ties the defaults of the two together.
  // The comparison is within a tolerance, not bit for bit.
  const std::vector<double> expected = pshift_reference::pitch_shift(frames, 8000);
  for (std::size_t n = 0; n < out.size(); ++n) ASSERT_NEAR(out[n], expected[n], 1e-12) << n;
}

TEST(PitchShifter, TakesAPutOfAnySizeWithoutATake) {
  // 400,000 frames in one put: put() processes them all, and their output waits for take().
  const std::vector<double> frames = voices(1, 400000);
  wavio::PitchShifter shifter;
  ASSERT_TRUE(shifter.set_pitch_semitones(-5));
  ASSERT_TRUE(shifter.start(8000, 1));
  ASSERT_TRUE(shifter.put(frames.data(), 400000));
  ASSERT_TRUE(shifter.flush());
  // A pitch change alone keeps the number of frames, so the output needs as much room as the
  // input.
  std::vector<double> out(400000);
  std::int64_t taken = 0;
  ASSERT_TRUE(shifter.take(out.data(), 400000, &taken));
  EXPECT_EQ(taken, 400000);
  EXPECT_EQ(shifter.output_frames(), 400000);
}

TEST(PitchShifter, OutputFollowsTheInputWithinItsLatency) {
  for (const std::int32_t channels : {1, 3}) {
    const std::vector<double> frames = voices(channels, 80000);
    for (const Setting& s : {Setting{12, 0, 0}, Setting{-12, 0, 0}, Setting{3, 0, 0},
                             Setting{0, 100, 0}, Setting{0, -50, 0}, Setting{12, -50, 0}}) {
      wavio::PitchShifter shifter;
      ASSERT_TRUE(shifter.set_pitch_semitones(s.semitones));
      ASSERT_TRUE(shifter.set_tempo_change(s.tempo));
      // The latency holds whether or not the length is known.
      ASSERT_TRUE(s.tempo == 0 ? shifter.start(8000, channels, 80000)
                               : shifter.start(8000, channels));
      const pshift::ShiftSettings settings{std::pow(2.0, s.semitones / 12), 1 + s.tempo / 100, 1};
      // Room for the longest case: tempo -50 turns 63009 frames into about 126018.
      std::vector<double> out(static_cast<std::size_t>(200000 * channels));
      std::int64_t taken = 0;
      constexpr std::int64_t kBlock = 7001;
      for (std::int64_t put = kBlock; put <= 70000; put += kBlock) {
        ASSERT_TRUE(shifter.put(frames.data() + (put - kBlock) * channels, kBlock));
        // The latency is in output frames, as it is taken off an output length. Early on the
        // result can be negative, and then the check asks for nothing.
        const std::int64_t due = pshift::shifted_length(put, settings) - shifter.latency();
        // The work is done when put() returns.
        for (std::int64_t k;
             (k = shifter.take(out.data() + taken * channels, 200000 - taken)) > 0;) {
          taken += k;
        }
        ASSERT_GE(taken, due) << channels << " channels, " << s.semitones << " semitones, tempo "
                              << s.tempo << ", " << put;
      }
      EXPECT_GT(shifter.latency(), 0);
      EXPECT_LT(shifter.latency(), 80000);
    }
  }
}

TEST(PitchShifter, RefusesWhatItCannotDoAndSaysWhy) {
  wavio::PitchShifter shifter;
  EXPECT_EQ(shifter.set_pitch_semitones(24.5).message(),
            "pitch 24.5 is out of range: -24 to 24 semitones");
  EXPECT_EQ(shifter.set_pitch_ratio(5).message(), "pitch ratio 5 is out of range: 0.25 to 4");
  EXPECT_EQ(shifter.set_tempo_change(-81).message(),
            "tempo change -81 is out of range: -80 to 300 percent");
  EXPECT_EQ(shifter.set_rate_change(301).message(),
            "rate change 301 is out of range: -75 to 300 percent");
  EXPECT_EQ(shifter.set_threads(0).message(), "threads 0 is out of range: 1 to 2");
  const double frame[2] = {0.0, 0.0};
  EXPECT_EQ(shifter.put(frame, 1).message(), "put() before start()");
  EXPECT_EQ(shifter.put(frame, 1).error(), wavio::Error::bad_argument);
  EXPECT_EQ(shifter.set_threads(0).error(), wavio::Error::bad_argument);
  {
    // Settings that are each in range but not together fail at start().
    wavio::PitchShifter combined;
    // 24 semitones are a factor of 4, and the ratio of 2 makes it 8. Each setter sees only its own
    // value, so the product is checked at start().
    ASSERT_TRUE(combined.set_pitch_semitones(24));
    ASSERT_TRUE(combined.set_pitch_ratio(2));
    EXPECT_EQ(combined.start(8000, 1).message(),
              "pitch 24 semitones with ratio 2 gives a frequency factor of 8, out of range: "
              "together 0.25 to 4 (two octaves either way)");
    // A count whose bytes no size can count is refused before anything is copied.
    wavio::PitchShifter unbounded;
    ASSERT_TRUE(unbounded.start(8000, 2));
    // 2^62 frames of 2 channels are 2^63 values, already past a signed 64-bit count before the
    // bytes are multiplied in.
    EXPECT_EQ(unbounded.put(frame, std::int64_t{1} << 62).message(),
              "put() of 4611686018427387904 frames, more than memory can hold");
  }
  EXPECT_EQ(shifter.start(8000, 0, 10).message(), "expected 1 to 1024 channels, found 0");
  EXPECT_EQ(shifter.start(100, 1, 10).message(), "sample rate 100 is below the minimum of 200");
  // The two refused starts above leave the shifter unstarted, so a valid start() still succeeds.
  ASSERT_TRUE(shifter.start(8000, 2, 1000));
  EXPECT_EQ(shifter.start(8000, 2, 1000).message(), "the shifter has already started");
  EXPECT_EQ(shifter.set_tempo_change(10).message(), "the tempo is set before start()");
  // frame holds a single stereo frame, so the count has to be refused before any sample is read.
  EXPECT_EQ(shifter.put(frame, 1001).message(), "put() of 1001 frames past the 1000 announced");
  // Misuse is refused, never undefined: a null pointer with frames, a negative count.
  EXPECT_EQ(shifter.put(static_cast<const double*>(nullptr), 10).message(),
            "put() of frames from a null pointer");
  EXPECT_EQ(shifter.put(frame, -1).message(), "put() of -1 frames");
  EXPECT_TRUE(shifter.put(static_cast<const double*>(nullptr), 0));
  double out[4];
  EXPECT_EQ(shifter.take(nullptr, 10), 0);
  EXPECT_EQ(shifter.take(out, -5), 0);
  // The one frame that counts: the message from flush() below says 1 of 1000, so the refused puts
  // and the empty one added nothing.
  ASSERT_TRUE(shifter.put(frame, 1));
  const wavio::Status flushed = shifter.flush();
  EXPECT_EQ(flushed.message(), "the input ended after 1 of 1000 samples");
  EXPECT_EQ(flushed.error(), wavio::Error::bad_argument);
  EXPECT_EQ(flushed.file(), "");
  // take() says why nothing comes.
  std::int64_t taken = -1;
  // The error from flush() stays with the shifter and is reported again here. Starting taken at -1
  // shows that take() writes the 0 even when it fails.
  EXPECT_EQ(shifter.take(out, 4, &taken).message(), "the input ended after 1 of 1000 samples");
  EXPECT_EQ(taken, 0);
  EXPECT_EQ(shifter.put(frame, 1).message(), "put() after flush()");
  wavio::PitchShifter negative;
  EXPECT_EQ(negative.start(8000, 1, -1).message(), "a length of -1 frames is negative");

  // Dropped before its input is complete, with its length or without: it stops without a hang.
  const std::vector<double> long_input(8000 * 60, 0.25);
  for (const bool announce : {true, false}) {
    wavio::PitchShifter dropped;
    ASSERT_TRUE(announce ? dropped.start(8000, 1, 8000 * 61) : dropped.start(8000, 1));
    // Neither take() nor flush() follows, so the destructor runs with output waiting and, where a
    // length was announced, 8000 frames still to come.
    ASSERT_TRUE(dropped.put(long_input.data(), 8000 * 60));
  }
}

}  // namespace
