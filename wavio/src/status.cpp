/*
 * Turns failures and warnings into Status values with readable text. A caller names a Problem and
 * fills a Detail; failure() or unnamed_failure() looks up the row in kProblems, which gives the
 * Error kind and a function that words the message, and kind_of() refines the kind from the
 * system's error code. Warnings take a second path: their helpers word the text themselves and
 * attach it to a Status that reports no error. The public functions at the end look up names in
 * kKinds and kWarnings and join file name and detail into one line. The tables are indexed by
 * enumerator value, so their rows have to follow the order of the enumerations.
 */
#include "status.hpp"

#include <cerrno>
#include <cstdio>
#include <iterator>

#include "format/format.hpp"
#include "format/format_tags.hpp"

namespace wavio::detail {
namespace {

std::string num(std::int64_t v) {
  return std::to_string(v);
}

// Detail carries its numbers as signed 64-bit values. Sizes claimed by a file can pass 2^63, and
// the cast brings them back: a stored -1 prints as 18446744073709551615.
std::string unsigned_num(std::int64_t v) {
  return std::to_string(static_cast<std::uint64_t>(v));
}

// Returns an owning string, so that the rows can join it to literals with +.
std::string text(const Detail& d) {
  return std::string(d.text);
}

// Shared by two rows that differ only in kind. With the text "A-law" and a = 2 it gives "cannot
// write A-law with 2 channels".
std::string cannot_write_words(const Detail& d) {
  return "cannot write " + text(d) + " with " + num(d.a) + (d.a == 1 ? " channel" : " channels");
}

// One row for each problem: the kind a caller branches on, and the words after the file's name.
// Where the system gave a reason, `kind` is io and system_kind() may say more.
struct ProblemRow {
  // Not used for the lookup, which goes by position; rows_in_order() compares it with the row's
  // index.
  Problem problem;
  Error kind;
  // A plain function pointer, so the lambdas in the table must not capture anything. Those that
  // return a bare literal spell out std::string as return type, since they would otherwise return
  // const char* and not convert to this type.
  std::string (*words)(const Detail& d);
};

// Row i belongs to the enumerator with value i. What `text`, `a` and `b` mean is settled row by
// row, so a call that raises a problem has to fill the fields its row reads.
constexpr ProblemRow kProblems[] = {
    {Problem::cannot_open, Error::io, [](const Detail& d) { return "cannot open: " + text(d); }},
    {Problem::read_failed, Error::io, [](const Detail& d) { return "read error: " + text(d); }},
    {Problem::empty_file, Error::not_wave,
     [](const Detail&) -> std::string { return "not a WAVE file: the file is empty"; }},
    {Problem::not_riff, Error::not_wave,
     [](const Detail& d) {
       return "not a WAVE file: it starts with \"" + text(d) + "\", not \"RIFF\"";
     }},
    {Problem::rifx, Error::unsupported,
     [](const Detail&) -> std::string { return "big-endian RIFX files are not supported"; }},
    {Problem::bad_ds64, Error::damaged,
     [](const Detail& d) { return "malformed RF64: " + text(d); }},
    {Problem::not_wave, Error::not_wave,
     [](const Detail& d) { return "not a WAVE file: RIFF form type is \"" + text(d) + "\""; }},
    {Problem::header_cut, Error::damaged,
     [](const Detail& d) {
       // `a` is the size needed, taken as unsigned because it can come from the file; `b` is what
       // is really present.
       return "file ends inside the header (" + text(d) + " needs " + unsigned_num(d.a) +
              " bytes, " + num(d.b) + " present)";
     }},
    {Problem::chunk_overrun, Error::damaged,
     [](const Detail& d) {
       return "chunk \"" + text(d) + "\" claims " + unsigned_num(d.a) + " bytes but only " +
              num(d.b) + " remain in the file";
     }},
    {Problem::too_many_chunks, Error::too_large,
     [](const Detail& d) { return "more than " + num(d.a) + " chunks before the \"data\" chunk"; }},
    {Problem::no_fmt, Error::damaged,
     [](const Detail&) -> std::string { return "no \"fmt \" chunk"; }},
    {Problem::no_data, Error::damaged,
     [](const Detail&) -> std::string { return "no \"data\" chunk"; }},
    {Problem::data_before_fmt, Error::damaged,
     [](const Detail&) -> std::string { return "\"data\" chunk comes before the \"fmt \" chunk"; }},
    {Problem::fmt_too_short, Error::damaged,
     [](const Detail& d) {
       return "\"fmt \" chunk of " + num(d.a) + " bytes, at least 16 needed";
     }},
    {Problem::bad_extensible, Error::damaged,
     [](const Detail& d) { return "malformed WAVE_FORMAT_EXTENSIBLE: " + text(d); }},
    {Problem::unknown_sub_format, Error::unsupported,
     [](const Detail&) -> std::string {
       return "malformed WAVE_FORMAT_EXTENSIBLE: unknown sub-format GUID";
     }},
    {Problem::wrong_format, Error::mismatch,
     [](const Detail& d) {
       // `a` is the width and `b` the format tag, the reverse of describe_format()'s parameter
       // order. Both started as 16-bit header fields, so the casts lose nothing.
       return "expected " + text(d) + ", found " +
              describe_format(static_cast<std::uint16_t>(d.b), static_cast<std::uint16_t>(d.a));
     }},
    {Problem::undecodable_format, Error::unsupported,
     [](const Detail& d) {
       // Same words as wrong_format but another kind: here callers see unsupported, there
       // mismatch.
       return "expected " + text(d) + ", found " +
              describe_format(static_cast<std::uint16_t>(d.b), static_cast<std::uint16_t>(d.a));
     }},
    {Problem::wrong_channels, Error::mismatch,
     [](const Detail& d) {
       return "expected " + num(d.a) + (d.a == 1 ? " channel" : " channels") + ", found " +
              num(d.b);
     }},
    {Problem::wrong_channels_range, Error::unsupported,
     [](const Detail& d) {
       // `a` is the largest channel count accepted. 1 and 2 get wording of their own, so that no
       // message says "1 to 1" or "1 to 2".
       if (d.a == 1) return "expected 1 channel, found " + num(d.b);
       if (d.a == 2) return "expected 1 or 2 channels, found " + num(d.b);
       return "expected 1 to " + num(d.a) + " channels, found " + num(d.b);
     }},
    {Problem::wrong_bits, Error::unsupported,
     [](const Detail& d) {
       return "expected " + num(d.a) + " bits per sample, found " + num(d.b);
     }},
    {Problem::wrong_block_align, Error::damaged,
     [](const Detail& d) { return "expected block align " + num(d.a) + ", found " + num(d.b); }},
    {Problem::bad_block_layout, Error::damaged,
     [](const Detail& d) { return "inconsistent block layout: " + text(d); }},
    {Problem::bad_block_data, Error::damaged,
     [](const Detail& d) { return "corrupt data: " + text(d); }},
    {Problem::bad_sample_rate, Error::damaged,
     [](const Detail& d) { return "sample rate " + num(d.a) + " is not a positive 32-bit value"; }},
    {Problem::too_many_samples, Error::too_large,
     [](const Detail& d) {
       return num(d.a) +
              " samples per channel do not fit a record's 32-bit length; read the file in "
              "blocks with wavio::Reader";
     }},
    {Problem::out_of_memory, Error::out_of_memory,
     [](const Detail&) -> std::string { return "out of memory"; }},
    {Problem::cannot_create, Error::io,
     [](const Detail& d) { return "cannot create: " + text(d); }},
    {Problem::write_failed, Error::io, [](const Detail& d) { return "write error: " + text(d); }},
    {Problem::bad_length, Error::bad_argument,
     [](const Detail& d) { return "record length " + num(d.a) + " is negative"; }},
    {Problem::short_array, Error::bad_argument,
     [](const Detail& d) {
       // `a` is the length the record states, `b` the number of samples the array named by `text`
       // holds.
       return "record length is " + num(d.a) + " but " + text(d) + " holds " + num(d.b) +
              " samples";
     }},
    {Problem::short_interleaved, Error::bad_argument,
     [](const Detail& d) {
       return "record of " + text(d) + " needs " + num(d.a) + " samples but samples holds " +
              num(d.b);
     }},
    {Problem::bad_record_rate, Error::bad_argument,
     [](const Detail& d) { return "sample rate " + num(d.a) + " cannot be stored"; }},
    {Problem::too_large, Error::too_large,
     [](const Detail& d) {
       // The limit is literal text, not taken from a constant, so it has to be edited along with
       // the limit itself.
       return "data of " + num(d.a) + " bytes is more than one file takes (limit 2^44 - 1)";
     }},
    {Problem::internal, Error::internal,
     [](const Detail& d) { return "internal error: " + text(d); }},
    {Problem::channels_not_writable, Error::unsupported, cannot_write_words},
    {Problem::no_channels, Error::bad_argument, cannot_write_words},
    {Problem::declared_frames, Error::bad_argument,
     [](const Detail& d) {
       return num(d.a) + " frames were declared but " + num(d.b) + " written";
     }},
    {Problem::bad_argument, Error::bad_argument,
     [](const Detail& d) { return "invalid call: " + text(d); }},
    {Problem::not_open, Error::bad_argument,
     [](const Detail&) -> std::string { return "no file is open"; }},
    {Problem::cannot_edit, Error::cannot_edit,
     [](const Detail& d) { return "cannot edit: " + text(d); }},
    {Problem::no_signal_handlers, Error::internal,
     [](const Detail& d) {
       return "cannot install the signal handlers that remove temporary files: " + text(d);
     }},
    {Problem::block_align_too_small, Error::damaged,
     [](const Detail& d) {
       return "block align " + num(d.a) + " cannot hold the 4-byte block header";
     }},
    {Problem::wrong_samples_per_block, Error::damaged,
     [](const Detail& d) {
       // Three numbers are needed and Detail has two integers, so the computed samples per block
       // arrive as text and the header's value as `b`.
       return "block align " + num(d.a) + " holds " + text(d) +
              " samples per block, but the header says " + num(d.b);
     }},
    {Problem::bad_step_index, Error::damaged,
     [](const Detail& d) {
       return "corrupt data: block " + num(d.a) + " starts with step index " + num(d.b) +
              ", the largest is 88";
     }},
    {Problem::bad_predictor, Error::damaged,
     [](const Detail& d) {
       // As above, the third number, the size of the table, travels in `text`.
       return "corrupt data: block " + num(d.a) + " uses predictor " + num(d.b) +
              ", but the table has " + text(d) + " pairs";
     }},
};

// Runs at compile time. failure() and unnamed_failure() index kProblems without a search or a
// bounds check, so a row out of place would give the wrong kind and words.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kProblems); ++i) {
    if (static_cast<std::size_t>(kProblems[i].problem) != i) return false;
  }
  // Ties the number of rows to the last enumerator. When a problem is added behind bad_predictor,
  // this line has to name the new last one.
  return std::size(kProblems) == static_cast<std::size_t>(Problem::bad_predictor) + 1;
}
static_assert(rows_in_order(), "one row per problem, in the order of the enumeration");

// What the system's reason says about the path: missing, refused, or a failure of the device.
Error system_kind(int system_error) {
  switch (system_error) {
    case ENOENT:
    case ENOTDIR:
      return Error::not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return Error::permission;
    // Codes without a case, such as ENOSPC or EIO, leave the kind at io.
    default:
      return Error::io;
  }
}

// Only rows of kind io are refined, and only when a system error was recorded. cannot_open with
// ENOENT becomes not_found; empty_file stays not_wave whatever the code says.
Error kind_of(const ProblemRow& row, const Detail& d) {
  return row.kind == Error::io && d.system_error != 0 ? system_kind(d.system_error) : row.kind;
}

// A kind of failure or warning, its name for scripts and its words.
template <class Kind>
struct NamedKind {
  // Compared by row_of() after indexing, so a row in the wrong place is not returned for another
  // kind.
  Kind kind;
  const char* name;
  const char* words;
};

// Rows stand in the order of Error, as row_of() needs: a kind whose row is elsewhere would be
// reported as "unknown".
constexpr NamedKind<Error> kKinds[] = {
    {Error::none, "none", "no error"},
    {Error::not_found, "not_found", "no such file"},
    {Error::permission, "permission", "permission denied"},
    {Error::not_wave, "not_wave", "not a WAVE file"},
    {Error::unsupported, "unsupported", "unsupported format"},
    {Error::mismatch, "mismatch", "not the format this operation reads"},
    {Error::damaged, "damaged", "damaged file"},
    {Error::too_large, "too_large", "too large"},
    {Error::io, "io", "input/output error"},
    {Error::out_of_memory, "out_of_memory", "out of memory"},
    {Error::bad_argument, "bad_argument", "invalid call"},
    {Error::cannot_edit, "cannot_edit", "cannot edit the file"},
    {Error::internal, "internal", "internal error"},
};

// The same rule of order holds here, for WarningKind.
constexpr NamedKind<WarningKind> kWarnings[] = {
    {WarningKind::cut_short, "cut_short", "data cut short"},
    {WarningKind::fact_exceeds_data, "fact_exceeds_data", "fact count beyond the data"},
    {WarningKind::zero_data_size, "zero_data_size", "data size 0 read to the end"},
    {WarningKind::unlisted_chunks, "unlisted_chunks", "chunks past the list"},
    {WarningKind::samples_left, "samples_left", "samples past the length not written"},
    {WarningKind::chunk_cut_short, "chunk_cut_short", "chunk cut short"},
    {WarningKind::chunk_left_out, "chunk_left_out", "chunk left out"},
};

// Finds the row by position and then confirms its kind. A value past the table, or a negative one
// that the cast makes huge, fails the bounds test before rows[i] is read and yields nullptr.
template <class Row, std::size_t N, class Kind>
const Row* row_of(const Row (&rows)[N], Kind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < std::size(rows) && rows[i].kind == kind ? &rows[i] : nullptr;
}

}  // namespace

// No row has the kind Error::none and system_kind() never returns it, so the Status made here is a
// failure in each case. A null path is replaced before it can reach std::string.
Status failure(const char* path, Problem problem, Detail detail) {
  const ProblemRow& row = kProblems[static_cast<std::size_t>(problem)];
  return Status(kind_of(row, detail), path != nullptr ? path : "(null)", row.words(detail));
}

// For failures that belong to no file: with the file name empty, Status::message() gives the
// detail without a prefix.
Status unnamed_failure(Problem problem, Detail detail) {
  const ProblemRow& row = kProblems[static_cast<std::size_t>(problem)];
  return Status(kind_of(row, detail), std::string(), row.words(detail));
}

// Starts from a default Status, the value that stands for success, so the operation still counts
// as done and the caller learns of the warning through warnings().
Status warning(WarningKind kind, const char* path, std::string detail) {
  Status status;
  status.add_warning(Warning{kind, path, std::move(detail)});
  return status;
}

// Bytes and samples are given separately because their ratio depends on the format. Claimed 1000,
// present 600, read 300 and claimed 500 samples read "claims 1000 bytes but the file holds 600;
// read 300 of 500 samples".
Status cut_short_warning(const char* path, std::uint64_t claimed_bytes, std::uint64_t present_bytes,
                         std::uint64_t samples_read, std::uint64_t samples_claimed) {
  return warning(WarningKind::cut_short, path,
                 "data chunk claims " + std::to_string(claimed_bytes) +
                     " bytes but the file holds " + std::to_string(present_bytes) + "; read " +
                     std::to_string(samples_read) + " of " + std::to_string(samples_claimed) +
                     " samples");
}

// `samples_read` appears twice in the text: what the data holds is also what was read.
Status fact_exceeds_data_warning(const char* path, std::uint64_t samples_read,
                                 std::uint64_t samples_claimed) {
  return warning(WarningKind::fact_exceeds_data, path,
                 "fact chunk claims " + std::to_string(samples_claimed) +
                     " samples but the data holds " + std::to_string(samples_read) + "; read " +
                     std::to_string(samples_read) + " of " + std::to_string(samples_claimed) +
                     " samples");
}

Status zero_data_size_warning(const char* path, std::int64_t frames) {
  // A negative `frames` means the count is not known yet, as with a stream still to be read; 0 and
  // above are printed as a count.
  return warning(WarningKind::zero_data_size, path,
                 "the data chunk's size is 0, a placeholder; " +
                     (frames < 0 ? std::string("the audio is read to the end of the stream")
                                 : "read the " + std::to_string(frames) +
                                       " samples up to the end of the file"));
}

Status unlisted_chunks_warning(const char* path, std::uint64_t count, std::size_t listed,
                               const std::vector<std::string>& ids) {
  std::string kinds;
  // The ids are made printable before they enter the message. The separator is chosen while
  // `kinds` is still without the new id, so the first one gets none.
  for (const std::string& id : ids) kinds += (kinds.empty() ? "" : ", ") + printable_name(id);
  // A list of exactly 8 ids is taken as full. 12 chunks with 8 ids end in ", ..."; 5 chunks with 3
  // ids do not, although some chunks are not named one by one.
  if (ids.size() < count && ids.size() == 8) kinds += ", ...";
  return warning(WarningKind::unlisted_chunks, path,
                 std::to_string(count) + (count == 1 ? " chunk" : " chunks") + " past the first " +
                     std::to_string(listed) + " " + (count == 1 ? "is" : "are") +
                     " neither listed nor read (" + kinds + ")");
}

// `written` is printed twice, since it is also the record's length: 100 of 250 reads "wrote 100 of
// the 250 samples held (the record's length is 100)".
Status samples_left_warning(const char* path, std::int64_t written, std::uint64_t held) {
  return warning(WarningKind::samples_left, path,
                 "wrote " + std::to_string(written) + " of the " + std::to_string(held) +
                     " samples held (the record's length is " + std::to_string(written) + ")");
}

std::string describe_format(std::uint16_t format_tag, std::uint16_t bits_per_sample) {
  // The parameter has the same name as the namespace, but a name before :: is looked up only among
  // namespaces, types and templates, so format_tag::pcm still finds the constant.
  switch (format_tag) {
    // PCM and float are answered before the table is searched, because the tag alone does not give
    // the width: tag pcm with 24 bits is "24-bit PCM", whether or not a format here has that
    // width.
    case format_tag::pcm:
      return std::to_string(bits_per_sample) + "-bit PCM";
    case format_tag::ieee_float:
      return std::to_string(bits_per_sample) + "-bit float";
    default:
      break;
  }
  // The first descriptor with this tag supplies the name; `bits_per_sample` plays no part from
  // here on.
  for (const FormatDescriptor& format : formats()) {
    if (format.format_tag == format_tag) return format.name;
  }
  // Tags that files often carry and no format here decodes.
  switch (format_tag) {
    case format_tag::ms_adpcm:
      return "Microsoft ADPCM";
    case format_tag::gsm610:
      return "GSM 6.10";
    case format_tag::mpeg_layer3:
      return "MPEG layer 3";
    default:
      break;
  }
  // "0x" and four digits take 6 characters and the terminator a seventh; a 16-bit tag never needs
  // more than four digits. Tag 0x12 is padded to 0x0012.
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(format_tag));
  return std::string("format tag ") + hex;
}

}  // namespace wavio::detail

WAVIO_BEGIN_NAMESPACE

const char* error_name(Error error) noexcept {
  const auto* row = detail::row_of(detail::kKinds, error);
  return row != nullptr ? row->name : "unknown";
}

const char* describe(Error error) noexcept {
  const auto* row = detail::row_of(detail::kKinds, error);
  return row != nullptr ? row->words : "unknown error";
}

const char* warning_name(WarningKind kind) noexcept {
  const auto* row = detail::row_of(detail::kWarnings, kind);
  return row != nullptr ? row->name : "unknown";
}

const char* describe(WarningKind kind) noexcept {
  const auto* row = detail::row_of(detail::kWarnings, kind);
  return row != nullptr ? row->words : "unknown warning";
}

// The file name passes through printable_name() only here; `file` itself keeps the name as it was
// given.
std::string Warning::message() const {
  return file.empty() ? detail : printable_name(file) + ": " + detail;
}

Status::Status() noexcept = default;
// With Error::none both strings are dropped, so a success made here carries no leftover file name
// or detail.
Status::Status(Error error, std::string file, std::string detail)
    : error_(error),
      file_(error == Error::none ? std::string() : std::move(file)),
      detail_(error == Error::none ? std::string() : std::move(detail)) {}
Status::~Status() = default;
Status::Status(const Status&) = default;
Status::Status(Status&&) noexcept = default;
Status& Status::operator=(const Status&) = default;
Status& Status::operator=(Status&&) noexcept = default;

// Warnings do not count: a Status can be ok() and still have has_warning() true.
bool Status::ok() const noexcept {
  return error_ == Error::none;
}

Error Status::error() const noexcept {
  return error_;
}

// The reference is valid only as long as this Status lives and is not assigned to. It is the raw
// name, while message() shows a printable form.
const std::string& Status::file() const noexcept {
  return file_;
}

const std::string& Status::detail() const noexcept {
  return detail_;
}

// Empty on success, even when there are warnings; warning_line() gives those.
std::string Status::message() const {
  if (ok()) return {};
  return file_.empty() ? detail_ : printable_name(file_) + ": " + detail_;
}

const std::vector<Warning>& Status::warnings() const noexcept {
  return warnings_;
}

bool Status::has_warning() const noexcept {
  return !warnings_.empty();
}

// Appends in order of arrival and leaves the error untouched, so a warning can be added to a
// success or a failure alike.
void Status::add_warning(Warning warning) {
  warnings_.push_back(std::move(warning));
}

// The first warning brings its file name, later ones only their detail: two warnings on a.wav read
// "a.wav: first; second". The line therefore suits warnings that concern one file. Without
// warnings it is empty.
std::string Status::warning_line() const {
  std::string line;
  for (const Warning& w : warnings_) line += line.empty() ? w.message() : "; " + w.detail;
  return line;
}

WAVIO_END_NAMESPACE
