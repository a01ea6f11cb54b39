// The streaming reader: parses the chunk list once, decides the format, counts the frames, and
// from then on hands every block to the decoder chosen at open.
#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "format/format_check.hpp"
#include "io/byte_source.hpp"
#include "io/source_adapter.hpp"
#include "riff/riff_reader.hpp"
#include "status.hpp"
#include "stream/block_coder.hpp"
#include "stream/chunk_read.hpp"
#include "stream/frame_coder.hpp"
#include "stream/stream_access.hpp"

WAVIO_BEGIN_NAMESPACE

struct Reader::State {
  std::unique_ptr<detail::ByteSource> owned_source;
  detail::ByteSource* source = nullptr;
  std::string name;
  StreamInfo info;
  std::unique_ptr<detail::FrameDecoder> decoder;
  std::int64_t position = 0;
  // What a stream's end is measured against, so that it warns as the same bytes in a file do:
  // the data size the header claims, and whether that was the placeholder 0.
  std::uint64_t data_size = 0;
  bool zero_size_placeholder = false;
};

WAVIO_END_NAMESPACE

namespace wavio::detail {
namespace {

// The frames of a linear-PCM data chunk: every whole frame present. The bytes of a partial
// frame at the end are not read.
Status count_whole_frames(const WaveInfo& wave, std::uint64_t frame_bytes, const char* name,
                          std::uint64_t* frames) {
  *frames = wave.data_available / frame_bytes;
  if (wave.data_cut_short()) {
    return cut_short_warning(name, wave.data_size, wave.data_available, *frames,
                             wave.data_size / frame_bytes);
  }
  return {};
}

// The fact count when the data holds that many frames; otherwise (or without a fact chunk) as
// many as the data holds, with a warning when that is fewer than claimed.
Status count_fact_limited_frames(const WaveInfo& wave, std::uint64_t frame_bytes, const char* name,
                                 std::uint64_t* frames) {
  const std::uint64_t claimed = wave.fact().value_or(wave.data_claimed() / frame_bytes);
  *frames = std::min<std::uint64_t>(claimed, wave.data_available / frame_bytes);
  if (wave.data_cut_short()) {
    return cut_short_warning(name, wave.data_size, wave.data_available, *frames, claimed);
  }
  if (*frames < claimed) return fact_exceeds_data_warning(name, *frames, claimed);
  return {};
}

// A fact count of a file of several channels that ends before the last block begins is not
// trusted: libsndfile writes that of a stereo IMA ADPCM file halved, and it and the other peers
// read every block. One channel keeps the fact count whatever it says.
bool fact_fits_blocks(const WaveInfo& wave, const BlockCodec& codec) {
  const BlockLayout& layout = codec.layout();
  if (layout.channels == 1) return true;
  // Rounded up without the sum that a ds64 size near 2^64 would wrap.
  const std::uint64_t blocks = wave.data_claimed() / layout.block_align +
                               (wave.data_claimed() % layout.block_align != 0 ? 1 : 0);
  return blocks == 0 || *wave.fact() > (blocks - 1) * layout.samples_per_block;
}

// Blocks: the fact count, never more than the bytes present hold, so that a forged count
// cannot promise samples that are not there. Without fact, every sample of the blocks.

Status count_block_frames(const WaveInfo& wave, const BlockCodec& codec, const char* name,
                          std::uint64_t* frames) {
  const std::uint64_t held = frames_in_blocks(wave.data_available, codec);
  const std::uint64_t claimed = wave.fact() && fact_fits_blocks(wave, codec)
                                    ? *wave.fact()
                                    : frames_in_blocks(wave.data_claimed(), codec);
  *frames = std::min(held, claimed);
  if (wave.data_cut_short()) {
    return cut_short_warning(name, wave.data_size, wave.data_available, *frames, claimed);
  }
  if (*frames < claimed) return fact_exceeds_data_warning(name, *frames, claimed);
  return {};
}

// Fewer valid bits than coded only where the extensible header says so; 0 or more than coded
// (which some writers put there) means all of them.
std::int32_t valid_bits(const WaveInfo& wave, const FormatDescriptor& format) {
  if (wave.extensible && wave.valid_bits > 0 && wave.valid_bits < format.bits) {
    return wave.valid_bits;
  }
  return format.bits;
}

// What the decoders take as the frames of a stream of unknown length: more than any stream
// holds, so that they decode until it ends.
constexpr std::uint64_t kEndlessFrames = std::uint64_t{1} << 62;

// Opens the state over a source whose header is parsed already.
Status open_parsed(Reader::State* state, ByteSource* source, WaveInfo wave, const char* name,
                   const FileFormat* expected) {
  FileFormat chosen;
  if (expected != nullptr) {
    if (Status s = check_encoding(wave, *expected, name); !s) return s;
    chosen = *expected;
  } else if (Status s = decide_format(wave, name, &chosen); !s) {
    return s;
  }
  const FormatDescriptor& format = *chosen.format;

  DecoderInput input{source,
                     nullptr,
                     wave.data_offset,
                     wave.data_available,
                     0,
                     static_cast<std::uint32_t>(chosen.channels)};
  // A stream whose data size is a placeholder is read to its end; its length is unknown until
  // then. A file's end is known, so its frames are.
  const bool unknown_length = wave.data_to_end && source->sequential();
  std::uint64_t frames = 0;
  Status counted;
  std::unique_ptr<BlockCodec> blocks;
  if (format.frame_count == FrameCount::blocks) {
    if (Status s = format.open_blocks(wave, chosen.channels, name, &blocks); !s) return s;
  }
  if (unknown_length) {
    frames = kEndlessFrames;
  } else {
    switch (format.frame_count) {
      case FrameCount::blocks:
        counted = count_block_frames(wave, *blocks, name, &frames);
        break;
      case FrameCount::fact_limited:
        counted = count_fact_limited_frames(wave, wave.block_align, name, &frames);
        break;
      case FrameCount::whole_frames:
        counted = count_whole_frames(wave, wave.block_align, name, &frames);
        break;
    }
  }
  // A stream's frames are known at its end, and the read that finds it warns then.
  if (wave.data_to_end && wave.data_size == 0 && !unknown_length) {
    counted = zero_data_size_warning(name, static_cast<std::int64_t>(frames));
  }
  if (wave.unlisted_chunks > 0) {
    const Status unlisted =
        unlisted_chunks_warning(name, wave.unlisted_chunks, kListedChunks, wave.unlisted_ids);
    for (const Warning& w : unlisted.warnings()) counted.add_warning(w);
  }
  state->data_size = wave.data_size;
  state->zero_size_placeholder = wave.data_to_end && wave.data_size == 0;

  // A stream keeps the chunks before its audio, so that they can still be read; the audio not.
  source->stop_keeping(wave.data_offset);
  state->name = name;
  state->source = source;
  input.name = state->name.c_str();
  input.frames = frames;
  state->decoder = make_decoder(chosen, input, std::move(blocks));
  state->info =
      StreamInfo{format.encoding,
                 chosen.channels,
                 static_cast<std::int32_t>(wave.sample_rate),
                 format.bits,
                 unknown_length ? StreamInfo::unknown_frames : static_cast<std::int64_t>(frames),
                 counted.warning_line(),
                 std::move(wave.chunks),
                 valid_bits(wave, format),
                 wave.channel_mask};
  state->position = 0;
  return counted;
}

Status open_state(Reader::State* state, ByteSource* source, const char* name,
                  const FileFormat* expected) {
  WaveInfo wave;
  if (Status s = parse_wave(*source, name, &wave); !s) return s;
  return open_parsed(state, source, std::move(wave), name, expected);
}

// Opens a fresh state over `source`; the reader keeps it only when the open succeeded.
Status open_reader(std::unique_ptr<Reader::State>* slot, std::unique_ptr<ByteSource> owned,
                   ByteSource* source, const char* name, const FileFormat* expected) {
  slot->reset();
  auto state = std::make_unique<Reader::State>();
  state->owned_source = std::move(owned);
  Status status = open_state(state.get(), source, name, expected);
  if (status) *slot = std::move(state);
  return status;
}

Status open_file(std::unique_ptr<Reader::State>* slot, const char* path,
                 const FileFormat* expected) {
  if (path == nullptr) return failure("(null)", Problem::bad_argument, {.text = "null path"});
  return guarded(path, [&]() -> Status {
    slot->reset();
    std::string error;
    int system_error = 0;
    std::unique_ptr<ByteSource> file = open_source(path, &error, &system_error);
    if (!file)
      return failure(path, Problem::cannot_open, {.text = error, .system_error = system_error});
    ByteSource* source = file.get();
    return open_reader(slot, std::move(file), source, path, expected);
  });
}

Status not_open() {
  return unnamed_failure(Problem::not_open);
}

}  // namespace

Status StreamAccess::open_parsed(Reader* reader, ByteSource* source, WaveInfo wave,
                                 const char* name) {
  return guarded(name, [&] {
    reader->state_.reset();
    auto state = std::make_unique<Reader::State>();
    Status status = detail::open_parsed(state.get(), source, std::move(wave), name, nullptr);
    if (status) reader->state_ = std::move(state);
    return status;
  });
}

Status StreamAccess::open_path(Reader* reader, const char* path, const FileFormat* expected) {
  return open_file(&reader->state_, path, expected);
}

bool StreamAccess::sequential(const Reader& reader) {
  return reader.state_ && reader.state_->source->sequential();
}

Status StreamAccess::open_source(Reader* reader, ByteSource* source, const char* name,
                                 const FileFormat* expected) {
  return guarded(name,
                 [&] { return open_reader(&reader->state_, nullptr, source, name, expected); });
}

}  // namespace wavio::detail

WAVIO_BEGIN_NAMESPACE

Reader::Reader() noexcept = default;
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

Status Reader::open(const char* path) {
  return detail::open_file(&state_, path, nullptr);
}

Status Reader::open_memory(const void* data, std::size_t size, const char* name) {
  if (name == nullptr) name = "(memory)";
  if (data == nullptr && size != 0) {
    state_.reset();
    return detail::failure(name, detail::Problem::bad_argument, {.text = "null data"});
  }
  return detail::guarded(name, [&] {
    auto memory = std::make_unique<detail::MemorySource>(
        std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size));
    detail::ByteSource* source = memory.get();
    return detail::open_reader(&state_, std::move(memory), source, name, nullptr);
  });
}

Status Reader::open_stream(std::FILE* stream, const char* name) {
  if (name == nullptr) name = "-";
  if (stream == nullptr) {
    state_.reset();
    return detail::failure(name, detail::Problem::bad_argument, {.text = "null stream"});
  }
  return detail::guarded(name, [&] {
    auto source = std::make_unique<detail::StreamSource>(stream, false);
    detail::ByteSource* raw = source.get();
    return detail::open_reader(&state_, std::move(source), raw, name, nullptr);
  });
}

Status Reader::open(Source& source, const char* name) {
  if (name == nullptr) name = "(source)";
  return detail::guarded(name, [&] {
    state_.reset();
    std::unique_ptr<detail::ByteSource> adapted = detail::adapt_source(source);
    detail::ByteSource* raw = adapted.get();
    return detail::open_reader(&state_, std::move(adapted), raw, name, nullptr);
  });
}

void Reader::close() noexcept {
  state_.reset();
}

bool Reader::is_open() const noexcept {
  return state_ != nullptr;
}

const StreamInfo& Reader::info() const noexcept {
  static const StreamInfo closed{};
  return state_ ? state_->info : closed;
}

namespace {

template <class Sample>
Status read_frames(Reader::State* state, Sample* out, std::int64_t frames,
                   std::int64_t* frames_read) {
  using detail::Problem;
  if (frames_read != nullptr) *frames_read = 0;
  if (state == nullptr) return detail::not_open();
  const char* name = state->name.c_str();
  if (frames_read == nullptr || (out == nullptr && frames > 0) || frames < 0) {
    return detail::failure(name, Problem::bad_argument,
                           {.text = frames < 0 ? "negative frame count" : "null pointer"});
  }
  // A count whose bytes no array can hold is a caller's mistake, refused before any pointer
  // arithmetic with it.
  const auto channels = static_cast<std::uint64_t>(std::max(state->info.channels, 1));
  if (static_cast<std::uint64_t>(frames) >
      static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / channels /
          sizeof(Sample)) {
    return detail::failure(
        name, Problem::bad_argument,
        {.text = "frame count " + std::to_string(frames) + " is more than an array holds"});
  }
  const bool length_known = state->info.frames_known();
  const std::int64_t n =
      length_known ? std::min(frames, state->info.frames - state->position) : frames;
  return detail::guarded(name, [&]() -> Status {
    std::size_t decoded = 0;
    if (n > 0) {
      Status s = state->decoder->decode(static_cast<std::uint64_t>(state->position),
                                        static_cast<std::size_t>(n), out, &decoded);
      if (!s) return s;
    }
    state->position += static_cast<std::int64_t>(decoded);
    *frames_read = static_cast<std::int64_t>(decoded);
    if (decoded < static_cast<std::size_t>(n) && !length_known) {
      state->info.frames = state->position;  // the stream's end, which was awaited
      if (!state->zero_size_placeholder) return {};
      Status warned = detail::zero_data_size_warning(name, state->position);
      state->info.warning = warned.warning_line();
      return warned;
    }
    if (decoded < static_cast<std::size_t>(n)) {
      // A stream ended before the frames its header claims: what was read is all there is, and
      // the warning is the one the same bytes in a file give.
      const auto claimed = static_cast<std::uint64_t>(state->info.frames);
      state->info.frames = state->position;
      Status warned =
          detail::cut_short_warning(name, state->data_size, state->decoder->bytes_seen(),
                                    static_cast<std::uint64_t>(state->position), claimed);
      state->info.warning = warned.warning_line();
      return warned;
    }
    return {};
  });
}

}  // namespace

Status Reader::read(double* out, std::int64_t frames, std::int64_t* frames_read) {
  return read_frames(state_.get(), out, frames, frames_read);
}

Status Reader::read(std::int16_t* out, std::int64_t frames, std::int64_t* frames_read) {
  return read_frames(state_.get(), out, frames, frames_read);
}

Status Reader::read(std::int32_t* out, std::int64_t frames, std::int64_t* frames_read) {
  return read_frames(state_.get(), out, frames, frames_read);
}

Status Reader::read(float* out, std::int64_t frames, std::int64_t* frames_read) {
  return read_frames(state_.get(), out, frames, frames_read);
}

Status Reader::seek(std::int64_t frame) {
  if (!state_) return detail::not_open();
  if (state_->source->sequential() && frame < state_->position) {
    return detail::failure(state_->name.c_str(), detail::Problem::bad_argument,
                           {.text = "a stream cannot go back to frame " + std::to_string(frame)});
  }
  if (frame < 0 || (state_->info.frames_known() && frame > state_->info.frames)) {
    return detail::failure(state_->name.c_str(), detail::Problem::bad_argument,
                           {.text = "seek to frame " + std::to_string(frame) + " of " +
                                    std::to_string(state_->info.frames)});
  }
  state_->position = frame;
  return {};
}

std::int64_t Reader::tell() const noexcept {
  return state_ ? state_->position : 0;
}

Status Reader::chunk(std::size_t index, std::vector<std::uint8_t>* body) {
  if (!state_) return detail::not_open();
  if (body == nullptr) {
    return detail::failure(state_->name.c_str(), detail::Problem::bad_argument,
                           {.text = "null pointer"});
  }
  body->clear();
  return detail::guarded(state_->name.c_str(), [&]() -> Status {
    RawChunk raw;
    Status status = detail::read_listed_chunk(*state_->source, state_->info.chunks, index,
                                              state_->name.c_str(), &raw);
    *body = std::move(raw.body);
    return status;
  });
}

Status Reader::chunk(std::size_t index, RawChunk* chunk) {
  if (!state_) return detail::not_open();
  if (chunk == nullptr) {
    return detail::failure(state_->name.c_str(), detail::Problem::bad_argument,
                           {.text = "null pointer"});
  }
  *chunk = RawChunk{};
  return detail::guarded(state_->name.c_str(), [&] {
    return detail::read_listed_chunk(*state_->source, state_->info.chunks, index,
                                     state_->name.c_str(), chunk);
  });
}

Status Reader::metadata(Metadata* out) {
  if (!state_) return detail::not_open();
  const char* name = state_->name.c_str();
  if (out == nullptr) {
    return detail::failure(name, detail::Problem::bad_argument, {.text = "null pointer"});
  }
  return detail::guarded(
      name, [&] { return detail::read_metadata(*state_->source, state_->info.chunks, name, out); });
}

WAVIO_END_NAMESPACE
