// libsndfile as a peer for metadata: what its getters report of a file, and files it writes
// with strings, broadcast fields, cue points and instrument loops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wavio_interop {

struct PeerCue {
  std::int32_t id = 0;
  std::uint32_t position = 0;
  std::uint32_t sample_offset = 0;
  std::string name;
};

struct PeerLoop {
  int mode = 0;  // 0 forward, 1 alternating, 2 backward, as smpl codes them
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t count = 0;
};

struct PeerMetadata {
  bool opened = false;
  std::string error;
  // sf_get_string: title, artist, comment, date, software (only where set)
  std::string title, artist, comment, date, software, copyright, album, genre;
  bool has_bext = false;
  std::string description, originator, originator_reference, origination_date, origination_time;
  std::uint64_t time_reference = 0;
  int bext_version = 0;
  std::int16_t loudness_value = 0;
  std::string coding_history;
  std::vector<PeerCue> cues;
  bool has_instrument = false;
  int basenote = 0;
  std::vector<PeerLoop> loops;
};

PeerMetadata sndfile_metadata(const std::string& path);

// Writes `frames` frames of 16-bit silence, one channel at 8000 Hz, with the metadata given
// (empty strings and an empty cue or loop list are left out).
bool sndfile_write_metadata(const std::string& path, const PeerMetadata& metadata,
                            std::int64_t frames, std::string* error);

}  // namespace wavio_interop
