/*
 * Converts between LIST/INFO bodies and a list of tags, keeping their order and any repeated keys.
 */
#include "meta/chunk_bytes.hpp"
#include "meta/meta_codecs.hpp"

namespace wavio::detail {

std::string parse_info_list(const std::vector<std::uint8_t>& body, std::vector<InfoTag>* tags) {
  SubChunkWalk walk(body);
  std::string key;
  const std::uint8_t* text = nullptr;
  std::size_t size = 0;
  while (walk.next(&key, &text, &size)) tags->push_back({key, stored_text(text, size)});
  if (walk.damaged()) return "LIST/INFO entry runs past the end of the chunk";
  return {};
}

// No tags still gives the four bytes of the type, not an empty body; metadata_chunks calls this
// only when there are tags.
std::vector<std::uint8_t> info_list_body(const std::vector<InfoTag>& tags) {
  BodyBuilder list;
  list.id("INFO");
  for (const InfoTag& tag : tags) {
    BodyBuilder text;
    text.terminated_text(tag.value);
    list.sub_chunk(tag.key, text.take());
  }
  return list.take();
}

}  // namespace wavio::detail
