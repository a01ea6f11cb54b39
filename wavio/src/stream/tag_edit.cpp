// Editing a file's LIST/INFO tags in place: the old tags are read from the chunks as they lie,
// the edits applied, and the file copied with one new LIST/INFO chunk in the place of the old.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/byte_source.hpp"
#include "io/output_file.hpp"
#include "little_endian.hpp"
#include "meta/meta_codecs.hpp"
#include "status.hpp"
#include "stream/chunk_copy.hpp"
#include "stream/chunk_read.hpp"

WAVIO_BEGIN_NAMESPACE
namespace {

using detail::failure;
using detail::Problem;

// The most a LIST/INFO chunk may hold here: what the reader parses as metadata, so that every
// tag written can be read back, and every tag of a file is read before it is rewritten.
constexpr std::uint64_t kInfoListLimit = detail::kMetadataChunkLimit;

Status check_edits(const char* path, const std::vector<TagEdit>& edits) {
  for (const TagEdit& edit : edits) {
    if (edit.key.size() != 4) {
      return failure(path, Problem::bad_argument,
                     {.text = "tag key \"" + printable_name(edit.key) + "\" is not four bytes"});
    }
    if (edit.value && edit.value->find('\0') != std::string::npos) {
      return failure(path, Problem::bad_argument,
                     {.text = "the value of tag \"" + printable_name(edit.key) +
                              "\" holds a NUL byte, which would end its text"});
    }
  }
  return {};
}

// Only a regular file that its user may write is rewritten: a pipe or device cannot be, and a
// read-only file is one its owner meant to keep as it is.
Status check_target(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) {
    return failure(path, Problem::cannot_open,
                   {.text = std::strerror(errno), .system_error = errno});
  }
  if (S_ISDIR(st.st_mode)) return failure(path, Problem::cannot_edit, {.text = "it is a folder"});
  if (!S_ISREG(st.st_mode) || detail::OutputFile::in_order_target(path)) {
    return failure(path, Problem::cannot_edit,
                   {.text = "it is not a regular file that can be replaced"});
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path, W_OK) != 0) {
    return failure(path, Problem::cannot_edit, {.text = "the file is read-only"});
  }
  return {};
}

void apply(const TagEdit& edit, std::vector<InfoTag>* tags) {
  bool set = false;
  std::vector<InfoTag> out;
  for (InfoTag& tag : *tags) {
    if (tag.key != edit.key) {
      out.push_back(std::move(tag));
    } else if (edit.value && !set) {
      out.push_back({tag.key, *edit.value});
      set = true;
    }
  }
  if (edit.value && !set) out.push_back({edit.key, *edit.value});
  *tags = std::move(out);
}

bool same_tags(const std::vector<InfoTag>& a, const std::vector<InfoTag>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
  }
  return true;
}

// Whether chunk `span` is a LIST of type INFO; its tags are appended to `tags`. A list that is
// cut short, damaged or too large is a failure: its tags could not all be written again.
Status read_info_list(detail::ByteSource& source, const detail::ChunkSpan& span, const char* path,
                      bool* is_info, std::vector<InfoTag>* tags) {
  *is_info = false;
  if (std::memcmp(span.id.data(), "LIST", 4) != 0 || span.size_in_ds64 || span.size < 4 ||
      span.end - span.start < 12) {
    return {};
  }
  std::uint8_t type[4];
  if (!source.read_at(span.start + 8, type, 4)) {
    return failure(path, Problem::read_failed, {.text = source.error_text()});
  }
  if (std::memcmp(type, "INFO", 4) != 0) return {};
  *is_info = true;
  if (span.size > kInfoListLimit) {
    return failure(path, Problem::cannot_edit,
                   {.text = "its LIST/INFO chunk of " + std::to_string(span.size) +
                            " bytes is larger than the 16 MiB of tags read here"});
  }
  if (span.end - span.start < 8 + span.size) {
    return failure(path, Problem::cannot_edit,
                   {.text = "its LIST/INFO chunk runs past the end of the file"});
  }
  std::vector<std::uint8_t> body(static_cast<std::size_t>(span.size));
  if (!source.read_at(span.start + 8, body.data(), body.size())) {
    return failure(path, Problem::read_failed, {.text = source.error_text()});
  }
  if (const std::string problem = detail::parse_info_list(body, tags); !problem.empty()) {
    return failure(path, Problem::cannot_edit,
                   {.text = "its LIST/INFO chunk is damaged (" + problem + ")"});
  }
  return {};
}

// The LIST/INFO chunk of `tags` with its header (its body is always of even size).
Status info_chunk(const std::vector<InfoTag>& tags, const char* path,
                  std::vector<std::uint8_t>* chunk) {
  const std::vector<std::uint8_t> body = detail::info_list_body(tags);
  if (body.size() > kInfoListLimit) {
    return failure(path, Problem::cannot_edit,
                   {.text = "the tags would take " + std::to_string(body.size()) +
                            " bytes, more than the 16 MiB a LIST/INFO chunk holds here"});
  }
  const std::uint8_t head[8] = {'L', 'I', 'S', 'T', 0, 0, 0, 0};
  chunk->assign(head, head + 8);
  detail::store_u32(chunk->data() + 4, static_cast<std::uint32_t>(body.size()));
  chunk->insert(chunk->end(), body.begin(), body.end());
  return {};
}

Status edit_tags(const char* path, const std::vector<TagEdit>& edits) {
  if (Status s = check_edits(path, edits); !s) return s;
  if (Status s = check_target(path); !s) return s;
  std::string error;
  int system_error = 0;
  const std::unique_ptr<detail::ByteSource> source =
      detail::open_source(path, &error, &system_error);
  if (!source)
    return failure(path, Problem::cannot_open, {.text = error, .system_error = system_error});
  if (source->sequential()) {
    return failure(path, Problem::cannot_edit,
                   {.text = "it is not a regular file that can be replaced"});
  }
  detail::ChunkLayout layout;
  if (Status s = detail::read_chunk_layout(*source, path, &layout); !s) return s;

  std::vector<InfoTag> old_tags;
  std::vector<bool> info(layout.chunks.size(), false);
  std::size_t place = layout.data_index;
  bool placed = false;
  for (std::size_t i = 0; i < layout.chunks.size(); ++i) {
    bool is_info = false;
    if (Status s = read_info_list(*source, layout.chunks[i], path, &is_info, &old_tags); !s) {
      return s;
    }
    info[i] = is_info;
    if (is_info && !placed) {
      place = i;
      placed = true;
    }
  }
  std::vector<InfoTag> tags = old_tags;
  for (const TagEdit& edit : edits) apply(edit, &tags);
  if (same_tags(tags, old_tags)) return {};

  std::vector<detail::CopyPiece> pieces;
  for (std::size_t i = 0; i < layout.chunks.size(); ++i) {
    if (i == place && !tags.empty()) {
      detail::CopyPiece list;
      if (Status s = info_chunk(tags, path, &list.bytes); !s) return s;
      pieces.push_back(std::move(list));
    }
    if (!info[i]) pieces.push_back({i, {}});
  }
  return detail::write_chunk_copy(*source, layout, pieces, path);
}

}  // namespace

Status edit_info_tags(const char* path, const std::vector<TagEdit>& edits) {
  if (path == nullptr) return failure("(null)", Problem::bad_argument, {.text = "null path"});
  return detail::guarded(path, [&] { return edit_tags(path, edits); });
}

WAVIO_END_NAMESPACE
