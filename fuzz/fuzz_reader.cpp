// libFuzzer target for one reader, chosen at build time by WAVIO_FUZZ_READER.
#include <cstddef>
#include <cstdint>

#include "fuzz_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wavio_fuzz::check_reader(wavio_fuzz::kReaders[WAVIO_FUZZ_READER], data, size);
  return 0;
}
