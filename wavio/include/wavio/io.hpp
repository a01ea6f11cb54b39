// Your own input and output: Reader::open takes its bytes from a Source and Writer::open gives
// them to a Sink, beside the paths, FILE* streams and memory it takes otherwise (an archive
// member, a socket, a database blob, a buffer that grows). Included by wavio.hpp.
//
// The caller owns a source or sink and keeps it alive while the reader or writer that uses it
// is open; the library never closes it. Offsets count from the first byte the library reads or
// writes there. None of these functions may throw; a failure is a return value, and
// error_text() says why in the library's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wavio/version.hpp"

WAVIO_BEGIN_NAMESPACE

// Bytes to read a WAVE file from.
//
// A source that can seek and knows its size is read as a file is: at any offset, chunks after
// the audio too, Reader::seek() in both directions. Any other source is read once from front to
// back, as Reader::open_stream reads a pipe: the chunks before the audio are kept as they pass,
// and a data size left as a placeholder runs to the source's end.
class WAVIO_API Source {
 public:
  virtual ~Source();

  // Reads up to `n` bytes into `out` and returns how many: fewer than `n` at any time, 0 only at
  // the end, -1 on an error. A count above `n` is taken as an error.
  virtual std::int64_t read(void* out, std::size_t n) = 0;
  // Makes `offset` the position of the next read, and returns whether it did. The default
  // cannot seek.
  virtual bool seek(std::uint64_t offset);
  // The bytes the source holds, or -1 where that is unknown (the default).
  virtual std::int64_t size();
  // Why the last read or seek failed, in a few words for messages ("connection reset"); empty
  // (the default) gives the library's own words.
  virtual std::string error_text() const;
};

// Where a writer puts a WAVE file's bytes.
//
// A sink that can seek gets the bytes Writer::open(path) puts in a file: a header completed at
// commit() where the frames were not declared. One that cannot gets them in order, as
// Writer::open_stream writes into a pipe: the header final from the start where the frames are
// declared, placeholder sizes where they are not.
class WAVIO_API Sink {
 public:
  virtual ~Sink();

  // Writes all `n` bytes at the position and moves it past them; false if they were not all
  // written.
  virtual bool write(const void* data, std::size_t n) = 0;
  // Whether seek() works. Asked once, when the writer opens. The default cannot seek.
  virtual bool can_seek() const;
  // Makes `offset` (never beyond the bytes written) the position of the next write, and returns
  // whether it did. Called only where can_seek() is true.
  virtual bool seek(std::uint64_t offset);
  // Hands on what is buffered; called once by commit(). The default has nothing to do.
  virtual bool flush();
  // Why the last call failed, in a few words for messages ("disk full"); empty (the default)
  // gives the library's own words.
  virtual std::string error_text() const;
};

WAVIO_END_NAMESPACE
