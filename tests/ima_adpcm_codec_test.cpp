/*
 * Checks the one-channel IMA ADPCM coder from the bottom up: the tables, the reconstruction of a
 * sample from a 4-bit code, the choice of a code, and whole blocks. The tests rest on one rule:
 * after equal codes from equal states, encoder and decoder hold the same prediction and step
 * index. Expected block contents are therefore taken from the encoder's state and not from the
 * input, which the codec keeps only approximately. Between blocks the step index carries over in
 * the caller's state, while the prediction restarts from the block header.
 */
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "wavio/wavio.hpp"

namespace {

using wavio::ImaState;

TEST(ImaTables, HoldTheStandardValues) {
  ASSERT_EQ(wavio::ima_step_table.size(), 89u);
  EXPECT_EQ((std::vector<int>(wavio::ima_step_table.begin(), wavio::ima_step_table.begin() + 10)),
            (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14, 16, 17}));
  EXPECT_EQ((std::vector<int>(wavio::ima_step_table.end() - 4, wavio::ima_step_table.end())),
            (std::vector<int>{24623, 27086, 29794, 32767}));
  for (std::size_t i = 1; i < wavio::ima_step_table.size(); ++i) {
    // Each step is about 10 % above the one before.
    EXPECT_GT(wavio::ima_step_table[i], wavio::ima_step_table[i - 1]) << i;
    EXPECT_LE(wavio::ima_step_table[i], wavio::ima_step_table[i - 1] * 12 / 10 + 1) << i;
  }
  // Codes 0 to 3 lower the index by 1 and 4 to 7 raise it by 2 to 8; bit 3 is the sign, so the
  // second half repeats the first.
  EXPECT_EQ((std::vector<int>(wavio::ima_index_table.begin(), wavio::ima_index_table.end())),
            (std::vector<int>{-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8}));
}

// The change is step >> 3, plus step, step >> 1 and step >> 2 for the code bits worth 4, 2 and 1,
// subtracted when the bit worth 8 is set. From 100 at index 10 the step is 19, so code 4 gives 100
// + 2 + 19 = 121 and index 12. The state 40000/200 first becomes 32767/88, then saturates again
// while the index drops to 87.
TEST(ImaReconstruct, WorkedStepsAndClamps) {
  struct Case {
    ImaState before;
    std::uint8_t code;
    ImaState after;
  };
  const Case cases[] = {
      {{0, 0}, 15, {-11, 8}},  // 0 + 1 + 3 + 7, downwards
      {{0, 0}, 0, {0, 0}},     // 7 >> 3 is 0, and the index stays at its floor
      {{0, 0}, 7, {11, 8}},
      {{100, 10}, 1, {106, 9}},          // step 19: 2 + 4
      {{100, 10}, 2, {111, 9}},          // 2 + 9
      {{100, 10}, 4, {121, 12}},         // 2 + 19
      {{32000, 88}, 7, {32767, 88}},     // saturates, index held at 88
      {{-32000, 88}, 15, {-32768, 88}},  // saturates downwards
      {{0, 88}, 0x1F, {-32768, 88}},     // only the low four bits count
      {{40000, 200}, 0, {32767, 87}},    // a state out of bounds is brought into them first
      {{-40000, -5}, 8, {-32768, 0}},
  };
  for (const Case& c : cases) {
    ImaState state = c.before;
    wavio::ima_reconstruct(&state, c.code);
    EXPECT_EQ(state.predicted, c.after.predicted)
        << c.before.predicted << "/" << c.before.step_index << " code " << int(c.code);
    EXPECT_EQ(state.step_index, c.after.step_index)
        << c.before.predicted << "/" << c.before.step_index << " code " << int(c.code);
  }
}

TEST(ImaReconstruct, StateStaysInBoundsInEncoderAndDecoder) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> code(0, 15);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::bernoulli_distribution extreme(0.3);
  ImaState decoder{0, 0};
  ImaState encoder{0, 0};
  for (int i = 0; i < 1'000'000; ++i) {
    wavio::ima_reconstruct(&decoder, static_cast<std::uint8_t>(code(rng)));
    ASSERT_GE(decoder.predicted, -32768);
    ASSERT_LE(decoder.predicted, 32767);
    ASSERT_GE(decoder.step_index, 0);
    ASSERT_LE(decoder.step_index, 88);
    const int target = extreme(rng) ? (i % 2 ? 32767 : -32768) : sample(rng);
    const std::uint8_t chosen =
        wavio::ima_encode_sample(&encoder, static_cast<std::int16_t>(target));
    ASSERT_LT(chosen, 16);
    ASSERT_GE(encoder.predicted, -32768);
    ASSERT_LE(encoder.predicted, 32767);
    ASSERT_GE(encoder.step_index, 0);
    ASSERT_LE(encoder.step_index, 88);
  }
}

// Each passed test subtracts its amount before the next: an error of 4 fails 7, passes 3 with 1
// left and passes 1, giving code 2 + 1 = 3. A negative error adds 8 and is tested by its size, so
// -7 gives 8 + 4 = 12.
TEST(ImaEncodeSample, ChoosesByGreaterOrEqualTests) {
  // Step 7 at index 0: the tests compare the error with 7, 3 and 1.
  struct Case {
    int target;
    std::uint8_t code;
  };
  const Case cases[] = {{0, 0},  {1, 1},   {2, 1},  {3, 2},   {4, 3},   {7, 4},    {10, 6},
                        {11, 7}, {500, 7}, {-1, 9}, {-3, 10}, {-7, 12}, {-11, 15}, {-32768, 15}};
  for (const Case& c : cases) {
    ImaState state{0, 0};
    EXPECT_EQ(wavio::ima_encode_sample(&state, static_cast<std::int16_t>(c.target)), c.code)
        << c.target;
  }
  // The encoder leaves its state where the decoder will be after the same code.
  ImaState encoder{1234, 40};
  ImaState decoder = encoder;
  for (int target : {-30000, 5, 32767, 32767, 100, -100, 0}) {
    wavio::ima_reconstruct(&decoder,
                           wavio::ima_encode_sample(&encoder, static_cast<std::int16_t>(target)));
    EXPECT_EQ(encoder.predicted, decoder.predicted);
    EXPECT_EQ(encoder.step_index, decoder.step_index);
  }
}

// A block of `n` random samples, with what the decoder must give back: the header sample,
// then the encoder's own reconstruction after each code.
struct EncodedBlock {
  std::vector<std::uint8_t> bytes;
  std::vector<std::int16_t> expected;
  ImaState end;
};

// The first sample goes into the header, so `n` must be at least 1. The expected samples come from
// a second encoder state run sample by sample.
EncodedBlock encode_random_block(std::size_t n, int start_index, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> sample(-20000, 20000);
  std::vector<std::int16_t> in(n);
  for (auto& v : in) v = static_cast<std::int16_t>(sample(rng));
  EncodedBlock block;
  block.bytes.assign(wavio::ima_block_bytes(n), 0xEE);
  ImaState state{0, start_index};
  wavio::ima_encode_block(in.data(), n, &state, block.bytes.data());
  block.end = state;
  // Starts at the first sample exactly, because the header stores it in full; the 0 prediction
  // given to the block encoder above plays no part.
  ImaState mirror{in[0], start_index};
  block.expected.push_back(in[0]);
  for (std::size_t i = 1; i < n; ++i) {
    wavio::ima_encode_sample(&mirror, in[i]);
    block.expected.push_back(static_cast<std::int16_t>(mirror.predicted));
  }
  return block;
}

TEST(ImaBlock, LayoutAndDecodeMirrorTheEncoder) {
  for (std::size_t n : {1u, 2u, 3u, 4u, 65u, 505u, 2041u}) {
    const EncodedBlock block = encode_random_block(n, 17, static_cast<unsigned>(n));
    // The 4-byte header holds one sample and each further byte up to two codes: 505 samples take 4
    // + 252 = 256 bytes, and 2 samples take 5.
    ASSERT_EQ(block.bytes.size(), 4 + n / 2);
    EXPECT_EQ(block.bytes[0] | (block.bytes[1] << 8),
              static_cast<std::uint16_t>(block.expected[0]));
    EXPECT_EQ(block.bytes[2], 17);
    EXPECT_EQ(block.bytes[3], 0);
    // An even count leaves an odd number of codes: 4 samples need 3, so the last byte uses only
    // its low nibble.
    if (n % 2 == 0) {
      EXPECT_EQ(block.bytes.back() >> 4, 0) << "unused high nibble of " << n;
    }

    // For even `n` the last byte could yield one sample more than was encoded; the limit must stop
    // it, and the spare elements show whether it did.
    std::vector<std::int16_t> out(n + 3, 0x5555);
    const wavio::ImaBlockDecode got =
        wavio::ima_decode_block(block.bytes.data(), block.bytes.size(), n, out.data());
    EXPECT_FALSE(got.bad_step_index);
    ASSERT_EQ(got.samples, n);
    EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + n), block.expected) << n;
    EXPECT_EQ(out[n], 0x5555) << "wrote past max_samples";
  }
}

TEST(ImaBlock, CutOrLimitedBlockGivesThePrefixItHolds) {
  const EncodedBlock block = encode_random_block(505, 0, 9);
  for (std::size_t size = 0; size <= 256; ++size) {
    // Fewer than 4 bytes hold no complete header; after that each byte adds two samples, so 5
    // bytes give 3 and 256 give 505.
    const std::size_t held = size < 4 ? 0 : 1 + 2 * (size - 4);
    std::vector<std::int16_t> out(505);
    const wavio::ImaBlockDecode got =
        wavio::ima_decode_block(block.bytes.data(), size, 505, out.data());
    ASSERT_EQ(got.samples, held) << size;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(held),
                           block.expected.begin()))
        << size;
  }
  for (std::size_t limit : {0u, 1u, 2u, 100u, 504u}) {
    std::vector<std::int16_t> out(limit + 1, 0x5555);
    const wavio::ImaBlockDecode got =
        wavio::ima_decode_block(block.bytes.data(), block.bytes.size(), limit, out.data());
    ASSERT_EQ(got.samples, limit);
    EXPECT_EQ(out[limit], 0x5555);
  }
}

TEST(ImaBlock, StepIndexAbove88IsRefused) {
  std::vector<std::uint8_t> bytes(256, 0x77);
  std::vector<std::int16_t> out(505, 0x5555);
  for (int index : {89, 127, 255}) {
    bytes[2] = static_cast<std::uint8_t>(index);
    const wavio::ImaBlockDecode got = wavio::ima_decode_block(bytes.data(), 256, 505, out.data());
    EXPECT_TRUE(got.bad_step_index) << index;
    EXPECT_EQ(got.samples, 0u);
    EXPECT_EQ(out[0], 0x5555);
  }
  bytes[2] = 88;
  EXPECT_EQ(wavio::ima_decode_block(bytes.data(), 256, 505, out.data()).samples, 505u);
}

TEST(ImaBlock, StepIndexRunsOnFromTheStateAndPredictionRestarts) {
  // The first block of alternating +-16384 drives the index to the top; the next block
  // records that index and starts from its own first sample.
  std::vector<std::int16_t> in(1010);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = i % 2 == 0 ? 16384 : -16384;
  std::vector<std::uint8_t> out(512);
  ImaState state;
  wavio::ima_encode_block(in.data(), 505, &state, out.data());
  wavio::ima_encode_block(in.data() + 505, 505, &state, out.data() + 256);
  // 16384 is 0x4000, low byte first. The first code is F, the largest move down; it lifts the step
  // to 16, and the next sample, then 11 away, gives code 2 in the high nibble.
  EXPECT_EQ((std::vector<int>(out.begin(), out.begin() + 5)),
            (std::vector<int>{0x00, 0x40, 0x00, 0x00, 0x2F}));
  // Sample 505 has an odd position, hence -16384 (0xC000), and 0x58 is index 88.
  EXPECT_EQ((std::vector<int>(out.begin() + 256, out.begin() + 260)),
            (std::vector<int>{0x00, 0xC0, 0x58, 0x00}));
}

}  // namespace
