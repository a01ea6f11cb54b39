// Where the streaming resamplers start: at a later output, over a source that was silent before
// it, so that tests reach positions past 32 bits without producing the outputs before them.
#include <algorithm>

#include "resample.hpp"

namespace pshift {

void SpeedTwoResampler::start_at(std::int64_t output, std::int64_t source) {
  produced_ = output;
  // From the pair of the output's first tap, 2 output - h, as make_room() would keep it.
  base_ = std::clamp<std::int64_t>(output - (h_ + 1) / 2, 0, source >> 1);
  received_ = 2 * base_;
  append(nullptr, source - received_);
}

void AnySpeedResampler::start_at(std::int64_t output, std::int64_t source) {
  produced_ = output;
  base_ = std::clamp<std::int64_t>(taps(output).first, 0, source);
  received_ = base_;
  append(nullptr, source - received_);
}

}  // namespace pshift
