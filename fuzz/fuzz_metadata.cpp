// libFuzzer target: the metadata of any bytes, stored again and parsed back, and a tag edit of a
// copy of them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_entry.hpp"

namespace {

// One folder per process, in memory where the system has such a folder.
const std::string& scratch_folder() {
  static const std::string folder = [] {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    const auto dir = base / ("wavio-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wavio_fuzz::check_metadata(data, size, scratch_folder().c_str());
  return 0;
}
