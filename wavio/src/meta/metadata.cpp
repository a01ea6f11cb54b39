// Metadata as a whole: which codec each chunk goes to, and the chunks that store it again.
#include <string>

#include "meta/chunk_bytes.hpp"
#include "meta/meta_codecs.hpp"
#include "wavio/wavio.hpp"

WAVIO_BEGIN_NAMESPACE
namespace {

std::string text_of(const std::vector<std::uint8_t>& body) {
  return detail::stored_text(body.data(), body.size());
}

std::vector<std::uint8_t> terminated(const std::string& text) {
  detail::BodyBuilder out;
  out.terminated_text(text);
  return out.take();
}

std::string list_type(const RawChunk& chunk) {
  return chunk.body.size() >= 4 ? std::string(reinterpret_cast<const char*>(chunk.body.data()), 4)
                                : std::string();
}

}  // namespace

bool is_audio_chunk(const std::string& id) {
  return id == "fmt " || id == "fact" || id == "data" || id == "ds64" || id == "JUNK";
}

void parse_metadata(const std::vector<RawChunk>& chunks, const char* name, Metadata* out) {
  if (out == nullptr) return;
  const std::string who = printable_name(name != nullptr ? name : "(metadata)");
  for (const std::string& problem : detail::parse_metadata_chunks(chunks, out)) {
    out->warnings.push_back(who + ": " + problem);
  }
}

WAVIO_END_NAMESPACE

namespace wavio::detail {

std::vector<std::string> parse_metadata_chunks(const std::vector<RawChunk>& chunks, Metadata* out) {
  std::vector<std::string> left_out;
  // One cue chunk gives the points: labels join the first point of their ID, so the points of
  // a second cue chunk, stored again in one chunk, would take labels that were not theirs. A
  // later one is kept as it stands.
  bool have_cue = false;
  for (const RawChunk& chunk : chunks) {
    std::string problem;
    if (is_audio_chunk(chunk.id)) continue;
    if (chunk.id == "LIST" && list_type(chunk) == "INFO") {
      problem = detail::parse_info_list(chunk.body, &out->tags);
    } else if (chunk.id == "LIST" && list_type(chunk) == "adtl") {
      problem = detail::parse_adtl_list(chunk.body, &out->cues);
    } else if (chunk.id == "bext") {
      BroadcastExtension bext;
      problem = detail::parse_bext(chunk.body, &bext);
      if (problem.empty()) out->bext = std::move(bext);
    } else if (chunk.id == "cue " && !have_cue) {
      problem = detail::parse_cue(chunk.body, &out->cues);
      // One of no points gives none, and stores none: the next one then counts.
      have_cue = problem.empty() && detail::load_u32(chunk.body.data()) != 0;
    } else if (chunk.id == "smpl") {
      SamplerInfo sampler;
      problem = detail::parse_smpl(chunk.body, &sampler);
      if (problem.empty()) out->sampler = std::move(sampler);
    } else if (chunk.id == "iXML") {
      out->ixml = text_of(chunk.body);
    } else if (chunk.id == "axml") {
      out->axml = text_of(chunk.body);
    } else if (chunk.id == "id3 " || chunk.id == "ID3 ") {
      out->id3 = chunk.body;
    } else {
      out->other.push_back(chunk);
    }
    if (!problem.empty()) left_out.push_back(problem + "; left out");
  }
  return left_out;
}

}  // namespace wavio::detail

WAVIO_BEGIN_NAMESPACE

std::vector<RawChunk> metadata_chunks(const Metadata& m) {
  std::vector<RawChunk> chunks;
  if (!m.tags.empty()) chunks.push_back({"LIST", detail::info_list_body(m.tags)});
  if (m.bext) chunks.push_back({"bext", detail::bext_body(*m.bext)});
  bool any_point = false;
  for (const CuePoint& c : m.cues) any_point = any_point || c.in_cue_chunk;
  if (any_point) chunks.push_back({"cue ", detail::cue_body(m.cues)});
  if (std::vector<std::uint8_t> adtl = detail::adtl_list_body(m.cues); !adtl.empty()) {
    chunks.push_back({"LIST", std::move(adtl)});
  }
  if (m.sampler) chunks.push_back({"smpl", detail::smpl_body(*m.sampler)});
  if (m.ixml) chunks.push_back({"iXML", terminated(*m.ixml)});
  if (m.axml) chunks.push_back({"axml", terminated(*m.axml)});
  if (m.id3) chunks.push_back({"id3 ", *m.id3});
  for (const RawChunk& c : m.other) chunks.push_back(c);
  return chunks;
}

WAVIO_END_NAMESPACE
