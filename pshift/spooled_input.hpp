// A stream of unknown length, read once to its end into an unnamed temporary file, so that the
// pitch shift, which needs the input's length from the start, can then read it back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "stream.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

class SpooledInput final : public SampleSource {
 public:
  SpooledInput() = default;
  SpooledInput(const SpooledInput&) = delete;
  SpooledInput& operator=(const SpooledInput&) = delete;
  ~SpooledInput() override;

  // Reads `reader` to its end as 16-bit frames into a file in $TMPDIR (or /tmp) that has no name
  // from the start, so that nothing is left behind. `name` stands for the input in messages.
  wavio::Status fill(wavio::Reader* reader, const char* name);
  std::int64_t frames() const { return frames_; }

  wavio::Status read(std::int16_t* out, std::int64_t max, std::int64_t* got) override;

 private:
  std::FILE* file_ = nullptr;
  std::string name_;
  std::int32_t channels_ = 1;
  std::int64_t frames_ = 0;
};

}  // namespace pshift
