/*
 * Tests an MS ADPCM block codec from several independent sides. Fixed byte sequences pin the
 * decoder's arithmetic, while encoder output is decoded again and judged by signal-to-noise ratio,
 * by a second decoder written here, or by a brute-force search for the predictor. Most tests start
 * from the standard layout for a channel count, change the fields they need, and feed blocks from
 * the synthetic signal generator through encode and then decode. Output buffers are often
 * prefilled with a marker value, so bytes or samples left unwritten, or written by mistake, show
 * up in the comparison. The last two tests cover the format chunk's extra bytes, both written and
 * parsed.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/ms_adpcm_codec.hpp"

namespace {

using wavio::detail::ms_adpcm_decode_block;
using wavio::detail::ms_adpcm_encode_block;
using wavio::detail::ms_adpcm_standard_layout;
using wavio::detail::MsAdpcmLayout;
using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

// A layout of the standard table with blocks of `block_align` bytes.
MsAdpcmLayout layout_of(std::size_t channels, std::size_t block_align) {
  MsAdpcmLayout layout = ms_adpcm_standard_layout(channels);
  layout.block_align = block_align;
  // This has to be recomputed whenever block_align changes, because the two fields describe the
  // same block. One channel in 9 bytes gives 2 frames from the header plus 2 code bytes of 2 codes
  // each, so 6.
  layout.samples_per_block = wavio::detail::ms_adpcm_samples_per_block(block_align, channels);
  return layout;
}

// Interleaved frames: two tones per channel with noise.
Samples signal(std::size_t frames, std::size_t channels, unsigned seed) {
  // The seed fixes the engine's sequence, so a given seed yields the same samples on each run with
  // the same standard library.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-400, 400);
  Samples x(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      const double t = static_cast<double>(f);
      const double v = 9000 * std::sin(0.031 * (c + 1) * t) + 5000 * std::sin(0.29 * t + c);
      // The peak is at most 9000 + 5000 + 400 = 14400, so the narrowing cast cannot wrap.
      x[f * channels + c] = static_cast<std::int16_t>(std::lround(v) + noise(rng));
    }
  }
  return x;
}

// The bytes hold whole blocks, including a padded last one, while the decoded samples have exactly
// the length of the input, so the two can be compared element by element.
struct Coded {
  Bytes bytes;
  Samples decoded;
};

// Encodes the input block by block and decodes each block straight away with the same layout. The
// sample count must be a multiple of layout.channels, since the frame count comes from a plain
// division.
Coded round_trip(const MsAdpcmLayout& layout, const Samples& x) {
  const std::size_t frames = x.size() / layout.channels;
  // Rounds up so that a partial tail gets its own block: with 500 frames per block, 1001 frames
  // need 3 blocks.
  const std::size_t blocks = (frames + layout.samples_per_block - 1) / layout.samples_per_block;
  Coded coded{Bytes(blocks * layout.block_align), Samples(x.size())};
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t first = b * layout.samples_per_block;
    // Only the last block can be shorter. Passing the same n to the decoder keeps it from writing
    // the padding frames past the end of the decoded buffer.
    const std::size_t n = std::min(layout.samples_per_block, frames - first);
    const std::uint8_t* block = coded.bytes.data() + b * layout.block_align;
    ms_adpcm_encode_block(layout, x.data() + first * layout.channels, n,
                          coded.bytes.data() + b * layout.block_align);
    const wavio::detail::MsAdpcmBlockDecode got = ms_adpcm_decode_block(
        layout, block, layout.block_align, n, coded.decoded.data() + first * layout.channels);
    EXPECT_FALSE(got.bad_predictor);
    EXPECT_EQ(got.frames, n);
  }
  return coded;
}

// Ratio of summed signal power to summed error power, in decibels. An exact copy has zero noise
// and gives infinity, which passes any lower bound, but silence decoded exactly is 0 / 0, a NaN
// that fails every comparison.
double snr_db(const Samples& x, const Samples& y) {
  double signal = 0;
  double noise = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    signal += static_cast<double>(x[i]) * x[i];
    const double d = static_cast<double>(x[i]) - y[i];
    noise += d * d;
  }
  return 10 * std::log10(signal / noise);
}

// Compares the decoder with literal frames, so an error shared by encoder and decoder cannot
// cancel out here. In the mono header the predictor comes first, then the 16-bit delta, the second
// sample and the first sample, low byte first; the output starts with the first sample, so the
// last two header fields come out in reverse.
TEST(MsAdpcmDecode, WorkedBlocks) {
  // Blocks of one channel and 9 bytes: the 7-byte header and two code bytes, 6 frames.
  struct Case {
    const char* what;
    Bytes block;
    Samples frames;
  };
  // In the second case a delta wrapped to 16 bits would be 71953 - 65536 = 6417, and the fourth
  // frame would come out as 6417 instead of 32767. That is how the case tells a wide delta from a
  // wrapped one.
  const Case cases[] = {
      // Predictor 4 (240, 0), delta 16, samples -1 (second) and 100 (first); codes 0, 7, -8, -1.
      // 240 * -1 / 256 rounds down to -1; 111 * 240 / 256 = 104.06; -200 * 240 / 256 = -187.5.
      // The deltas run 16, 16 (230 * 16 / 256 is 14, held at 16), 38, 114.
      {"predictions round down",
       {4, 16, 0, 0xFF, 0xFF, 100, 0, 0x07, 0x8F},
       {100, -1, -1, 111, -200, -302}},
      // Predictor 2 (0, 0): each sample is code * delta. 614 * 30000 / 256 = 71953 grows past
      // 16 bits and is not wrapped.
      {"delta past 16 bits",
       {2, 0x30, 0x75, 0, 0, 0, 0, 0x71, 0x1F},
       {0, 0, 32767, 32767, 32767, -32768}},
      // The header's delta is signed: -32768 gives one sample, then the floor of 16.
      {"negative delta", {2, 0x00, 0x80, 0, 0, 0, 0, 0x11, 0x10}, {0, 0, -32768, 16, 16, 0}},
      // Predictor 1 (512, -256): 2 * 32767 + 32768 is far out of range and clamps.
      {"clamped prediction",
       {1, 16, 0, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00},
       {-32768, 32767, 32767, 32767, 32767, 32767}},
  };
  const MsAdpcmLayout layout = layout_of(1, 9);
  ASSERT_EQ(layout.samples_per_block, 6u);
  for (const Case& c : cases) {
    // The marker fill means a frame the decoder skips stays at 0x5555 and fails the comparison,
    // where a zero fill could match an expected 0.
    Samples out(6, 0x5555);
    const wavio::detail::MsAdpcmBlockDecode got =
        ms_adpcm_decode_block(layout, c.block.data(), c.block.size(), 6, out.data());
    EXPECT_FALSE(got.bad_predictor) << c.what;
    EXPECT_EQ(got.frames, 6u) << c.what;
    EXPECT_EQ(out, c.frames) << c.what;
  }
}

// Checks quality over 40 consecutive blocks and then inspects the raw headers. The header groups
// its fields by kind, not by channel: all predictor bytes come first, then all deltas. In stereo,
// channel 1 has its predictor at byte 1 and its delta at bytes 4 and 5.
TEST(MsAdpcmCodec, RoundTripStaysCloseAndDeltasFitSixteenBits) {
  for (std::size_t channels : {1u, 2u, 3u}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    const MsAdpcmLayout layout = ms_adpcm_standard_layout(channels);
    ASSERT_EQ(layout.block_align, 256 * channels);
    ASSERT_EQ(layout.samples_per_block, 500u);
    const Samples x = signal(20000, channels, static_cast<unsigned>(channels));
    const Coded coded = round_trip(layout, x);
    // This signal gives about 39 dB.
    EXPECT_GT(snr_db(x, coded.decoded), 35.0);
    for (std::size_t at = 0; at < coded.bytes.size(); at += layout.block_align) {
      for (std::size_t c = 0; c < channels; ++c) {
        EXPECT_LT(coded.bytes[at + c], 7) << "predictor, block at " << at;
        // The two bytes are joined as an unsigned number, so a delta stored with its top bit set
        // reads as 32768 or more and fails the upper bound instead of appearing negative.
        const int delta =
            coded.bytes[at + channels + 2 * c] | (coded.bytes[at + channels + 2 * c + 1] << 8);
        EXPECT_GE(delta, 16) << "block at " << at;
        EXPECT_LE(delta, 32767) << "block at " << at;
      }
    }
  }
}

// Constant inputs must survive exactly, since the two header samples and zero codes can reproduce
// them. The square and alternating inputs jump across the full 16-bit range, where both the
// prediction and the reconstructed sample run into the clamps.
TEST(MsAdpcmCodec, ExtremeSignalsStayWithinTheirRange) {
  const MsAdpcmLayout layout = ms_adpcm_standard_layout(1);
  struct Case {
    const char* what;
    Samples x;
    double snr_db;  // the least expected; 0: decoded exactly
  };
  std::vector<Case> cases;
  cases.push_back({"silence", Samples(1000, 0), 0});
  cases.push_back({"constant", Samples(1000, -32768), 0});
  Samples square(2000);
  // Three samples at the minimum, then three at the maximum, giving a period of 6 samples.
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 3) % 2 ? 32767 : -32768;
  cases.push_back({"full-scale square", square, 15});  // about 19 dB
  Samples alternate(2000);
  for (std::size_t i = 0; i < alternate.size(); ++i) alternate[i] = i % 2 ? 32767 : -32768;
  cases.push_back({"full-scale alternation", alternate, 15});  // about 24 dB
  for (const Case& c : cases) {
    const Coded coded = round_trip(layout, c.x);
    // Exact cases need their own comparison because silence has no defined signal-to-noise ratio.
    if (c.snr_db == 0) {
      EXPECT_EQ(coded.decoded, c.x) << c.what;
    } else {
      EXPECT_GT(snr_db(c.x, coded.decoded), c.snr_db) << c.what;
    }
  }
}

// A decoder that holds the delta in 16 bits, wrapping it past 32767, as some in use do.
Samples decode_with_16_bit_delta(const MsAdpcmLayout& layout, const Bytes& block) {
  // The fixed offsets below are those of a one-channel header, so this decoder takes mono blocks
  // only. The block must hold all the codes for samples_per_block frames, and its first byte must
  // index the coefficient table.
  const wavio::detail::MsAdpcmCoefficients c = layout.coefficients[block[0]];
  std::int16_t delta = static_cast<std::int16_t>(block[1] | (block[2] << 8));
  int s1 = static_cast<std::int16_t>(block[3] | (block[4] << 8));
  int s2 = static_cast<std::int16_t>(block[5] | (block[6] << 8));
  // The header stores the newer sample first, but the older one is played first.
  Samples out{static_cast<std::int16_t>(s2), static_cast<std::int16_t>(s1)};
  for (std::size_t n = 0; out.size() < layout.samples_per_block; ++n) {
    // The high half of each code byte comes before the low half: codes 0 and 1 both come from
    // block[7], and code 2 starts block[8].
    const int nibble = n % 2 == 0 ? block[7 + n / 2] >> 4 : block[7 + n / 2] & 0x0F;
    // The shift rounds towards negative infinity, unlike a division by 256: -240 >> 8 is -1, while
    // -240 / 256 is 0. Both decoders must round alike, or the error feeds into every later
    // prediction.
    const int predicted = (s1 * c.coef1 + s2 * c.coef2) >> 8;
    const int sample =
        std::clamp(predicted + (nibble >= 8 ? nibble - 16 : nibble) * delta, -32768, 32767);
    // The sample above uses the old delta, and the adaptation applies from the next code on. The
    // table is indexed by the raw code 0 to 15, not its signed value. The cast makes the wrap
    // visible: delta 20000 with code 7 gives 614 * 20000 / 256 = 47968, which wraps to -17568 and
    // is then raised to 16.
    delta = static_cast<std::int16_t>(
        (wavio::detail::ms_adpcm_adaptation_table[static_cast<std::size_t>(nibble)] * delta) >> 8);
    if (delta < 16) delta = 16;
    // The older sample must take over s1 before s1 is overwritten, and both keep the clamped
    // sample, not the raw prediction.
    s2 = s1;
    s1 = sample;
    out.push_back(static_cast<std::int16_t>(sample));
  }
  return out;
}

// Encodes 20 blocks of full-scale noise and requires the wide and the 16-bit decoder to give
// identical frames. They can part only once a delta passes 32767, so agreement shows that the
// encoder's choice of codes did not let a wrapped delta change the output.
TEST(MsAdpcmEncode, DeltasStayWhereSixteenBitDecodersAgree) {
  // With only the pair (512, -256), predictions of full-scale noise overshoot by up to twice
  // the range, and unchecked codes would drive the delta far past 16 bits.
  MsAdpcmLayout layout = ms_adpcm_standard_layout(1);
  layout.coefficients = {{512, -256}};
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> full(-32768, 32767);
  Samples x(500 * 20);
  for (auto& v : x) v = static_cast<std::int16_t>(full(rng));
  for (std::size_t first = 0; first < x.size(); first += 500) {
    Bytes block(layout.block_align);
    ms_adpcm_encode_block(layout, x.data() + first, 500, block.data());
    Samples ours(500);
    // The frame count is asserted first, because a refused block would leave zeros in the buffer
    // and make the next comparison misleading.
    ASSERT_EQ(ms_adpcm_decode_block(layout, block.data(), block.size(), 500, ours.data()).frames,
              500u);
    ASSERT_EQ(decode_with_16_bit_delta(layout, block), ours) << "block at frame " << first;
  }
}

TEST(MsAdpcmEncode, ShortBlockRepeatsItsLastFrameAndIsDeterministic) {
  const MsAdpcmLayout layout = ms_adpcm_standard_layout(2);
  const Samples x = signal(123, 2, 9);
  // Builds by hand the 500-frame block the encoder should behave as if it had received. The
  // repeated frame is read from x, not from padded, since inserting a vector's own range into
  // itself is undefined.
  Samples padded = x;
  while (padded.size() < 1000) padded.insert(padded.end(), x.end() - 2, x.end());
  // Different fill bytes expose any position the encoder leaves unwritten: it would hold 0xEE in
  // one block and 0x11 in the other, so the two could not be equal.
  Bytes cut(layout.block_align, 0xEE);
  Bytes again(layout.block_align, 0x11);
  Bytes full(layout.block_align);
  ms_adpcm_encode_block(layout, x.data(), 123, cut.data());
  ms_adpcm_encode_block(layout, x.data(), 123, again.data());
  ms_adpcm_encode_block(layout, padded.data(), 500, full.data());
  EXPECT_EQ(cut, again);
  EXPECT_EQ(cut, full);
  // One frame: both header samples are that frame.
  Bytes one(layout.block_align);
  // A single frame leaves no second sample for the header, so the repeat rule already applies
  // there, and two decoded frames must both equal x[0], x[1].
  ms_adpcm_encode_block(layout, x.data(), 1, one.data());
  Samples out(1000);
  ASSERT_EQ(ms_adpcm_decode_block(layout, one.data(), one.size(), 2, out.data()).frames, 2u);
  EXPECT_EQ(Samples(out.begin(), out.begin() + 4), (Samples{x[0], x[1], x[0], x[1]}));
}

// Blocks coded side by side are the blocks coded one at a time, for any channel count.
TEST(MsAdpcmEncode, BlocksCodedTogetherMatchBlocksCodedAlone) {
  for (const std::size_t channels : {1u, 2u, 3u}) {
    // The counts take in single blocks, even and odd groups and a longer run, so a batch that
    // handles several blocks at once must also get its remainder right.
    for (const std::size_t blocks : {1u, 2u, 3u, 4u, 5u, 9u}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(blocks) + " blocks");
      const MsAdpcmLayout layout = ms_adpcm_standard_layout(channels);
      const Samples x = signal(blocks * layout.samples_per_block, channels, 11);
      Bytes alone(blocks * layout.block_align);
      for (std::size_t b = 0; b < blocks; ++b) {
        ms_adpcm_encode_block(layout, x.data() + b * layout.samples_per_block * channels,
                              layout.samples_per_block, alone.data() + b * layout.block_align);
      }
      // The fill differs from the zeros in the other buffer, so a byte that neither call writes
      // still fails the comparison.
      Bytes together(blocks * layout.block_align, 0xEE);
      wavio::detail::ms_adpcm_encode_blocks(layout, x.data(), blocks, together.data());
      EXPECT_EQ(together, alone);
    }
  }
}

// Each channel's predictor is the pair of the file's table whose prediction from the input is
// off by the least summed magnitude (the first of equals), whatever the table: the standard
// one, longer ones, and pairs too large for 32-bit sums.
TEST(MsAdpcmEncode, PredictorIsThePairOfLeastPredictionError) {
  using wavio::detail::MsAdpcmCoefficients;
  std::vector<MsAdpcmCoefficients> longer(wavio::detail::ms_adpcm_coefficients.begin(),
                                          wavio::detail::ms_adpcm_coefficients.end());
  longer.push_back({300, -60});
  longer.push_back({-100, 50});
  std::vector<MsAdpcmCoefficients> wide = longer;
  // Inserting at index 3 shifts the later pairs up by one, so the expected index has to follow the
  // table's order and not the standard numbering. A prediction from such pairs can reach about 8.4
  // million after the shift, and 498 errors of that size exceed a signed 32-bit sum.
  wide.insert(wide.begin() + 3, {30000, -29000});
  wide.push_back({-32768, 32767});
  std::vector<MsAdpcmCoefficients> many;
  // Forty pairs running from (0, 0) to (312, -117), with neighbours that differ little, so the
  // search has to separate close candidates across a long table.
  for (int i = 0; i < 40; ++i) {
    many.push_back({static_cast<std::int16_t>(8 * i), static_cast<std::int16_t>(-3 * i)});
  }
  for (const auto& table : {longer, wide, many}) {
    SCOPED_TRACE(std::to_string(table.size()) + " pairs");
    MsAdpcmLayout layout = ms_adpcm_standard_layout(2);
    layout.coefficients = table;
    for (const unsigned seed : {1u, 2u, 3u}) {
      const Samples x = signal(layout.samples_per_block, 2, seed);
      Bytes block(layout.block_align);
      ms_adpcm_encode_block(layout, x.data(), layout.samples_per_block, block.data());
      for (std::size_t c = 0; c < 2; ++c) {
        std::size_t best = 0;
        std::int64_t best_error = 0;
        for (std::size_t p = 0; p < table.size(); ++p) {
          std::int64_t error = 0;
          // Starts at frame 2 because the first two frames are stored in the header and need no
          // prediction. Predictions use the original input, not decoded samples, so the choice
          // does not depend on the codes or deltas picked later.
          for (std::size_t f = 2; f < layout.samples_per_block; ++f) {
            const std::int64_t predicted = (std::int64_t{x[2 * (f - 1) + c]} * table[p].coef1 +
                                            std::int64_t{x[2 * (f - 2) + c]} * table[p].coef2) >>
                                           8;
            error += std::abs(x[2 * f + c] - predicted);
          }
          // The strict comparison keeps the earlier pair when two errors are equal; the test on p
          // lets the first pair set the starting value.
          if (p == 0 || error < best_error) {
            best = p;
            best_error = error;
          }
        }
        EXPECT_EQ(block[c], best) << "channel " << c << ", seed " << seed;
      }
    }
  }
}

// One bad index must reject the whole block. Forging channel 1 alone, with channel 0 still valid,
// shows that the indices of both channels are checked before any sample is written. Index 7 is the
// first beyond the standard table of 7 pairs, and 255 is the largest a byte can hold.
TEST(MsAdpcmDecode, PredictorBeyondTheTableWritesNothing) {
  const MsAdpcmLayout stereo = ms_adpcm_standard_layout(2);
  Bytes block(stereo.block_align);
  ms_adpcm_encode_block(stereo, signal(500, 2, 4).data(), 500, block.data());
  for (std::size_t channel : {0u, 1u}) {
    for (std::uint8_t index : {7, 255}) {
      Bytes forged = block;
      forged[channel] = index;
      Samples out(1000, 0x5555);
      const wavio::detail::MsAdpcmBlockDecode got =
          ms_adpcm_decode_block(stereo, forged.data(), forged.size(), 500, out.data());
      // The index is converted to int because a stream prints an 8-bit value as a character.
      EXPECT_TRUE(got.bad_predictor) << "channel " << channel << ", index " << int(index);
      EXPECT_EQ(got.frames, 0u);
      EXPECT_EQ(out, Samples(1000, 0x5555));
    }
  }
  // A file's own table of 8 pairs makes index 7 valid; an empty one makes none valid.
  MsAdpcmLayout eight = stereo;
  eight.coefficients.push_back({128, 64});
  Bytes seventh = block;
  seventh[1] = 7;
  Samples out(1000);
  EXPECT_EQ(ms_adpcm_decode_block(eight, seventh.data(), seventh.size(), 500, out.data()).frames,
            500u);
  MsAdpcmLayout none = stereo;
  none.coefficients.clear();
  EXPECT_TRUE(
      ms_adpcm_decode_block(none, block.data(), block.size(), 500, out.data()).bad_predictor);
}

// Decodes the same block at various lengths. A frame counts only when every channel's code is
// present: with 3 channels, 22 bytes leave one code byte after the 21-byte header, 2 codes for 3
// channels, so only the 2 header frames remain. With 23 bytes there are 4 codes, enough for one
// more frame, and one is left over. Sizes beyond block_align add nothing.
TEST(MsAdpcmDecode, CutBlockGivesTheFramesWhoseCodesAreAllPresent) {
  struct Case {
    std::size_t channels, size, max_frames, frames;
  };
  const Case cases[] = {
      {1, 0, 500, 0},     {1, 6, 500, 0},     {1, 7, 500, 2},      {1, 8, 500, 4},
      {1, 255, 500, 498}, {1, 256, 500, 500}, {1, 4096, 500, 500}, {2, 13, 500, 0},
      {2, 14, 500, 2},    {2, 15, 500, 3},    {2, 16, 500, 4},     {2, 512, 500, 500},
      {2, 512, 1, 1},     {2, 512, 0, 0},     {2, 512, 77, 77},    {3, 21, 500, 2},
      {3, 22, 500, 2},    {3, 23, 500, 3},    {3, 768, 500, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.size) +
                 " bytes, at most " + std::to_string(c.max_frames));
    const MsAdpcmLayout layout = ms_adpcm_standard_layout(c.channels);
    // Allocated at the largest size in the table, so the 4096-byte case may read past the 256-byte
    // block without leaving the buffer.
    Bytes bytes(4096, 0);
    ms_adpcm_encode_block(layout, signal(500, c.channels, 2).data(), 500, bytes.data());
    Samples whole(500 * c.channels);
    ms_adpcm_decode_block(layout, bytes.data(), layout.block_align, 500, whole.data());

    // One extra marker element leaves something to check after the last frame even when all 500
    // are decoded.
    Samples out(500 * c.channels + 1, 0x5555);
    const wavio::detail::MsAdpcmBlockDecode got =
        ms_adpcm_decode_block(layout, bytes.data(), c.size, c.max_frames, out.data());
    EXPECT_FALSE(got.bad_predictor);
    ASSERT_EQ(got.frames, c.frames);
    const auto n = static_cast<std::ptrdiff_t>(c.frames * c.channels);
    // A cut block must give the same leading frames as the whole one, since each sample depends
    // only on earlier codes and the header.
    EXPECT_EQ(Samples(out.begin(), out.begin() + n), Samples(whole.begin(), whole.begin() + n));
    EXPECT_EQ(out[static_cast<std::size_t>(n)], 0x5555) << "wrote past the frames it counted";
  }
}

// The 32 bytes are the samples per block, the pair count and 7 pairs of 4 bytes, each value low
// byte first. 0xF4, 0x01 reads 500, and 0x00, 0xFF reads -256 as a signed number. Parsing them
// again must restore the layout.
TEST(MsAdpcmFormat, ExtraBytesOfTheStandardLayoutAndBack) {
  const MsAdpcmLayout layout = ms_adpcm_standard_layout(2);
  const Bytes extra = wavio::detail::ms_adpcm_format_extra(layout);
  EXPECT_EQ(extra, (Bytes{0xF4, 0x01, 7,    0, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,
                          0xFF, 0x00, 0x00, 0, 0,    0xC0, 0x00, 0x40, 0x00, 0xF0, 0x00,
                          0x00, 0x00, 0xCC, 1, 0x30, 0xFF, 0x88, 0x01, 0x18, 0xFF}));
  const wavio::detail::MsAdpcmFormatParse back =
      wavio::detail::parse_ms_adpcm_format(2, 512, extra.data(), extra.size());
  ASSERT_EQ(back.error, "");
  EXPECT_EQ(back.layout.channels, 2u);
  EXPECT_EQ(back.layout.block_align, 512u);
  EXPECT_EQ(back.layout.samples_per_block, 500u);
  ASSERT_EQ(back.layout.coefficients.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(back.layout.coefficients[i].coef1, layout.coefficients[i].coef1);
    EXPECT_EQ(back.layout.coefficients[i].coef2, layout.coefficients[i].coef2);
  }
}

TEST(MsAdpcmFormat, ParseChecksEachField) {
  // Extra bytes: samples per block, a count of pairs, and that many pairs of the given bytes.
  const auto extra = [](std::uint16_t samples, std::uint16_t count, std::size_t pairs) {
    Bytes b{static_cast<std::uint8_t>(samples), static_cast<std::uint8_t>(samples >> 8),
            static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
    for (std::size_t i = 0; i < pairs; ++i) b.insert(b.end(), {0x00, 0x80, 0xFF, 0x7F});
    return b;
  };
  struct Case {
    std::size_t channels, block_align;
    Bytes extra;
    std::string error;  // empty: accepted
    std::size_t pairs;
  };
  // Samples per block must match the block size exactly: two channels in 256 bytes give 2 + (256 -
  // 14) * 2 / 2 = 244. A list of 300 pairs is accepted but cut to 256, as many as a one-byte
  // predictor index can reach.
  const Case cases[] = {
      {1, 256, extra(500, 7, 7), "", 7},
      {1, 256, extra(500, 1, 1), "", 1},
      {1, 256, extra(500, 7, 8), "", 7},  // bytes past the listed pairs are ignored
      {1, 256, extra(500, 300, 300), "", 256},
      {2, 14, extra(2, 7, 7), "", 7},  // headers alone
      {1, 256, extra(500, 7, 0), "fmt chunk lists 7 coefficient pairs in 0 bytes", 0},
      {1, 256, extra(500, 7, 6), "fmt chunk lists 7 coefficient pairs in 24 bytes", 0},
      {1, 256, extra(500, 0, 0), "fmt chunk lists no predictor coefficients", 0},
      {1, 256, Bytes{0xF4, 0x01, 7},
       "fmt chunk has 3 extra bytes, too few for samples per block and coefficient count", 0},
      {1, 256, extra(499, 7, 7), "samples per block is 499, but a block of 256 bytes holds 500", 0},
      {2, 256, extra(500, 7, 7), "samples per block is 500, but a block of 256 bytes holds 244", 0},
      {2, 13, extra(2, 7, 7), "block align 13 cannot hold the 14-byte block header of 2 channels",
       0},
      {1, 0, extra(2, 7, 7), "block align 0 cannot hold the 7-byte block header of 1 channel", 0},
      {0, 256, extra(500, 7, 7), "fmt chunk gives 0 channels", 0},
  };
  for (const Case& c : cases) {
    const wavio::detail::MsAdpcmFormatParse parse = wavio::detail::parse_ms_adpcm_format(
        c.channels, c.block_align, c.extra.data(), c.extra.size());
    EXPECT_EQ(parse.error, c.error) << c.channels << " channels, " << c.block_align << " bytes";
    EXPECT_EQ(parse.layout.coefficients.size(), c.pairs);
    // Rejected formats are expected to carry no pairs, and calling back() on an empty vector is
    // undefined.
    if (c.pairs != 0) {
      EXPECT_EQ(parse.layout.coefficients.back().coef1, -32768);
      EXPECT_EQ(parse.layout.coefficients.back().coef2, 32767);
    }
  }
}

}  // namespace
