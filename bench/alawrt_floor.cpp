// The file work of alawrt with no coding: the yardstick beside alawrt in alawrt_bench.sh.
//
//   alawrt_floor INPUT ALAW OUTPUT
//
// Reads INPUT, writes half as many bytes (the size of its A-law form) to a temporary file beside
// ALAW and renames it over ALAW, reads ALAW back, then writes twice as many bytes as it read to
// a temporary file beside OUTPUT and renames that over OUTPUT: the bytes alawrt reads and writes,
// in blocks of a similar size, through plain system calls. What alawrt takes beyond this is its
// own cost; what this takes beyond cp is the price of moving three files through user space.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlockBytes = 256 * 1024;

bool fail(const std::string& what) {
  std::fprintf(stderr, "alawrt_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

// Reads `from` and writes `numerator / denominator` times its size to `to`, through a temporary
// file renamed over it.
bool pass(const char* from, const char* to, std::size_t numerator, std::size_t denominator) {
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(from);
  const std::string temp = std::string(to) + ".floor-tmp";
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return fail(temp);
  std::vector<char> block(kBlockBytes);
  std::vector<char> coded(kBlockBytes * numerator / denominator);
  for (;;) {
    const ssize_t got = ::read(in, block.data(), block.size());
    if (got < 0) return fail(from);
    if (got == 0) break;
    const auto size = static_cast<std::size_t>(got) * numerator / denominator;
    if (::write(out, coded.data(), size) != static_cast<ssize_t>(size)) return fail(temp);
  }
  if (::close(out) != 0) return fail(temp);
  ::close(in);
  if (::rename(temp.c_str(), to) != 0) return fail(to);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: alawrt_floor INPUT ALAW OUTPUT\n");
    return 2;
  }
  return pass(argv[1], argv[2], 1, 2) && pass(argv[2], argv[3], 2, 1) ? 0 : 1;
}
