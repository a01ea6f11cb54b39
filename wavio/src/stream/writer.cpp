// The streaming writer: the canonical header first (final when the frame count was declared,
// completed at commit otherwise), the data through the encoder chosen at open, then the pad
// byte, a flush and the rename over the target. Data of 2^31 bytes or more makes the file RF64;
// a file of unknown length reserves the room for ds64 in a JUNK chunk, so that commit can turn
// its header into RF64 in place.
#include <algorithm>
#include <cstring>
#include <limits>

#include "format/format_check.hpp"
#include "io/output_file.hpp"
#include "little_endian.hpp"
#include "riff/riff_writer.hpp"
#include "status.hpp"
#include "stream/data_sink.hpp"
#include "stream/frame_coder.hpp"

// Turns blocks of samples into a WAV file, stream or caller's sink, in three stages that share one
// heap-held State. The open calls check the format, write the header and set up the encoder;
// write() passes blocks through encoder, sink and file in that order; commit() drains them the
// same way and completes the file. Metadata is staged separately in Pending, before any file is
// open, and is handed to the next file that opens. A failed write() drops the State, and commit()
// gives it up whatever the outcome, so later calls report that nothing is open.
WAVIO_BEGIN_NAMESPACE

struct Writer::State {
  std::string path;
  detail::FileFormat format;
  std::uint32_t sample_rate = 0;
  std::int64_t declared = unknown_frames;
  std::int64_t written = 0;
  // Written in order with no length known: the header holds placeholders, and nothing follows
  // the data, not even a pad byte, since readers take everything to the end as audio.
  bool placeholder_sizes = false;
  // The order of these members matters: `sink` points to `file` and the encoder is given a pointer
  // to `sink`. Destruction runs in reverse, so the encoder goes first and the file last. The State
  // must also stay at one address, which is why it is held by pointer.
  detail::OutputFile file;
  detail::DataSink sink{&file};
  std::unique_ptr<detail::FrameEncoder> encoder;
  detail::ExtraChunks extra;  // metadata around the data
};

// Metadata waiting for the next open. It lives apart from State because chunks may be added while
// no file, or an earlier one, is open.
struct Writer::Pending {
  detail::ExtraChunks extra;
  // Size of all staged chunks in both places as they will lie in the file: headers, bodies and pad
  // bytes.
  std::uint64_t bytes = 0;
};

namespace {

using detail::failure;
using detail::Problem;

// The most data one file takes: far beyond any disk, and far below where a size could wrap.
constexpr std::uint64_t kMaxDataBytes = (std::uint64_t{1} << 44) - 1;
constexpr std::int64_t kMaxFrames = std::int64_t{1} << 44;

// Bytes of data that `frames` frames need; past the limit for any count beyond it.
std::uint64_t data_bytes_for(const detail::FileFormat& format, std::int64_t frames) {
  // Tested before the multiplication, so the product is formed only for counts up to 2^44. The
  // value returned, 2^44, is one past the limit and so fails every comparison with kMaxDataBytes;
  // in a message it stands in for the true size.
  if (frames > kMaxFrames) return kMaxDataBytes + 1;
  return detail::data_bytes(*format.format, format.channels, static_cast<std::uint64_t>(frames));
}

Status not_open() {
  return detail::unnamed_failure(Problem::not_open);
}

// The format of `encoding` with `channels`, if the rate and the declared frames fit it.
Status check_format(const char* path, Encoding encoding, std::int32_t channels,
                    std::int32_t sample_rate, std::int64_t frames, detail::FileFormat* format) {
  const detail::FormatDescriptor* found = detail::find_format(encoding);
  // A null descriptor must be ruled out before max_channels is read. An unknown encoding is
  // reported like a channel count below 1; only too many channels for a known encoding gives the
  // other problem.
  if (found == nullptr || channels < 1 || channels > found->max_channels) {
    return failure(
        path,
        found == nullptr || channels < 1 ? Problem::no_channels : Problem::channels_not_writable,
        {.text = encoding_name(encoding), .a = channels});
  }
  const detail::FormatDescriptor& descriptor = *found;
  *format = {found, channels};
  // The sign is tested first, so the cast sees only positive rates. The byte rate is limited too,
  // since a rate that fits 32 bits can still exceed them once multiplied by the size of a frame.
  if (sample_rate <= 0 ||
      detail::byte_rate(descriptor, channels, static_cast<std::uint32_t>(sample_rate)) >
          std::numeric_limits<std::uint32_t>::max()) {
    return failure(path, Problem::bad_record_rate, {.a = sample_rate});
  }
  // unknown_frames itself passes as the mark for "not declared"; anything below it is refused.
  if (frames < Writer::unknown_frames) {
    return failure(path, Problem::bad_argument, {.text = "negative frame count"});
  }
  if (frames != Writer::unknown_frames && data_bytes_for(*format, frames) > kMaxDataBytes) {
    return failure(path, Problem::too_large,
                   {.a = static_cast<std::int64_t>(data_bytes_for(*format, frames))});
  }
  return {};
}

// Metadata, with the data below 2^31 bytes, keeps the RIFF size within its 32 bits.
constexpr std::uint64_t kMaxMetadataBytes = std::uint64_t{1} << 30;

// The metadata chunks of a file, or none.
const detail::ExtraChunks* extra_of(const Writer::State& state) {
  // The header functions take a null pointer for "no metadata", so two empty lists must not be
  // passed as an object.
  return state.extra.before.empty() && state.extra.after.empty() ? nullptr : &state.extra;
}

// Writes the header into the opened output and keeps the state.
Status start(std::unique_ptr<Writer::State>* slot, std::unique_ptr<Writer::State> state,
             const char* path, const detail::FileFormat& format, std::int32_t sample_rate,
             std::int64_t frames, std::unique_ptr<Writer::Pending> pending) {
  // `slot` is filled only at the end, so a header that cannot be written leaves the writer closed.
  // `pending` arrives by value: the caller's staged chunks are gone once this is called, even if
  // it fails.
  state->path = path;
  state->format = format;
  state->sample_rate = static_cast<std::uint32_t>(sample_rate);
  state->declared = frames;
  state->placeholder_sizes = frames == Writer::unknown_frames && state->file.in_order();
  if (pending) state->extra = std::move(pending->extra);
  if (state->placeholder_sizes && !state->extra.after.empty()) {
    // Readers take everything after the data as audio here: the chunks go before it.
    std::vector<std::uint8_t> after = std::move(state->extra.after);
    state->extra.after.clear();
    // Walks the flat bytes that stage_chunk() laid down: a 4-byte ID, a 4-byte little-endian size,
    // the body and a pad byte if the size is odd. A body of 5 bytes stores size 5 and moves `at`
    // by 8 + 5 + 1 = 14. The chunks keep their order and follow those already meant to go before
    // the data.
    for (std::size_t at = 0; at + 8 <= after.size();) {
      const std::uint32_t size = detail::load_u32(after.data() + at + 4);
      const auto* id = reinterpret_cast<const char*>(after.data() + at);
      const auto* body = after.data() + at + 8;
      state->extra.before.push_back({std::string(id, 4), {body, body + size}});
      at += 8 + std::size_t{size} + (size & 1u);
    }
  }
  // Taken after the move above, so that the header includes the chunks that changed place.
  const detail::ExtraChunks* extra = extra_of(*state);
  // Three cases: placeholder sizes when the output cannot be revisited; zero frames with room
  // reserved when finish_file() will patch the header; the final header when the count was
  // declared.
  const std::vector<std::uint8_t> header =
      state->placeholder_sizes ? detail::placeholder_wave_header(*format.format, format.channels,
                                                                 state->sample_rate, extra)
      : frames == Writer::unknown_frames
          ? detail::wave_header(*format.format, format.channels, state->sample_rate, 0, true, extra)
          : detail::wave_header(*format.format, format.channels, state->sample_rate,
                                static_cast<std::uint64_t>(frames), false, extra);
  // The header goes straight to the file, past the sink, which is still empty here. The encoder is
  // made only afterwards, so no sample can come before it.
  if (Status s = state->file.write(header.data(), header.size()); !s) return s;
  state->encoder = detail::make_encoder(format, &state->sink);
  *slot = std::move(state);
  return {};
}

}  // namespace

// These are defaulted here, where State and Pending are complete types, as their unique_ptr
// members need. A move passes on the pointer and leaves State where it is, so the links between
// its file, sink and encoder stay valid; the writer moved from is no longer open.
Writer::Writer() noexcept = default;
Writer::~Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

Status Writer::open(const char* path, Encoding encoding, std::int32_t channels,
                    std::int32_t sample_rate, std::int64_t frames) {
  // A file still open is given up without a commit, even if the new arguments turn out to be bad.
  // Staged metadata is kept.
  state_.reset();
  if (path == nullptr) return failure("(null)", Problem::bad_argument, {.text = "null path"});
  return detail::guarded(path, [&]() -> Status {
    detail::FileFormat format;
    if (Status s = check_format(path, encoding, channels, sample_rate, frames, &format); !s) {
      return s;
    }
    auto state = std::make_unique<State>();
    if (Status s = state->file.open(path); !s) return s;
    // pending_ is handed over only here, so a refused format or a target that cannot be opened
    // leaves the staged chunks for another try.
    return start(&state_, std::move(state), path, format, sample_rate, frames, std::move(pending_));
  });
}

bool Writer::writes_in_order(const char* path) noexcept {
  try {
    // A null path answers false, as does any exception, since none may leave a noexcept function.
    return path != nullptr && detail::OutputFile::in_order_target(path);
  } catch (...) {
    return false;
  }
}

// `name` serves as the path in State and so in later messages. Only the address of `sink` is
// passed on, so the object has to outlive the writing.
Status Writer::open(Sink& sink, const char* name, Encoding encoding, std::int32_t channels,
                    std::int32_t sample_rate, std::int64_t frames) {
  state_.reset();
  if (name == nullptr) name = "(sink)";
  return detail::guarded(name, [&]() -> Status {
    detail::FileFormat format;
    if (Status s = check_format(name, encoding, channels, sample_rate, frames, &format); !s) {
      return s;
    }
    auto state = std::make_unique<State>();
    if (Status s = state->file.open_sink(&sink, name); !s) return s;
    return start(&state_, std::move(state), name, format, sample_rate, frames, std::move(pending_));
  });
}

Status Writer::open_stream(std::FILE* stream, const char* name, Encoding encoding,
                           std::int32_t channels, std::int32_t sample_rate, std::int64_t frames) {
  state_.reset();
  if (name == nullptr) name = "-";
  return detail::guarded(name, [&]() -> Status {
    detail::FileFormat format;
    if (Status s = check_format(name, encoding, channels, sample_rate, frames, &format); !s) {
      return s;
    }
    // Checked after the format, so a call with both a bad format and a null stream reports the
    // format.
    if (stream == nullptr) return failure(name, Problem::bad_argument, {.text = "null stream"});
    auto state = std::make_unique<State>();
    if (Status s = state->file.open_stream(stream, name); !s) return s;
    return start(&state_, std::move(state), name, format, sample_rate, frames, std::move(pending_));
  });
}

namespace {

// Codes one block; any failure drops the file.
template <class Sample>
Status write_frames(std::unique_ptr<Writer::State>* slot, const Sample* in, std::int64_t frames) {
  Writer::State* state = slot->get();
  if (state == nullptr) return not_open();
  const char* path = state->path.c_str();
  // `path` points into the State, so the State may be dropped only after this call has returned
  // its status.
  Status status = detail::guarded(path, [&]() -> Status {
    // A null pointer is accepted with a count of zero, so an empty block does no harm.
    if (frames < 0 || (in == nullptr && frames > 0)) {
      return failure(path, Problem::bad_argument,
                     {.text = frames < 0 ? "negative frame count" : "null samples"});
    }
    // Checked before any sum with it, which a count near 2^63 would overflow.
    if (frames > kMaxFrames) {
      return failure(
          path, Problem::bad_argument,
          {.text = "frame count " + std::to_string(frames) + " is more than one file takes"});
    }
    // Both terms are at most 2^44, so the sum stays within 2^45.
    const std::int64_t total = state->written + frames;
    // The whole block is refused, not cut to fit: with 100 frames declared and 80 written, a block
    // of 30 makes 110 and none of it is coded.
    if (state->declared != Writer::unknown_frames && total > state->declared) {
      return failure(path, Problem::declared_frames, {.a = state->declared, .b = total});
    }
    if (data_bytes_for(state->format, total) > kMaxDataBytes) {
      return failure(path, Problem::too_large,
                     {.a = static_cast<std::int64_t>(data_bytes_for(state->format, total))});
    }
    // The limits are checked before anything is coded, and `written` moves on only after success.
    if (Status s = state->encoder->encode(in, static_cast<std::size_t>(frames)); !s) return s;
    state->written = total;
    return {};
  });
  // Part of the block may have reached the output, so the file cannot be continued. Later writes
  // then return not_open.
  if (!status) slot->reset();
  return status;
}

Status finish_file(Writer::State* state) {
  const char* path = state->path.c_str();
  const detail::FileFormat& format = state->format;
  // Only a shortfall can show up here, since write_frames() refuses a block that goes past the
  // declared count. The header already states that count, so a shorter file would contradict it.
  if (state->declared != Writer::unknown_frames && state->written != state->declared) {
    return failure(path, Problem::declared_frames, {.a = state->declared, .b = state->written});
  }
  // The encoder may still hold samples that it passes to the sink, so it finishes before the sink
  // is flushed. Both must be done before the direct file writes below, or the pad byte and
  // trailing chunks would land ahead of the last data.
  if (Status s = state->encoder->finish(); !s) return s;
  if (Status s = state->sink.flush(); !s) return s;
  if (state->placeholder_sizes) return state->file.commit();
  // Chunks start at even offsets: 3 bytes of data take one zero byte, which the header's data size
  // leaves out.
  if (data_bytes_for(format, state->written) % 2 != 0) {
    const std::uint8_t pad = 0;
    if (Status s = state->file.write(&pad, 1); !s) return s;
  }
  if (!state->extra.after.empty()) {
    if (Status s = state->file.write(state->extra.after.data(), state->extra.after.size()); !s) {
      return s;
    }
  }
  if (state->declared == Writer::unknown_frames) {
    // Built with the same format, reserve flag and metadata as in start(), so that it covers
    // exactly the bytes written there. A different length would leave a gap or overwrite samples,
    // so `extra` must not change while the file is open.
    const std::vector<std::uint8_t> header =
        detail::wave_header(*format.format, format.channels, state->sample_rate,
                            static_cast<std::uint64_t>(state->written), true, extra_of(*state));
    if (Status s = state->file.patch(0, header.data(), header.size()); !s) return s;
  }
  return state->file.commit();
}

}  // namespace

Status Writer::write(const double* in, std::int64_t frames) {
  return write_frames(&state_, in, frames);
}

Status Writer::write(const std::int16_t* in, std::int64_t frames) {
  return write_frames(&state_, in, frames);
}

Status Writer::write(const std::int32_t* in, std::int64_t frames) {
  return write_frames(&state_, in, frames);
}

Status Writer::write(const float* in, std::int64_t frames) {
  return write_frames(&state_, in, frames);
}

Status Writer::commit() {
  if (!state_) return not_open();
  // The State leaves the writer before the work begins, so a failed commit cannot be tried again.
  // The local pointer keeps the path alive until the status is made.
  std::unique_ptr<State> state = std::move(state_);
  return detail::guarded(state->path.c_str(), [&] { return finish_file(state.get()); });
}

void Writer::close() noexcept {
  // Unlike opening another file, this discards the staged metadata as well.
  state_.reset();
  pending_.reset();
}

namespace {

// Stages `chunk` for the next file; `name` stands for what it is meant for in messages.
Status stage_chunk(std::unique_ptr<Writer::Pending>* pending, const RawChunk& chunk,
                   ChunkPlace place, const char* name) {
  // The length is tested first. Chunks that describe or hold the audio are refused because the
  // writer makes its own, and a second one would conflict with it.
  if (chunk.id.size() != 4 || is_audio_chunk(chunk.id)) {
    return failure(name, Problem::bad_argument,
                   {.text = "chunk ID \"" + printable_name(chunk.id) +
                            "\" cannot be added: four bytes, not fmt, fact, data or ds64"});
  }
  if (!*pending) *pending = std::make_unique<Writer::Pending>();
  Writer::Pending& staged = **pending;
  // Header, body and pad: a body of 5 bytes counts as 14.
  const std::uint64_t bytes = 8 + chunk.body.size() + (chunk.body.size() & 1u);
  // One total covers both places, since both count towards the RIFF size. It also keeps each body
  // below 2^30 bytes, so the cast to 32 bits further down loses nothing.
  if (staged.bytes + bytes > kMaxMetadataBytes) {
    return failure(name, Problem::bad_argument,
                   {.text = "metadata of " + std::to_string(staged.bytes + bytes) +
                            " bytes is more than a file takes (1 GiB)"});
  }
  staged.bytes += bytes;
  if (place == ChunkPlace::before_data) {
    staged.extra.before.push_back(chunk);
    return {};
  }
  // Chunks for after the data are kept as finished file bytes, so finish_file() can write them in
  // one call. The stored size leaves out the pad byte, which start() relies on when it takes these
  // bytes apart again.
  std::vector<std::uint8_t>& after = staged.extra.after;
  const std::size_t at = after.size();
  after.resize(at + 8);
  std::memcpy(after.data() + at, chunk.id.data(), 4);
  detail::store_u32(after.data() + at + 4, static_cast<std::uint32_t>(chunk.body.size()));
  after.insert(after.end(), chunk.body.begin(), chunk.body.end());
  if (chunk.body.size() % 2 != 0) after.push_back(0);
  return {};
}

// Stages the metadata of `options` after what is staged already, as add_metadata() and
// add_chunk() would.
Status stage_options(std::unique_ptr<Writer::Pending>* pending, const WriteOptions& options,
                     const char* name) {
  // Metadata comes first, then the raw chunks, each list in its given order. The first failure
  // returns with the earlier chunks still staged; open_with() undoes that.
  if (options.metadata != nullptr) {
    for (const RawChunk& chunk : metadata_chunks(*options.metadata)) {
      if (Status s = stage_chunk(pending, chunk, options.metadata_place, name); !s) return s;
    }
  }
  for (const RawChunk& chunk : options.chunks_before) {
    if (Status s = stage_chunk(pending, chunk, ChunkPlace::before_data, name); !s) return s;
  }
  for (const RawChunk& chunk : options.chunks_after) {
    if (Status s = stage_chunk(pending, chunk, ChunkPlace::after_data, name); !s) return s;
  }
  return {};
}

// Stages the options' metadata and opens; where either fails, what was staged before stays
// staged and nothing more.
template <class Open>
Status open_with(std::unique_ptr<Writer::Pending>* pending, const WriteOptions& options,
                 const char* name, Open&& open) {
  return detail::guarded(name, [&]() -> Status {
    // A full copy is needed because staging alters the original and start() takes it away. On
    // success the copy is dropped and nothing stays staged; on failure it is put back, or null if
    // nothing was staged before.
    std::unique_ptr<Writer::Pending> before =
        *pending ? std::make_unique<Writer::Pending>(**pending) : nullptr;
    Status status = stage_options(pending, options, name);
    if (status) status = open(options.frames);
    if (!status) *pending = std::move(before);
    return status;
  });
}

}  // namespace

Status Writer::open(const char* path, Encoding encoding, std::int32_t channels,
                    std::int32_t sample_rate, const WriteOptions& options) {
  return open_with(&pending_, options, path != nullptr ? path : "(null)", [&](std::int64_t frames) {
    // `frames` is a std::int64_t, so this picks the overload that takes a frame count and not the
    // one being defined. The same holds for the two functions below.
    return open(path, encoding, channels, sample_rate, frames);
  });
}

Status Writer::open_stream(std::FILE* stream, const char* name, Encoding encoding,
                           std::int32_t channels, std::int32_t sample_rate,
                           const WriteOptions& options) {
  return open_with(&pending_, options, name != nullptr ? name : "-", [&](std::int64_t frames) {
    return open_stream(stream, name, encoding, channels, sample_rate, frames);
  });
}

Status Writer::open(Sink& sink, const char* name, Encoding encoding, std::int32_t channels,
                    std::int32_t sample_rate, const WriteOptions& options) {
  return open_with(&pending_, options, name != nullptr ? name : "(sink)", [&](std::int64_t frames) {
    return open(sink, name, encoding, channels, sample_rate, frames);
  });
}

Status Writer::add_chunk(const RawChunk& chunk, ChunkPlace place) {
  // No file name is known yet, so messages carry a fixed label. A chunk added while a file is open
  // goes into the next one, not the current one.
  return detail::guarded("(metadata)",
                         [&] { return stage_chunk(&pending_, chunk, place, "(metadata)"); });
}

Status Writer::add_metadata(const Metadata& metadata, ChunkPlace place) {
  // Stops at the first chunk refused; those before it stay staged.
  for (const RawChunk& chunk : metadata_chunks(metadata)) {
    if (Status s = add_chunk(chunk, place); !s) return s;
  }
  return {};
}

bool Writer::is_open() const noexcept {
  return state_ != nullptr;
}

std::int64_t Writer::frames_written() const noexcept {
  // The count goes with the State, so it reads 0 after a commit or a failed write. Callers who
  // need it must ask before commit().
  return state_ ? state_->written : 0;
}

WAVIO_END_NAMESPACE
