// Builds WAVE files byte by byte for tests, and small helpers for files on disk.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace wavio_test {

using Bytes = std::vector<std::uint8_t>;

// The little-endian 32-bit field at `p`, whatever the host's byte order.
inline std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

class WaveBytes {
 public:
  WaveBytes& id(const char* four) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(four[i]));
    return *this;
  }
  WaveBytes& u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  WaveBytes& u16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  WaveBytes& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  WaveBytes& raw(const Bytes& b) {
    for (std::uint8_t v : b) bytes_.push_back(v);
    return *this;
  }
  WaveBytes& raw(std::initializer_list<std::uint8_t> b) {
    for (std::uint8_t v : b) bytes_.push_back(v);
    return *this;
  }
  // A whole chunk: ID, size and body, plus the pad byte after an odd size.
  WaveBytes& chunk(const char* four, const Bytes& body) {
    id(four).u32(static_cast<std::uint32_t>(body.size())).raw(body);
    if (body.size() % 2 != 0) u8(0);
    return *this;
  }
  // "RIFF", a RIFF size that fits what follows, "WAVE"; call after the chunks with finish().
  static WaveBytes riff() { return WaveBytes().id("RIFF").u32(0).id("WAVE"); }
  Bytes finish() {
    const auto size = static_cast<std::uint32_t>(bytes_.size() - 8);
    for (std::size_t i = 0; i < 4; ++i) bytes_[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return bytes_;
  }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// The 16 bytes of a plain fmt chunk body.
inline Bytes fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                      std::uint16_t block_align, std::uint16_t bits) {
  return WaveBytes()
      .u16(tag)
      .u16(channels)
      .u32(rate)
      .u32(rate * block_align)
      .u16(block_align)
      .u16(bits)
      .bytes();
}

// A LIST/INFO body: "INFO", then each tag (anything with `key` and `value` strings) as a chunk
// of its text and a NUL, with a pad byte after an odd one.
template <class Tags>
Bytes info_list_body(const Tags& tags) {
  WaveBytes list;
  list.id("INFO");
  for (const auto& t : tags) {
    Bytes text(t.value.begin(), t.value.end());
    text.push_back(0);
    list.chunk(t.key.c_str(), text);
  }
  return list.bytes();
}

// What a writer makes of the file `declared` when its length is not declared up front: the same
// with a JUNK chunk the size of ds64 after "WAVE", counted in the RIFF size, the room its header
// needs to become RF64 in place.
inline Bytes with_ds64_reserve(Bytes declared) {
  Bytes junk = {'J', 'U', 'N', 'K', 28, 0, 0, 0};
  junk.resize(36, 0);
  declared.insert(declared.begin() + 12, junk.begin(), junk.end());
  std::uint32_t riff_size = 0;
  for (int i = 3; i >= 0; --i)
    riff_size = riff_size << 8 | declared[4 + static_cast<std::size_t>(i)];
  riff_size += 36;
  for (std::size_t i = 0; i < 4; ++i)
    declared[4 + i] = static_cast<std::uint8_t>(riff_size >> (8 * i));
  return declared;
}

inline Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("wavio-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }
  // Names of the entries in the folder, to show that nothing was left behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace wavio_test
