// libFuzzer target: write-then-read round trips of records made from the fuzzer's bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_entry.hpp"
#include "scratch_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wavio_fuzz::check_round_trip(data, size, wavio_fuzz::scratch_folder().c_str());
  return 0;
}
