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

  // Reads `reader` to its end, as 16-bit frames or as doubles, into a file in $TMPDIR (or /tmp)
  // that has no name from the start, so that nothing is left behind. `name` stands for the
  // input in messages.
  wavio::Status fill(wavio::Reader* reader, const char* name, bool doubles);
  std::int64_t frames() const { return frames_; }

  bool gives_doubles() const override { return doubles_; }
  wavio::Status read(std::int16_t* out, std::int64_t max, std::int64_t* got) override;
  wavio::Status read_doubles(double* out, std::int64_t max, std::int64_t* got) override;

 private:
  std::FILE* file_ = nullptr;
  std::string name_;
  std::int32_t channels_ = 1;
  std::int64_t frames_ = 0;
  bool doubles_ = false;

  template <class Sample>
  wavio::Status spool(wavio::Reader* reader);
  template <class Sample>
  wavio::Status take(Sample* out, std::int64_t max, std::int64_t* got);
};

}  // namespace pshift
