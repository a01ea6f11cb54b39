// Metadata parses in time linear in its chunks' size: labels, notes and regions find their cue
// points by ID, however many there are. The test compares two sizes, ten times apart: linear
// work takes about ten times as long, work that grows with the square a hundred times.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wave_bytes.hpp"
#include "wavio/metadata.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::WaveBytes;

// A LIST/adtl chunk with a label for each of `n` points, then the cue chunk of those points
// in the opposite order, so that every label has to find its point.
std::vector<wavio::RawChunk> labelled_points(std::uint32_t n) {
  WaveBytes adtl;
  adtl.id("adtl");
  for (std::uint32_t id = 1; id <= n; ++id) {
    adtl.chunk("labl",
               WaveBytes().u32(id).raw({'L', static_cast<std::uint8_t>('a' + id % 26), 0}).bytes());
  }
  WaveBytes cue;
  cue.u32(n);
  for (std::uint32_t id = n; id >= 1; --id) {
    cue.u32(id).u32(id * 10).id("data").u32(0).u32(0).u32(id * 10);
  }
  return {{"LIST", adtl.bytes()}, {"cue ", cue.bytes()}};
}

// The processor time that parse_metadata takes over `labelled_points(n)`, the shortest of a few
// runs, each in a child process of its own: every run then meets the memory as a program that
// reads one file does, and the other work on the machine does not count.
double parse_seconds(std::uint32_t n) {
  double best = 1e30;
  for (int run = 0; run < 2; ++run) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const std::vector<wavio::RawChunk> chunks = labelled_points(n);
      wavio::Metadata m;
      timespec start{}, end{};
      ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
      wavio::parse_metadata(chunks, "big.wav", &m);
      ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
      // Every point of the cue chunk's order, each with its own label.
      const bool joined = m.cues.size() == n && m.warnings.empty() && m.cues.front().id == n &&
                          m.cues.front().in_cue_chunk &&
                          m.cues.front().label == std::string("L") + char('a' + n % 26) &&
                          m.cues.back().label == "Lb";
      const double seconds = joined ? static_cast<double>(end.tv_sec - start.tv_sec) +
                                          1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec)
                                    : -1.0;
      const bool sent = ::write(fds[1], &seconds, sizeof seconds) == sizeof seconds;
      ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    double seconds = -1.0;
    const bool got = ::read(fds[0], &seconds, sizeof seconds) == sizeof seconds;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!got || seconds < 0) return -1;
    best = std::min(best, seconds);
  }
  return best;
}

TEST(MetadataScaling, AMillionLabelsJoinTheirPointsInLinearTime) {
  const double small = parse_seconds(100000);
  const double large = parse_seconds(1000000);
  ASSERT_GT(small, 0) << "100,000 labels did not join their points";
  ASSERT_GT(large, 0) << "1,000,000 labels did not join their points";
  // Ten times the labels: about ten times the work when linear, a hundred when quadratic. The
  // bound leaves room for the caches that a larger table misses.
  EXPECT_LT(large, 35 * small) << "100,000 labels: " << small << " s, 1,000,000: " << large << " s";
}

}  // namespace
