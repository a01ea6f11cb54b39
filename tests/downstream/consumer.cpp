// A program outside the project that uses the installed library: writes a file in blocks, reads
// it back as a record and checks the samples.
#include <cstdio>
#include <string>
#include <vector>

#include <wavio/wavio.hpp>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string path = std::string(argv[1]) + "/consumer.wav";
  const std::vector<std::int16_t> block = {0, 1000, -1000, 32767, -32768};
  wavio::Writer out;
  if (!out.open(path.c_str(), wavio::Encoding::pcm16, 1, 8000) ||
      !out.write(block.data(), static_cast<std::int64_t>(block.size())) || !out.commit()) {
    return 1;
  }
  wavio::MonoSignal back;
  if (!wavio::read_mono_s16(&back, path.c_str()) || back.length != 5) return 1;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (back.samples[i] != block[i] / 32768.0) return 1;
  }
  std::printf("wavio %s (%d.%d.%d): ok\n", wavio::version(), WAVIO_VERSION_MAJOR,
              WAVIO_VERSION_MINOR, WAVIO_VERSION_PATCH);
  return 0;
}
