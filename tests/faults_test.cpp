// Faults from outside: a full disk, and headers forged to claim huge sizes.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define WAVIO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WAVIO_UNDER_ASAN 1
#endif
#endif

namespace {

using wavio_test::Bytes;
using wavio_test::WaveBytes;

constexpr int kSkip = 77;

// Runs `body` in a child process and returns its exit status (or 128 + signal).
int in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Faults, FullDiskFailsCleanlyAndKeepsTheOldTarget) {
  wavio_test::TempDir dir;
  const std::string mount_point = dir.file("small");
  std::string skip_reason;
  // The child mounts a 64 KiB tmpfs in a mount namespace of its own, so nothing outlives it.
  const int rc = in_child([&]() -> int {
    if (unshare(CLONE_NEWNS) != 0) return kSkip;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSkip;
    std::filesystem::create_directory(mount_point);
    if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) return kSkip;
    const std::string target = mount_point + "/take.wav";
    const Bytes old(1000, 0x5A);
    wavio_test::write_bytes(target, old);

    wavio::MonoSignal big{8000, 16, 100000, std::vector<double>(100000, 0.25)};
    const wavio::Status st = wavio::write_mono_s16(&big, target.c_str());
    if (st.ok()) return 1;
    if (st.message() != target + ": write error: " + std::strerror(ENOSPC) ||
        st.error() != wavio::Error::io) {
      std::fprintf(stderr, "message: %s\n", st.message().c_str());
      return 2;
    }
    if (wavio_test::read_bytes(target) != old) return 3;
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(mount_point))
      ++entries;
    if (entries != 1) return 4;  // a temporary file was left behind

    // A write that fits still works on the same filesystem afterwards.
    wavio::MonoSignal small{8000, 16, 100, std::vector<double>(100, 0.25)};
    return wavio::write_mono_s16(&small, target.c_str()).ok() ? 0 : 5;
  });
  if (rc == kSkip)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount namespaces)";
  EXPECT_EQ(rc, 0);
}

#ifndef WAVIO_UNDER_ASAN
// "RF64", "WAVE" and a ds64 chunk with the given data size and sample count.
WaveBytes rf64_head(std::uint64_t data_size, std::uint64_t samples) {
  WaveBytes w;
  w.id("RF64").u32(0xFFFFFFFFu).id("WAVE").id("ds64").u32(28).u32(0).u32(0);
  w.u32(static_cast<std::uint32_t>(data_size)).u32(static_cast<std::uint32_t>(data_size >> 32));
  w.u32(static_cast<std::uint32_t>(samples)).u32(static_cast<std::uint32_t>(samples >> 32));
  return w.u32(0);
}
#endif

TEST(Faults, ForgedSizesDoNotAllocate) {
#ifdef WAVIO_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
  // Headers of a few hundred bytes that claim gigabytes of samples, through the data size or
  // through the fact count; each reader must read what is there, with a warning.
  const Bytes fact_max = WaveBytes().u32(0x7FFFFFFFu).bytes();
  const Bytes ima_fmt =
      WaveBytes().raw(wavio_test::fmt_body(0x11, 1, 8000, 256, 4)).u16(2).u16(505).bytes();
  struct Case {
    const char* name;
    Bytes file;
    wavio::Status (*read)(wavio::MonoSignal*, const char*);
    std::int32_t length;
  };
  const Case cases[] = {
      {"s16.wav",
       WaveBytes::riff()
           .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16))
           .id("data")
           .u32(0xFFFFFFF0u)
           .raw(Bytes(200, 0))
           .finish(),
       wavio::read_mono_s16, 100},
      {"u8.wav",
       WaveBytes::riff()
           .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 1, 8))
           .id("data")
           .u32(0xFFFFFFF0u)
           .raw(Bytes(200, 0x80))
           .finish(),
       wavio::read_mono_u8, 200},
      {"alaw.wav",
       WaveBytes::riff()
           .chunk("fmt ", wavio_test::fmt_body(6, 1, 8000, 1, 8))
           .chunk("fact", fact_max)
           .id("data")
           .u32(0xFFFFFFF0u)
           .raw(Bytes(200, 0xD5))
           .finish(),
       wavio::read_mono_alaw, 200},
      {"mulaw.wav",
       WaveBytes::riff()
           .chunk("fmt ", wavio_test::fmt_body(7, 1, 8000, 1, 8))
           .chunk("fact", fact_max)
           .chunk("data", Bytes(200, 0xFF))
           .finish(),
       wavio::read_mono_mulaw, 200},
      {"ima.wav",
       WaveBytes::riff()
           .chunk("fmt ", ima_fmt)
           .chunk("fact", fact_max)
           .id("data")
           .u32(0xFFFFFF00u)
           .raw(Bytes(256, 0))
           .finish(),
       wavio::read_mono_ima_adpcm, 505},
      // RF64 whose ds64 claims 2^40 bytes of data and, for A-law, 2^33 samples.
      {"rf64_s16.wav",
       rf64_head(std::uint64_t{1} << 40, 0)
           .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16))
           .id("data")
           .u32(0xFFFFFFFFu)
           .raw(Bytes(200, 0))
           .bytes(),
       wavio::read_mono_s16, 100},
      {"rf64_alaw.wav",
       rf64_head(std::uint64_t{1} << 40, std::uint64_t{1} << 33)
           .chunk("fmt ", wavio_test::fmt_body(6, 1, 8000, 1, 8))
           .chunk("fact", WaveBytes().u32(0xFFFFFFFFu).bytes())
           .id("data")
           .u32(0xFFFFFFFFu)
           .raw(Bytes(200, 0xD5))
           .bytes(),
       wavio::read_mono_alaw, 200},
  };
  wavio_test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wavio_test::write_bytes(dir.file(c.name), c.file);
    const int rc = in_child([&]() -> int {
      const rlimit limit{256u << 20, 256u << 20};
      if (setrlimit(RLIMIT_AS, &limit) != 0) return kSkip;
      wavio::MonoSignal m;
      const wavio::Status st = c.read(&m, dir.file(c.name).c_str());
      if (!st.ok()) {
        std::fprintf(stderr, "%s\n", st.message().c_str());
        return 1;
      }
      return m.length == c.length ? 0 : 2;
    });
    if (rc == kSkip) GTEST_SKIP() << "cannot limit the address space here";
    EXPECT_EQ(rc, 0);
  }
#endif
}

}  // namespace
