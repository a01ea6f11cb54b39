// The length of a stream in seconds, for the progress of a batch.
#pragma once

#include "wavio/wavio.hpp"

namespace wavio_programs {

// The length in seconds where the header says; 0 otherwise.
inline double audio_seconds(const wavio::StreamInfo& info) {
  if (!info.frames_known() || info.sample_rate <= 0) return 0;
  return static_cast<double>(info.frames) / static_cast<double>(info.sample_rate);
}

}  // namespace wavio_programs
