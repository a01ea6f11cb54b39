// Times a 4.5 GiB 16-bit stereo RF64 file written and read through wavio's block API against
// libsndfile, each contender in a child process of its own so that its peak memory is its own.
//
//   rf64_bench [--runs N] [--dir FOLDER] [--gib G]
//                     N runs (3 by default) of each contender, taking turns; the files go
//                     into FOLDER (the current one by default) and are removed at the end
//
// Write: wavio::Writer with no length declared (its JUNK reserve becomes ds64 at commit) and
// libsndfile's SF_FORMAT_RF64, both fed the same blocks of 4096 frames as int16_t. Read: the
// file wavio wrote, in blocks of 4096 frames as int16_t, by wavio::Reader and by
// sf_readf_short. Prints the median seconds, the ratio wavio / libsndfile and each one's peak
// resident memory (ru_maxrss of the child).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "wavio/wavio.hpp"

#if WAVIO_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

constexpr std::int64_t kBlockFrames = 4096;
constexpr int kChannels = 2;
constexpr int kRate = 48000;

// The same block for every contender and position: a cheap pattern that changes with the block.
void fill_block(std::int64_t first, std::vector<std::int16_t>* block) {
  for (std::size_t i = 0; i < block->size(); ++i) {
    (*block)[i] =
        static_cast<std::int16_t>((first * 7 + static_cast<std::int64_t>(i) * 13) & 0x7FFF);
  }
}

int wavio_write(const std::string& path, std::int64_t frames) {
  wavio::Writer writer;
  if (wavio::Status s = writer.open(path.c_str(), wavio::Encoding::pcm16, kChannels, kRate); !s) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return 1;
  }
  std::vector<std::int16_t> block(kBlockFrames * kChannels);
  for (std::int64_t first = 0; first < frames; first += kBlockFrames) {
    const std::int64_t n = std::min(kBlockFrames, frames - first);
    fill_block(first, &block);
    if (wavio::Status s = writer.write(block.data(), n); !s) {
      std::fprintf(stderr, "%s\n", s.message().c_str());
      return 1;
    }
  }
  if (wavio::Status s = writer.commit(); !s) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return 1;
  }
  return 0;
}

int wavio_read(const std::string& path, std::int64_t frames) {
  wavio::Reader reader;
  if (wavio::Status s = reader.open(path.c_str()); !s) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return 1;
  }
  std::vector<std::int16_t> block(kBlockFrames * kChannels);
  std::int64_t total = 0;
  std::int64_t sum = 0;
  for (std::int64_t got = 1; got > 0;) {
    if (wavio::Status s = reader.read(block.data(), kBlockFrames, &got); !s) {
      std::fprintf(stderr, "%s\n", s.message().c_str());
      return 1;
    }
    total += got;
    sum += block[0];
  }
  if (total != frames) {
    std::fprintf(stderr, "wavio read %lld frames of %lld\n", static_cast<long long>(total),
                 static_cast<long long>(frames));
    return 1;
  }
  return sum == 42 ? 2 : 0;  // keeps the reads from being optimised away
}

#if WAVIO_HAVE_SNDFILE
int sndfile_write(const std::string& path, std::int64_t frames) {
  SF_INFO info{};
  info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
  info.channels = kChannels;
  info.samplerate = kRate;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "libsndfile: %s\n", sf_strerror(nullptr));
    return 1;
  }
  std::vector<std::int16_t> block(kBlockFrames * kChannels);
  for (std::int64_t first = 0; first < frames; first += kBlockFrames) {
    const std::int64_t n = std::min(kBlockFrames, frames - first);
    fill_block(first, &block);
    if (sf_writef_short(file, block.data(), n) != n) return 1;
  }
  return sf_close(file) == 0 ? 0 : 1;
}

int sndfile_read(const std::string& path, std::int64_t frames) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "libsndfile: %s\n", sf_strerror(nullptr));
    return 1;
  }
  std::vector<std::int16_t> block(kBlockFrames * kChannels);
  std::int64_t total = 0;
  std::int64_t sum = 0;
  for (sf_count_t got = 1; got > 0;) {
    got = sf_readf_short(file, block.data(), kBlockFrames);
    total += got;
    sum += block[0];
  }
  sf_close(file);
  if (total != frames) {
    std::fprintf(stderr, "libsndfile read %lld frames of %lld\n", static_cast<long long>(total),
                 static_cast<long long>(frames));
    return 1;
  }
  return sum == 42 ? 2 : 0;
}
#endif

struct Measure {
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
};

// Runs `job` in a child and measures it from outside: wall time and the child's peak memory.
Measure in_child(int (*job)(const std::string&, std::int64_t), const std::string& path,
                 std::int64_t frames) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(job(path, frames));
  int status = 0;
  rusage usage{};
  Measure m;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peak_kib = usage.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
  std::vector<double> seconds;
  long peak_kib = 0;
  bool ok = true;
  void add(const Measure& m) {
    seconds.push_back(m.seconds);
    peak_kib = std::max(peak_kib, m.peak_kib);
    ok = ok && m.ok;
  }
};

void print(const char* what, const Row& ours, const Row* peer, double gib) {
  const double t = median(ours.seconds);
  std::printf("%-6s wavio      %7.2f s  %6.2f GiB/s  peak %6.1f MiB%s\n", what, t, gib / t,
              static_cast<double>(ours.peak_kib) / 1024, ours.ok ? "" : "  FAILED");
  if (peer == nullptr) {
    std::printf("%-6s libsndfile missing: no yardstick\n", what);
    return;
  }
  const double p = median(peer->seconds);
  std::printf("%-6s libsndfile %7.2f s  %6.2f GiB/s  peak %6.1f MiB%s\n", what, p, gib / p,
              static_cast<double>(peer->peak_kib) / 1024, peer->ok ? "" : "  FAILED");
  std::printf("%-6s ratio wavio / libsndfile %.3f\n", what, t / p);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string dir = ".";
  double gib = 4.5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--dir") {
      dir = argv[i + 1];
    } else if (option == "--gib") {
      gib = std::atof(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: rf64_bench [--runs N] [--dir FOLDER] [--gib G]\n");
      return 2;
    }
  }
  const auto data_bytes = static_cast<std::int64_t>(gib * 1024 * 1024 * 1024);
  const std::int64_t frames = data_bytes / (2 * kChannels);
  const std::string ours = (std::filesystem::path(dir) / "rf64_bench_wavio.wav").string();
  const std::string theirs = (std::filesystem::path(dir) / "rf64_bench_sndfile.wav").string();
  std::printf("%.2f GiB of 16-bit stereo at %d Hz: %lld frames, blocks of %lld frames, %d runs\n",
              gib, kRate, static_cast<long long>(frames), static_cast<long long>(kBlockFrames),
              runs);

  Row write_ours, write_theirs, read_ours, read_theirs;
  const bool peer = WAVIO_HAVE_SNDFILE != 0;
  // Each timed run starts with no dirty pages of an earlier one left to write back, and the two
  // take turns at going first, so that neither always pays for what the other left behind.
  const auto settled = [](int (*job)(const std::string&, std::int64_t), const std::string& path,
                          std::int64_t count) {
    ::sync();
    return in_child(job, path, count);
  };
  for (int r = 0; r < runs; ++r) {
    const auto ours_write = [&] {
      std::filesystem::remove(ours);
      write_ours.add(settled(wavio_write, ours, frames));
    };
    if (r % 2 == 0 || !peer) ours_write();
#if WAVIO_HAVE_SNDFILE
    std::filesystem::remove(theirs);
    write_theirs.add(settled(sndfile_write, theirs, frames));
    std::filesystem::remove(theirs);
#endif
    if (r % 2 != 0 && peer) ours_write();
  }
  // Both read the file wavio wrote, once untimed first so that it is in the page cache.
  in_child(wavio_read, ours, frames);
  for (int r = 0; r < runs; ++r) {
    if (r % 2 == 0 || !peer) read_ours.add(settled(wavio_read, ours, frames));
#if WAVIO_HAVE_SNDFILE
    read_theirs.add(settled(sndfile_read, ours, frames));
#endif
    if (r % 2 != 0 && peer) read_ours.add(settled(wavio_read, ours, frames));
  }
  std::filesystem::remove(ours);
  print("write", write_ours, peer ? &write_theirs : nullptr, gib);
  print("read", read_ours, peer ? &read_theirs : nullptr, gib);
  return write_ours.ok && read_ours.ok && write_theirs.ok && read_theirs.ok ? 0 : 1;
}
