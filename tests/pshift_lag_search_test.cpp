/*
 * Checks the search for a signal's repeat period, from the correlation sums up to the lag chosen
 * from them. A plain double loop gives the reference for the double correlations, which must match
 * it bit for bit. Those correlations then serve as the reference for the integer sums over 16-bit
 * samples and over the mid of two 16-bit channels. In the same way the plain period search is
 * pinned by small hand-made signals, and then judges the finder object on each supported vector
 * path. Exact comparison works because the 16-bit inputs scale to doubles without rounding.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identical.hpp"
#include "lag_search.hpp"
#include "test_signals.hpp"

namespace {

std::vector<double> noise(std::size_t length, std::uint32_t seed, double peak = 1.0) {
  return wavio_test::noise(length, seed, peak);
}

// Noise over many magnitudes, so that any order of addition but one rounds differently.
std::vector<double> spread_noise(std::size_t length, std::uint32_t seed) {
  std::vector<double> x = noise(length, seed);
  // The factor runs from 1 to 2^23 and starts again every 24 samples. Being a power of two it
  // scales without rounding, so rounding enters only when the products are multiplied and added,
  // and the order of adding shows in the last bits.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] *= static_cast<double>(1 << (i % 24));
  return x;
}

// The correlations in their direct form: each sum added in ascending order of n.
std::vector<double> direct_correlations(const std::vector<double>& x, std::int32_t template_length,
                                        std::int32_t first_lag, std::int32_t lags) {
  // Entry k belongs to lag first_lag + k, not to lag k. The highest index read is first_lag + lags
  // + template_length - 2, so x needs one sample more than that. A template of length 0 leaves
  // each sum at 0.0.
  std::vector<double> sums(static_cast<std::size_t>(lags));
  for (std::int32_t k = 0; k < lags; ++k) {
    double sum = 0.0;
    for (std::int32_t n = 0; n < template_length; ++n) sum += x[n] * x[first_lag + k + n];
    sums[k] = sum;
  }
  return sums;
}

TEST(Correlate, EverySumIsAddedInAscendingOrder) {
  struct Case {
    std::int32_t template_length, first_lag, lags;
  };
  // Lag counts below, at and past multiples of the blocks that the sums run in.
  for (const Case c :
       {Case{80, 40, 121}, Case{441, 220, 663}, Case{2, 1, 4}, Case{17, 3, 16}, Case{5, 0, 33},
        Case{0, 1, 20}, Case{30, 7, 1}, Case{9, 2, 12}, Case{9, 2, 24}}) {
    SCOPED_TRACE(testing::Message() << c.template_length << " " << c.first_lag << " " << c.lags);
    const std::vector<double> x =
        spread_noise(static_cast<std::size_t>(c.first_lag + c.lags + c.template_length),
                     static_cast<std::uint32_t>(c.lags));
    const std::vector<double> expected =
        direct_correlations(x, c.template_length, c.first_lag, c.lags);
    // The -1.0 marks entries that were never written. It matters for the empty template, Case{0,
    // 1, 20}, where 20 zeros must still be stored.
    std::vector<double> actual(static_cast<std::size_t>(c.lags), -1.0);
    pshift::correlate(x.data(), c.template_length, c.first_lag, c.lags, actual.data());
    // A comparison with a tolerance would accept sums added in another order, which is just what
    // this test must tell apart.
    EXPECT_TRUE(wavio_test::bit_identical(actual, expected));
  }
}

TEST(FindPeriod, TakesTheSmallestLagOfTheLargestPositiveCorrelation) {
  std::vector<double> scratch(200);
  // Period 6: lags 6, 12 and 18 tie exactly, and the smallest wins.
  std::vector<double> periodic(60);
  // Taking i % 6 before the arithmetic gives samples six apart the same bits, so the sums at lags
  // 6, 12 and 18 are equal and not merely close. The second search starts at lag 7, which leaves
  // 12 as the smallest of the tied lags.
  for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = (i % 6) * 0.1 - 0.2;
  EXPECT_EQ(pshift::find_period(periodic.data(), 10, 4, 20, scratch.data()), 6);
  EXPECT_EQ(pshift::find_period(periodic.data(), 10, 7, 20, scratch.data()), 12);

  // Silence and all-negative correlations give the shortest lag.
  const std::vector<double> silence(60, 0.0);
  EXPECT_EQ(pshift::find_period(silence.data(), 10, 4, 20, scratch.data()), 4);
  std::vector<double> alternating(60);
  // Ten products of 0.25 make +2.5 at an even lag and -2.5 at an odd one. From 3 to 15 the first
  // even lag, 4, wins; with only lag 5 allowed the sum is negative and that lag is still returned.
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 0.5 : -0.5;
  EXPECT_EQ(pshift::find_period(alternating.data(), 10, 3, 15, scratch.data()), 4);
  EXPECT_EQ(pshift::find_period(alternating.data(), 10, 5, 5, scratch.data()), 5);
  std::vector<double> sign_flip(60, -0.25);
  // The template covers just the ten positive samples, and lags 10 to 20 read only negative ones.
  // Each sum is 10 * -0.0625 = -0.625, so no lag is positive and the shortest, 10, comes back.
  for (std::size_t i = 0; i < 10; ++i) sign_flip[i] = 0.25;
  EXPECT_EQ(pshift::find_period(sign_flip.data(), 10, 10, 20, scratch.data()), 10);
}

}  // namespace

namespace {

using pshift::VectorPath;

std::string path_name(VectorPath path) {
  return pshift::vector_path_name(path);
}

// 16-bit values, spread over every magnitude and with runs of the extremes.
std::vector<std::int16_t> s16_signal(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-32768, 32767);
  std::uniform_int_distribution<int> shift(0, 15);
  std::vector<std::int16_t> a(length);
  for (std::size_t i = 0; i < length; ++i) {
    // The right shift by 0 to 15 bits varies the size: at 15 only 0 or -1 is left. Both numbers
    // are drawn even where the next line overwrites the sample, so the extremes do not disturb the
    // random sequence.
    a[i] = static_cast<std::int16_t>(value(random) >> shift(random));
    // Three samples in every 37 alternate between the extremes: indices 0, 1, 2 get 32767, -32768,
    // 32767, and indices 37, 38, 39 start with -32768 instead.
    if (i % 37 < 3) a[i] = i % 2 ? -32768 : 32767;
  }
  return a;
}

std::vector<double> as_doubles(const std::vector<std::int16_t>& a) {
  std::vector<double> x(a.size());
  // Dividing by 2^15 is exact for every 16-bit value, giving -1.0 for -32768 and just under 1.0
  // for 32767. The exact comparisons below depend on this.
  for (std::size_t i = 0; i < a.size(); ++i) x[i] = a[i] / 32768.0;
  return x;
}

TEST(Correlate, EveryVectorPathAddsInAscendingOrder) {
  struct Case {
    std::int32_t template_length, first_lag, lags;
  };
  // Lag counts around the blocks of each width (6 vectors of 2, 4 and 8 lanes).
  for (const VectorPath path : pshift::supported_vector_paths()) {
    // Six vectors make blocks of 12, 24 and 48 lags, so 11 to 13, 23 to 25 and 47 to 49 stand one
    // below, at and one above each block size.
    for (const Case c : {Case{80, 40, 121}, Case{441, 220, 663}, Case{13, 2, 11}, Case{13, 2, 12},
                         Case{13, 2, 13}, Case{21, 5, 23}, Case{21, 5, 24}, Case{21, 5, 25},
                         Case{9, 1, 47}, Case{9, 1, 48}, Case{9, 1, 49}, Case{0, 3, 50}}) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.template_length << " "
                                      << c.first_lag << " " << c.lags);
      const std::vector<double> x =
          spread_noise(static_cast<std::size_t>(c.first_lag + c.lags + c.template_length),
                       static_cast<std::uint32_t>(c.lags + 100));
      const std::vector<double> expected =
          direct_correlations(x, c.template_length, c.first_lag, c.lags);
      std::vector<double> actual(static_cast<std::size_t>(c.lags), -1.0);
      pshift::correlate(x.data(), c.template_length, c.first_lag, c.lags, actual.data(), path);
      EXPECT_TRUE(wavio_test::bit_identical(actual, expected));
    }
  }
}

// A product of two samples is at most 2^30 in units of 2^-30, and the longest template adds 960 of
// them, which stays under 2^40. A double holds whole numbers to 2^53, so the reference sums never
// round and equality can be demanded whatever the order of adding.
TEST(CorrelateS16, IntegerSumsAreTheDoubleSumsExactly) {
  struct Case {
    std::int32_t template_length, first_lag, lags;
  };
  // Odd and even templates; lag counts below one vector and around vectors and groups of
  // vectors (4 and 16 words for SSE2, 8 and 32 for AVX2, 16 and 64 for AVX-512).
  const Case cases[] = {{441, 220, 663}, {80, 40, 121}, {1, 0, 5},       {2, 1, 3},   {7, 3, 4},
                        {8, 3, 15},      {9, 3, 16},    {10, 2, 17},     {11, 4, 31}, {12, 4, 32},
                        {13, 4, 33},     {14, 5, 63},   {15, 5, 64},     {16, 5, 65}, {17, 1, 129},
                        {0, 2, 20},      {3, 0, 1},     {960, 480, 1441}};
  for (const VectorPath path : pshift::supported_vector_paths()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.template_length << " "
                                      << c.first_lag << " " << c.lags);
      // The length ends exactly at the last sample that the highest lag needs, with none to spare:
      // {1, 0, 5} gets 5 samples, for lags 0 to 4.
      const std::vector<std::int16_t> a =
          s16_signal(static_cast<std::size_t>(c.first_lag + c.lags + c.template_length - 1),
                     static_cast<std::uint32_t>(c.template_length * 7 + c.lags));
      const std::vector<double> x = as_doubles(a);
      std::vector<double> expected(static_cast<std::size_t>(c.lags));
      pshift::correlate(x.data(), c.template_length, c.first_lag, c.lags, expected.data());
      std::vector<std::int64_t> sums(static_cast<std::size_t>(c.lags), -1);
      pshift::correlate_s16(a.data(), c.template_length, c.first_lag, c.lags, sums.data(), path);
      for (std::int32_t k = 0; k < c.lags; ++k) {
        // Each factor was scaled by 2^-15, so a product carries 2^-30. For example 16384 * 16384 =
        // 2^28 becomes 0.25, which is 0.5 * 0.5.
        ASSERT_EQ(static_cast<double>(sums[k]) * 0x1p-30, expected[k]) << "lag " << k;
      }
    }
  }
}

TEST(CorrelateS16, FullScaleNegativePairsDoNotOverflow) {
  // -32768 * -32768 twice is 2^31, one past the largest 32-bit sum; and mixed extremes.
  for (const VectorPath path : pshift::supported_vector_paths()) {
    SCOPED_TRACE(path_name(path));
    for (const std::int16_t v : {std::int16_t{-32768}, std::int16_t{32767}}) {
      // The template of 101 is odd, so one product is left over after the pairs. At -32768 each
      // sum must be 101 * 2^30 = 108447924224, far past 32 bits.
      const std::vector<std::int16_t> a(200, v);
      std::vector<std::int64_t> sums(70);
      pshift::correlate_s16(a.data(), 101, 1, 70, sums.data(), path);
      for (std::int64_t s : sums) ASSERT_EQ(s, 101 * std::int64_t{v} * v);
    }
    std::vector<std::int16_t> mixed(300);
    // The pattern repeats every 3 samples. At lags divisible by 3 all products are positive and
    // the sum grows fastest; at the other lags positive and negative products near 2^30 meet in
    // one sum.
    for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = i % 3 == 2 ? 32767 : -32768;
    std::vector<std::int64_t> sums(90);
    pshift::correlate_s16(mixed.data(), 150, 3, 90, sums.data(), path);
    for (std::int32_t k = 0; k < 90; ++k) {
      std::int64_t expected = 0;
      for (std::int32_t n = 0; n < 150; ++n) expected += std::int64_t{mixed[n]} * mixed[3 + k + n];
      ASSERT_EQ(sums[k], expected) << k;
    }
  }
}

TEST(PeriodFinder, AgreesWithTheDoubleSearchOnEverySignal) {
  struct Case {
    const char* name;
    std::vector<double> x;
  };
  // N = 80, pmin = 40, pmax = 160 (8000 Hz): the search reads 240 samples.
  // Period 16, and the template holds five whole periods: lags 48, 64, ... 160 tie exactly.
  std::vector<double> periodic_s16(240);
  for (std::size_t i = 0; i < periodic_s16.size(); ++i) {
    // Rounding before the division makes each sample a whole number of 1/32768, so the signal
    // counts as 16-bit. Using i % 16 inside the sine repeats identical values, which keeps the
    // ties exact.
    periodic_s16[i] = std::round(20000.0 * std::sin(0.3927 * static_cast<double>(i % 16))) / 32768;
  }
  std::vector<double> alternating(240);
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 0.5 : -0.5;
  std::vector<double> one_odd_value = as_doubles(s16_signal(240, 5));
  // Index 200 lies beyond the 80 template samples, and only lags 121 to 160 reach it. A check of
  // the template alone would not notice that the signal is no longer 16-bit.
  one_odd_value[200] = 0.1;  // not k / 32768: the doubles are added instead
  std::vector<double> full_scale(240, -1.0);
  std::vector<double> past_full_scale = full_scale;
  past_full_scale[17] = 1.0;  // 32768 / 32768 is no 16-bit value
  std::vector<double> with_nan = as_doubles(s16_signal(240, 6));
  // The NaN spoils the sums of lags 40 to 100, while lags 101 to 160 never read index 100. The
  // finder must therefore treat a NaN in its comparisons just as the plain search does.
  with_nan[100] = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> negative_zero(240, -0.0);
  // The 0.25 sits in the template and only ever meets zeros, since the lagged samples start at
  // index 40. All sums are zero, though the samples carry a sign that an integer cannot hold.
  negative_zero[3] = 0.25;
  const Case cases[] = {
      {"16-bit noise", as_doubles(s16_signal(240, 1))},
      {"16-bit periodic, ties", periodic_s16},
      {"silence", std::vector<double>(240, 0.0)},
      {"negative zeros", negative_zero},
      {"alternating, all correlations at most 0", alternating},
      {"full scale -1", full_scale},
      {"noise, not 16-bit", noise(240, 3)},
      {"16-bit but one sample", one_odd_value},
      {"+1.0 among -1.0", past_full_scale},
      {"a NaN", with_nan},
  };
  for (const VectorPath path : pshift::supported_vector_paths()) {
    // One finder serves all the signals of a path in turn, so anything carried over from one
    // search, such as the one with the NaN, would show up in the next.
    pshift::PeriodFinder finder(80, 40, 160, path);
    // One entry for each lag from 40 to 160: 160 - 40 + 1 = 121.
    std::vector<double> scratch(121);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.name);
      EXPECT_EQ(finder.period(c.x.data()),
                pshift::find_period(c.x.data(), 80, 40, 160, scratch.data()));
    }
    const std::vector<std::int16_t> a = s16_signal(240, 9);
    EXPECT_EQ(finder.period(a.data()),
              pshift::find_period(as_doubles(a).data(), 80, 40, 160, scratch.data()));
  }
  // Fixed answers guard against both searches being wrong in the same way. The first multiple of
  // 16 from 40 on is 48. In the alternating signal every even lag gives 80 * 0.25 = 20, so the
  // shortest lag, 40, wins.
  pshift::PeriodFinder finder(80, 40, 160);
  EXPECT_EQ(finder.period(periodic_s16.data()), 48);
  EXPECT_EQ(finder.period(alternating.data()), 40);
}

}  // namespace

namespace {

using pshift::VectorPath;

// The mid (l / 32768 + r / 32768) / 2 of two 16-bit channels, as the stream forms it.
std::vector<double> mid_of(const std::vector<std::int16_t>& frames) {
  std::vector<double> x(frames.size() / 2);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The result is (l + r) / 65536 without rounding, so the mid may fall halfway between two
    // 16-bit values: l = 1 and r = 0 give 2^-16.
    x[i] = (frames[2 * i] / 32768.0 + frames[2 * i + 1] / 32768.0) / 2;
  }
  return x;
}

TEST(CorrelateMidS16, SumsAre2To32TimesTheDoubleSumsOfTheMid) {
  struct Case {
    std::int32_t template_length, first_lag, lags;
  };
  // Lag counts around the groups of lags (24 for AVX2, 48 for AVX-512; SSE2 and fewer lags add
  // them the plain way), templates around the chunks of positions that the groups take, the
  // longest program case, and no template.
  const Case cases[] = {{441, 220, 663}, {80, 40, 121}, {960, 480, 1441}, {1, 0, 50},  {2, 5, 49},
                        {9, 1, 23},      {13, 2, 24},   {14, 2, 25},      {21, 3, 47}, {22, 3, 48},
                        {23, 3, 49},     {33, 0, 97},   {40, 7, 96},      {0, 3, 20}};
  for (const VectorPath path : pshift::supported_vector_paths()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.template_length << " "
                                      << c.first_lag << " " << c.lags);
      const auto length = static_cast<std::size_t>(c.first_lag + c.lags + c.template_length - 1);
      // The seeds differ by template_length + 1, so the two channels differ even for the empty
      // template.
      const std::vector<std::int16_t> frames = wavio_test::interleave(
          s16_signal(length, static_cast<std::uint32_t>(c.lags)),
          s16_signal(length, static_cast<std::uint32_t>(c.lags + c.template_length + 1)));
      std::vector<double> expected(static_cast<std::size_t>(c.lags));
      pshift::correlate(mid_of(frames).data(), c.template_length, c.first_lag, c.lags,
                        expected.data());
      std::vector<double> sums(static_cast<std::size_t>(c.lags), -1.0);
      pshift::correlate_mid_s16(frames.data(), c.template_length, c.first_lag, c.lags, sums.data(),
                                path);
      // The sums come back in units of 2^-32, the square of the mid's 2^-16. Scaling by a power of
      // two is exact, so the bits can still be compared afterwards.
      for (double& s : sums) s *= 0x1p-32;
      EXPECT_TRUE(wavio_test::bit_identical(sums, expected));
    }
  }
}

TEST(PeriodFinder, TheMidOfTwoChannelsGivesThePeriodOfItsDoubles) {
  // N = 80, pmin = 40, pmax = 160, as above: 240 frames.
  constexpr std::size_t kReach = 240;
  const std::vector<std::int16_t> zeros(kReach, 0);
  std::vector<std::int16_t> negated = s16_signal(kReach, 11);
  // The negative of -32768 does not fit in 16 bits, so 32767 stands in for it. Those frames add up
  // to -1 and give a mid of -2^-16, while the others cancel to 0.
  for (std::int16_t& v : negated) v = static_cast<std::int16_t>(v == -32768 ? 32767 : -v);
  // Period 16 in both channels: lags 48, 64, ... 160 tie exactly, on sums of some 2^36
  // units of 2^-32. The sum l + r is 1 at i % 16 == 5, so one more at frame 133, which lag 48
  // does not reach from the template, puts lags 64, 80, ... one unit ahead.
  const std::vector<std::int16_t> cycle_l = s16_signal(16, 16), cycle_r = s16_signal(16, 17);
  std::vector<std::int16_t> tie_l(kReach), tie_r(kReach);
  for (std::size_t i = 0; i < kReach; ++i) {
    tie_l[i] = i % 16 == 5 ? std::int16_t{1} : cycle_l[i % 16];
    tie_r[i] = i % 16 == 5 ? std::int16_t{0} : cycle_r[i % 16];
  }
  std::vector<std::int16_t> near_tie_l = tie_l;
  // Frame 133 is 8 * 16 + 5, so its sum l + r rises from 1 to 2. Lag 64 reads frames 64 to 143 and
  // pairs it with template frame 69, whose sum is 1, gaining one unit; lag 48 stops at frame 127.
  // On sums near 2^36, single precision could not show that difference.
  near_tie_l[133] = 2;
  // Silence but for one product of a single unit, at lag 77: the only correlation above 0.
  std::vector<std::int16_t> unit_l(kReach, 0);
  // Frames 0 and 77 are the only ones that are not zero, so within the allowed lags they meet only
  // at lag 77, for a correlation of 2^-32. Rounding it away would give the shortest lag, 40.
  unit_l[0] = 1;
  unit_l[77] = 1;
  struct Case {
    const char* name;
    std::vector<std::int16_t> l, r;
  };
  // With both channels at -32768 the sum l + r is -65536, which needs more than 16 bits. With
  // opposite extremes it is -1 in every frame, the smallest mid that is not zero.
  const Case cases[] = {
      {"two different signals", s16_signal(kReach, 12), s16_signal(kReach, 13)},
      {"full scale in both", std::vector<std::int16_t>(kReach, -32768),
       std::vector<std::int16_t>(kReach, -32768)},
      {"opposite full scale", std::vector<std::int16_t>(kReach, 32767),
       std::vector<std::int16_t>(kReach, -32768)},
      {"opposite channels: a silent mid", s16_signal(kReach, 11), negated},
      {"silence in the right channel", s16_signal(kReach, 14), zeros},
      {"silence in the left channel", zeros, s16_signal(kReach, 15)},
      {"exact ties", tie_l, tie_r},
      {"one unit past a tie", near_tie_l, tie_r},
      {"one unit above zero", unit_l, zeros},
  };
  for (const VectorPath path : pshift::supported_vector_paths()) {
    pshift::PeriodFinder finder(80, 40, 160, path);
    std::vector<double> scratch(121);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.name);
      const std::vector<std::int16_t> frames = wavio_test::interleave(c.l, c.r);
      EXPECT_EQ(finder.period_of_mid(frames.data()),
                pshift::find_period(mid_of(frames).data(), 80, 40, 160, scratch.data()));
    }
  }
  // These three answers are written out so that the tie, the one-unit lead and the single-unit
  // correlation are checked without relying on the plain search.
  pshift::PeriodFinder finder(80, 40, 160);
  EXPECT_EQ(finder.period_of_mid(wavio_test::interleave(tie_l, tie_r).data()), 48);
  EXPECT_EQ(finder.period_of_mid(wavio_test::interleave(near_tie_l, tie_r).data()), 64);
  EXPECT_EQ(finder.period_of_mid(wavio_test::interleave(unit_l, zeros).data()), 77);
}

}  // namespace
