/*
 * Checks the library's invariants on arbitrary bytes, in two directions. The bytes are either
 * taken as a whole file and handed to the readers, or used as a recipe for samples that are
 * written, read back and written again. The stream check keeps the doubles of its first pass as
 * the reference for the later 16-bit, record and one-pass reads, so that pass has to come first. A
 * broken invariant ends the process through broken(), which is how a caller learns of it. The
 * round trip uses two fixed file names in its folder, so runs at the same time need separate
 * folders.
 */
#include "fuzz_entry.hpp"

#include <stdio.h>
#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "codec/quantize.hpp"
#include "io/byte_source.hpp"
#include "record/readers.hpp"
#include "wavio/wavio.hpp"

namespace wavio_fuzz {
namespace {

// Aborts instead of returning an error, so that the failing input shows up as a crash. Being
// noreturn, it lets the checks below go on as if their condition held.
[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s: %s\n", what, detail.c_str());
  std::abort();
}

// The negative length is tested first, because the cast to size_t would turn it into a huge count.
void check_samples(const std::vector<double>& samples, std::int32_t length, const char* what) {
  if (length < 0 || samples.size() != static_cast<std::size_t>(length)) {
    broken(what, "length " + std::to_string(length) + " but " + std::to_string(samples.size()) +
                     " samples");
  }
  for (double s : samples) {
    // Written as a negated range so that NaN is caught too: it fails both comparisons. 1.0 itself
    // is out of range, as the largest 16-bit value is 32767 / 32768.
    if (!(s >= -1.0 && s < 1.0)) broken(what, "sample out of range: " + std::to_string(s));
  }
}

// One line that names the file.
void check_line(const std::string& line, const char* what) {
  if (line.find('\n') != std::string::npos) broken(what, "message of several lines");
  // rfind with position 0 matches at the very start only. The prefix is the name under which the
  // checks open their bytes, so the two must change together.
  if (line.rfind("fuzz.wav: ", 0) != 0) broken(what, "message does not name the file: " + line);
}

// A failure has a kind and a message; a success has neither, and its warnings name the file.
void check_status(const wavio::Status& status, const char* what) {
  // Fails when ok() is true beside a kind of error, and equally when it is false beside
  // Error::none.
  if (status.ok() != (status.error() == wavio::Error::none))
    broken(what, "kind and outcome differ");
  // The names are compared as text, so a kind for which error_name has no better answer than
  // "unknown" is reported here.
  if (std::string(wavio::error_name(status.error())) == "unknown") broken(what, "unknown kind");
  if (!status.ok() && status.message().empty()) broken(what, "failure without a message");
  if (status.ok() && !status.message().empty()) broken(what, "success with a message");
  if (!status.ok()) check_line(status.message(), what);
  for (const wavio::Warning& w : status.warnings()) {
    if (std::string(wavio::warning_name(w.kind)) == "unknown") broken(what, "unknown warning");
    check_line(w.message(), what);
  }
}

// Declared without a body: only the specialisations below exist, so a record type without its own
// check fails to link instead of passing unchecked.
template <class Record>
void check_record(const wavio::Status& status, const Record& r, const char* what);

template <>
void check_record(const wavio::Status& status, const wavio::MonoSignal& r, const char* what) {
  check_status(status, what);
  if (!status.ok()) {
    // run_reader passes a fresh record, so anything other than zero or empty here was put there by
    // the read that failed.
    if (r.sample_rate != 0 || r.bits_per_sample != 0 || r.length != 0 || !r.samples.empty()) {
      broken(what, "failed read left data in the record");
    }
    return;
  }
  if (r.sample_rate <= 0) broken(what, "non-positive sample rate after a successful read");
  check_samples(r.samples, r.length, what);
}

template <>
void check_record(const wavio::Status& status, const wavio::StereoSignal& r, const char* what) {
  check_status(status, what);
  if (!status.ok()) {
    if (r.sample_rate != 0 || r.bits_per_sample != 0 || r.length != 0 || !r.left.empty() ||
        !r.right.empty()) {
      broken(what, "failed read left data in the record");
    }
    return;
  }
  if (r.sample_rate <= 0) broken(what, "non-positive sample rate after a successful read");
  // Both channels are held to the one length field, which also proves that they are equally long.
  check_samples(r.left, r.length, what);
  check_samples(r.right, r.length, what);
}

// Record is named by the caller and Read is deduced, so one body serves the mono and the stereo
// readers. The source only views the bytes, which must outlive the call.
template <class Record, class Read>
void run_reader(Read read, const std::uint8_t* data, std::size_t size, const char* what) {
  wavio::detail::MemorySource source(std::span<const std::uint8_t>(data, size));
  Record record;
  const wavio::Status status = read(&record, source, "fuzz.wav");
  check_record(status, record, what);
}

// A file that cannot be opened gives an empty vector, not an error; the comparison with the
// expected bytes then shows the difference.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes bytes from the front of the fuzzer's input.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Past the end it gives 0 and does not advance, so even an empty input describes a complete
  // case.
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    // Least significant byte first: the bytes 01 02 00 00 give 0x0201, which is 513.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return v;
  }
  // Raw doubles can have any bit pattern, NaN, infinities and values beyond full scale included.
  // The other form takes two bytes and stays within -1 to 32767 / 32768.
  double sample(bool raw_doubles) {
    if (raw_doubles) {
      std::uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(byte()) << (8 * i);
      double d;
      // Copies the bit pattern; a cast would convert the integer's value instead.
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    const auto v = static_cast<std::int16_t>(byte() | (byte() << 8));
    // The 16-bit value 0x4000 is 16384 and gives 0.5; 0xC000 is -16384 and gives -0.5.
    return v / 32768.0;
  }
  // Cannot wrap below zero, since byte() moves pos_ only while it is less than size_.
  std::size_t left() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// One row of the round-trip table. Only the pair of functions that matches `stereo` is set and the
// other pair is null, so `stereo` must be tested before a call.
struct Format {
  bool stereo;
  wavio::Status (*write_mono)(const wavio::MonoSignal*, const char*);
  wavio::Status (*read_mono)(wavio::MonoSignal*, const char*);
  wavio::Status (*write_stereo)(const wavio::StereoSignal*, const char*);
  wavio::Status (*read_stereo)(wavio::StereoSignal*, const char*);
  double (*expected)(double);  // what the format keeps of a sample; nullptr: not exact
  // Mu-law has two codes of zero, and coding a decoded zero always gives 0xFF: the code that
  // writing what was read gives for each code the first write made.
  std::uint8_t (*recoded)(std::uint8_t);
};

// quantize_sample gives an offset code with zero at 32768: the code 49152 less 32768 is 16384,
// which stands for 0.5.
double keep_s16(double s) {
  return (wavio::quantize_sample(s, 16) - 32768) / 32768.0;
}
// The same with zero at 128: the code 192 less 128 is 64, and 64 / 128 is 0.5.
double keep_u8(double s) {
  return (wavio::quantize_sample(s, 8) - 128) / 128.0;
}
// Two losses in a row: the sample is first rounded to 16 bits, then reduced to what its A-law code
// decodes to. The expected value has to go through both.
double keep_alaw(double s) {
  return wavio::alaw_decode(
             wavio::alaw_encode(static_cast<std::int16_t>(wavio::quantize_sample(s, 16) - 32768))) /
         32768.0;
}
double keep_mulaw(double s) {
  return wavio::mulaw_decode(wavio::mulaw_encode(
             static_cast<std::int16_t>(wavio::quantize_sample(s, 16) - 32768))) /
         32768.0;
}

// The identity, which lets check_round_trip apply `recoded` to each format without testing for
// null.
std::uint8_t same_code(std::uint8_t code) {
  return code;
}
std::uint8_t recoded_mulaw(std::uint8_t code) {
  // 0x7F is the code of zero that coding does not give back; every other code survives decoding
  // and coding again.
  return code == 0x7F ? 0xFF : code;
}

// The fuzzer's first byte indexes this table, so a new or moved row changes which format a saved
// input exercises. The IMA ADPCM row has no `expected`: its samples are not compared, only their
// count.
const Format kFormats[] = {
    {false, wavio::write_mono_s16, wavio::read_mono_s16, nullptr, nullptr, keep_s16, same_code},
    {true, nullptr, nullptr, wavio::write_stereo_s16, wavio::read_stereo_s16, keep_s16, same_code},
    {false, wavio::write_mono_u8, wavio::read_mono_u8, nullptr, nullptr, keep_u8, same_code},
    {true, nullptr, nullptr, wavio::write_stereo_u8, wavio::read_stereo_u8, keep_u8, same_code},
    {false, wavio::write_mono_mulaw, wavio::read_mono_mulaw, nullptr, nullptr, keep_mulaw,
     recoded_mulaw},
    {false, wavio::write_mono_alaw, wavio::read_mono_alaw, nullptr, nullptr, keep_alaw, same_code},
    {false, wavio::write_mono_ima_adpcm, wavio::read_mono_ima_adpcm, nullptr, nullptr, nullptr,
     same_code},
};

void expect_kept(const std::vector<double>& written, const std::vector<double>& read,
                 const Format& format) {
  // The sizes must agree before the loop, which indexes `written` by the positions of `read`.
  if (read.size() != written.size()) {
    broken("round trip", "wrote " + std::to_string(written.size()) + " samples, read " +
                             std::to_string(read.size()));
  }
  if (format.expected == nullptr) return;
  for (std::size_t i = 0; i < read.size(); ++i) {
    // Compared exactly, with no tolerance, because `expected` repeats the rounding that the file
    // applies.
    if (read[i] != format.expected(written[i])) {
      broken("round trip", "sample " + std::to_string(i) + " changed");
    }
  }
}

void expect_ok(const wavio::Status& status, const char* what) {
  // Stricter than check_status: a file the library wrote itself must not even raise a warning. The
  // message covers a failure and the warning line a success, so joining them reports either.
  if (!status.ok() || status.has_warning()) broken(what, status.message() + status.warning_line());
}

// What an encoding of the registry keeps of a sample; nullptr where it is not one value.
using Keep = double (*)(double);
// A null result tells round_trip_signal to stop after checking the shape, so an encoding missing
// from this switch gets no comparison of values.
Keep kept_by(wavio::Encoding encoding) {
  switch (encoding) {
    case wavio::Encoding::pcm16:
      return keep_s16;
    case wavio::Encoding::pcm8:
      return keep_u8;
    case wavio::Encoding::alaw:
      return keep_alaw;
    case wavio::Encoding::mulaw:
      return keep_mulaw;
    case wavio::Encoding::pcm24:
      // 8388608 is 2 to the 23rd, half the range of 24 bits and so the code of zero.
      return [](double v) { return (wavio::quantize_sample(v, 24) - 8388608) / 8388608.0; };
    case wavio::Encoding::pcm32:
      return [](double v) {
        // The offset is 2 to the 31st, one more than a 32-bit signed integer holds. A double
        // represents each 32-bit value exactly, so nothing is lost in the conversion.
        return static_cast<double>(wavio::detail::quantize_wide<32>(v) - 2147483648LL) /
               2147483648.0;
      };
    case wavio::Encoding::float32:
      // Rounds to the nearest float: 0.5 stays as it is, while 0.1 changes slightly.
      return [](double v) { return static_cast<double>(static_cast<float>(v)); };
    case wavio::Encoding::float64:
      return [](double v) { return v; };
    default:
      return nullptr;
  }
}

bool same_value(double a, double b) {
  // Only NaN differs from itself, so the second half accepts NaN for NaN whatever its bits. Raw
  // doubles can bring NaN in, and the float encodings are expected to keep it.
  return a == b || (a != a && b != b);
}

// Any encoding of the registry with a few channels, through the Signal record.
void round_trip_signal(Input* in, const wavio::EncodingInfo& encoding, bool raw_doubles,
                       std::int32_t rate, const std::string& first, const std::string& second) {
  // From 1 up to the encoding's limit, but never more than 6. With a limit of 2, the byte 5 gives
  // 1 + 5 % 2 = 2 channels.
  const int channels = 1 + in->byte() % std::min(encoding.max_channels, 6);
  const std::size_t per_frame = (raw_doubles ? 8u : 2u) * static_cast<std::size_t>(channels);
  // Whole frames only: two channels of 16-bit samples take 4 bytes a frame, so 11 bytes left give
  // 2 frames and the last 3 bytes go unused.
  const auto length = static_cast<std::int32_t>(in->left() / per_frame);
  wavio::Signal s{rate, encoding.bits_per_sample, channels, length, {}};
  for (std::size_t i = 0; i < static_cast<std::size_t>(length) * channels; ++i) {
    s.samples.push_back(in->sample(raw_doubles));
  }
  expect_ok(wavio::write_signal(&s, first.c_str(), encoding.encoding), "write");
  wavio::Signal back;
  expect_ok(wavio::read_signal(&back, first.c_str()), "read back");
  // Has to pass before the samples are compared, since that loop indexes both vectors by the same
  // position.
  if (back.channels != channels || back.length != length ||
      back.samples.size() != s.samples.size()) {
    broken("round trip", "the file read back holds another shape");
  }
  const Keep keep = kept_by(encoding.encoding);
  // Without an exact rule for the values, a second write need not give the same bytes either, so
  // both comparisons are skipped.
  if (keep == nullptr) return;
  for (std::size_t i = 0; i < s.samples.size(); ++i) {
    if (!same_value(back.samples[i], keep(s.samples[i]))) {
      broken("round trip", "sample " + std::to_string(i) + " changed");
    }
  }
  // The values read back are already rounded to the encoding, so writing them again should lose
  // nothing more and give the same file.
  expect_ok(wavio::write_signal(&back, second.c_str(), encoding.encoding), "write again");
  std::vector<std::uint8_t> expected_second = file_bytes(first);
  if (encoding.encoding == wavio::Encoding::mulaw) {
    // Starts at byte 58 so that a header byte that happens to be 0x7F is left alone.
    for (std::size_t i = 58; i < expected_second.size(); ++i) {
      expected_second[i] = recoded_mulaw(expected_second[i]);
    }
  }
  if (file_bytes(second) != expected_second) {
    broken("round trip", "writing what was read changed the file");
  }
}

}  // namespace

std::string_view reader_name(Reader reader) {
  switch (reader) {
    case Reader::mono_s16:
      return "read_mono_s16";
    case Reader::stereo_s16:
      return "read_stereo_s16";
    case Reader::mono_u8:
      return "read_mono_u8";
    case Reader::stereo_u8:
      return "read_stereo_u8";
    case Reader::mono_mulaw:
      return "read_mono_mulaw";
    case Reader::mono_alaw:
      return "read_mono_alaw";
    case Reader::mono_ima_adpcm:
      return "read_mono_ima_adpcm";
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return "unknown";
}

void check_reader(Reader reader, const std::uint8_t* data, std::size_t size) {
  using wavio::MonoSignal;
  using wavio::StereoSignal;
  namespace d = wavio::detail;
  // Copied into a string because run_reader wants a null-terminated name, which a string_view does
  // not promise.
  const std::string name(reader_name(reader));
  // Each reader is paired with the record type it fills. A value outside the enumerators checks
  // nothing.
  switch (reader) {
    case Reader::mono_s16:
      return run_reader<MonoSignal>(d::read_mono_s16, data, size, name.c_str());
    case Reader::stereo_s16:
      return run_reader<StereoSignal>(d::read_stereo_s16, data, size, name.c_str());
    case Reader::mono_u8:
      return run_reader<MonoSignal>(d::read_mono_u8, data, size, name.c_str());
    case Reader::stereo_u8:
      return run_reader<StereoSignal>(d::read_stereo_u8, data, size, name.c_str());
    case Reader::mono_mulaw:
      return run_reader<MonoSignal>(d::read_mono_mulaw, data, size, name.c_str());
    case Reader::mono_alaw:
      return run_reader<MonoSignal>(d::read_mono_alaw, data, size, name.c_str());
    case Reader::mono_ima_adpcm:
      return run_reader<MonoSignal>(d::read_mono_ima_adpcm, data, size, name.c_str());
  }
}

namespace {

// The Signal record of the same bytes, for comparison: it takes any file the stream reader
// takes.
wavio::Status read_as_record(wavio::detail::ByteSource& source, std::vector<double>* interleaved) {
  wavio::Signal signal;
  // The status is returned unchecked, since the caller compares it with the stream reader's
  // outcome.
  const wavio::Status st = wavio::detail::read_signal(&signal, source, "fuzz.wav");
  *interleaved = std::move(signal.samples);
  return st;
}

// The same samples bit for bit, so that NaN read from a float file equals itself.
bool same_samples(const std::vector<double>& a, const std::vector<double>& b) {
  // memcmp must not be given the null pointer that an empty vector's data() may return, hence the
  // test for empty. Compared by bits, 0.0 and -0.0 differ, unlike in same_value.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool is_float(wavio::Encoding encoding) {
  // Dereferences the registry entry, so the encoding must be a known one; check_stream_reader
  // rules out a null entry before it calls this.
  return wavio::encoding_info(encoding)->floating;
}

// Reads the bytes through a stream in odd block sizes and compares with `frames`.
void check_one_pass(const std::uint8_t* data, std::size_t size, const wavio::StreamInfo& info,
                    const std::vector<double>& frames) {
  const char* what = "one-pass reader";
  // The cast only satisfies fmemopen's signature: a stream opened with "rb" does not write to the
  // buffer.
  std::FILE* stream = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (stream == nullptr) return;  // an empty buffer, which fmemopen may refuse
  wavio::Reader reader;
  const wavio::Status opened = reader.open_stream(stream, "fuzz.wav");
  check_status(opened, what);
  std::vector<double> read;
  if (opened) {
    if (reader.info().encoding != info.encoding || reader.info().channels != info.channels ||
        reader.info().sample_rate != info.sample_rate) {
      broken(what, "a stream of the same bytes holds another format");
    }
    // Holds 4099 frames, the largest request the loop below can make.
    std::vector<double> block(4099 * static_cast<std::size_t>(info.channels));
    // The sizes run 7, 36, 181, 906, 432 and so on. The remainder is at most 4098, so adding 1
    // keeps each request between 1 and 4099: never zero, never beyond the block.
    for (std::int64_t b = 7;; b = b * 5 % 4099 + 1) {
      std::int64_t got = 0;
      const wavio::Status st = reader.read(block.data(), b, &got);
      check_status(st, what);
      // The caller comes here only after reading the same bytes from memory without a failure, so
      // a failure now is a difference between the two ways of reading.
      if (!st) broken(what, "a read failed: " + st.message());
      if (got == 0) break;
      read.insert(read.end(), block.begin(), block.begin() + got * info.channels);
    }
  }
  std::fclose(stream);
  if (!opened) broken(what, "a stream of the same bytes was refused: " + opened.message());
  if (!same_samples(read, frames)) {
    broken(what, "a stream of the same bytes read different frames");
  }
}

}  // namespace

namespace {

// Every chunk's bytes lie within the file and its claim; metadata parses without failing,
// damaged chunks only warn, and what it parses builds chunks that parse to the same count.
void check_metadata(wavio::Reader* reader, std::size_t size) {
  const char* what = "metadata";
  const std::vector<wavio::ChunkInfo>& chunks = reader->info().chunks;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    wavio::RawChunk chunk;
    const wavio::Status st = reader->chunk(i, &chunk);
    check_status(st, what);
    // In memory each chunk can be reached again, so unlike with a pipe there is no reason for a
    // listed one to be lost.
    if (!st) broken(what, "a listed chunk cannot be read from memory");
    // The body may be shorter than the claimed size, as in a file cut short, but never longer.
    if (chunk.body.size() > chunks[i].size || chunk.body.size() > size) {
      broken(what, "chunk bytes beyond its claim or the file");
    }
  }
  wavio::Metadata m;
  const wavio::Status st = reader->metadata(&m);
  check_status(st, what);
  if (!st) broken(what, "metadata failed on a file in memory");
  if (st.warnings().size() != m.warnings.size()) broken(what, "warnings differ from the Status");
  wavio::Metadata again;
  wavio::parse_metadata(wavio::metadata_chunks(m), "again", &again);
  // Compares counts and presence, not contents. The second parse must give no warnings even where
  // the first did, because its chunks were built by the library.
  if (again.tags.size() != m.tags.size() || again.cues.size() != m.cues.size() ||
      again.bext.has_value() != m.bext.has_value() ||
      again.sampler.has_value() != m.sampler.has_value() || !again.warnings.empty()) {
    broken(what, "built metadata does not parse back the same");
  }
}

}  // namespace

void check_stream_reader(const std::uint8_t* data, std::size_t size) {
  const char* what = "stream reader";
  wavio::Reader reader;
  const wavio::Status opened = reader.open_memory(data, size, "fuzz.wav");
  check_status(opened, what);
  if (!opened) {
    // A refused input must leave the reader closed, with no frames from a half-finished open.
    if (reader.is_open() || reader.info().frames != 0) broken(what, "failed open left it open");
    return;
  }
  // A copy, so that the reads and seeks below are compared with what the open reported.
  const wavio::StreamInfo info = reader.info();
  const wavio::EncodingInfo* encoding = wavio::encoding_info(info.encoding);
  if (encoding == nullptr || info.channels < 1 || info.channels > encoding->max_channels ||
      info.sample_rate <= 0 || info.frames < 0) {
    broken(what, "implausible info");
  }
  if (info.warning != opened.warning_line()) broken(what, "warning differs from the open Status");
  // Reading as far as the file goes must not take more than the bytes can hold.
  if (info.frames > static_cast<std::int64_t>(size) * 2) broken(what, "more frames than bytes");
  // Runs before any audio is read, so the pass below also shows that fetching chunks does not move
  // the read position from frame 0.
  check_metadata(&reader, size);

  const std::size_t channels = static_cast<std::size_t>(info.channels);
  static constexpr std::int64_t kBlocks[] = {1, 3, 504, 505, 506, 4099};
  std::vector<double> doubles;
  std::vector<double> block;
  wavio::Status failed_read;
  // The input's size picks the first block size, then all six are used in turn: 44 bytes start at
  // index 2, giving 504, 505, 506, 4099, 1, 3. The 6 must match the length of kBlocks.
  for (std::size_t b = size % 6;; b = (b + 1) % 6) {
    block.resize(static_cast<std::size_t>(kBlocks[b]) * channels);
    std::int64_t got = 0;
    const wavio::Status st = reader.read(block.data(), kBlocks[b], &got);
    check_status(st, what);
    if (!st) {
      // A failed read is allowed for damaged data. It is kept here so that the comparisons that
      // need a complete pass can be skipped.
      failed_read = st;
      break;
    }
    if (got == 0) break;
    doubles.insert(doubles.end(), block.begin(), block.begin() + got * info.channels);
  }
  // After a pass without failure, the frames delivered must be exactly those the open promised.
  if (failed_read.ok() && doubles.size() != static_cast<std::size_t>(info.frames) * channels) {
    broken(what, "read " + std::to_string(doubles.size() / channels) + " of " +
                     std::to_string(info.frames) + " frames");
  }
  // Float files are read as they are; every other encoding stays within full scale.
  if (!is_float(info.encoding)) {
    for (double v : doubles) {
      if (!(v >= -1.0 && v < 1.0)) broken(what, "sample out of range");
    }
  }

  // The same frames as 16-bit values, from a seek into the middle: exactly the doubles where
  // the file holds 16 bits or fewer, their top bits where it holds more, and quantised from
  // float.
  const std::int64_t middle = info.frames / 3;
  if (!reader.seek(middle)) broken(what, "seek within the file failed");
  if (reader.seek(info.frames + 1)) broken(what, "seek past the end succeeded");
  // Seeks again after the refused seek, so that the reads below start from a known frame.
  if (!reader.seek(middle)) broken(what, "seek within the file failed");
  std::vector<std::int16_t> ints(4099 * channels);
  // Skipped altogether when the double pass failed, as there is then no full reference to compare
  // with.
  for (std::int64_t at = middle; failed_read.ok();) {
    std::int64_t got = 0;
    const wavio::Status st = reader.read(ints.data(), 4099, &got);
    if (!st) broken(what, "16-bit read failed where the double read did not: " + st.message());
    if (got == 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got) * channels; ++i) {
      const double d = doubles[static_cast<std::size_t>(at) * channels + i];
      // floor drops the low bits towards minus infinity, as an arithmetic shift does: the 24-bit
      // value -1 / 8388608 becomes -1 / 32768, not 0.
      const double expected = is_float(info.encoding)
                                  ? (wavio::quantize_sample(d, 16) - 32768) / 32768.0
                                  : std::floor(d * 32768.0) / 32768.0;
      // The factor is a power of two, so the product is exact and may be compared with !=.
      if (ints[i] * (1.0 / 32768.0) != expected) broken(what, "16-bit and double reads differ");
    }
    at += got;
  }

  // The record reader of that format agrees on the outcome and on every sample.
  wavio::detail::MemorySource source(std::span<const std::uint8_t>(data, size));
  std::vector<double> record;
  const wavio::Status record_status = read_as_record(source, &record);
  // Beyond 0x7FFFFFFF frames the outcomes may differ, because a record counts its length in 32
  // signed bits.
  if (record_status.ok() != failed_read.ok() && info.frames <= 0x7FFFFFFF) {
    broken(what, "record reader and stream reader disagree: " + record_status.message());
  }
  if (record_status.ok() && failed_read.ok() && !same_samples(record, doubles)) {
    broken(what, "record reader and stream reader read different samples");
  }

  // Read once from front to back, as from a pipe, a file whose data is its last chunk gives the
  // same frames: the count its header claims is cut to what the stream holds.
  const auto first_data =
      std::find_if(info.chunks.begin(), info.chunks.end(),
                   [](const wavio::ChunkInfo& chunk) { return chunk.id == "data"; });
  // The test against end() must precede first_data + 1, which may not be formed from the end
  // iterator.
  if (failed_read.ok() && info.chunks.size() < 1024 && first_data != info.chunks.end() &&
      first_data + 1 == info.chunks.end()) {
    check_one_pass(data, size, info, doubles);
  }
}

// Layout of the input: one byte of choice, four for the sample rate, then samples to the end.
void check_round_trip(const std::uint8_t* data, std::size_t size, const char* folder) {
  Input in(data, size);
  const std::uint8_t choice = in.byte();
  // The top bit selects the kind of samples and the low seven the format: 0x83 means raw doubles
  // in row 3 of kFormats, the stereo 8-bit one.
  const bool raw_doubles = (choice & 0x80) != 0;
  // Adding 1 after the remainder keeps the rate between 1 and 384000, so it is never zero.
  const auto rate = static_cast<std::int32_t>(in.u32() % 384000 + 1);
  const std::string first = std::string(folder) + "/fuzz-first.wav";
  const std::string second = std::string(folder) + "/fuzz-second.wav";
  // The fourteen record operations' formats, then every encoding of the registry.
  const wavio::EncodingList encodings = wavio::encodings();
  const std::size_t pick = (choice & 0x7F) % (std::size(kFormats) + encodings.count);
  if (pick >= std::size(kFormats)) {
    round_trip_signal(&in, encodings.first[pick - std::size(kFormats)], raw_doubles, rate, first,
                      second);
    std::remove(first.c_str());
    std::remove(second.c_str());
    return;
  }
  const Format& format = kFormats[pick];
  // The length stays within what the input bytes describe, so a run stays small.
  const std::size_t per_sample = (raw_doubles ? 8 : 2) * (format.stereo ? 2 : 1);
  const auto length = static_cast<std::int32_t>(in.left() / per_sample);

  if (format.stereo) {
    wavio::StereoSignal s{rate, 16, length, {}, {}};
    for (std::int32_t i = 0; i < length; ++i) {
      // Left and right are taken in separate statements, which fixes the order in which they use
      // up the input.
      s.left.push_back(in.sample(raw_doubles));
      s.right.push_back(in.sample(raw_doubles));
    }
    expect_ok(format.write_stereo(&s, first.c_str()), "write");
    wavio::StereoSignal back;
    expect_ok(format.read_stereo(&back, first.c_str()), "read back");
    expect_kept(s.left, back.left, format);
    expect_kept(s.right, back.right, format);
    expect_ok(format.write_stereo(&back, second.c_str()), "write again");
  } else {
    wavio::MonoSignal s{rate, 16, length, {}};
    for (std::int32_t i = 0; i < length; ++i) s.samples.push_back(in.sample(raw_doubles));
    expect_ok(format.write_mono(&s, first.c_str()), "write");
    wavio::MonoSignal back;
    expect_ok(format.read_mono(&back, first.c_str()), "read back");
    expect_kept(s.samples, back.samples, format);
    expect_ok(format.write_mono(&back, second.c_str()), "write again");
  }
  std::vector<std::uint8_t> expected_second = file_bytes(first);
  // Mu-law codes follow its 58-byte header; for the other formats the mapping is the identity.
  for (std::size_t i = 58; i < expected_second.size(); ++i) {
    expected_second[i] = format.recoded(expected_second[i]);
  }
  // Formats without an exact rule are written the second time too, but the resulting file is not
  // compared.
  if (format.expected != nullptr && file_bytes(second) != expected_second) {
    broken("round trip", "writing what was read changed the file");
  }
  // Reached only when all checks passed; a broken invariant aborts earlier and leaves the files
  // written so far in the folder.
  std::remove(first.c_str());
  std::remove(second.c_str());
}

}  // namespace wavio_fuzz
