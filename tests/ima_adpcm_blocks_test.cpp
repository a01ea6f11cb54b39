// IMA ADPCM blocks of several channels, checked against the one-channel block coder: each
// channel of a block is that channel's own one-channel block, spread over the groups.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "codec/ima_adpcm_blocks.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio::ImaState;
using wavio::detail::ima_decode_frames;
using wavio::detail::ima_encode_frames;
using wavio::detail::ima_frames_block_bytes;
using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

// Interleaved frames: a tone per channel, its own frequency and phase, and some noise.
Samples tones(std::size_t frames, std::size_t channels, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-300, 300);
  Samples x(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      // The peak is 14000 plus 300 of noise, so the sum stays inside 16 bits. Each channel turns
      // at its own rate, which makes mixed-up channels give different samples.
      const double v = 14000 * std::sin(0.02 * static_cast<double>((c + 1) * f) + 0.7 * c);
      x[f * channels + c] = static_cast<std::int16_t>(std::lround(v) + noise(rng));
    }
  }
  return x;
}

// Starts at sample c and steps by a whole frame; with 2 channels, c = 1 picks samples 1, 3, 5 and
// so on. The channel count must not be 0, or the index would not advance.
Samples channel_of(const Samples& x, std::size_t channels, std::size_t c) {
  Samples one;
  for (std::size_t i = c; i < x.size(); i += channels) one.push_back(x[i]);
  return one;
}

// The one-channel block of channel `c` gathered back from a block of `channels` channels.
Bytes gather_channel(const Bytes& block, std::size_t channels, std::size_t c) {
  Bytes one(block.begin() + 4 * c, block.begin() + 4 * c + 4);
  // The headers come first, 4 bytes per channel; then 4-byte code words take turns, so one
  // channel's words lie 4 * channels apart: for channel 1 of 2 at bytes 12, 20, 28. The block must
  // hold whole groups, or the last copy would pass its end.
  for (std::size_t at = 4 * channels + 4 * c; at < block.size(); at += 4 * channels) {
    one.insert(one.end(), block.begin() + at, block.begin() + at + 4);
  }
  return one;
}

// A size is valid when each channel gets its 4-byte header plus whole 4-byte words of codes: 1024
// bytes for 2 channels is 512 each, 508 of them codes, so 1 + 2 * 508 = 1017 samples. Other sizes
// give 0, such as 510 bytes for 2 channels (255 each).
TEST(ImaBlocks, SizesFollowFromBlockAlign) {
  struct Case {
    std::size_t block_align, channels, samples;
  };
  const Case cases[] = {
      {256, 1, 505}, {512, 2, 505}, {1536, 6, 505}, {2048, 1, 4089}, {1024, 2, 1017},
      {4, 1, 1},     {8, 2, 1},     {36, 1, 65},    {510, 2, 0},     {258, 1, 0},
      {4, 2, 0},     {0, 1, 0},     {256, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wavio::detail::ima_samples_per_block(c.block_align, c.channels), c.samples)
        << c.block_align << " bytes, " << c.channels << " channels";
    // A result of 0 marks a refused size, which has no frame count to convert back.
    if (c.samples != 0) {
      EXPECT_EQ(ima_frames_block_bytes(c.samples, c.channels), c.block_align);
    }
  }
  EXPECT_EQ(ima_frames_block_bytes(0, 2), 0u);
  EXPECT_EQ(ima_frames_block_bytes(2, 2), 16u);  // a cut group still takes its 4 bytes
}

// The frame counts are all 1 + 8k, where the last 4-byte word is full. At other counts the two
// size functions can differ: 2 frames take 8 bytes here but 5 in the one-channel coder.
TEST(ImaBlocks, OneChannelGivesTheBytesOfTheOneChannelCoder) {
  for (std::size_t frames : {1u, 9u, 17u, 505u, 4089u}) {
    for (int index : {0, 40, 88}) {
      const Samples x = tones(frames, 1, static_cast<unsigned>(frames + index));
      Bytes ours(ima_frames_block_bytes(frames, 1), 0xEE);
      Bytes reference(wavio::ima_block_bytes(frames), 0xEE);
      ImaState a{0, index};
      ImaState b{0, index};
      ima_encode_frames(x.data(), frames, 1, &a, ours.data());
      wavio::ima_encode_block(x.data(), frames, &b, reference.data());
      EXPECT_EQ(ours, reference) << frames << " frames from index " << index;
      EXPECT_EQ(a.predicted, b.predicted);
      EXPECT_EQ(a.step_index, b.step_index);
    }
  }
}

TEST(ImaBlocks, EachChannelIsItsOwnOneChannelBlock) {
  for (std::size_t channels : {2u, 3u, 6u, 8u}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    const std::size_t frames = 505;
    const Samples x = tones(3 * frames, channels, static_cast<unsigned>(channels));
    std::vector<ImaState> states(channels);
    // Starting indexes of 0, 10, 20 up to 70 for an eighth channel differ, so using another
    // channel's state would change the codes.
    for (std::size_t c = 0; c < channels; ++c) states[c].step_index = static_cast<int>(10 * c);
    std::vector<ImaState> mono_states = states;
    for (std::size_t block = 0; block < 3; ++block) {
      const std::int16_t* in = x.data() + block * frames * channels;
      Bytes bytes(ima_frames_block_bytes(frames, channels));
      ASSERT_EQ(bytes.size(), 256 * channels);
      ima_encode_frames(in, frames, channels, states.data(), bytes.data());

      Samples decoded(frames * channels);
      const wavio::ImaBlockDecode got =
          ima_decode_frames(bytes.data(), bytes.size(), channels, frames, frames, decoded.data());
      ASSERT_FALSE(got.bad_step_index);
      ASSERT_EQ(got.samples, frames);
      for (std::size_t c = 0; c < channels; ++c) {
        const Samples one = channel_of(Samples(in, in + frames * channels), channels, c);
        Bytes mono(wavio::ima_block_bytes(frames));
        wavio::ima_encode_block(one.data(), frames, &mono_states[c], mono.data());
        EXPECT_EQ(gather_channel(bytes, channels, c), mono) << "channel " << c;
        EXPECT_EQ(states[c].step_index, mono_states[c].step_index) << "channel " << c;

        Samples mono_decoded(frames);
        wavio::ima_decode_block(mono.data(), mono.size(), frames, mono_decoded.data());
        EXPECT_EQ(channel_of(decoded, channels, c), mono_decoded) << "channel " << c;
        // Signal and error energy are summed over the block; their ratio catches two coders that
        // agree with each other but both stray from the input.
        double signal = 0;
        double noise = 0;
        for (std::size_t f = 0; f < frames; ++f) {
          signal += static_cast<double>(one[f]) * one[f];
          const double d = mono_decoded[f] - one[f];
          noise += d * d;
        }
        // About 36 to 49 dB here, less where the step starts low and the tone is fast.
        EXPECT_GT(10 * std::log10(signal / noise), 33.0) << "channel " << c;
      }
    }
  }
}

// 12 frames leave only 3 codes per channel in the second group of 8. The encoder has to complete
// it as if the last frame went on, which the 17-frame input (1 + 8 + 8) spells out.
TEST(ImaBlocks, ShortInputRepeatsItsLastFrame) {
  const std::size_t channels = 2;
  const Samples x = tones(12, channels, 3);  // 1 + 8 + 3: the second group is cut
  Samples padded = x;
  for (std::size_t f = 12; f < 17; ++f) {
    padded.push_back(x[11 * channels]);
    padded.push_back(x[11 * channels + 1]);
  }
  Bytes cut(ima_frames_block_bytes(12, channels), 0xEE);
  Bytes full(ima_frames_block_bytes(17, channels), 0xEE);
  ASSERT_EQ(cut.size(), full.size());
  std::vector<ImaState> a(channels), b(channels);
  ima_encode_frames(x.data(), 12, channels, a.data(), cut.data());
  ima_encode_frames(padded.data(), 17, channels, b.data(), full.data());
  EXPECT_EQ(cut, full);
}

// A frame counts once the last channel's code for it is there. With 2 channels the headers end at
// byte 8 and channel 0's first word at 12, so a 13th byte brings channel 1's first two codes and
// the count goes from 1 to 3.
TEST(ImaBlocks, CutBlockGivesTheFramesWhoseCodesAreAllPresent) {
  struct Case {
    std::size_t channels, size, max_frames, frames;
  };
  const Case cases[] = {
      {2, 0, 505, 0},      {2, 7, 505, 0},   // headers incomplete
      {2, 8, 505, 1},                        // the header frame
      {2, 12, 505, 1},     {2, 13, 505, 3},  // channel 0's codes alone do not make a frame
      {2, 15, 505, 7},     {2, 16, 505, 9}, {2, 511, 505, 503}, {2, 512, 505, 505},
      {2, 4096, 505, 505},  // bytes past the block are not read
      {2, 512, 100, 100},  {2, 512, 1, 1},  {2, 512, 0, 0},     {6, 24, 505, 1},
      {6, 44, 505, 1},     {6, 45, 505, 3}, {6, 48, 505, 9},    {1, 3, 505, 0},
      {1, 4, 505, 1},      {1, 5, 505, 3},  {1, 256, 505, 505},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.size) +
                 " bytes, at most " + std::to_string(c.max_frames));
    const Samples x = tones(505, c.channels, 11);
    std::vector<ImaState> states(c.channels);
    // Larger than the biggest block here (6 * 256 = 1536), so the case that passes a size of 4096
    // still has that much memory behind it.
    Bytes bytes(4096, 0);
    ima_encode_frames(x.data(), 505, c.channels, states.data(), bytes.data());
    Samples whole(505 * c.channels);
    ima_decode_frames(bytes.data(), 256 * c.channels, c.channels, 505, 505, whole.data());

    // One extra element keeps a guard after the frames even when all 505 come back.
    Samples out(505 * c.channels + 1, 0x5555);
    const wavio::ImaBlockDecode got =
        ima_decode_frames(bytes.data(), c.size, c.channels, 505, c.max_frames, out.data());
    EXPECT_FALSE(got.bad_step_index);
    ASSERT_EQ(got.samples, c.frames);
    const auto n = static_cast<std::ptrdiff_t>(c.frames * c.channels);
    EXPECT_EQ(Samples(out.begin(), out.begin() + n), Samples(whole.begin(), whole.begin() + n));
    EXPECT_EQ(out[static_cast<std::size_t>(n)], 0x5555) << "wrote past the frames it counted";
    if (c.channels == 1 && c.max_frames == 505) {
      Samples mono(505);
      EXPECT_EQ(wavio::ima_decode_block(bytes.data(), c.size, 505, mono.data()).samples, c.frames);
    }
  }
}

TEST(ImaBlocks, BadStepIndexInAnyHeaderWritesNothing) {
  const std::size_t channels = 3;
  const Samples x = tones(505, channels, 5);
  std::vector<ImaState> states(channels);
  Bytes bytes(256 * channels);
  ima_encode_frames(x.data(), 505, channels, states.data(), bytes.data());
  for (std::size_t bad = 0; bad < channels; ++bad) {
    // 89 is the first index past the end of the 89-entry step table, and 255 is the largest a byte
    // can hold.
    for (std::uint8_t index : {89, 255}) {
      Bytes forged = bytes;
      // Byte 2 of a channel's 4-byte header holds its step index: bytes 2, 6 and 10 here.
      forged[4 * bad + 2] = index;
      Samples out(505 * channels, 0x5555);
      const wavio::ImaBlockDecode got =
          ima_decode_frames(forged.data(), forged.size(), channels, 505, 505, out.data());
      EXPECT_TRUE(got.bad_step_index) << "channel " << bad << ", index " << int(index);
      EXPECT_EQ(got.samples, 0u);
      // The whole buffer is compared, so a decoder that stores the header samples of earlier
      // channels before it reaches the bad one fails.
      EXPECT_EQ(out, Samples(505 * channels, 0x5555));
    }
  }
  // A step index of 88 is the last valid one, and no channels decode to no frames.
  bytes[2] = 88;
  Samples out(505 * channels);
  EXPECT_EQ(ima_decode_frames(bytes.data(), bytes.size(), channels, 505, 505, out.data()).samples,
            505u);
  EXPECT_EQ(ima_decode_frames(bytes.data(), bytes.size(), 0, 505, 505, out.data()).samples, 0u);
}

}  // namespace
