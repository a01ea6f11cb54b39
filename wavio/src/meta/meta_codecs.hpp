// The codecs of each metadata chunk: a chunk body in, its parsed form out, and back. A parse
// returns an empty string on success, or what is wrong with the chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wavio/metadata.hpp"

namespace wavio::detail {

// Parses metadata chunks into `out`, as parse_metadata does, and returns for each chunk left out
// what is wrong with it, without a file's name.
std::vector<std::string> parse_metadata_chunks(const std::vector<RawChunk>& chunks, Metadata* out);

// LIST/INFO: appends the tags. The tags before damage are kept.
std::string parse_info_list(const std::vector<std::uint8_t>& body, std::vector<InfoTag>* tags);
std::vector<std::uint8_t> info_list_body(const std::vector<InfoTag>& tags);

std::string parse_bext(const std::vector<std::uint8_t>& body, BroadcastExtension* out);
std::vector<std::uint8_t> bext_body(const BroadcastExtension& bext);

// `cue `: the points, in file order.
std::string parse_cue(const std::vector<std::uint8_t>& body, std::vector<CuePoint>* points);
std::vector<std::uint8_t> cue_body(const std::vector<CuePoint>& points);

// LIST/adtl: labels, notes and regions joined to the points by ID; an ID without a point gets
// one marked not in_cue_chunk. Entries before damage are kept.
std::string parse_adtl_list(const std::vector<std::uint8_t>& body, std::vector<CuePoint>* points);
// Empty where no point has a label, note or region.
std::vector<std::uint8_t> adtl_list_body(const std::vector<CuePoint>& points);

std::string parse_smpl(const std::vector<std::uint8_t>& body, SamplerInfo* out);
std::vector<std::uint8_t> smpl_body(const SamplerInfo& sampler);

}  // namespace wavio::detail
