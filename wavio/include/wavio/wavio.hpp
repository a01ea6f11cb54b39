// wavio: read and write WAVE files: 8, 16, 24 and 32-bit PCM, 32 and 64-bit float, G.711,
// IMA and Microsoft ADPCM, with up to 1024 channels.
//
// Every operation takes a pointer to a record and a path and returns a Status. A failed read
// leaves the record empty; a write never changes its record and never leaves a half-written
// file behind. No exception leaves the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wavio/io.hpp"
#include "wavio/metadata.hpp"
#include "wavio/version.hpp"

// The library's own way in, for the record operations; not part of the interface.
namespace wavio::detail {
struct StreamAccess;
}

WAVIO_BEGIN_NAMESPACE

// The library's version, "MAJOR.MINOR.PATCH": WAVIO_VERSION_STRING of the build that made it.
WAVIO_API const char* version() noexcept;

// One channel. Samples are scaled so that full scale runs from -1 up to (excluding) +1.
struct MonoSignal {
  std::int32_t sample_rate = 0;
  std::int32_t bits_per_sample = 0;  // width the record was read from or is meant for
  std::int32_t length = 0;           // equals samples.size() after a read
  std::vector<double> samples;
};

// Two channels; `length` counts the samples of each channel.
struct StereoSignal {
  std::int32_t sample_rate = 0;
  std::int32_t bits_per_sample = 0;
  std::int32_t length = 0;
  std::vector<double> left;
  std::vector<double> right;
};

// Any number of channels, interleaved: frame i holds samples[i * channels] to
// samples[i * channels + channels - 1]. `length` counts frames.
struct Signal {
  std::int32_t sample_rate = 0;
  std::int32_t bits_per_sample = 0;  // as for the records above: the file's width for linear
                                     // PCM and float, 16 for the coded encodings
  std::int32_t channels = 0;
  std::int32_t length = 0;
  std::vector<double> samples;  // length * channels after a read
};

// What went wrong, grouped by what a caller does about it. The numbers are fixed: programs,
// scripts and bindings store and compare them, so a value is never renumbered or reused, and new
// kinds are added at the end.
enum class Error : std::uint8_t {
  none = 0,           // success
  not_found = 1,      // no file or folder by that name
  permission = 2,     // the system refuses: no permission, a read-only file system, a folder
                      // where a file is needed
  not_wave = 3,       // not a RIFF/WAVE file at all: empty, or another kind of file
  unsupported = 4,    // a WAVE file or a request in a form the library does not code: a format
                      // tag or sub-format, width or channel count it has no coder for, RIFX
  mismatch = 5,       // a WAVE file the library reads, but not in the encoding or channel count
                      // that the operation reads (read_mono_s16 on a stereo file)
  damaged = 6,        // a WAVE file whose structure is broken: cut inside its header, a chunk
                      // running past the end, chunks missing, fields that contradict each
                      // other, corrupt coded blocks
  too_large = 7,      // more than a record, a file or the chunk walk holds
  io = 8,             // the system could not read or write (an I/O error, a full disk)
  out_of_memory = 9,  // memory ran out
  bad_argument = 10,  // the call itself is wrong: a null pointer, a negative count, a record
                      // whose arrays contradict its length, a reader or writer not open
  cannot_edit = 11,   // the file cannot be edited in place as asked (edit_info_tags)
  internal = 12,      // a fault of the library
};

// The kind as a stable snake_case name for JSON and scripts: "not_found", "damaged"; "unknown"
// for a value outside the enumeration.
WAVIO_API const char* error_name(Error error) noexcept;
// The kind in a few English words: "no such file", "damaged file".
WAVIO_API const char* describe(Error error) noexcept;

// Why a success is not all that was asked. The numbers are fixed, as Error's are.
enum class WarningKind : std::uint8_t {
  cut_short = 0,          // the data chunk ends before its size says; the frames present are read
  fact_exceeds_data = 1,  // the fact chunk counts more samples than the data holds
  zero_data_size = 2,     // a data size of 0 was taken as a placeholder, the audio read to the end
  unlisted_chunks = 3,    // chunks past the first 1024 are neither listed nor read
  samples_left = 4,       // a record's arrays held more samples than its length; `length` written
  chunk_cut_short = 5,    // a chunk runs past the end of the file; the bytes present are given
  chunk_left_out = 6,     // a metadata chunk is damaged, too large or passed in a stream; left out
};

// The kind as a stable snake_case name: "cut_short"; "unknown" outside the enumeration.
WAVIO_API const char* warning_name(WarningKind kind) noexcept;
// The kind in a few English words: "data cut short".
WAVIO_API const char* describe(WarningKind kind) noexcept;

// One warning: its kind, the file it is about (as given; empty where none), and what happened.
struct WAVIO_API Warning {
  WarningKind kind = WarningKind::cut_short;
  std::string file;
  std::string detail;

  // "take1.wav: data chunk claims 1000 bytes but the file holds 600; ...": the file as
  // printable_name shows it, then the detail.
  std::string message() const;
};

// The outcome of an operation: true for success, with any warnings beside it; otherwise the
// kind of failure, the file it is about and what is wrong.
//
//   if (wavio::Status st = wavio::read_mono_s16(&take, "take1.wav"); !st) {
//     if (st.error() == wavio::Error::not_found) return ask_for_another_file();
//     // "take1.wav: expected 1 channel, found 2"
//     std::fprintf(stderr, "%s\n", st.message().c_str());
//   }
class [[nodiscard]] Status {
 public:
  // Success, without warnings.
  WAVIO_API Status() noexcept;
  // A failure of kind `error` about `file` (as given; empty where the failure concerns no file),
  // with `detail` saying what is wrong. Error::none makes a success. For layers built on the
  // library that return its Status.
  WAVIO_API Status(Error error, std::string file, std::string detail);
  WAVIO_API ~Status();
  WAVIO_API Status(const Status&);
  WAVIO_API Status(Status&&) noexcept;
  WAVIO_API Status& operator=(const Status&);
  WAVIO_API Status& operator=(Status&&) noexcept;

  explicit operator bool() const noexcept { return ok(); }
  WAVIO_API bool ok() const noexcept;
  WAVIO_API Error error() const noexcept;  // Error::none on success
  // The file the failure is about, as it was given; empty on success and where no file is
  // concerned (a reader that is not open).
  WAVIO_API const std::string& file() const noexcept;
  // What is wrong, without the file's name: "expected 1 channel, found 2"; empty on success.
  WAVIO_API const std::string& detail() const noexcept;
  // The failure on one line: the file as printable_name shows it, ": ", and the detail
  // ("take1.wav: expected 1 channel, found 2"), or the detail alone where no file is concerned.
  // Empty on success, warnings or not.
  WAVIO_API std::string message() const;

  // The warnings of a success (a file cut short, read as far as it goes), in the order they
  // arose. StreamInfo::warning and Metadata::warnings hold the same as text.
  WAVIO_API const std::vector<Warning>& warnings() const noexcept;
  WAVIO_API bool has_warning() const noexcept;
  WAVIO_API void add_warning(Warning warning);
  // The warnings on one line, as StreamInfo::warning holds them and the programs print them:
  // the first one's message, then the details of the others after "; "; empty where none.
  WAVIO_API std::string warning_line() const;

 private:
  Error error_ = Error::none;
  std::string file_;
  std::string detail_;
  std::vector<Warning> warnings_;
};

// Lets a fatal signal remove the temporary files of the writers not yet committed before it ends
// the process as it would have: installs a handler for every signal whose default action ends the
// process (SIGINT, SIGTERM, SIGPIPE, SIGXFSZ, SIGSEGV, ...) and whose action is still that
// default, so that a program's own handlers and ignored signals stay as they are. Call it early in
// main(), once or more. Without it the library touches no signal: a writer that fails, is dropped
// or unwinds with an exception still removes its temporary file, but a signal that ends the
// process leaves it (named ".wavio-XXXXXX", beside its target). Fails where the signals
// cannot be asked about.
WAVIO_API Status cleanup_on_signals();

// A file name as messages show it, always on one line: control characters become C escapes
// ("\n", "\t", "\x1b"), a backslash becomes "\\", and bytes that are not UTF-8 become
// "\xHH"; everything else is kept. The library's own messages show names this way.
WAVIO_API std::string printable_name(std::string_view name);

// Turns a sample into an unsigned code of `bits` bits (8 or 16): x = ((s + 1) * 0.5) * 2^bits,
// clamped to [0, 2^bits - 1] (NaN gives 0), then rounded half up on the exact value.
WAVIO_API int quantize_sample(double s, int bits);

// ---------------------------------------------------------------------------------------------
// Streaming: a file opened once and read or written in blocks of frames, in constant memory.
// A frame holds one sample per channel; blocks are interleaved (left, right, left, ...).
// Samples are doubles or floats on the record scale, or signed 16-bit or 32-bit values.

// What a WAVE file's samples are coded as: signed linear PCM of 16, 24 or 32 bits, unsigned 8-bit
// PCM, IEEE float of 32 or 64 bits, G.711 mu-law and A-law, IMA ADPCM and Microsoft ADPCM.
enum class Encoding : std::uint8_t {
  pcm16,
  pcm8,
  mulaw,
  alaw,
  ima_adpcm,
  pcm24,
  pcm32,
  float32,
  float64,
  ms_adpcm,
};

// The encoding in words, as messages use them: "16-bit PCM", "8-bit PCM", "mu-law", "A-law",
// "IMA ADPCM".
WAVIO_API const char* encoding_name(Encoding encoding) noexcept;

// What the library knows of an encoding, from the one registry that its reader and writer use.
struct EncodingInfo {
  Encoding encoding;
  const char* name;              // as messages say it: "16-bit PCM"
  const char* short_name;        // as the `wavio` command takes it: "s16", "alaw", "ima"
  std::int32_t bits_per_sample;  // as coded in the file
  std::int32_t max_channels;     // the most channels a file of it may hold
  // Linear PCM and float store every sample as itself, at bits_per_sample; the coded encodings
  // (G.711, ADPCM) decode to 16-bit values.
  bool linear;
  bool floating;  // IEEE float: read as it is, never clipped
};

// Every encoding, in the order of the enumeration: for (const EncodingInfo& e : encodings()).
struct EncodingList {
  const EncodingInfo* first = nullptr;
  std::size_t count = 0;
  const EncodingInfo* begin() const noexcept { return first; }
  const EncodingInfo* end() const noexcept { return first + count; }
};
WAVIO_API EncodingList encodings() noexcept;

// The encoding whose short name is `short_name`; nullptr for any other name or a null pointer.
WAVIO_API const EncodingInfo* find_encoding(const char* short_name) noexcept;
// What the library knows of `encoding`; nullptr for a value outside the enumeration.
WAVIO_API const EncodingInfo* encoding_info(Encoding encoding) noexcept;

// One chunk of a RIFF file: its four-character ID, the size its header gives, and where its
// body starts in the file. In an RF64 or BW64 file a size that passes 32 bits is the one the
// ds64 chunk gives.
struct ChunkInfo {
  std::string id;  // "fmt ", "data", "LIST"; bytes that are not printable show as '?'
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// What an open file holds, known before any sample is read.
//
// A writer that cannot seek back (one writing into a pipe) leaves placeholder sizes in the
// header: 0xFFFFFFFF, 0x7FFFF000, or 0 with the audio after it. The data then runs to the end of
// the input. A file's end is known, so its frames are; a stream's frame count is unknown_frames
// until a read meets its end, and becomes the frames read then.
struct StreamInfo {
  static constexpr std::int64_t unknown_frames = -1;

  Encoding encoding = Encoding::pcm16;
  std::int32_t channels = 0;
  std::int32_t sample_rate = 0;
  std::int32_t bits_per_sample = 0;  // as coded in the file: 16, 8, 24, 32, 64; 4 for IMA ADPCM
  // Frames that can be read, or unknown_frames (a stream of unknown length, not ended yet). Given
  // to Writer::open as it is, it declares what is known: a count, or none.
  std::int64_t frames = 0;
  // Empty, or why the frames differ from what the header claims: the warnings of the open (or
  // of the read that found a stream's end) on one line, "take1.wav: first; second". The Status
  // of that call holds them apart, with their kinds.
  std::string warning;
  // The file's chunks in order, the first 1024 at most: all of them in a file, those up to the
  // data chunk in a stream.
  std::vector<ChunkInfo> chunks;
  // The bits that carry the signal, where WAVE_FORMAT_EXTENSIBLE says fewer than are coded (20
  // in 24, say); otherwise bits_per_sample. Samples are read as coded either way.
  std::int32_t valid_bits_per_sample = 0;
  // The speakers of WAVE_FORMAT_EXTENSIBLE, one bit each in the order of the channels (front
  // left 0x1, front right 0x2, front centre 0x4, LFE 0x8, ...); 0 where the file names none.
  std::uint32_t channel_mask = 0;

  bool frames_known() const noexcept { return frames != unknown_frames; }
};

// What a RIFF/WAVE file's header says, whether or not the library can decode its samples: the
// `fmt ` fields as they stand, the chunks, and the frames where they follow from the header.
struct FileDescription {
  std::uint16_t format_tag = 0;  // as the fmt chunk has it: 1 PCM, 3 float, 0xFFFE extensible
  // WAVE_FORMAT_EXTENSIBLE: the sub-format's tag (the first two bytes of its GUID), and the GUID
  // as text ("00000001-0000-0010-8000-00aa00389b71"); otherwise format_tag and empty.
  std::uint16_t sub_format = 0;
  std::string sub_format_guid;
  std::string format_name;  // in words: "24-bit PCM", "GSM 6.10", "format tag 0x0055"
  std::int32_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t byte_rate = 0;
  std::int32_t block_align = 0;
  std::int32_t bits_per_sample = 0;
  std::int32_t valid_bits_per_sample = 0;  // as StreamInfo has it; bits_per_sample where not given
  std::uint32_t channel_mask = 0;          // WAVE_FORMAT_EXTENSIBLE's speakers; 0 otherwise
  // Frames: the decoder's count where the library decodes the file, else the fact count, else
  // the data size over the block align for PCM, float and G.711; StreamInfo::unknown_frames
  // where none of these gives them.
  std::int64_t frames = StreamInfo::unknown_frames;
  bool has_data = false;
  std::uint64_t data_size = 0;  // as the data chunk's header (or, past 32 bits, ds64) gives it
  // "RIFF", or "RF64" / "BW64" for the 64-bit forms, and the RIFF size the header claims.
  std::string container = "RIFF";
  std::uint64_t riff_size = 0;
  std::vector<ChunkInfo> chunks;
  bool decodable = false;
  Encoding encoding = Encoding::pcm16;  // where decodable
  std::string cannot_decode;  // where not: why, as Reader::open says it after the file's name
  std::string warning;        // as StreamInfo::warning, where decodable
};

// Describes the file at `path`. Fails only where it is no RIFF/WAVE file whose chunks can be
// walked to a `fmt ` and a `data` chunk (not RIFF, cut inside its header, either chunk missing);
// a file the library cannot decode is described, with `decodable` false and the reason in
// `cannot_decode`. A pipe or device is read
// to its end, as describe_stream reads.
WAVIO_API Status describe_file(const char* path, FileDescription* description);
// The same for `stream`, read to its end so that its frames are those it holds; `name` stands for
// it in messages.
WAVIO_API Status describe_stream(std::FILE* stream, const char* name, FileDescription* description);
// The same, and the file's metadata into `metadata` (null: none wanted), as Reader::metadata
// reads it, whether or not the library decodes the samples. In a stream these are the chunks
// before the audio, kept as they passed. A damaged chunk is left out with a line in
// metadata->warnings; the Status does not warn of it.
WAVIO_API Status describe_file(const char* path, FileDescription* description, Metadata* metadata);
WAVIO_API Status describe_stream(std::FILE* stream, const char* name, FileDescription* description,
                                 Metadata* metadata);

// Edits the LIST/INFO tags of the WAVE file at `path` (RIFF, RF64 or BW64, in any encoding,
// whether or not the library decodes it), applying `edits` in order to its tags in file order.
// Every other byte is copied as it stands, the audio too, never decoded: each chunk keeps its
// place before or after the data, and only the RIFF size (and in RF64 and BW64 the ds64 chunk's)
// is made anew. The tags go into one LIST/INFO chunk where the first one stood, or before the
// data where there was none; each value is stored as text with a NUL after it. No tags left,
// no LIST/INFO chunk. Where the tags come out as they were, the file is not touched.
//
// The file is written as Writer::open writes: under a temporary name beside it (through
// symbolic links), renamed over it at the end; on any failure it stays as it was and nothing is
// left behind. Fails, changing nothing, where a key is not four bytes or a value holds a NUL,
// where `path` is no regular file, is read-only or names an open descriptor, where a LIST/INFO
// chunk is damaged or larger than 16 MiB (it would be lost), and where the file is no WAVE file.
WAVIO_API Status edit_info_tags(const char* path, const std::vector<TagEdit>& edits);

// Reads a WAVE file of any encoding above, RIFF or (past 4 GiB) RF64 and BW64, whose ds64 chunk
// gives the sizes that defer to it. The reader owns its file and a buffer of tens of KiB; it
// closes the file when it is closed, reopened or destroyed.
//
//   wavio::Reader in;
//   if (wavio::Status st = in.open("take1.wav"); !st) return fail(st);
//   std::vector<double> block(4096 * in.info().channels);
//   for (std::int64_t got = 1; got > 0;) {
//     if (wavio::Status st = in.read(block.data(), 4096, &got); !st) return fail(st);
//     use(block.data(), got);
//   }
class WAVIO_API Reader {
 public:
  Reader() noexcept;
  ~Reader();
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens the file at `path` and reads its header. What no format here can decode is refused
  // with a message that says what the file holds. A data chunk cut short opens with a warning
  // in the Status and in info().warning; the frames present can be read. A path that names a
  // pipe or a device is read as a stream, as open_stream does.
  Status open(const char* path);
  // The same over `size` bytes at `data`, which must stay valid while the reader is open;
  // `name` stands for the file in messages.
  Status open_memory(const void* data, std::size_t size, const char* name);
  // Reads a WAVE file from `stream` (standard input, a pipe) in one pass, from where the stream
  // stands; the stream stays open. Chunks after the data are never read, so a fact chunk there
  // is not used, and seek() can only go forward. A stream that ends before the frames its
  // header claims gives fewer frames, and the read that finds the end warns. `name` stands for
  // the stream in messages ("-" is the usual name for standard input).
  Status open_stream(std::FILE* stream, const char* name);
  // Reads a WAVE file from the caller's `source`, which must stay alive while the reader is
  // open: as a file where it can seek and knows its size, once from front to back otherwise (as
  // open_stream reads). `name` stands for it in messages. A read that fails is a failed Status
  // with the source's error_text().
  Status open(Source& source, const char* name);
  void close() noexcept;
  bool is_open() const noexcept;

  // What the open file holds; all zero while closed.
  const StreamInfo& info() const noexcept;

  // Reads up to `frames` frames into `out`, which has room for frames * channels values, and
  // sets `*frames_read` to the number read: fewer than asked only at the end of the file, 0
  // there. A block of IMA ADPCM that cannot be decoded fails and names the block.
  //
  // Any file reads as any of the four types. A double or float is the sample on the scale
  // where full scale runs from -1 up to (excluding) +1; an integer v of 16 or 32 bits stands
  // for v * 2^-15 or v * 2^-31. Integer samples narrow by keeping their top bits (24-bit PCM
  // into int16_t is v >> 8) and widen by shifting up; they are exact as doubles, and as floats
  // up to 24 bits. Float files are read as they are, never clipped; into an integer type they
  // go by quantize_sample's rule at its width (NaN gives the most negative value).
  Status read(double* out, std::int64_t frames, std::int64_t* frames_read);
  Status read(float* out, std::int64_t frames, std::int64_t* frames_read);
  Status read(std::int16_t* out, std::int64_t frames, std::int64_t* frames_read);
  Status read(std::int32_t* out, std::int64_t frames, std::int64_t* frames_read);

  // Makes `frame` (0 to info().frames; in a stream, not before tell()) the next frame to read.
  Status seek(std::int64_t frame);
  // The next frame to read.
  std::int64_t tell() const noexcept;

  // The body of info().chunks[index], as far as the file holds it: a chunk that runs past the
  // end gives the bytes present, with a warning. A file's chunks can be read at any time, those
  // after the data too; a stream's only up to the data chunk, as they passed (16 MiB of header
  // at most are kept).
  Status chunk(std::size_t index, std::vector<std::uint8_t>* body);
  // The same with the chunk's ID as its four bytes stand, for copying it into another file.
  Status chunk(std::size_t index, RawChunk* chunk);
  // The file's metadata: every chunk but the audio's own (`fmt `, `fact`, `data`, `ds64`), parsed
  // where Metadata has a form for it. A damaged chunk is left out and the Status warns, as does
  // out->warnings; a chunk of more than 16 MiB is left out the same way. Fails only where the
  // file cannot be read.
  Status metadata(Metadata* out);

  struct State;

 private:
  friend struct ::wavio::detail::StreamAccess;
  std::unique_ptr<State> state_;
};

// What Writer::open may be given besides the format: the frames, as its `frames` argument
// takes them, and the metadata of the new file, which goes in after any that add_chunk() and
// add_metadata() staged, exactly as they would put it there:
//
//   wavio::WriteOptions options;
//   options.frames = 48000;
//   options.metadata = &tags;  // a wavio::Metadata
//   writer.open("take.wav", wavio::Encoding::pcm24, 2, 48000, options);
struct WriteOptions {
  std::int64_t frames = StreamInfo::unknown_frames;
  const Metadata* metadata = nullptr;  // null: none
  ChunkPlace metadata_place = ChunkPlace::before_data;
  std::vector<RawChunk> chunks_before;  // raw chunks, before the data
  std::vector<RawChunk> chunks_after;   // and after it
};

// Writes a WAVE file of any encoding, in the canonical layout of that encoding, under
// a temporary name beside the target; commit() completes the header and renames the file over
// the target. Destroyed or closed without a commit, or after any failure, the writer removes
// its temporary file and the old target stays as it was.
class WAVIO_API Writer {
 public:
  // For open(): the number of frames is not known yet; commit() writes the sizes.
  static constexpr std::int64_t unknown_frames = -1;

  Writer() noexcept;
  ~Writer();
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Starts a file of `channels` channels (1 to 1024; IMA ADPCM up to 255, Microsoft ADPCM 1 or
  // 2) at `sample_rate`. Linear PCM and float with more than 2 channels, and PCM of more than 16
  // bits, are written as WAVE_FORMAT_EXTENSIBLE with the usual speaker mask up to 8 channels
  // (none beyond); float carries a fact chunk. With `frames` declared the header is final from
  // the start, and commit() checks that exactly that many frames were written. Fails when the
  // rate cannot be stored or the declared frames would pass 2^44 bytes of data.
  //
  // Files of any length: data of 2^31 bytes or more makes the file RF64, whose ds64 chunk holds
  // the 64-bit sizes (and 0xFFFFFFFF stands in every 32-bit size). A declared length that large
  // is RF64 from the start; below it the file is the classic RIFF file. With no length declared
  // the header keeps room for ds64 in a 28-byte JUNK chunk after "WAVE" (every reader skips
  // it), so that commit() can turn it into RF64 in place if the data passed 2^31 bytes; a file
  // below that keeps the JUNK chunk.
  //
  // A symbolic link is written through: its final target is replaced and the link stays. A
  // link is followed only where the system would follow it: in a sticky folder that anyone may
  // write (/tmp), only a link of this user's or of the folder's owner. A target that is not a
  // regular file (a pipe, a terminal, a device) cannot be replaced: the file is written into it
  // in order, its header final from the start. So is a path that leads to an open descriptor of
  // this process (/dev/stdout, /dev/fd/N, /proc/self/fd/N, or a link to one): the file is
  // written through that descriptor, at its offset and in its append mode, and nothing is
  // renamed. A hard-linked target is replaced, so its other names keep the old content. Where
  // the replaced file's owner or group cannot be kept, its setuid and setgid bits are dropped.
  Status open(const char* path, Encoding encoding, std::int32_t channels, std::int32_t sample_rate,
              std::int64_t frames = unknown_frames);
  // Whether open(path) would write into the target in order (a pipe, a terminal, a device, an
  // open descriptor) rather than replace it.
  //
  // In order, a file whose `frames` are unknown_frames gets the placeholder sizes that streaming
  // writers leave: 0xFFFFFFFF as RIFF size, data size and fact count, and no pad byte, so that
  // a reader takes the data to the end of the stream. This reader, SoX, FFmpeg and libsndfile
  // read such a stream to its end, whatever its length; such a stream carries no JUNK reserve,
  // since nothing can come back to its header.
  static bool writes_in_order(const char* path) noexcept;
  // Writes the file into `stream` (standard output, a pipe) in order, with `frames` declared or
  // unknown_frames (placeholder sizes, as above); commit() flushes the stream and leaves it open.
  // `name` stands for it in messages.
  Status open_stream(std::FILE* stream, const char* name, Encoding encoding, std::int32_t channels,
                     std::int32_t sample_rate, std::int64_t frames);
  // Writes the file into the caller's `sink`, which must stay alive until commit() or close():
  // the bytes open(path) would put in a file where the sink can seek, those open_stream() would
  // put in a pipe where it cannot. commit() flushes the sink and leaves it open; there is no
  // temporary file and no rename. A writer that fails or is closed without a commit leaves in
  // the sink whatever bytes it had written: the sink is the caller's to discard. `name` stands
  // for it in messages.
  Status open(Sink& sink, const char* name, Encoding encoding, std::int32_t channels,
              std::int32_t sample_rate, std::int64_t frames = unknown_frames);

  // The same three ways to open, with the frames and the file's metadata in `options`. Where
  // the open fails, what add_chunk() and add_metadata() staged stays staged.
  Status open(const char* path, Encoding encoding, std::int32_t channels, std::int32_t sample_rate,
              const WriteOptions& options);
  Status open_stream(std::FILE* stream, const char* name, Encoding encoding, std::int32_t channels,
                     std::int32_t sample_rate, const WriteOptions& options);
  Status open(Sink& sink, const char* name, Encoding encoding, std::int32_t channels,
              std::int32_t sample_rate, const WriteOptions& options);

  // Metadata for the next file that open() or open_stream() starts, in the order added, before
  // or after the data. A chunk ID must be four bytes and not one the writer makes itself
  // (`fmt `, `fact`, `data`, `ds64`); metadata goes in as metadata_chunks() stores it. A file
  // written in order with its length unknown ends with its audio, so chunks meant for after the
  // data go before it. Without metadata, files are written exactly as before. WriteOptions
  // gives the same to open() itself.
  Status add_chunk(const RawChunk& chunk, ChunkPlace place = ChunkPlace::before_data);
  Status add_metadata(const Metadata& metadata, ChunkPlace place = ChunkPlace::before_data);

  // Codes `frames` interleaved frames. A double or float goes into an integer code by
  // quantize_sample at the code's width (8, 16, 24 or 32 bits; 16 for the coded encodings)
  // and into a float file as it is; a 16-bit value v stands for v * 2^-15 and a 32-bit value
  // for v * 2^-31, narrowed by keeping its top bits (16-bit values into 8-bit PCM round, as
  // quantize_sample does). Fails, removing the temporary file, when the data would pass 2^44
  // bytes or the declared frames, or a write fails.
  Status write(const double* in, std::int64_t frames);
  Status write(const float* in, std::int64_t frames);
  Status write(const std::int16_t* in, std::int64_t frames);
  Status write(const std::int32_t* in, std::int64_t frames);

  // Completes the file (the last IMA ADPCM block is filled by repeating the last sample; an
  // odd number of one-byte codes is followed by a zero pad byte), flushes it and renames it
  // over the target. The writer is closed afterwards, whatever the outcome.
  Status commit();
  // Drops the file being written, and any metadata added for the next; the old target stays.
  void close() noexcept;
  bool is_open() const noexcept;
  std::int64_t frames_written() const noexcept;

  struct State;
  struct Pending;

 private:
  friend struct ::wavio::detail::StreamAccess;
  std::unique_ptr<State> state_;
  std::unique_ptr<Pending> pending_;  // chunks for the next file
};

// ---------------------------------------------------------------------------------------------
// Records: a whole file at a time, on top of the streaming reader and writer. A read reuses the
// record's arrays, writing each sample once.

// A write stores `length` samples of each array. Arrays that hold more are written as far as
// `length` goes (a caller may mean a prefix), and the Status warns: "wrote 0 of the 100 samples
// held".

// 16-bit signed linear PCM, 44-byte header.
WAVIO_API Status read_mono_s16(MonoSignal* signal, const char* path);
WAVIO_API Status write_mono_s16(const MonoSignal* signal, const char* path);
WAVIO_API Status read_stereo_s16(StereoSignal* signal, const char* path);
WAVIO_API Status write_stereo_s16(const StereoSignal* signal, const char* path);

// 8-bit unsigned linear PCM, 44-byte header.
WAVIO_API Status read_mono_u8(MonoSignal* signal, const char* path);
WAVIO_API Status write_mono_u8(const MonoSignal* signal, const char* path);
WAVIO_API Status read_stereo_u8(StereoSignal* signal, const char* path);
WAVIO_API Status write_stereo_u8(const StereoSignal* signal, const char* path);

// G.711 mu-law and A-law, one channel, 58-byte header with a fact chunk.
WAVIO_API Status read_mono_mulaw(MonoSignal* signal, const char* path);
WAVIO_API Status write_mono_mulaw(const MonoSignal* signal, const char* path);
WAVIO_API Status read_mono_alaw(MonoSignal* signal, const char* path);
WAVIO_API Status write_mono_alaw(const MonoSignal* signal, const char* path);

// IMA ADPCM, one channel, 60-byte header, 256-byte blocks of 505 samples.
WAVIO_API Status read_mono_ima_adpcm(MonoSignal* signal, const char* path);
WAVIO_API Status write_mono_ima_adpcm(const MonoSignal* signal, const char* path);

// Any file the library decodes, whatever its encoding and channel count.
WAVIO_API Status read_signal(Signal* signal, const char* path);
// A Signal in the named encoding: `length` frames of `channels` channels.
WAVIO_API Status write_signal(const Signal* signal, const char* path, Encoding encoding);

// Pure codecs: one sample or one block, no files. A "linear" value is a signed 16-bit sample,
// the value quantize_sample(s, 16) - 32768.

WAVIO_API std::uint8_t alaw_encode(std::int16_t linear);
WAVIO_API std::int16_t alaw_decode(std::uint8_t code);
WAVIO_API std::uint8_t mulaw_encode(std::int16_t linear);
WAVIO_API std::int16_t mulaw_decode(std::uint8_t code);

WAVIO_END_NAMESPACE

// IMA ADPCM codec, one channel, apart from any file. A block is a 4-byte header (the first
// sample as signed 16-bit little-endian, the step index, a zero byte) and then one 4-bit code
// per further sample, two to a byte, low nibble first.
WAVIO_BEGIN_NAMESPACE

// The 89 step sizes of the IMA (DVI) ADPCM standard, each about 1.1 times the one before.
inline constexpr std::array<std::int32_t, 89> ima_step_table = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// The IMA standard's step index adjustment for each 4-bit code: a small magnitude (bits 0-2
// below 4) steps down by one, a larger one up by 2, 4, 6 or 8; the sign bit does not matter.
inline constexpr std::array<std::int8_t, 16> ima_index_table = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                                -1, -1, -1, -1, 2, 4, 6, 8};

inline constexpr int ima_max_step_index = 88;

// What encoder and decoder track from sample to sample.
struct ImaState {
  std::int32_t predicted = 0;   // the last reconstructed sample, -32768 to 32767
  std::int32_t step_index = 0;  // into ima_step_table, 0 to 88
};

// Advances the state by one code (the low 4 bits of `code`): bit 3 is the sign, bits 2, 1
// and 0 weigh the step by 1, 1/2 and 1/4, and step/8 is always added. A state outside its
// bounds is brought into them first, so the table is never read outside its entries. A null
// state is left alone.
WAVIO_API void ima_reconstruct(ImaState* state, std::uint8_t code);

// Chooses the code that brings the predicted value towards `linear`, advances the state with
// it exactly as the decoder will, and returns it; 0 for a null state.
WAVIO_API std::uint8_t ima_encode_sample(ImaState* state, std::int16_t linear);

// Bytes of a block of `samples` samples: the header and a nibble for each sample after the
// first.
constexpr std::size_t ima_block_bytes(std::size_t samples) {
  return samples == 0 ? 0 : 4 + samples / 2;
}

// Encodes `count` (at least 1) linear samples as one block of ima_block_bytes(count) bytes.
// The predicted value restarts from the block's first sample; the step index is taken from
// `state` and left there at the end, so that the next block runs on from it. A count of 0 or a
// null pointer writes nothing.
WAVIO_API void ima_encode_block(const std::int16_t* samples, std::size_t count, ImaState* state,
                                std::uint8_t* out);

struct ImaBlockDecode {
  std::size_t samples = 0;      // samples written
  bool bad_step_index = false;  // the header's step index is above 88; nothing was written
};

// Decodes the block held in `size` bytes into at most `max_samples` linear samples. A block
// cut short gives the samples its bytes hold: none under 4 bytes, then 1 + 2 per code byte.
// A null pointer gives none.
WAVIO_API ImaBlockDecode ima_decode_block(const std::uint8_t* bytes, std::size_t size,
                                          std::size_t max_samples, std::int16_t* out);

WAVIO_END_NAMESPACE
