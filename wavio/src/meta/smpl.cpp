/*
 * Reads and writes smpl bodies: nine 32-bit fields, then the loops, then the sampler data. Both
 * directions rely on the same field order, so a change to one needs the same change in the other.
 */
#include "meta/chunk_bytes.hpp"
#include "meta/meta_codecs.hpp"

namespace wavio::detail {
namespace {

constexpr std::size_t kHeader = 36;
constexpr std::size_t kLoop = 24;

}  // namespace

// The result is built in a local and moved to `out` last, so a refused chunk leaves `out`
// unchanged.
std::string parse_smpl(const std::vector<std::uint8_t>& body, SamplerInfo* out) {
  if (body.size() < kHeader) {
    return "smpl chunk of " + std::to_string(body.size()) + " bytes, 36 needed";
  }
  const std::uint8_t* p = body.data();
  const std::uint32_t loops = load_u32(p + 28);
  const std::uint32_t data_size = load_u32(p + 32);
  const std::size_t room = body.size() - kHeader;
  if (loops > room / kLoop) {
    return "smpl chunk counts " + std::to_string(loops) + " loops, room for " +
           std::to_string(room / kLoop);
  }
  // The loop check above must come first, as it keeps this subtraction from wrapping. A body of 70
  // bytes has room 34: one loop fits, and then at most 10 bytes of sampler data.
  if (data_size > room - loops * kLoop) {
    return "smpl chunk's sampler data of " + std::to_string(data_size) +
           " bytes runs past the chunk";
  }
  SamplerInfo s;
  s.manufacturer = load_u32(p);
  s.product = load_u32(p + 4);
  s.sample_period = load_u32(p + 8);
  s.unity_note = load_u32(p + 12);
  s.pitch_fraction = load_u32(p + 16);
  s.smpte_format = load_u32(p + 20);
  s.smpte_offset = load_u32(p + 24);
  s.loops.reserve(loops);
  for (std::uint32_t i = 0; i < loops; ++i) {
    const std::uint8_t* l = p + kHeader + i * kLoop;
    s.loops.push_back({load_u32(l), load_u32(l + 4), load_u32(l + 8), load_u32(l + 12),
                       load_u32(l + 16), load_u32(l + 20)});
  }
  const std::uint8_t* data = p + kHeader + loops * kLoop;
  s.sampler_data.assign(data, data + data_size);
  *out = std::move(s);
  return {};
}

std::vector<std::uint8_t> smpl_body(const SamplerInfo& s) {
  BodyBuilder out;
  // These seven fill offsets 0 to 24; the two counts after them land at 28 and 32, where
  // parse_smpl looks for them.
  for (const std::uint32_t v : {s.manufacturer, s.product, s.sample_period, s.unity_note,
                                s.pitch_fraction, s.smpte_format, s.smpte_offset}) {
    out.u32(v);
  }
  out.u32(static_cast<std::uint32_t>(s.loops.size()));
  out.u32(static_cast<std::uint32_t>(s.sampler_data.size()));
  for (const SampleLoop& l : s.loops) {
    for (const std::uint32_t v : {l.cue_id, l.type, l.start, l.end, l.fraction, l.play_count}) {
      out.u32(v);
    }
  }
  out.bytes(s.sampler_data.data(), s.sampler_data.size());
  return out.take();
}

}  // namespace wavio::detail
