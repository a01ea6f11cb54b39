/*
 * Turns cue and LIST/adtl chunk bodies into one list of CuePoint and back. The two parsers may run
 * in either order, as the shared vector carries what one leaves for the other: parse_adtl_list
 * adds a point for an ID it does not find, and parse_cue later merges such points into those it
 * reads. Writing splits the list again, with cue_body storing the points marked in_cue_chunk and
 * adtl_list_body the texts and regions.
 */
#include <unordered_map>

#include "meta/chunk_bytes.hpp"
#include "meta/meta_codecs.hpp"

namespace wavio::detail {
namespace {

constexpr std::size_t kPoint = 24;
constexpr std::size_t kRegionHeader = 20;  // ID, length, purpose, country .. code page

// The points by ID, so that each label, note or region finds its point in constant time: the
// first point of each ID, as the points stand.
class PointIndex {
 public:
  // emplace leaves an ID that is already in the map alone, which is what keeps the first of
  // several equal IDs. The vector must not be reordered or grown by others while the index is in
  // use.
  explicit PointIndex(std::vector<CuePoint>* points) : points_(points) {
    by_id_.reserve(points->size());
    for (std::size_t i = 0; i < points->size(); ++i) by_id_.emplace((*points)[i].id, i);
  }

  // The point with `id`, added after the others (not in the cue chunk) where there is none.
  CuePoint* point_with_id(std::uint32_t id) {
    // One emplace both looks up and inserts. The index it stores is the one that push_back below
    // will fill: with three points and a new ID, the map gets 3 and the point lands at [3].
    const auto [at, added] = by_id_.emplace(id, points_->size());
    if (added) {
      CuePoint point;
      point.id = id;
      point.in_cue_chunk = false;
      points_->push_back(std::move(point));
    }
    // The pointer holds only until the next call, since adding a point may move the vector's
    // storage. The map keeps indices rather than pointers for the same reason.
    return &(*points_)[at->second];
  }

 private:
  std::vector<CuePoint>* points_;
  std::unordered_map<std::uint32_t, std::size_t> by_id_;
};

std::vector<std::uint8_t> id_and_text(std::uint32_t id, const std::string& text) {
  BodyBuilder out;
  out.u32(id);
  out.terminated_text(text);
  return out.take();
}

}  // namespace

// Every refusal returns before `points` is touched, so labels read earlier survive a bad cue
// chunk.
std::string parse_cue(const std::vector<std::uint8_t>& body, std::vector<CuePoint>* points) {
  if (body.size() < 4) return "cue chunk of " + std::to_string(body.size()) + " bytes";
  const std::uint32_t count = load_u32(body.data());
  // Dividing the bytes instead of multiplying the count rules out overflow. A body of 60 bytes has
  // room for 56 / 24 = 2 points, and the 8 bytes left over are ignored.
  const std::size_t room = (body.size() - 4) / kPoint;
  if (count > room) {
    return "cue chunk counts " + std::to_string(count) + " points, room for " +
           std::to_string(room);
  }
  std::vector<CuePoint> parsed;
  parsed.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = body.data() + 4 + i * kPoint;
    CuePoint c;
    c.id = load_u32(p);
    c.position = load_u32(p + 4);
    c.data_chunk_id.assign(reinterpret_cast<const char*>(p + 8), 4);
    c.chunk_start = load_u32(p + 12);
    c.block_start = load_u32(p + 16);
    c.sample_offset = load_u32(p + 20);
    parsed.push_back(std::move(c));
  }
  // Labels read before the cue chunk (LIST/adtl may come first) join their points: each such
  // point, found by its ID, joins the first point of the cue chunk with that ID.
  std::unordered_map<std::uint32_t, std::size_t> labelled;
  labelled.reserve(points->size());
  for (std::size_t i = 0; i < points->size(); ++i) {
    if (!(*points)[i].in_cue_chunk) labelled.emplace((*points)[i].id, i);
  }
  // Marks the points whose contents were moved out, so that the last loop does not add them a
  // second time.
  std::vector<bool> joined(points->size(), false);
  for (CuePoint& c : parsed) {
    const auto found = labelled.find(c.id);
    if (found == labelled.end()) continue;
    CuePoint& from = (*points)[found->second];
    c.label = std::move(from.label);
    c.note = std::move(from.note);
    c.has_region = from.has_region;
    c.region_length = from.region_length;
    c.region_purpose = std::move(from.region_purpose);
    c.region_country = from.region_country;
    c.region_language = from.region_language;
    c.region_dialect = from.region_dialect;
    c.region_code_page = from.region_code_page;
    c.region_text = std::move(from.region_text);
    joined[found->second] = true;
    // Erasing gives the label to the first cue point of its ID alone: of two points with ID 1, the
    // second stays without one.
    labelled.erase(found);
  }
  // Labels whose ID the cue chunk lacks are kept, after the points of the chunk.
  for (std::size_t i = 0; i < points->size(); ++i) {
    if (!joined[i]) parsed.push_back(std::move((*points)[i]));
  }
  *points = std::move(parsed);
  return {};
}

std::vector<std::uint8_t> cue_body(const std::vector<CuePoint>& points) {
  BodyBuilder out;
  std::uint32_t count = 0;
  // The count stands before the points, hence a pass of its own. Its condition must match the one
  // in the loop below, or the count would disagree with the records.
  for (const CuePoint& c : points) count += c.in_cue_chunk ? 1 : 0;
  out.u32(count);
  for (const CuePoint& c : points) {
    if (!c.in_cue_chunk) continue;
    out.u32(c.id);
    out.u32(c.position);
    out.id(c.data_chunk_id);
    out.u32(c.chunk_start);
    out.u32(c.block_start);
    out.u32(c.sample_offset);
  }
  return out.take();
}

// A short entry is skipped and the walk goes on, while a cut one ends it; points changed up to
// then stay changed in both cases. A repeated label or note for one ID replaces the earlier one.
std::string parse_adtl_list(const std::vector<std::uint8_t>& body, std::vector<CuePoint>* points) {
  SubChunkWalk walk(body);
  PointIndex index(points);
  std::string kind;
  const std::uint8_t* p = nullptr;
  std::size_t size = 0;
  std::string damage;
  while (walk.next(&kind, &p, &size)) {
    if (kind == "labl" || kind == "note") {
      // Four bytes are an ID with no text, which is accepted and gives an empty string.
      if (size < 4) {
        damage = kind + " entry of " + std::to_string(size) + " bytes";
        continue;
      }
      CuePoint* c = index.point_with_id(load_u32(p));
      (kind == "labl" ? c->label : c->note) = stored_text(p + 4, size - 4);
    } else if (kind == "ltxt") {
      if (size < kRegionHeader) {
        damage = "ltxt entry of " + std::to_string(size) + " bytes";
        continue;
      }
      CuePoint* c = index.point_with_id(load_u32(p));
      c->has_region = true;
      c->region_length = load_u32(p + 4);
      c->region_purpose.assign(reinterpret_cast<const char*>(p + 8), 4);
      c->region_country = load_u16(p + 12);
      c->region_language = load_u16(p + 14);
      c->region_dialect = load_u16(p + 16);
      c->region_code_page = load_u16(p + 18);
      c->region_text = stored_text(p + kRegionHeader, size - kRegionHeader);
    }
  }
  if (walk.damaged()) return "LIST/adtl entry runs past the end of the chunk";
  if (!damage.empty()) return "LIST/adtl " + damage;
  return {};
}

std::vector<std::uint8_t> adtl_list_body(const std::vector<CuePoint>& points) {
  BodyBuilder list;
  list.id("adtl");
  // The size with only the type written; if it has not grown by the end, there was no entry and
  // the result is empty.
  const std::size_t empty_size = list.size();
  for (const CuePoint& c : points) {
    // A label alone stands for its ID even when empty; dropping it would lose the entry.
    const bool bare = !c.in_cue_chunk && c.note.empty() && !c.has_region;
    if (!c.label.empty() || bare) list.sub_chunk("labl", id_and_text(c.id, c.label));
    if (!c.note.empty()) list.sub_chunk("note", id_and_text(c.id, c.note));
    if (c.has_region) {
      BodyBuilder region;
      region.u32(c.id);
      region.u32(c.region_length);
      // An empty purpose is stored as "rgn ", so it reads back as that and not as empty.
      region.id(c.region_purpose.empty() ? std::string("rgn ") : c.region_purpose);
      region.u16(c.region_country);
      region.u16(c.region_language);
      region.u16(c.region_dialect);
      region.u16(c.region_code_page);
      // Without text the entry is exactly kRegionHeader bytes, the least that parse_adtl_list
      // accepts.
      if (!c.region_text.empty()) region.terminated_text(c.region_text);
      list.sub_chunk("ltxt", region.take());
    }
  }
  if (list.size() == empty_size) return {};
  return list.take();
}

}  // namespace wavio::detail
