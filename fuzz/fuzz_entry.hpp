// What every fuzz target does with one input, shared by the libFuzzer targets and by the
// replay test that feeds the committed corpus through them in the normal test suite.
// A broken invariant aborts, which both libFuzzer and the test runner report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wavio_fuzz {

enum class Reader {
  mono_s16,
  stereo_s16,
  mono_u8,
  stereo_u8,
  mono_mulaw,
  mono_alaw,
  mono_ima_adpcm
};

inline constexpr Reader kReaders[] = {Reader::mono_s16,      Reader::stereo_s16, Reader::mono_u8,
                                      Reader::stereo_u8,     Reader::mono_mulaw, Reader::mono_alaw,
                                      Reader::mono_ima_adpcm};

// The name of a reader as its fuzz target and corpus folder are named: "read_mono_s16".
std::string_view reader_name(Reader reader);

// Parses the bytes with one reader and checks what it gives back: a failure leaves the record
// empty; a success has a positive rate, arrays of `length` samples, all within [-1, 1).
void check_reader(Reader reader, const std::uint8_t* data, std::size_t size);

// Opens the bytes with the streaming reader and reads them in blocks of odd sizes, as doubles
// and as 16-bit values, with seeks: every frame the header promises is read once, values agree
// between the two types and with the record reader of the format, and every value is in range.
void check_stream_reader(const std::uint8_t* data, std::size_t size);

// Builds a record from the bytes (format, rate, length and samples), writes it with one of the
// fourteen writers, or with write_signal in any encoding of the registry and a few channels,
// into `folder`, reads it back and checks that the samples are what the format keeps of them;
// for all but the ADPCM formats, writing what was read gives the same file again.
void check_round_trip(const std::uint8_t* data, std::size_t size, const char* folder);

// Reads the metadata of the bytes (where the reader opens them), stores it with
// metadata_chunks() and parses that again: the same metadata. Then edits the tags of a copy of
// the bytes in `folder`: where the edit succeeds, the file describes as before and holds the
// tags the edits ask for; where it fails, the copy is unchanged.
void check_metadata(const std::uint8_t* data, std::size_t size, const char* folder);

}  // namespace wavio_fuzz
