// The fourteen record operations: a whole file through the streaming reader or writer. A read
// reuses the record's arrays and writes each sample once; a failed read leaves the record empty.
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "format/format_check.hpp"
#include "record/readers.hpp"
#include "riff/riff_writer.hpp"
#include "status.hpp"
#include "stream/stream_access.hpp"

namespace wavio::detail {
namespace {

// What the fourteen record operations expect a file to hold.
const FileFormat kPcm16Mono{find_format(Encoding::pcm16), 1};
const FileFormat kPcm16Stereo{find_format(Encoding::pcm16), 2};
const FileFormat kPcm8Mono{find_format(Encoding::pcm8), 1};
const FileFormat kPcm8Stereo{find_format(Encoding::pcm8), 2};
const FileFormat kMulawMono{find_format(Encoding::mulaw), 1};
const FileFormat kAlawMono{find_format(Encoding::alaw), 1};
const FileFormat kImaAdpcmMono{find_format(Encoding::ima_adpcm), 1};

// Frames moved through a small buffer at a time where a record's arrays are not interleaved.
constexpr std::size_t kChunkFrames = 2048;

std::array<std::vector<double>*, 1> channel_arrays(MonoSignal* signal) {
  return {&signal->samples};
}
std::array<std::vector<double>*, 2> channel_arrays(StereoSignal* signal) {
  return {&signal->left, &signal->right};
}
std::array<const std::vector<double>*, 1> channel_arrays(const MonoSignal* signal) {
  return {&signal->samples};
}
std::array<const std::vector<double>*, 2> channel_arrays(const StereoSignal* signal) {
  return {&signal->left, &signal->right};
}

std::array<std::vector<double>*, 1> channel_arrays(Signal* signal) {
  return {&signal->samples};
}

// The channels a record holds; a Signal says it in a field of its own.
template <class Record>
std::int32_t record_channels(const Record* signal) {
  return static_cast<std::int32_t>(channel_arrays(signal).size());
}
std::int32_t record_channels(const Signal* signal) {
  return signal->channels;
}
template <class Record>
void set_channels(Record*, std::int32_t) {}
void set_channels(Signal* signal, std::int32_t channels) {
  signal->channels = channels;
}

// Empties a record, keeping the arrays' capacity for the next read.
template <class Record>
void clear_record(Record* signal) {
  signal->sample_rate = 0;
  signal->bits_per_sample = 0;
  signal->length = 0;
  set_channels(signal, 0);
  for (std::vector<double>* channel : channel_arrays(signal)) channel->clear();
}

// Puts samples into an array that will hold up to `length` of them: over the samples it holds
// already, then appended, so no sample is written twice and nothing is zero-filled. Room for
// all of them is made at once unless they come from a stream, whose header may claim more than
// it holds.
class ArrayFiller {
 public:
  ArrayFiller(std::vector<double>* array, std::size_t length, bool reserve) : array_(array) {
    if (array->size() > length) array->resize(length);
    if (reserve) array->reserve(length);
  }
  // How many of the next samples can be decoded in place, at in_place().
  std::size_t room_in_place() const { return array_->size() - next_; }
  double* in_place() { return array_->data() + next_; }
  void placed(std::size_t n) { next_ += n; }
  void put(const double* samples, std::size_t n) {
    const std::size_t over = std::min(n, array_->size() - next_);
    std::copy(samples, samples + over, array_->data() + next_);
    array_->insert(array_->end(), samples + over, samples + n);
    next_ += n;
  }
  // Drops what the array held past the samples put, where a stream ended early.
  void finish() { array_->resize(next_); }

 private:
  std::vector<double>* array_;
  std::size_t next_ = 0;
};

// Reads up to `frames` frames of `channels` interleaved samples into `array` and sets *read to
// how many came: fewer only where a stream ended early, and then the Status carries the reader's
// warning.
Status read_interleaved(Reader* reader, std::vector<double>* array, std::size_t channels,
                        std::size_t frames, bool reserve, std::size_t* read) {
  ArrayFiller filler(array, frames * channels, reserve);
  std::vector<double> chunk;  // only where the array has no room in place
  Status status;
  for (*read = 0; *read < frames;) {
    const std::size_t in_place = std::min(filler.room_in_place() / channels, frames - *read);
    const std::size_t n = in_place > 0 ? in_place : std::min(kChunkFrames, frames - *read);
    if (in_place == 0 && chunk.empty()) chunk.resize(kChunkFrames * channels);
    std::int64_t got = 0;
    status = reader->read(in_place > 0 ? filler.in_place() : chunk.data(),
                          static_cast<std::int64_t>(n), &got);
    if (!status) return status;
    const auto k = static_cast<std::size_t>(got);
    if (in_place > 0) {
      filler.placed(k * channels);
    } else {
      filler.put(chunk.data(), k * channels);
    }
    *read += k;
    if (k < n) break;
  }
  filler.finish();
  return status;
}

Status read_stereo(Reader* reader, StereoSignal* signal, std::size_t frames, bool reserve,
                   std::size_t* read) {
  ArrayFiller left(&signal->left, frames, reserve);
  ArrayFiller right(&signal->right, frames, reserve);
  std::vector<double> interleaved(2 * std::min(kChunkFrames, frames));
  std::array<double, kChunkFrames> l;
  std::array<double, kChunkFrames> r;
  Status status;
  for (*read = 0; *read < frames;) {
    const auto n = static_cast<std::int64_t>(std::min(kChunkFrames, frames - *read));
    std::int64_t got = 0;
    status = reader->read(interleaved.data(), n, &got);
    if (!status) return status;
    const auto k = static_cast<std::size_t>(got);
    const bool in_place = left.room_in_place() >= k && right.room_in_place() >= k;
    double* to_left = in_place ? left.in_place() : l.data();
    double* to_right = in_place ? right.in_place() : r.data();
    for (std::size_t i = 0; i < k; ++i) {
      to_left[i] = interleaved[2 * i];
      to_right[i] = interleaved[2 * i + 1];
    }
    if (in_place) {
      left.placed(k);
      right.placed(k);
    } else {
      left.put(l.data(), k);
      right.put(r.data(), k);
    }
    *read += k;
    if (got < n) break;
  }
  left.finish();
  right.finish();
  return status;
}

Status fill(Reader* reader, MonoSignal* signal, std::size_t frames, bool reserve,
            std::size_t* read) {
  return read_interleaved(reader, &signal->samples, 1, frames, reserve, read);
}
Status fill(Reader* reader, Signal* signal, std::size_t frames, bool reserve, std::size_t* read) {
  return read_interleaved(reader, &signal->samples,
                          static_cast<std::size_t>(reader->info().channels), frames, reserve, read);
}
Status fill(Reader* reader, StereoSignal* signal, std::size_t frames, bool reserve,
            std::size_t* read) {
  return read_stereo(reader, signal, frames, reserve, read);
}

template <class Record>
Status read_record(Record* signal, const char* name, Reader* reader, Status opened) {
  if (!opened) return opened;
  const StreamInfo& info = reader->info();
  constexpr std::int64_t kMaxLength = std::numeric_limits<std::int32_t>::max();
  // A stream's count is only what its header claims (a streaming writer may leave 2^32 - 1
  // there): it is read as far as it goes and refused only if it really holds too much.
  const bool stream = StreamAccess::sequential(*reader);
  if (info.frames > kMaxLength && !stream) {
    return failure(name, Problem::too_many_samples, {.a = info.frames});
  }
  // A stream of unknown length is read until it ends.
  const auto frames = static_cast<std::size_t>(
      info.frames_known() ? std::min(info.frames, kMaxLength) : kMaxLength);
  std::size_t read = 0;
  Status filled = guarded(name, [&] { return fill(reader, signal, frames, !stream, &read); });
  if (!filled) return filled;
  if (read == static_cast<std::size_t>(kMaxLength) &&
      (!reader->info().frames_known() || reader->info().frames > kMaxLength)) {
    return failure(name, Problem::too_many_samples, {.a = reader->info().frames});
  }
  signal->sample_rate = info.sample_rate;
  // The G.711 and IMA ADPCM values have 16-bit resolution, whatever the header says.
  signal->bits_per_sample = find_format(info.encoding)->linear ? info.bits_per_sample : 16;
  signal->length = static_cast<std::int32_t>(read);
  set_channels(signal, info.channels);
  return filled.has_warning() ? filled : opened;
}

template <class Record>
Status finish_read(Record* signal, Status status) {
  if (!status) clear_record(signal);
  return status;
}

// Reads the file at `path` into the record; with `expected`, the file must hold that format.
template <class Record>
Status read_path(Record* signal, const char* path, const FileFormat* expected) {
  if (signal == nullptr) {
    return failure(path != nullptr ? path : "(null)", Problem::bad_argument,
                   {.text = "null record"});
  }
  Reader reader;
  Status opened = StreamAccess::open_path(&reader, path, expected);
  return finish_read(signal, read_record(signal, path, &reader, std::move(opened)));
}

template <class Record>
Status read_source(Record* signal, ByteSource& source, const char* name,
                   const FileFormat* expected) {
  Reader reader;
  Status opened = StreamAccess::open_source(&reader, &source, name, expected);
  return finish_read(signal, read_record(signal, name, &reader, std::move(opened)));
}

// Refuses a record that cannot be written as it stands; the writer checks rate and size.
template <class Record>
Status check_record(const Record& signal, const char* path) {
  if (signal.length < 0) return failure(path, Problem::bad_length, {.a = signal.length});
  const char* names[] = {"samples"};
  const char* stereo_names[] = {"left", "right"};
  const auto channels = channel_arrays(&signal);
  for (std::size_t c = 0; c < channels.size(); ++c) {
    if (channels[c]->size() < static_cast<std::size_t>(signal.length)) {
      return failure(path, Problem::short_array,
                     {.text = channels.size() == 1 ? names[0] : stereo_names[c],
                      .a = signal.length,
                      .b = static_cast<std::int64_t>(channels[c]->size())});
    }
  }
  return {};
}

// A Signal's samples must cover `length` whole frames of its channels.
Status check_record(const Signal& signal, const char* path) {
  if (signal.length < 0) return failure(path, Problem::bad_length, {.a = signal.length});
  const std::uint64_t needed = std::uint64_t{static_cast<std::uint32_t>(signal.length)} *
                               static_cast<std::uint32_t>(std::max(signal.channels, 0));
  if (signal.samples.size() < needed) {
    const std::string shape = std::to_string(signal.length) + " frames of " +
                              std::to_string(signal.channels) + " channels";
    return failure(path, Problem::short_interleaved,
                   {.text = shape,
                    .a = static_cast<std::int64_t>(needed),
                    .b = static_cast<std::int64_t>(signal.samples.size())});
  }
  return {};
}

Status write_samples(Writer* writer, const MonoSignal& signal) {
  return writer->write(signal.samples.data(), signal.length);
}

Status write_samples(Writer* writer, const Signal& signal) {
  return writer->write(signal.samples.data(), signal.length);
}

// Frames the record's arrays hold, for the warning that not all were written.
template <class Record>
std::size_t frames_held(const Record* signal) {
  std::size_t held = 0;
  for (const std::vector<double>* channel : channel_arrays(signal)) {
    held = std::max(held, channel->size());
  }
  return held;
}
std::size_t frames_held(const Signal* signal) {
  return signal->channels > 0 ? signal->samples.size() / static_cast<std::size_t>(signal->channels)
                              : 0;
}

Status write_samples(Writer* writer, const StereoSignal& signal) {
  std::array<double, 2 * kChunkFrames> interleaved;
  const auto length = static_cast<std::size_t>(signal.length);
  for (std::size_t done = 0; done < length;) {
    const std::size_t n = std::min(kChunkFrames, length - done);
    for (std::size_t i = 0; i < n; ++i) {
      interleaved[2 * i] = signal.left[done + i];
      interleaved[2 * i + 1] = signal.right[done + i];
    }
    if (Status s = writer->write(interleaved.data(), static_cast<std::int64_t>(n)); !s) return s;
    done += n;
  }
  return {};
}

template <class Record>
Status write_record(const Record* signal, const char* path, Encoding encoding) {
  if (path == nullptr) return failure("(null)", Problem::bad_argument, {.text = "null path"});
  if (signal == nullptr) return failure(path, Problem::bad_argument, {.text = "null record"});
  return guarded(path, [&]() -> Status {
    if (Status s = check_record(*signal, path); !s) return s;
    Writer writer;
    const std::int32_t channels = record_channels(signal);
    if (Status s = writer.open(path, encoding, channels, signal->sample_rate, signal->length); !s) {
      return s;
    }
    if (Status s = write_samples(&writer, *signal); !s) return s;
    if (Status s = writer.commit(); !s) return s;
    // A caller may mean to write a prefix, but more often `length` was not kept up to date.
    const std::size_t held = frames_held(signal);
    if (held > static_cast<std::size_t>(signal->length)) {
      return samples_left_warning(path, signal->length, held);
    }
    return {};
  });
}

}  // namespace

Status read_mono_s16(MonoSignal* signal, ByteSource& source, const char* name) {
  return read_source(signal, source, name, &kPcm16Mono);
}
Status read_stereo_s16(StereoSignal* signal, ByteSource& source, const char* name) {
  return read_source(signal, source, name, &kPcm16Stereo);
}
Status read_mono_u8(MonoSignal* signal, ByteSource& source, const char* name) {
  return read_source(signal, source, name, &kPcm8Mono);
}
Status read_stereo_u8(StereoSignal* signal, ByteSource& source, const char* name) {
  return read_source(signal, source, name, &kPcm8Stereo);
}
Status read_mono_mulaw(MonoSignal* signal, ByteSource& source, const char* name) {
  return read_source(signal, source, name, &kMulawMono);
}
Status read_mono_alaw(MonoSignal* signal, ByteSource& source, const char* name) {
  return read_source(signal, source, name, &kAlawMono);
}
Status read_mono_ima_adpcm(MonoSignal* signal, ByteSource& source, const char* name) {
  return read_source(signal, source, name, &kImaAdpcmMono);
}
Status read_signal(Signal* signal, ByteSource& source, const char* name) {
  if (signal == nullptr) return failure(name, Problem::bad_argument, {.text = "null record"});
  return read_source(signal, source, name, nullptr);
}

}  // namespace wavio::detail

WAVIO_BEGIN_NAMESPACE

Status read_mono_s16(MonoSignal* signal, const char* path) {
  return detail::read_path(signal, path, &detail::kPcm16Mono);
}
Status write_mono_s16(const MonoSignal* signal, const char* path) {
  return detail::write_record(signal, path, Encoding::pcm16);
}
Status read_stereo_s16(StereoSignal* signal, const char* path) {
  return detail::read_path(signal, path, &detail::kPcm16Stereo);
}
Status write_stereo_s16(const StereoSignal* signal, const char* path) {
  return detail::write_record(signal, path, Encoding::pcm16);
}
Status read_mono_u8(MonoSignal* signal, const char* path) {
  return detail::read_path(signal, path, &detail::kPcm8Mono);
}
Status write_mono_u8(const MonoSignal* signal, const char* path) {
  return detail::write_record(signal, path, Encoding::pcm8);
}
Status read_stereo_u8(StereoSignal* signal, const char* path) {
  return detail::read_path(signal, path, &detail::kPcm8Stereo);
}
Status write_stereo_u8(const StereoSignal* signal, const char* path) {
  return detail::write_record(signal, path, Encoding::pcm8);
}
Status read_mono_mulaw(MonoSignal* signal, const char* path) {
  return detail::read_path(signal, path, &detail::kMulawMono);
}
Status write_mono_mulaw(const MonoSignal* signal, const char* path) {
  return detail::write_record(signal, path, Encoding::mulaw);
}
Status read_mono_alaw(MonoSignal* signal, const char* path) {
  return detail::read_path(signal, path, &detail::kAlawMono);
}
Status write_mono_alaw(const MonoSignal* signal, const char* path) {
  return detail::write_record(signal, path, Encoding::alaw);
}
Status read_mono_ima_adpcm(MonoSignal* signal, const char* path) {
  return detail::read_path(signal, path, &detail::kImaAdpcmMono);
}
Status write_mono_ima_adpcm(const MonoSignal* signal, const char* path) {
  return detail::write_record(signal, path, Encoding::ima_adpcm);
}
Status read_signal(Signal* signal, const char* path) {
  return detail::read_path(signal, path, nullptr);
}
Status write_signal(const Signal* signal, const char* path, Encoding encoding) {
  return detail::write_record(signal, path, encoding);
}

WAVIO_END_NAMESPACE
