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
    if (st.ok) return 1;
    if (st.message != target + ": write error: " + std::strerror(ENOSPC)) {
      std::fprintf(stderr, "message: %s\n", st.message.c_str());
      return 2;
    }
    if (wavio_test::read_bytes(target) != old) return 3;
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(mount_point))
      ++entries;
    if (entries != 1) return 4;  // a temporary file was left behind

    // A write that fits still works on the same filesystem afterwards.
    wavio::MonoSignal small{8000, 16, 100, std::vector<double>(100, 0.25)};
    return wavio::write_mono_s16(&small, target.c_str()).ok ? 0 : 5;
  });
  if (rc == kSkip)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount namespaces)";
  EXPECT_EQ(rc, 0);
}

TEST(Faults, ForgedSizesDoNotAllocate) {
#ifdef WAVIO_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
  // A header of a few dozen bytes that claims about 4 GiB of audio.
  const Bytes s16 = WaveBytes::riff()
                        .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16))
                        .id("data")
                        .u32(0xFFFFFFF0u)
                        .raw(Bytes(200, 0))
                        .finish();
  wavio_test::TempDir dir;
  wavio_test::write_bytes(dir.file("s16.wav"), s16);
  const int rc = in_child([&]() -> int {
    const rlimit limit{256u << 20, 256u << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return kSkip;
    wavio::MonoSignal m;
    const wavio::Status st = wavio::read_mono_s16(&m, dir.file("s16.wav").c_str());
    if (!st.ok || !st.has_warning()) return 1;
    return m.length == 100 ? 0 : 2;
  });
  if (rc == kSkip) GTEST_SKIP() << "cannot limit the address space here";
  EXPECT_EQ(rc, 0);
#endif
}

}  // namespace
