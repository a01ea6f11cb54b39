// Times the pitch shifter's stretch and resampler on 30 s of a voiced signal at 44100 Hz, the
// program's streaming stages against the tests' reference (the direct form), and checks that both
// give the same bits; then the
// lag search and the resampler (at speed 2, and between source samples at -5 semitones) on each
// vector path the processor has.
//
//   pshift_bench                        the tables
//   pshift_bench --vector-path          prints the path the program uses, and exits
//   pshift_bench --to-s24 IN.wav OUT.wav  writes IN as 24-bit PCM, its low bits in use, and exits
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "example_signals.hpp"
#include "lag_search.hpp"
#include "pshift_reference.hpp"
#include "resample.hpp"
#include "shift_settings.hpp"
#include "splice_stage.hpp"
#include "stretch.hpp"
#include "vector_path.hpp"
#include "wavio/wavio.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

struct Timing {
  double stretch = 0.0;
  double resample = 0.0;
  double total() const { return stretch + resample; }
};

// The best of three runs of f, in seconds.
template <class F>
double best_of_three(F&& f) {
  double best = 0.0;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    f();
    const double t = seconds_since(start);
    if (run == 0 || t < best) best = t;
  }
  return best;
}

// The stretch of x at 0.5 by the splice stage, with the zeros after the last splice up to the
// stretched length.
std::vector<double> splice(const std::vector<double>& x, std::int32_t rate) {
  const auto length = static_cast<std::int64_t>(x.size());
  const pshift::StreamOptions options;
  pshift::SpliceStage stage(rate, length, 1, false, pshift::kStretchRate, options);
  std::vector<std::int16_t> block(static_cast<std::size_t>(options.input_block));
  std::vector<double> out(
      static_cast<std::size_t>(pshift::time_scaled_length(length, pshift::kStretchRate)));
  std::int64_t taken = 0;
  const auto drain = [&] {
    while (taken < static_cast<std::int64_t>(out.size())) {
      const std::int64_t k =
          stage.take(out.data() + taken, static_cast<std::int64_t>(out.size()) - taken);
      if (k == 0) break;
      taken += k;
    }
  };
  for (std::int64_t at = 0; at < length; at += options.input_block) {
    const std::int64_t n = std::min(options.input_block, length - at);
    for (std::int64_t i = 0; i < n; ++i) {
      block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(x[at + i] * 32768.0);
    }
    if (wavio::Status s = stage.put(block.data(), n); !s) {
      std::fprintf(stderr, "pshift_bench: %s\n", s.message().c_str());
      std::exit(1);
    }
    drain();
  }
  if (wavio::Status s = stage.flush(); !s) {
    std::fprintf(stderr, "pshift_bench: %s\n", s.message().c_str());
    std::exit(1);
  }
  drain();
  return out;
}

// `source` read at `speed` by the program's resampler for it, `length` outputs.
std::vector<double> resample(const std::vector<double>& source, std::int64_t length, double speed,
                             pshift::VectorPath path = pshift::best_vector_path()) {
  std::vector<double> out(static_cast<std::size_t>(length));
  const std::unique_ptr<pshift::StreamingResampler> r = pshift::make_resampler(
      static_cast<std::int64_t>(source.size()), length, pshift::kKernelSize, speed, path);
  std::int64_t produced = 0;
  for (;;) {
    produced += r->produce(out.data() + produced, length - produced);
    const std::int64_t room = r->make_room();
    if (room == 0) break;
    r->append(source.data() + r->received(), room);
  }
  return out;
}

// The lag searches of the stretch of x, one per splice position it visits, on one path: on the
// 16-bit values and on the doubles. Returns the sum of the periods, so that the work is used.
std::int64_t periods(const std::vector<double>& x, const std::vector<std::int16_t>& a,
                     std::int32_t rate, pshift::VectorPath path, bool integers) {
  const pshift::SpliceLengths l = pshift::splice_lengths(rate);
  pshift::PeriodFinder finder(l.template_length, l.shortest_period, l.longest_period, path);
  std::vector<double> scratch(static_cast<std::size_t>(l.longest_period - l.shortest_period + 1));
  std::int64_t sum = 0;
  const auto length = static_cast<std::int64_t>(x.size());
  for (std::int64_t ip = 0; ip + 2 * l.longest_period < length;) {
    std::int32_t p = 0;
    if (integers) {
      p = finder.period(a.data() + ip);
    } else {
      pshift::correlate(x.data() + ip, l.template_length, l.shortest_period,
                        l.longest_period - l.shortest_period + 1, scratch.data(), path);
      p = l.shortest_period;
      double best = 0.0;
      for (std::size_t k = 0; k < scratch.size(); ++k) {
        if (scratch[k] > best) {
          best = scratch[k];
          p = l.shortest_period + static_cast<std::int32_t>(k);
        }
      }
    }
    sum += p;
    ip += p;
  }
  return sum;
}

void vector_paths_table(const std::vector<double>& x, const std::vector<double>& stretched,
                        std::int32_t rate) {
  std::vector<std::int16_t> a(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) a[i] = static_cast<std::int16_t>(x[i] * 32768.0);
  std::printf("\n%-20s %14s %14s %14s %14s\n", "vector path", "lag search", "lag search",
              "resampler", "resampler");
  std::printf("%-20s %14s %14s %14s %14s\n", "", "(16-bit)", "(doubles)", "(speed 2)",
              "(-5 semitones)");
  std::int64_t check = -1;
  bool agree = true;
  std::vector<double> first_any_speed;
  bool any_speed_agrees = true;
  for (const pshift::VectorPath path : pshift::supported_vector_paths()) {
    std::int64_t integer_sum = 0, double_sum = 0;
    const double ti = best_of_three([&] { integer_sum = periods(x, a, rate, path, true); });
    const double td = best_of_three([&] { double_sum = periods(x, a, rate, path, false); });
    const auto n = static_cast<std::int64_t>(x.size());
    const double tr = best_of_three([&] { resample(stretched, n, 2.0, path); });
    // The resampler between source samples: a fifth down reads x at 2^(-5/12).
    std::vector<double> any_speed;
    const double ta =
        best_of_three([&] { any_speed = resample(x, n, std::exp2(-5.0 / 12), path); });
    if (first_any_speed.empty()) first_any_speed = any_speed;
    any_speed_agrees = any_speed_agrees && same_bits(any_speed, first_any_speed);
    agree = agree && integer_sum == double_sum && (check < 0 || integer_sum == check);
    check = integer_sum;
    std::printf("%-20s %13.3fs %13.3fs %13.3fs %13.3fs\n", pshift::vector_path_name(path), ti, td,
                tr, ta);
  }
  std::printf("periods %s on every path and both searches\n", agree ? "agree" : "DIFFER");
  std::printf("the resampler at -5 semitones gives %s bits on every path\n",
              any_speed_agrees ? "the same" : "DIFFERENT");
}

// Writes the file at `in` as 24-bit PCM at `out`, in constant memory, with a faint noise below
// the 16-bit step added, so that the samples use all 24 bits as a recording's do.
int to_s24(const char* in, const char* out) {
  wavio::Reader reader;
  wavio::Writer writer;
  const auto fail = [](const wavio::Status& s) {
    std::fprintf(stderr, "pshift_bench: %s\n", s.message().c_str());
    return 1;
  };
  if (wavio::Status s = reader.open(in); !s) return fail(s);
  const wavio::StreamInfo& info = reader.info();
  if (wavio::Status s =
          writer.open(out, wavio::Encoding::pcm24, info.channels, info.sample_rate, info.frames);
      !s) {
    return fail(s);
  }
  constexpr std::int64_t kBlock = 4096;
  std::vector<double> block(static_cast<std::size_t>(kBlock * info.channels));
  std::uint32_t noise = 2026;
  for (std::int64_t got = 1; got > 0;) {
    if (wavio::Status s = reader.read(block.data(), kBlock, &got); !s) return fail(s);
    for (std::size_t i = 0; i < static_cast<std::size_t>(got * info.channels); ++i) {
      noise = noise * 1664525u + 1013904223u;  // a linear congruential generator
      block[i] = 0.9 * block[i] + (static_cast<double>(noise >> 8) * 0x1p-24 - 0.5) * 0x1p-15;
    }
    if (wavio::Status s = writer.write(block.data(), got); !s) return fail(s);
  }
  if (wavio::Status s = writer.commit(); !s) return fail(s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--vector-path") == 0) {
    std::printf("%s\n", pshift::vector_path_name(pshift::best_vector_path()));
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--to-s24") == 0) return to_s24(argv[2], argv[3]);
  constexpr std::int32_t kRate = 44100;
  constexpr double kSeconds = 30.0;
  const std::vector<double> x = examples::as_16bit(examples::voiced(kRate, kSeconds, 100.0, 220.0));
  const auto length = static_cast<std::int32_t>(x.size());
  const double speed = 1.0 / pshift::kStretchRate;
  std::printf("pshift stretch + resample, %.0f s at %d Hz (%d samples), vector path %s\n", kSeconds,
              kRate, length, pshift::vector_path_name(pshift::best_vector_path()));

  // The program's stages, best of three runs.
  Timing fast;
  std::vector<double> stretched;
  std::vector<double> output;
  for (int run = 0; run < 3; ++run) {
    Timing t;
    auto start = Clock::now();
    stretched = splice(x, kRate);
    t.stretch = seconds_since(start);
    start = Clock::now();
    output = resample(stretched, length, speed);
    t.resample = seconds_since(start);
    if (run == 0 || t.total() < fast.total()) fast = t;
  }

  // The reference, once.
  Timing direct;
  auto start = Clock::now();
  const std::vector<double> direct_stretched = pshift_reference::time_scale(x, kRate, 0.5);
  direct.stretch = seconds_since(start);
  start = Clock::now();
  const std::vector<double> direct_output = pshift_reference::resample_sinc(
      direct_stretched.data(), static_cast<std::int32_t>(direct_stretched.size()), speed,
      pshift::kKernelSize, length);
  direct.resample = seconds_since(start);

  std::printf("%-10s %12s %12s %12s\n", "", "stages", "reference", "ratio");
  std::printf("%-10s %11.3fs %11.3fs %11.1fx\n", "stretch", fast.stretch, direct.stretch,
              direct.stretch / fast.stretch);
  std::printf("%-10s %11.3fs %11.3fs %11.1fx\n", "resample", fast.resample, direct.resample,
              direct.resample / fast.resample);
  std::printf("%-10s %11.3fs %11.3fs %11.1fx\n", "total", fast.total(), direct.total(),
              direct.total() / fast.total());

  const bool same = same_bits(stretched, direct_stretched) && same_bits(output, direct_output);
  std::printf("outputs %s\n", same ? "bit-identical" : "DIFFER");

  vector_paths_table(x, stretched, kRate);
  return same ? 0 : 1;
}
