/*
 * Carries metadata between a PeerMetadata and a WAVE file through libsndfile's own calls. Reading
 * opens the file, then asks in turn for strings, broadcast fields, cue points and instrument; what
 * the file lacks keeps its default. Writing goes the other way and sets all metadata before the
 * samples, since libsndfile puts chunks such as bext in the header ahead of the audio. Built
 * without libsndfile, the same two functions remain as stubs that report failure.
 */
#include "peer_sndfile_metadata.hpp"

#include <cstring>
#include <memory>

#if WAVIO_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace wavio_interop {

#if WAVIO_HAVE_SNDFILE

namespace {

// Ties a libsndfile string id to the member that holds its text, so that reading and writing walk
// one table.
struct StringField {
  int type;
  std::string PeerMetadata::*field;
};

// A row added here is both read and written, with no other change in this file.
const StringField kStrings[] = {
    {SF_STR_TITLE, &PeerMetadata::title},       {SF_STR_ARTIST, &PeerMetadata::artist},
    {SF_STR_COMMENT, &PeerMetadata::comment},   {SF_STR_DATE, &PeerMetadata::date},
    {SF_STR_SOFTWARE, &PeerMetadata::software}, {SF_STR_COPYRIGHT, &PeerMetadata::copyright},
    {SF_STR_ALBUM, &PeerMetadata::album},       {SF_STR_GENRE, &PeerMetadata::genre},
};

// Text in a fixed-width field ends at its first NUL or, when it fills the field, at the field's
// end. A ten-character date fills origination_date and has no NUL, so the search must stay within
// n bytes.
std::string fixed(const char* p, std::size_t n) {
  const void* nul = std::memchr(p, 0, n);
  return std::string(p, nul != nullptr ? static_cast<const char*>(nul) - p : n);
}

// Cuts text longer than the field and adds no terminator: 12 characters into a 10-byte field leave
// the first 10. The target must be zeroed beforehand, or a short text would run on into old bytes.
void copy_text(char* to, std::size_t n, const std::string& from) {
  std::memcpy(to, from.data(), from.size() < n ? from.size() : n);
}

// libsndfile's loop constants differ from the 0, 1, 2 of PeerLoop. A mode with no counterpart,
// such as SF_LOOP_NONE, becomes 0, forward.
int loop_mode(int sf_mode) {
  return sf_mode == SF_LOOP_ALTERNATING ? 1 : sf_mode == SF_LOOP_BACKWARD ? 2 : 0;
}

// The inverse of loop_mode for 0, 1 and 2; other values become forward.
int sf_loop_mode(int mode) {
  return mode == 1 ? SF_LOOP_ALTERNATING : mode == 2 ? SF_LOOP_BACKWARD : SF_LOOP_FORWARD;
}

}  // namespace

PeerMetadata sndfile_metadata(const std::string& path) {
  PeerMetadata m;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    // A failed open leaves no handle to ask, so the null handle fetches the error of the last
    // open.
    m.error = sf_strerror(nullptr);
    return m;
  }
  m.opened = true;
  for (const StringField& s : kStrings) {
    // A string the file lacks comes back as null, which must not be assigned to a std::string.
    if (const char* text = sf_get_string(file, s.type)) m.*(s.field) = text;
  }
  auto bext = std::make_unique<SF_BROADCAST_INFO>();
  if (sf_command(file, SFC_GET_BROADCAST_INFO, bext.get(), sizeof *bext) == SF_TRUE) {
    m.has_bext = true;
    m.description = fixed(bext->description, sizeof bext->description);
    m.originator = fixed(bext->originator, sizeof bext->originator);
    m.originator_reference = fixed(bext->originator_reference, sizeof bext->originator_reference);
    m.origination_date = fixed(bext->origination_date, sizeof bext->origination_date);
    m.origination_time = fixed(bext->origination_time, sizeof bext->origination_time);
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 5 give 4294967301.
    m.time_reference = bext->time_reference_low | (std::uint64_t{bext->time_reference_high} << 32);
    m.bext_version = bext->version;
    m.loudness_value = bext->loudness_value;
    m.coding_history = fixed(bext->coding_history, bext->coding_history_size);
  }
  auto cues = std::make_unique<SF_CUES>();
  if (sf_command(file, SFC_GET_CUE, cues.get(), sizeof *cues) == SF_TRUE) {
    // 100 is the size of the array in SF_CUES; cue points beyond it are not reported.
    for (std::uint32_t i = 0; i < cues->cue_count && i < 100; ++i) {
      const SF_CUE_POINT& c = cues->cue_points[i];
      m.cues.push_back({c.indx, c.position, c.sample_offset, fixed(c.name, sizeof c.name)});
    }
  }
  SF_INSTRUMENT instrument{};
  if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
    m.has_instrument = true;
    m.basenote = instrument.basenote;
    // SF_INSTRUMENT has room for 16 loops.
    for (int i = 0; i < instrument.loop_count && i < 16; ++i) {
      const auto& l = instrument.loops[i];
      m.loops.push_back({loop_mode(l.mode), l.start, l.end, l.count});
    }
  }
  sf_close(file);
  return m;
}

// `frames` must not be negative, since it sizes the buffer of silence; `error` must not be null
// and is set only on failure. Once a step fails, `ok` keeps the later ones from running.
bool sndfile_write_metadata(const std::string& path, const PeerMetadata& m, std::int64_t frames,
                            std::string* error) {
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    *error = sf_strerror(nullptr);
    return false;
  }
  bool ok = true;
  for (const StringField& s : kStrings) {
    const std::string& text = m.*(s.field);
    // sf_set_string returns 0 on success, whereas the sf_command calls below return SF_TRUE.
    if (!text.empty()) ok = ok && sf_set_string(file, s.type, text.c_str()) == 0;
  }
  if (m.has_bext) {
    auto bext = std::make_unique<SF_BROADCAST_INFO>();
    std::memset(bext.get(), 0, sizeof *bext);
    copy_text(bext->description, sizeof bext->description, m.description);
    copy_text(bext->originator, sizeof bext->originator, m.originator);
    copy_text(bext->originator_reference, sizeof bext->originator_reference,
              m.originator_reference);
    copy_text(bext->origination_date, sizeof bext->origination_date, m.origination_date);
    copy_text(bext->origination_time, sizeof bext->origination_time, m.origination_time);
    // Splits the 64-bit count as the reader joins it: 4294967301 becomes low 5 and high 1.
    bext->time_reference_low = static_cast<std::uint32_t>(m.time_reference);
    bext->time_reference_high = static_cast<std::uint32_t>(m.time_reference >> 32);
    bext->version = static_cast<short>(m.bext_version);
    bext->loudness_value = m.loudness_value;
    copy_text(bext->coding_history, sizeof bext->coding_history, m.coding_history);
    bext->coding_history_size = static_cast<std::uint32_t>(m.coding_history.size());
    ok = ok && sf_command(file, SFC_SET_BROADCAST_INFO, bext.get(), sizeof *bext) == SF_TRUE;
  }
  if (!m.cues.empty()) {
    auto cues = std::make_unique<SF_CUES>();
    std::memset(cues.get(), 0, sizeof *cues);
    cues->cue_count = static_cast<std::uint32_t>(m.cues.size());
    for (std::size_t i = 0; i < m.cues.size() && i < 100; ++i) {
      SF_CUE_POINT& c = cues->cue_points[i];
      c.indx = m.cues[i].id;
      c.position = m.cues[i].position;
      // Copying the letters keeps their order in memory on any host, which an integer constant
      // would not.
      std::memcpy(&c.fcc_chunk, "data", 4);
      c.sample_offset = m.cues[i].sample_offset;
      // One byte less than the field, so the zero at its end stays as the terminator.
      copy_text(c.name, sizeof c.name - 1, m.cues[i].name);
    }
    ok = ok && sf_command(file, SFC_SET_CUE, cues.get(), sizeof *cues) == SF_TRUE;
  }
  if (m.has_instrument) {
    SF_INSTRUMENT instrument{};
    instrument.basenote = static_cast<char>(m.basenote);
    // With the low bounds left at zero, the instrument covers the full 0 to 127 range of
    // velocities and keys.
    instrument.velocity_hi = 127;
    instrument.key_hi = 127;
    instrument.loop_count = static_cast<int>(m.loops.size());
    for (std::size_t i = 0; i < m.loops.size() && i < 16; ++i) {
      instrument.loops[i].mode = sf_loop_mode(m.loops[i].mode);
      instrument.loops[i].start = m.loops[i].start;
      instrument.loops[i].end = m.loops[i].end;
      instrument.loops[i].count = m.loops[i].count;
    }
    ok = ok && sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE;
  }
  std::vector<short> silence(static_cast<std::size_t>(frames), 0);
  // Counts frames, not bytes; a short write is a failure.
  ok = ok && sf_writef_short(file, silence.data(), frames) == frames;
  // The message belongs to the handle, so it is fetched before the close.
  if (!ok) *error = sf_strerror(file);
  sf_close(file);
  return ok;
}

#else

// `opened` stays false and `error` stays empty.
PeerMetadata sndfile_metadata(const std::string&) {
  return {};
}
bool sndfile_write_metadata(const std::string&, const PeerMetadata&, std::int64_t,
                            std::string* error) {
  *error = "libsndfile is not available";
  return false;
}

#endif

}  // namespace wavio_interop
