// Streaming between records and files through bounded buffers, shared by every format.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "atomic_file.hpp"
#include "byte_source.hpp"
#include "riff_reader.hpp"
#include "status.hpp"
#include "wave_format.hpp"
#include "wavio/wavio.hpp"

namespace wavio::detail {

// Coded data moves in pieces of about this many bytes; the whole coded file is never held.
inline constexpr std::size_t kIoBufferBytes = 64 * 1024;

// Runs a reader or writer body and turns anything thrown (only allocation can) into a Status.
template <class Body>
Status guarded(const char* path, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return failure(path, Problem::out_of_memory);
  } catch (...) {
    return failure(path, Problem::internal, {.text = "unexpected exception"});
  }
}

// Opens `path` and hands the source to `parse`, which fills the record from it.
template <class Parse>
Status read_file(const char* path, Parse&& parse) {
  FileSource source;
  if (!source.open(path)) return failure(path, Problem::cannot_open, {.text = source.error_text()});
  return parse(source);
}

// Reads `units` units of `unit_bytes` bytes each from the data chunk and hands them to
// decode(bytes, first_unit, unit_count) piece by piece. A decode that returns a Status ends
// the reading with its first failure.
template <class Decode>
Status stream_data(ByteSource& source, const char* path, const WaveInfo& info, std::uint64_t units,
                   std::size_t unit_bytes, Decode&& decode) {
  const std::size_t per_piece = std::max<std::size_t>(1, kIoBufferBytes / unit_bytes);
  std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(units, per_piece) * unit_bytes);
  for (std::uint64_t done = 0; done < units;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(per_piece, units - done));
    if (!source.read_at(info.data_offset + done * unit_bytes, buffer.data(), n * unit_bytes)) {
      return failure(path, Problem::read_failed, {.text = source.error_text()});
    }
    const std::span<const std::uint8_t> piece(buffer.data(), n * unit_bytes);
    if constexpr (std::is_void_v<decltype(decode(piece, done, n))>) {
      decode(piece, done, n);
    } else if (Status s = decode(piece, done, n); !s) {
      return s;
    }
    done += n;
  }
  return {};
}

// Parses the file, checks that it holds `encoding` (whose block align is the frame size) and
// gives the number of whole frames its data holds. A data chunk cut short gives a warning;
// the partial frame at the end of any data chunk is not read.
Status whole_frames(ByteSource& source, const char* name, const Encoding& encoding, WaveInfo* info,
                    std::uint64_t* frames);

// Fails unless a record with this rate and length, whose arrays hold `sizes` samples, can be
// stored as `data_bytes` bytes of data at `bytes_per_second`.
Status check_storable(const char* path, std::int32_t sample_rate, std::int32_t length,
                      std::initializer_list<std::pair<const char*, std::size_t>> arrays,
                      std::uint64_t data_bytes, std::uint64_t bytes_per_second);

// Writes header, then `units` units of `unit_bytes` bytes made by encode(out, first_unit,
// unit_count), then one zero pad byte when the data size is odd, all atomically.
template <class Encode>
Status write_wave(const char* path, std::span<const std::uint8_t> header, std::uint64_t units,
                  std::size_t unit_bytes, Encode&& encode) {
  AtomicFile out;
  if (Status s = out.open(path); !s) return s;
  if (Status s = out.write(header.data(), header.size()); !s) return s;
  const std::size_t per_piece = std::max<std::size_t>(1, kIoBufferBytes / unit_bytes);
  std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(units, per_piece) * unit_bytes);
  for (std::uint64_t done = 0; done < units;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(per_piece, units - done));
    encode(std::span<std::uint8_t>(buffer.data(), n * unit_bytes), done, n);
    if (Status s = out.write(buffer.data(), n * unit_bytes); !s) return s;
    done += n;
  }
  if ((units * unit_bytes) % 2 != 0) {
    const std::uint8_t pad = 0;
    if (Status s = out.write(&pad, 1); !s) return s;
  }
  return out.commit();
}

// Empties a record after a failed read: every count 0, every array empty.
inline void clear_record(MonoSignal* signal) {
  *signal = MonoSignal{};
}
inline void clear_record(StereoSignal* signal) {
  *signal = StereoSignal{};
}

// Clears the record when a read failed, so that a caller never sees half a result.
template <class Record>
Status finish_read(Record* record, Status status) {
  if (!status) clear_record(record);
  return status;
}

// A public reader: runs the reader over the file at `path`; a failure leaves the record empty.
template <class Record>
Status read_path(Record* signal, const char* path,
                 Status (*read)(Record*, ByteSource&, const char*)) {
  return finish_read(
      signal, read_file(path, [&](ByteSource& source) { return read(signal, source, path); }));
}

}  // namespace wavio::detail
