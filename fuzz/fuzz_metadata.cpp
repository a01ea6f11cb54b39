// libFuzzer target: the metadata of any bytes, stored again and parsed back, and a tag edit of a
// copy of them.
#include <cstddef>
#include <cstdint>

#include "fuzz_entry.hpp"
#include "scratch_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wavio_fuzz::check_metadata(data, size, wavio_fuzz::scratch_folder().c_str());
  return 0;
}
