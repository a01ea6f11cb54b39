// libFuzzer target: the streaming reader, any of the seven formats, read in odd block sizes.
#include <cstddef>
#include <cstdint>

#include "fuzz_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wavio_fuzz::check_stream_reader(data, size);
  return 0;
}
