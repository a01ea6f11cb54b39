// Every public function given what a careless caller passes: null pointers with a positive
// count, negative counts, counts whose bytes no array holds, objects not open. Each is refused
// with a failed Status naming the problem, or gives zero and writes nothing; none reaches
// undefined behaviour, which the sanitizer build of this suite would report.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wave_bytes.hpp"
#include "wavio/metadata.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::Bytes;
using wavio_test::TempDir;

// A count that fits in 64 bits while its bytes do not: 2^62 frames of 4 bytes are 2^64 bytes.
constexpr std::int64_t kHuge = std::int64_t{1} << 62;
// The largest count there is, so adding even one frame to it overflows.
constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

// A failed Status that says why, of the kind that puts it on the caller: a wrong argument, or a
// count past what a file holds.
bool refused(const wavio::Status& s) {
  // A failure of another kind, such as one from the file system, does not count as a refusal, nor
  // does one without a message.
  return !s.ok() && !s.message().empty() &&
         (s.error() == wavio::Error::bad_argument || s.error() == wavio::Error::too_large);
}

// A small 16-bit stereo file in memory, 10 frames.
Bytes small_file() {
  // Format 1 (PCM), 2 channels, 8000 Hz, 4 bytes a frame, 16 bits a sample; 40 bytes of data / 4 =
  // 10 frames. The row that seeks past the end relies on this count when it asks for 11.
  return wavio_test::WaveBytes::riff()
      .chunk("fmt ", wavio_test::fmt_body(1, 2, 8000, 4, 16))
      .chunk("data", Bytes(40, 0x10))
      .finish();
}

// One row of the table: the call as text, shown when the row fails, and the function that makes
// the call and judges the result.
struct Misuse {
  const char* call;
  std::function<bool()> refused;  // true where the call was refused as it should be
};

// Builds the whole table first and runs it afterwards, so the rows share the buffers, records and
// folder declared above it.
TEST(ApiMisuse, EveryCallRefusesWhatItCannotDo) {
  const TempDir dir;
  const Bytes file = small_file();
  const std::string path = dir.file("small.wav");
  wavio_test::write_bytes(path, file);
  // Real arrays of 64 values, far fewer than the huge counts ask for: a call that went ahead with
  // one of those would run off the end, where the sanitizer build sees it.
  std::vector<double> doubles(64);
  std::vector<float> floats(64);
  std::vector<std::int16_t> shorts(64);
  std::vector<std::int32_t> ints(64);
  std::int64_t got = 0;

  // A reader open on the file, opened afresh for each call.
  const auto opened = [&file] {
    // The shared pointer keeps the reader alive until the end of the expression that uses it. The
    // bytes it is opened on live in file, which outlasts every row.
    auto reader = std::make_shared<wavio::Reader>();
    EXPECT_TRUE(reader->open_memory(file.data(), file.size(), "small.wav"));
    return reader;
  };
  // A writer open on a new file, dropped when the call is done.
  const auto writing = [&dir] {
    // Each row that calls this starts out.wav again and drops the writer without closing it. The
    // last check of the test needs such a writer to leave no out.wav behind.
    auto writer = std::make_shared<wavio::Writer>();
    EXPECT_TRUE(writer->open(dir.file("out.wav").c_str(), wavio::Encoding::pcm16, 2, 8000));
    return writer;
  };
  // A valid record of 4 samples. The two copies each break one thing: a negative length, and a
  // length of 5 with an array of 4.
  wavio::MonoSignal mono;
  mono.sample_rate = 8000;
  mono.bits_per_sample = 16;
  mono.length = 4;
  mono.samples.assign(4, 0.0);
  wavio::MonoSignal negative = mono;
  negative.length = -1;
  wavio::MonoSignal longer = mono;
  longer.length = 5;
  wavio::FileDescription description;

  // Nothing in these rows runs until the loop below. The casts on null pointers choose the
  // overload, since a bare nullptr would fit several.
  const Misuse table[] = {
      // Reader.
      {"Reader::open(nullptr)", [] { return refused(wavio::Reader().open(nullptr)); }},
      {"Reader::open_memory(nullptr, 10)",
       [] { return refused(wavio::Reader().open_memory(nullptr, 10, "m")); }},
      {"Reader::open_stream(nullptr)",
       [] { return refused(wavio::Reader().open_stream(nullptr, "-")); }},
      {"read on a closed reader",
       [&] { return refused(wavio::Reader().read(doubles.data(), 1, &got)); }},
      {"read(double nullptr, 10)",
       [&] { return refused(opened()->read(static_cast<double*>(nullptr), 10, &got)); }},
      {"read(int16 nullptr, 10)",
       [&] { return refused(opened()->read(static_cast<std::int16_t*>(nullptr), 10, &got)); }},
      {"read(int32 nullptr, 10)",
       [&] { return refused(opened()->read(static_cast<std::int32_t*>(nullptr), 10, &got)); }},
      {"read(float nullptr, 10)",
       [&] { return refused(opened()->read(static_cast<float*>(nullptr), 10, &got)); }},
      {"read(out, -1)", [&] { return refused(opened()->read(doubles.data(), -1, &got)); }},
      {"read(out, 1, nullptr)",
       [&] { return refused(opened()->read(doubles.data(), 1, nullptr)); }},
      {"read(out, 2^62)", [&] { return refused(opened()->read(doubles.data(), kHuge, &got)); }},
      {"read(out, 2^63 - 1)", [&] { return refused(opened()->read(shorts.data(), kMost, &got)); }},
      {"seek(-1)", [&] { return refused(opened()->seek(-1)); }},
      {"seek(past the end)", [&] { return refused(opened()->seek(11)); }},
      {"chunk(99)",
       [&] {
         // The file has two chunks, so index 99 is out of range; the body is a real vector, so
         // only the index can be refused.
         std::vector<std::uint8_t> body;
         return refused(opened()->chunk(99, &body));
       }},
      {"chunk(0, body nullptr)",
       [&] {
         return refused(opened()->chunk(0, static_cast<std::vector<std::uint8_t>*>(nullptr)));
       }},
      {"chunk(0, raw nullptr)",
       [&] { return refused(opened()->chunk(0, static_cast<wavio::RawChunk*>(nullptr))); }},
      {"metadata(nullptr)", [&] { return refused(opened()->metadata(nullptr)); }},

      // Writer.
      {"Writer::open(nullptr)",
       [] { return refused(wavio::Writer().open(nullptr, wavio::Encoding::pcm16, 1, 8000)); }},
      {"Writer::open(0 channels)",
       [&] {
         // A good path, encoding and rate, so the refusal can come only from the channel count.
         // The next rows also spoil a single argument.
         return refused(
             wavio::Writer().open(dir.file("w.wav").c_str(), wavio::Encoding::pcm16, 0, 8000));
       }},
      {"Writer::open(-2 channels)",
       [&] {
         return refused(
             wavio::Writer().open(dir.file("w.wav").c_str(), wavio::Encoding::pcm16, -2, 8000));
       }},
      {"Writer::open(rate 0)",
       [&] {
         return refused(
             wavio::Writer().open(dir.file("w.wav").c_str(), wavio::Encoding::pcm16, 1, 0));
       }},
      {"Writer::open(-5 frames)",
       [&] {
         return refused(
             wavio::Writer().open(dir.file("w.wav").c_str(), wavio::Encoding::pcm16, 1, 8000, -5));
       }},
      {"Writer::open(2^62 frames)",
       [&] {
         // 2^62 frames of one 16-bit channel are 2^63 bytes, one more than a signed 64-bit integer
         // can hold.
         return refused(wavio::Writer().open(dir.file("w.wav").c_str(), wavio::Encoding::pcm16, 1,
                                             8000, kHuge));
       }},
      {"Writer::open(an encoding out of range)",
       [&] {
         // 200 names no encoding: encoding_info is expected to give null for it in a row further
         // down.
         return refused(wavio::Writer().open(dir.file("w.wav").c_str(),
                                             static_cast<wavio::Encoding>(200), 1, 8000));
       }},
      {"Writer::open_stream(nullptr)",
       [] {
         return refused(
             wavio::Writer().open_stream(nullptr, "-", wavio::Encoding::pcm16, 1, 8000, 10));
       }},
      {"write on a closed writer",
       [&] { return refused(wavio::Writer().write(doubles.data(), 1)); }},
      {"write(double nullptr, 10)",
       [&] { return refused(writing()->write(static_cast<const double*>(nullptr), 10)); }},
      {"write(int16 nullptr, 10)",
       [&] { return refused(writing()->write(static_cast<const std::int16_t*>(nullptr), 10)); }},
      {"write(int32 nullptr, 10)",
       [&] { return refused(writing()->write(static_cast<const std::int32_t*>(nullptr), 10)); }},
      {"write(float nullptr, 10)",
       [&] { return refused(writing()->write(static_cast<const float*>(nullptr), 10)); }},
      {"write(in, -1)", [&] { return refused(writing()->write(floats.data(), -1)); }},
      {"write(in, 2^62)", [&] { return refused(writing()->write(ints.data(), kHuge)); }},
      {"write(in, 2^63 - 1) after a frame",
       [&] {
         auto writer = writing();
         // The writer now holds one frame, so an unchecked total of 1 + (2^63 - 1) would overflow.
         EXPECT_TRUE(writer->write(doubles.data(), 1));
         return refused(writer->write(doubles.data(), kMost));
       }},
      {"add_chunk(a three-byte ID)",
       [] {
         // A RIFF chunk ID is four bytes long.
         return refused(wavio::Writer().add_chunk({"abc", {}}));
       }},
      {"add_chunk(data)",
       [] {
         // The data chunk is the one that holds the samples, so it cannot be added as an extra
         // chunk.
         return refused(wavio::Writer().add_chunk({"data", {}}));
       }},

      // Records.
      {"read_mono_s16(nullptr)",
       [&] { return refused(wavio::read_mono_s16(nullptr, path.c_str())); }},
      {"read_mono_s16(path nullptr)",
       [] {
         wavio::MonoSignal s;
         return refused(wavio::read_mono_s16(&s, nullptr));
       }},
      {"read_stereo_s16(nullptr)",
       [&] { return refused(wavio::read_stereo_s16(nullptr, path.c_str())); }},
      {"read_signal(nullptr)", [&] { return refused(wavio::read_signal(nullptr, path.c_str())); }},
      {"write_mono_s16(nullptr)",
       [&] { return refused(wavio::write_mono_s16(nullptr, dir.file("r.wav").c_str())); }},
      {"write_mono_s16(path nullptr)",
       [&] { return refused(wavio::write_mono_s16(&mono, nullptr)); }},
      {"write_mono_s16(length -1)",
       [&] { return refused(wavio::write_mono_s16(&negative, dir.file("r.wav").c_str())); }},
      {"write_mono_s16(length past the array)",
       [&] { return refused(wavio::write_mono_s16(&longer, dir.file("r.wav").c_str())); }},
      {"write_mono_ima_adpcm(length past the array)",
       [&] { return refused(wavio::write_mono_ima_adpcm(&longer, dir.file("r.wav").c_str())); }},
      {"write_signal(nullptr)",
       [&] {
         return refused(
             wavio::write_signal(nullptr, dir.file("r.wav").c_str(), wavio::Encoding::pcm16));
       }},

      // Descriptions and tags.
      {"describe_file(nullptr)",
       [&] { return refused(wavio::describe_file(nullptr, &description)); }},
      {"describe_file(description nullptr)",
       [&] { return refused(wavio::describe_file(path.c_str(), nullptr)); }},
      {"describe_stream(nullptr)",
       [&] { return refused(wavio::describe_stream(nullptr, "-", &description)); }},
      {"edit_info_tags(nullptr)", [] { return refused(wavio::edit_info_tags(nullptr, {})); }},

      // Codecs and tables: zero, and nothing written.
      {"ima_encode_block(nullptr, 10)",
       [] {
         // This function returns no Status, so a refusal is seen by what stays untouched: out
         // starts as zeros and the step index as 0.
         wavio::ImaState state;
         std::uint8_t out[16] = {};
         wavio::ima_encode_block(nullptr, 10, &state, out);
         return out[0] == 0 && state.step_index == 0;
       }},
      {"ima_encode_block(samples, 0)",
       [] {
         // With 1000 a header written in error would show: a block starts with its first sample,
         // low byte first, and 1000 = 0x03E8 would put 0xE8 in out[0].
         const std::int16_t samples[1] = {1000};
         wavio::ImaState state;
         std::uint8_t out[4] = {};
         wavio::ima_encode_block(samples, 0, &state, out);
         return out[0] == 0;
       }},
      {"ima_encode_block(state nullptr)",
       [] {
         const std::int16_t samples[3] = {1, 2, 3};
         std::uint8_t out[8] = {};
         wavio::ima_encode_block(samples, 3, nullptr, out);
         return out[0] == 0;
       }},
      {"ima_encode_block(out nullptr)",
       [] {
         const std::int16_t samples[3] = {1, 2, 3};
         wavio::ImaState state;
         wavio::ima_encode_block(samples, 3, &state, nullptr);
         return state.step_index == 0;
       }},
      {"ima_decode_block(nullptr, 10)",
       [] {
         std::int16_t out[32] = {};
         return wavio::ima_decode_block(nullptr, 10, 10, out).samples == 0;
       }},
      {"ima_decode_block(out nullptr)",
       [] {
         // An 8-byte block is a 4-byte header with the first sample and 4 bytes of two codes each:
         // 1 + 8 = 9 samples. The sizes agree, so only the null output is wrong.
         const std::uint8_t block[8] = {};
         return wavio::ima_decode_block(block, 8, 9, nullptr).samples == 0;
       }},
      {"ima_reconstruct(nullptr)",
       [] {
         // There is no result to check: the row passes if the call comes back at all.
         wavio::ima_reconstruct(nullptr, 7);
         return true;
       }},
      {"ima_encode_sample(nullptr)", [] { return wavio::ima_encode_sample(nullptr, 1000) == 0; }},
      {"parse_metadata(out nullptr)",
       [] {
         // A well-formed LIST chunk of type INFO with no tags in it, so only the null outputs are
         // wrong; again, coming back is the check.
         wavio::parse_metadata({{"LIST", {'I', 'N', 'F', 'O'}}}, nullptr, nullptr);
         return true;
       }},
      {"find_encoding(nullptr)", [] { return wavio::find_encoding(nullptr) == nullptr; }},
      {"encoding_info(out of range)",
       [] { return wavio::encoding_info(static_cast<wavio::Encoding>(200)) == nullptr; }},
      {"quantize_sample(bits 0)", [] { return wavio::quantize_sample(0.5, 0) == 0; }},
      {"quantize_sample(bits 99)", [] { return wavio::quantize_sample(0.5, 99) == 0; }},
  };
  for (const Misuse& m : table) {
    // EXPECT_TRUE goes on after a failure, so one run reports every call that was not refused.
    EXPECT_TRUE(m.refused()) << m.call;
  }
  // Nothing was half-written by the refused writes.
  for (const std::string& name : dir.entries()) {
    // small.wav is the file the test itself made; out.wav, w.wav and r.wav are the names the rows
    // write to, and none may remain.
    EXPECT_TRUE(name == "small.wav") << name << " was left behind";
  }
}

}  // namespace
