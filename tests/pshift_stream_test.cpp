// The streaming pitch shift against the direct form, through blocks of every size,
// and what happens when either side fails.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identical.hpp"
#include "example_signals.hpp"
#include "pshift_reference.hpp"
#include "stream.hpp"
#include "stretch.hpp"
#include "test_signals.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::bit_identical;

// Frames of 16-bit samples from a vector; fails with `message` once `fail_at` frames have been
// read, or ends early there when `message` is empty.
class VectorSource : public pshift::SampleSource {
 public:
  explicit VectorSource(std::vector<std::int16_t> samples, std::int64_t fail_at = -1,
                        std::string message = "", std::int64_t channels = 1)
      : samples_(std::move(samples)),
        fail_at_(fail_at),
        message_(std::move(message)),
        channels_(channels) {}

  wavio::Status read(std::int16_t* out, std::int64_t max, std::int64_t* got) override {
    std::int64_t end = static_cast<std::int64_t>(samples_.size()) / channels_;
    if (fail_at_ >= 0) {
      if (next_ >= fail_at_ && !message_.empty()) {
        const std::size_t colon = message_.find(": ");
        return wavio::Status(wavio::Error::io, message_.substr(0, colon),
                             message_.substr(colon + 2));
      }
      end = std::min(end, fail_at_);
    }
    *got = std::min(max, end - next_);
    std::copy_n(samples_.begin() + next_ * channels_, *got * channels_, out);
    next_ += *got;
    return {};
  }
  std::int64_t read_so_far() const { return next_; }

 private:
  std::vector<std::int16_t> samples_;
  std::int64_t fail_at_;
  std::string message_;
  std::int64_t channels_;
  std::int64_t next_ = 0;
};

// Frames of doubles from a vector, as a source of samples wider than 16 bits gives them.
class DoubleSource : public pshift::SampleSource {
 public:
  DoubleSource(std::vector<double> samples, std::int64_t channels)
      : samples_(std::move(samples)), channels_(channels) {}

  bool gives_doubles() const override { return true; }
  wavio::Status read(std::int16_t*, std::int64_t, std::int64_t*) override {
    return wavio::Status(wavio::Error::internal, "", "asked for 16-bit samples");
  }
  wavio::Status read_doubles(double* out, std::int64_t max, std::int64_t* got) override {
    *got = std::min(max, static_cast<std::int64_t>(samples_.size()) / channels_ - next_);
    std::copy_n(samples_.begin() + next_ * channels_, *got * channels_, out);
    next_ += *got;
    return {};
  }

 private:
  std::vector<double> samples_;
  std::int64_t channels_;
  std::int64_t next_ = 0;
};

// Collects the output frames; fails with a message once `fail_at` values have been written.
class VectorSink : public pshift::SampleSink {
 public:
  explicit VectorSink(std::int64_t fail_at = -1, std::int64_t channels = 1)
      : fail_at_(fail_at), channels_(channels) {}

  wavio::Status write(const double* samples, std::int64_t count) override {
    if (fail_at_ >= 0 && static_cast<std::int64_t>(out.size()) + count * channels_ > fail_at_) {
      return wavio::Status(wavio::Error::io, "out.wav", "write error: No space left on device");
    }
    out.insert(out.end(), samples, samples + count * channels_);
    return {};
  }
  std::vector<double> out;

 private:
  std::int64_t fail_at_;
  std::int64_t channels_;
};

std::vector<std::int16_t> speech_s16(std::int32_t rate, std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> pitch(90.0, 250.0);
  std::vector<double> x;
  while (x.size() < length) {
    const std::vector<double> piece =
        examples::voiced(rate, 0.15, pitch(random), pitch(random), 0.9);
    x.insert(x.end(), piece.begin(), piece.end());
  }
  x.resize(length);
  std::vector<std::int16_t> a(length);
  for (std::size_t i = 0; i < length; ++i) {
    a[i] = static_cast<std::int16_t>(wavio::quantize_sample(x[i], 16) - 32768);
  }
  return a;
}

std::vector<double> as_doubles(const std::vector<std::int16_t>& a) {
  std::vector<double> x(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) x[i] = a[i] / 32768.0;
  return x;
}

pshift::StreamOptions options(std::int64_t input_block, std::int64_t output, std::int64_t resampler,
                              pshift::VectorPath path) {
  pshift::StreamOptions o;
  o.input_block = input_block;
  o.output_block = output;
  o.resampler_block = resampler;
  o.path = path;
  return o;
}

TEST(PitchShiftStream, MatchesTheDirectFormAtEveryRateLengthAndBlockSize) {
  struct Sizes {
    std::int64_t input_block, output, resampler;
  };
  // The program's sizes; small ones that make every block wrap many times; and
  // one sample at a time.
  const Sizes sizes[] = {{16384, 8192, 4096}, {1000, 3, 5}, {4097, 1000, 64}, {1, 1, 1}};
  const std::int32_t rates[] = {200, 8000, 11025, 44100, 48000, 96000};
  for (const std::int32_t rate : rates) {
    const std::int64_t pmax = pshift::splice_lengths(rate).longest_period;
    // Around 2 x pmax (no splice, one splice), a few periods, and half a second; with the
    // zero tail and the resampler's reach at the end of each.
    for (const std::int64_t length :
         {std::int64_t{0}, std::int64_t{1}, 2 * pmax - 1, 2 * pmax, 2 * pmax + 1, 2 * pmax + 2,
          5 * pmax + 3, std::int64_t{rate} / 2 + 7}) {
      const std::vector<std::int16_t> a = speech_s16(rate, static_cast<std::size_t>(length),
                                                     static_cast<std::uint32_t>(rate + length));
      const std::vector<double> expected = pshift_reference::pitch_shift(as_doubles(a), rate);
      for (const pshift::VectorPath path : pshift::supported_vector_paths()) {
        for (const Sizes& s : sizes) {
          // Tiny blocks hand over a few samples at a time: on short inputs only.
          if (s.output < 16 && length > 5 * pmax + 3) continue;
          if (s.input_block == 1 && length > 2 * pmax + 2) continue;
          SCOPED_TRACE(testing::Message()
                       << rate << " Hz, " << length << " samples, "
                       << pshift::vector_path_name(path) << ", blocks " << s.input_block << "/"
                       << s.output << "/" << s.resampler);
          VectorSource source(a);
          VectorSink sink;
          const wavio::Status status =
              pshift::pitch_shift_stream(rate, length, &source, &sink, "in.wav",
                                         options(s.input_block, s.output, s.resampler, path));
          ASSERT_TRUE(status) << status.message();
          EXPECT_EQ(source.read_so_far(), length);  // read to the end, as a whole read is
          ASSERT_TRUE(bit_identical(sink.out, expected));
        }
      }
    }
  }
}

// One channel of interleaved frames.
std::vector<double> channel(const std::vector<double>& frames, std::size_t ch) {
  std::vector<double> x(frames.size() / 2);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = frames[2 * i + ch];
  return x;
}

TEST(PitchShiftStream, EqualChannelsGiveTheMonoOutputOfThatChannelInBoth) {
  // The mid of two equal channels is that channel, so its periods are the mono ones, found
  // on doubles instead of integers.
  for (const std::int32_t rate : {8000, 44100}) {
    const std::int64_t pmax = pshift::splice_lengths(rate).longest_period;
    for (const std::int64_t length :
         {2 * pmax, 2 * pmax + 1, 7 * pmax + 3, std::int64_t{16385}, std::int64_t{40000}}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << length << " frames");
      const std::vector<std::int16_t> a = speech_s16(rate, static_cast<std::size_t>(length),
                                                     static_cast<std::uint32_t>(rate + length));
      VectorSource mono_source(a);
      VectorSink mono;
      ASSERT_TRUE(pshift::pitch_shift_stream(rate, length, &mono_source, &mono, "in.wav"));
      for (const pshift::VectorPath path : pshift::supported_vector_paths()) {
        VectorSource source(wavio_test::interleave(a, a), -1, "", 2);
        VectorSink sink(-1, 2);
        pshift::StreamOptions o;
        o.path = path;
        const wavio::Status status =
            pshift::pitch_shift_stream(rate, length, 2, &source, &sink, "in.wav", o);
        ASSERT_TRUE(status) << status.message();
        ASSERT_EQ(sink.out.size(), static_cast<std::size_t>(2 * length));
        EXPECT_TRUE(bit_identical(channel(sink.out, 0), mono.out));
        EXPECT_TRUE(bit_identical(channel(sink.out, 1), mono.out));
      }
    }
  }
}

TEST(PitchShiftStream, DifferentChannelsMatchTheDirectFormOfTheLinkedSplice) {
  struct Sizes {
    std::int64_t input_block, output, resampler;
  };
  const Sizes sizes[] = {{16384, 8192, 4096}, {1000, 3, 5}, {4097, 1000, 64}};
  for (const std::int32_t rate : {8000, 44100}) {
    const std::int64_t pmax = pshift::splice_lengths(rate).longest_period;
    // Around 2 x pmax, and around the program's input block.
    for (const std::int64_t length :
         {std::int64_t{0}, 2 * pmax - 1, 2 * pmax, 2 * pmax + 1, 5 * pmax + 3, std::int64_t{16383},
          std::int64_t{16385}, std::int64_t{32769}}) {
      if (length > rate) continue;
      const auto n = static_cast<std::size_t>(length);
      const std::vector<std::int16_t> l =
          speech_s16(rate, n, static_cast<std::uint32_t>(rate + length));
      const std::vector<std::int16_t> r =
          speech_s16(rate, n, static_cast<std::uint32_t>(rate + length + 1));
      const std::vector<std::vector<double>> e =
          pshift_reference::pitch_shift_channels({as_doubles(l), as_doubles(r)}, rate, false);
      for (const pshift::VectorPath path : pshift::supported_vector_paths()) {
        for (const Sizes& s : sizes) {
          if (s.output < 16 && length > 5 * pmax + 3) continue;
          SCOPED_TRACE(testing::Message()
                       << rate << " Hz, " << length << " frames, " << pshift::vector_path_name(path)
                       << ", blocks " << s.input_block << "/" << s.output << "/" << s.resampler);
          VectorSource source(wavio_test::interleave(l, r), -1, "", 2);
          VectorSink sink(-1, 2);
          const wavio::Status status =
              pshift::pitch_shift_stream(rate, length, 2, &source, &sink, "in.wav",
                                         options(s.input_block, s.output, s.resampler, path));
          ASSERT_TRUE(status) << status.message();
          EXPECT_EQ(source.read_so_far(), length);
          ASSERT_EQ(sink.out.size(), 2 * n);
          EXPECT_TRUE(bit_identical(channel(sink.out, 0), e[0]));
          EXPECT_TRUE(bit_identical(channel(sink.out, 1), e[1]));
        }
      }
    }
  }
}

// Channels side by side as interleaved frames.
std::vector<double> interleave(const std::vector<std::vector<double>>& channels) {
  const std::size_t c = channels.size();
  std::vector<double> frames(c * channels[0].size());
  for (std::size_t i = 0; i < channels[0].size(); ++i) {
    for (std::size_t ch = 0; ch < c; ++ch) frames[i * c + ch] = channels[ch][i];
  }
  return frames;
}

// Interleaved doubles of 16-bit values as the 16-bit frames they stand for.
std::vector<std::int16_t> as_s16(const std::vector<double>& x) {
  std::vector<std::int16_t> a(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) a[i] = static_cast<std::int16_t>(x[i] * 32768.0);
  return a;
}

// Channel `ch` of c interleaved channels.
std::vector<double> channel(const std::vector<double>& frames, std::size_t ch, std::size_t c) {
  std::vector<double> x(frames.size() / c);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = frames[i * c + ch];
  return x;
}

// What the channels of one case hold.
enum class Samples {
  s16,  // 16-bit values: the stream reads them as such, the period is the exact mean's
  s24,  // 24-bit values, read as doubles
  f32,  // floats up to twice full scale, read as doubles
  f64,  // any doubles
};

std::vector<double> voice(Samples kind, std::int32_t rate, std::size_t length, std::uint32_t seed) {
  std::vector<double> x = as_doubles(speech_s16(rate, length, seed));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> fine(-1.0, 1.0);
  for (double& v : x) {
    switch (kind) {
      case Samples::s16:
        break;
      case Samples::s24:
        v = std::floor((v + fine(random) * 0x1p-15) * 0x1p23) * 0x1p-23;
        v = std::clamp(v, -1.0, 1.0 - 0x1p-23);
        break;
      case Samples::f32:
        v = static_cast<float>(2 * v + fine(random) * 1e-6);
        break;
      case Samples::f64:
        v = 1.7 * v + fine(random) * 1e-9;
        break;
    }
  }
  return x;
}

TEST(PitchShiftStream, ManyChannelsMatchTheDirectFormOfTheMeanSplice) {
  struct Case {
    const char* name;
    Samples kind;
    std::int32_t channels;
    std::int32_t rate;
    std::int64_t length;
  };
  // 16-bit channels up to 33 on the exact mean of their integer sums (3 and 6 round a mean in
  // doubles, 8 does not), 40 beyond that on the mean in doubles; wider samples on the mean in
  // doubles, one channel and two included. Lengths around 2 x pmax and past the input block.
  const Case cases[] = {
      {"s16 x3", Samples::s16, 3, 8000, 16385},  {"s16 x6", Samples::s16, 6, 11025, 9000},
      {"s16 x8", Samples::s16, 8, 8000, 321},    {"s16 x33", Samples::s16, 33, 8000, 4000},
      {"s16 x40", Samples::s16, 40, 8000, 4000}, {"s24 x1", Samples::s24, 1, 44100, 30000},
      {"s24 x2", Samples::s24, 2, 44100, 30000}, {"s24 x3", Samples::s24, 3, 8000, 16385},
      {"f32 x2", Samples::f32, 2, 8000, 16385},  {"f32 x6", Samples::f32, 6, 8000, 321},
      {"f64 x5", Samples::f64, 5, 16000, 12000},
  };
  for (const Case& c : cases) {
    const auto n = static_cast<std::size_t>(c.length);
    std::vector<std::vector<double>> x;
    for (std::int32_t ch = 0; ch < c.channels; ++ch) {
      x.push_back(voice(c.kind, c.rate, n, static_cast<std::uint32_t>(c.rate + c.length + ch)));
    }
    const bool exact = c.kind == Samples::s16 && c.channels <= 33;
    const std::vector<std::vector<double>> expected =
        pshift_reference::pitch_shift_channels(x, c.rate, exact);
    const std::vector<double> frames = interleave(x);
    for (const pshift::VectorPath path : pshift::supported_vector_paths()) {
      for (const bool small : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", " << c.rate << " Hz, " << c.length << " frames, "
                     << pshift::vector_path_name(path) << (small ? ", small blocks" : ""));
        pshift::StreamOptions o = small ? options(1000, 3, 5, path) : pshift::StreamOptions{};
        o.path = path;
        VectorSource s16_source(as_s16(frames), -1, "", c.channels);
        DoubleSource double_source(frames, c.channels);
        pshift::SampleSource* source = c.kind == Samples::s16
                                           ? static_cast<pshift::SampleSource*>(&s16_source)
                                           : &double_source;
        VectorSink sink(-1, c.channels);
        const wavio::Status status =
            pshift::pitch_shift_stream(c.rate, c.length, c.channels, source, &sink, "in.wav", o);
        ASSERT_TRUE(status) << status.message();
        ASSERT_EQ(sink.out.size(), n * static_cast<std::size_t>(c.channels));
        for (std::int32_t ch = 0; ch < c.channels; ++ch) {
          ASSERT_TRUE(bit_identical(
              channel(sink.out, static_cast<std::size_t>(ch), static_cast<std::size_t>(c.channels)),
              expected[static_cast<std::size_t>(ch)]))
              << "channel " << ch;
        }
      }
    }
  }
}

TEST(PitchShiftStream, EqualChannelsGiveTheMonoOutputInEach) {
  // The mean of equal channels is that channel, so its periods are the mono ones: on the exact
  // integer sums up to 33 channels of 16 bits, on doubles beyond and for wider samples.
  struct Case {
    Samples kind;
    std::int32_t channels;
  };
  const Case cases[] = {{Samples::s16, 3},  {Samples::s16, 6}, {Samples::s16, 8},
                        {Samples::s16, 34}, {Samples::s24, 3}, {Samples::f32, 6}};
  constexpr std::int32_t kRate = 8000;
  constexpr std::int64_t kLength = 16385;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels"
                                    << (c.kind == Samples::s16 ? " of 16 bits" : " of doubles"));
    const std::vector<double> x = voice(c.kind, kRate, kLength, 21);
    const auto width = static_cast<std::size_t>(c.channels);
    std::vector<double> frames(x.size() * width);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = x[i / width];
    VectorSink mono(-1, 1), many(-1, c.channels);
    if (c.kind == Samples::s16) {
      VectorSource mono_source(as_s16(x));
      VectorSource source(as_s16(frames), -1, "", c.channels);
      ASSERT_TRUE(pshift::pitch_shift_stream(kRate, kLength, &mono_source, &mono, "in.wav"));
      ASSERT_TRUE(pshift::pitch_shift_stream(kRate, kLength, c.channels, &source, &many, "in.wav"));
    } else {
      DoubleSource mono_source(x, 1);
      DoubleSource source(frames, c.channels);
      ASSERT_TRUE(pshift::pitch_shift_stream(kRate, kLength, &mono_source, &mono, "in.wav"));
      ASSERT_TRUE(pshift::pitch_shift_stream(kRate, kLength, c.channels, &source, &many, "in.wav"));
    }
    for (std::size_t ch = 0; ch < width; ++ch) {
      ASSERT_TRUE(bit_identical(channel(many.out, ch, width), mono.out)) << "channel " << ch;
    }
  }
}

TEST(PitchShiftStream, RefusesChannelCountsOutsideOneTo1024) {
  VectorSource source(speech_s16(8000, 3000, 6));
  VectorSink sink;
  for (const std::int32_t channels : {0, 1025}) {
    const wavio::Status status =
        pshift::pitch_shift_stream(8000, 1000, channels, &source, &sink, "many.wav");
    EXPECT_EQ(status.message(),
              "many.wav: expected 1 to 1024 channels, found " + std::to_string(channels));
    EXPECT_EQ(status.error(), wavio::Error::unsupported);
    EXPECT_EQ(status.file(), "many.wav");
  }
  EXPECT_EQ(source.read_so_far(), 0);
}

TEST(PitchShiftStream, AFailureOnEitherSideStopsBoth) {
  const std::vector<std::int16_t> a = speech_s16(8000, 40000, 3);
  const pshift::StreamOptions small = options(64, 8, 4, pshift::best_vector_path());
  for (const std::int64_t at : {std::int64_t{0}, std::int64_t{100}, std::int64_t{20000}}) {
    SCOPED_TRACE(at);
    // The reader fails: the resampler stops too, having written what it could.
    VectorSource failing_source(a, at, "in.wav: read error: Input/output error");
    VectorSink sink;
    wavio::Status status =
        pshift::pitch_shift_stream(8000, 40000, &failing_source, &sink, "in.wav", small);
    EXPECT_FALSE(status);
    EXPECT_EQ(status.message(), "in.wav: read error: Input/output error");
    EXPECT_EQ(status.error(), wavio::Error::io);
    EXPECT_LT(sink.out.size(), 40000u);

    // The writer fails: the stretcher stops reading long before the end.
    VectorSource source(a);
    VectorSink failing_sink(at);
    status = pshift::pitch_shift_stream(8000, 40000, &source, &failing_sink, "in.wav", small);
    EXPECT_FALSE(status);
    EXPECT_EQ(status.message(), "out.wav: write error: No space left on device");
    EXPECT_EQ(status.error(), wavio::Error::io);
    EXPECT_LT(source.read_so_far(), 30000);
  }
}

TEST(PitchShiftStream, RefusesWhatStretchTimeRefusesAndAnInputCutShort) {
  VectorSource source(speech_s16(8000, 1000, 4));
  VectorSink sink;
  wavio::Status status = pshift::pitch_shift_stream(100, 1000, &source, &sink, "slow.wav");
  EXPECT_EQ(status.message(), "slow.wav: sample rate 100 is below the minimum of 200");
  EXPECT_EQ(status.error(), wavio::Error::bad_argument);
  // Past 32 bits, which a record cannot hold, as far as every position is exact in a double.
  status = pshift::pitch_shift_stream(8000, std::int64_t{1} << 52, &source, &sink, "long.wav");
  EXPECT_EQ(status.message(),
            "long.wav: stretched length of 9.0072e+15 samples does not fit a stream, whose "
            "lengths stay below 2^53");
  EXPECT_EQ(status.error(), wavio::Error::too_large);
  EXPECT_EQ(source.read_so_far(), 0);

  // A source that ends before the length it promised.
  for (const std::int64_t end : {std::int64_t{0}, std::int64_t{700}, std::int64_t{999}}) {
    VectorSource short_source(speech_s16(8000, 1000, 5), end);
    status = pshift::pitch_shift_stream(8000, 1000, &short_source, &sink, "cut.wav");
    EXPECT_EQ(status.message(),
              "cut.wav: the input ended after " + std::to_string(end) + " of 1000 samples");
    EXPECT_EQ(status.error(), wavio::Error::bad_argument);
  }
}

}  // namespace
