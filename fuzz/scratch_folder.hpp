// The folder where a fuzz target that writes files keeps them.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace wavio_fuzz {

// One folder per process, in memory where the system has such a folder.
inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    const auto dir = base / ("wavio-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
  }();
  return folder;
}

}  // namespace wavio_fuzz
