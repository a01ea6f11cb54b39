// Reading from a FIFO or a pipe: one pass gives what the regular file gives; chunks after the
// data are not read (a fact chunk there is not used); a stream cut short warns at the read that
// finds its end; seeks go forward only; an empty stream is not a WAVE file.
//
// Every pipe is fed by a thread with a deadline and SIGPIPE blocked, and every FIFO lives in the
// test's own folder, so that no case can hang or touch a shared node.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identical.hpp"
#include "test_signals.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio::Encoding;
using wavio_test::Bytes;
using wavio_test::TempDir;
using wavio_test::WaveBytes;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// No feeder goes on longer than this.
constexpr auto kDeadline = 10s;

// Writes `bytes` into a pipe in a thread of its own and closes it: the write end of a pipe, or a
// FIFO opened by name once a reader has it open. SIGPIPE is blocked in the thread, so a reader
// that stops early only ends the feeding.
class Feeder {
 public:
  // Feeds `fd`, the write end of a pipe.
  Feeder(int fd, Bytes bytes) : bytes_(std::move(bytes)), thread_([this, fd] { feed(fd); }) {}
  // Feeds the FIFO at `path`.
  Feeder(std::string path, Bytes bytes)
      : bytes_(std::move(bytes)), thread_([this, p = std::move(path)] { feed(open_fifo(p)); }) {}
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;
  ~Feeder() { join(); }

  // Waits for the end and returns how many bytes went in.
  std::size_t join() {
    if (thread_.joinable()) thread_.join();
    return fed_;
  }

 private:
  static int open_fifo(const std::string& path) {
    const auto deadline = Clock::now() + kDeadline;
    for (;;) {
      // Without a reader this fails with ENXIO instead of waiting.
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0 || (errno != ENXIO && errno != EINTR) || Clock::now() > deadline) return fd;
      std::this_thread::sleep_for(1ms);
    }
  }

  void feed(int fd) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto deadline = Clock::now() + kDeadline;
    while (fed_ < bytes_.size() && Clock::now() < deadline) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::write(fd, bytes_.data() + fed_, bytes_.size() - fed_);
      if (n > 0) {
        fed_ += static_cast<std::size_t>(n);
      } else if (errno != EAGAIN && errno != EINTR) {
        break;  // the reader is gone
      }
    }
    ::close(fd);
  }

  Bytes bytes_;
  std::size_t fed_ = 0;
  std::thread thread_;
};

// A pipe whose read end is a stdio stream.
struct Pipe {
  Pipe() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) == 0) {
      in = ::fdopen(p[0], "rb");
      write_end = p[1];
    }
  }
  ~Pipe() {
    if (in != nullptr) std::fclose(in);
    if (write_end >= 0) ::close(write_end);
  }
  // The write end, for a Feeder to close.
  int take_write_end() { return std::exchange(write_end, -1); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  std::FILE* in = nullptr;
  int write_end = -1;
};

std::string make_fifo(const TempDir& dir, const char* name) {
  const std::string path = dir.file(name);
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
  return path;
}

bool is_fifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// ---------------------------------------------------------------------------------------------
// Files and what reading them gives.

struct Format {
  const char* name;
  Encoding encoding;
  std::int32_t channels;
  wavio::Status (*read_mono)(wavio::MonoSignal*, const char*);
  wavio::Status (*read_stereo)(wavio::StereoSignal*, const char*);
};

const Format kFormats[] = {
    {"16-bit mono", Encoding::pcm16, 1, wavio::read_mono_s16, nullptr},
    {"16-bit stereo", Encoding::pcm16, 2, nullptr, wavio::read_stereo_s16},
    {"8-bit stereo", Encoding::pcm8, 2, nullptr, wavio::read_stereo_u8},
    {"mu-law", Encoding::mulaw, 1, wavio::read_mono_mulaw, nullptr},
    {"A-law", Encoding::alaw, 1, wavio::read_mono_alaw, nullptr},
    {"IMA ADPCM", Encoding::ima_adpcm, 1, wavio::read_mono_ima_adpcm, nullptr},
};

// The bytes the library writes for `frames` frames of noise in `format`.
Bytes library_file(const Format& format, std::int64_t frames) {
  TempDir dir;
  const std::string path = dir.file("made.wav");
  const std::vector<double> samples =
      wavio_test::noise(static_cast<std::size_t>(frames * format.channels), 5, 0.9);
  wavio::Writer writer;
  EXPECT_TRUE(writer.open(path.c_str(), format.encoding, format.channels, 22050));
  EXPECT_TRUE(writer.write(samples.data(), frames));
  const wavio::Status st = writer.commit();
  EXPECT_TRUE(st) << st.message();
  return wavio_test::read_bytes(path);
}

// What reads from where a reader stands to the end gave, in blocks of `block` frames.
struct ReadOut {
  std::vector<double> values;                         // interleaved
  std::vector<std::pair<int, std::string>> warnings;  // the read (from 0) and its warning
  std::string error;
};

ReadOut read_rest(wavio::Reader* reader, std::int64_t block) {
  ReadOut out;
  const auto channels = static_cast<std::size_t>(reader->info().channels);
  std::vector<double> buffer(static_cast<std::size_t>(block) * channels);
  for (int call = 0; call < 1000000; ++call) {
    std::int64_t got = -1;
    const wavio::Status s = reader->read(buffer.data(), block, &got);
    if (!s) {
      out.error = s.message();
      break;
    }
    if (s.has_warning()) out.warnings.emplace_back(call, s.warning_line());
    out.values.insert(out.values.end(), buffer.begin(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(got * channels));
    if (got == 0) break;
  }
  return out;
}

// The regular file at `path`, read whole.
ReadOut read_file(const std::string& path) {
  wavio::Reader reader;
  const wavio::Status st = reader.open(path.c_str());
  if (!st) return {{}, {}, st.message()};
  return read_rest(&reader, 4096);
}

// A record read of `path` in `format`, one array per channel, with `prefill` samples in each
// array beforehand so that their reuse shows.
struct RecordOut {
  wavio::Status status;
  std::int32_t length = 0;
  std::vector<std::vector<double>> channels;
};

RecordOut read_record(const Format& format, const std::string& path, std::size_t prefill = 0) {
  RecordOut out;
  if (format.read_mono != nullptr) {
    wavio::MonoSignal m{1, 1, 1, std::vector<double>(prefill, 7.0)};
    out.status = format.read_mono(&m, path.c_str());
    out.length = m.length;
    out.channels = {m.samples};
  } else {
    wavio::StereoSignal s{1, 1, 1, std::vector<double>(prefill, 7.0),
                          std::vector<double>(prefill, 7.0)};
    out.status = format.read_stereo(&s, path.c_str());
    out.length = s.length;
    out.channels = {s.left, s.right};
  }
  return out;
}

std::vector<std::string> chunk_ids(const wavio::StreamInfo& info) {
  std::vector<std::string> ids;
  for (const wavio::ChunkInfo& c : info.chunks) ids.push_back(c.id);
  return ids;
}

// The chunks of a RIFF file, each with its body, in order.
std::vector<std::pair<std::string, Bytes>> split_chunks(const Bytes& file) {
  std::vector<std::pair<std::string, Bytes>> chunks;
  std::size_t pos = 12;
  while (pos + 8 <= file.size()) {
    const std::uint32_t size = wavio_test::load_le32(file.data() + pos + 4);
    const auto body = file.begin() + static_cast<std::ptrdiff_t>(pos + 8);
    chunks.emplace_back(std::string(file.begin() + static_cast<std::ptrdiff_t>(pos),
                                    file.begin() + static_cast<std::ptrdiff_t>(pos + 4)),
                        Bytes(body, body + size));
    pos += 8 + size + (size & 1u);
  }
  return chunks;
}

// The byte where the data chunk's body starts.
std::size_t data_offset(const Bytes& file) {
  std::size_t pos = 12;
  for (const auto& [id, body] : split_chunks(file)) {
    if (id == "data") return pos + 8;
    pos += 8 + body.size() + (body.size() & 1u);
  }
  return file.size();
}

// The block align that the fmt chunk gives: bytes of a frame, or of an IMA ADPCM block.
std::size_t block_align(const Bytes& file) {
  for (const auto& [id, body] : split_chunks(file)) {
    if (id == "fmt ") return static_cast<std::size_t>(body[12] | body[13] << 8);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------

TEST(StreamInput, FifoGivesWhatTheRegularFileGives) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    // Larger than a pipe holds, so that reading and feeding take turns.
    const Bytes bytes = library_file(f, 40001);
    const std::string file = dir.file("file.wav");
    wavio_test::write_bytes(file, bytes);
    const std::string fifo = make_fifo(dir, "fifo");

    wavio::Reader regular;
    ASSERT_TRUE(regular.open(file.c_str()));
    const ReadOut expected = read_rest(&regular, 4096);
    ASSERT_EQ(expected.error, "");

    {
      Feeder feeder(fifo, bytes);
      wavio::Reader reader;
      const wavio::Status st = reader.open(fifo.c_str());
      ASSERT_TRUE(st) << st.message();
      EXPECT_FALSE(st.has_warning()) << st.message();
      const wavio::StreamInfo& info = reader.info();
      EXPECT_EQ(info.encoding, regular.info().encoding);
      EXPECT_EQ(info.channels, f.channels);
      EXPECT_EQ(info.sample_rate, 22050);
      EXPECT_EQ(info.bits_per_sample, regular.info().bits_per_sample);
      EXPECT_EQ(info.frames, 40001);
      EXPECT_EQ(info.warning, "");
      EXPECT_EQ(chunk_ids(info), chunk_ids(regular.info()));  // the data chunk comes last
      const ReadOut got = read_rest(&reader, 1000);
      EXPECT_EQ(got.error, "");
      EXPECT_TRUE(got.warnings.empty());
      EXPECT_TRUE(wavio_test::bit_identical(got.values, expected.values));
      EXPECT_EQ(feeder.join(), bytes.size());
    }

    const RecordOut from_file = read_record(f, file);
    ASSERT_TRUE(from_file.status) << from_file.status.message();
    Feeder feeder(fifo, bytes);
    const RecordOut from_fifo = read_record(f, fifo, 100);
    EXPECT_TRUE(from_fifo.status) << from_fifo.status.message();
    EXPECT_FALSE(from_fifo.status.has_warning()) << from_fifo.status.message();
    EXPECT_EQ(from_fifo.length, from_file.length);
    ASSERT_EQ(from_fifo.channels.size(), from_file.channels.size());
    for (std::size_t c = 0; c < from_file.channels.size(); ++c) {
      EXPECT_TRUE(wavio_test::bit_identical(from_fifo.channels[c], from_file.channels[c]));
    }
    EXPECT_EQ(feeder.join(), bytes.size());
    EXPECT_TRUE(is_fifo(fifo));
  }
}

TEST(StreamInput, ImaAdpcmOfAnyBlockSizeReadsAsTheFileDoes) {
  // Blocks of the usual sizes and of sizes that do not divide any power of two, in data of more
  // than 64 KiB.
  for (const std::uint16_t align : {256, 1024, 2048, 300, 36}) {
    SCOPED_TRACE("block align " + std::to_string(align));
    const std::size_t per_block = (align - 4u) * 2 + 1;
    const std::size_t blocks = 80000 / align + 1;
    const std::vector<double> noise = wavio_test::noise(per_block * blocks, 9, 0.7);
    Bytes data(blocks * align);
    wavio::ImaState state;
    std::vector<std::int16_t> linear(per_block);
    for (std::size_t b = 0; b < blocks; ++b) {
      for (std::size_t i = 0; i < per_block; ++i) {
        linear[i] = static_cast<std::int16_t>(noise[b * per_block + i] * 32767);
      }
      wavio::ima_encode_block(linear.data(), per_block, &state, data.data() + b * align);
    }
    const Bytes fmt = WaveBytes()
                          .raw(wavio_test::fmt_body(0x11, 1, 8000, align, 4))
                          .u16(2)
                          .u16(static_cast<std::uint16_t>(per_block))
                          .bytes();
    const Bytes bytes =
        WaveBytes::riff()
            .chunk("fmt ", fmt)
            .chunk("fact", WaveBytes().u32(static_cast<std::uint32_t>(per_block * blocks)).bytes())
            .chunk("data", data)
            .finish();

    TempDir dir;
    const std::string file = dir.file("file.wav");
    wavio_test::write_bytes(file, bytes);
    const ReadOut expected = read_file(file);
    ASSERT_EQ(expected.error, "");
    ASSERT_EQ(expected.values.size(), per_block * blocks);

    const std::string fifo = make_fifo(dir, "fifo");
    Feeder feeder(fifo, bytes);
    wavio::Reader reader;
    const wavio::Status st = reader.open(fifo.c_str());
    ASSERT_TRUE(st) << st.message();
    const ReadOut got = read_rest(&reader, 1000);
    EXPECT_EQ(got.error, "");
    EXPECT_TRUE(got.warnings.empty());
    EXPECT_TRUE(wavio_test::bit_identical(got.values, expected.values));
  }
}

TEST(StreamInput, LinkToAPipeDescriptorIsReadAsAStream) {
  const Bytes bytes = library_file(kFormats[0], 5000);
  TempDir dir;
  const std::string file = dir.file("file.wav");
  wavio_test::write_bytes(file, bytes);
  const ReadOut expected = read_file(file);

  // What a program's standard input looks like when it is a pipe.
  Pipe pipe;
  ASSERT_NE(pipe.in, nullptr);
  const std::string link = dir.file("in");
  const std::string text = "/proc/self/fd/" + std::to_string(::fileno(pipe.in));
  ASSERT_EQ(::symlink(text.c_str(), link.c_str()), 0);
  Feeder feeder(pipe.take_write_end(), bytes);
  wavio::Reader reader;
  const wavio::Status st = reader.open(link.c_str());
  ASSERT_TRUE(st) << st.message();
  const ReadOut got = read_rest(&reader, 1000);
  EXPECT_EQ(got.error, "");
  EXPECT_TRUE(wavio_test::bit_identical(got.values, expected.values));
  EXPECT_FALSE(reader.seek(0));
  reader.close();
  struct stat st_link {};
  ASSERT_EQ(::lstat(link.c_str(), &st_link), 0);
  EXPECT_TRUE(S_ISLNK(st_link.st_mode));
}

TEST(StreamInput, OpenStreamReadsAPipeFromWhereItStandsAndLeavesTheRest) {
  const Format& f = kFormats[1];
  const std::vector<std::pair<std::string, Bytes>> chunks = split_chunks(library_file(f, 3001));
  // A LIST chunk after the data, which a stream never needs.
  WaveBytes with_list = WaveBytes::riff();
  for (const auto& [id, body] : chunks) with_list.chunk(id.c_str(), body);
  const Bytes list = {'I', 'N', 'F', 'O', 'x', 'y'};
  with_list.chunk("LIST", list);
  const Bytes file_bytes = with_list.finish();

  TempDir dir;
  const std::string file = dir.file("file.wav");
  wavio_test::write_bytes(file, file_bytes);
  const ReadOut expected = read_file(file);
  ASSERT_EQ(expected.error, "");
  wavio::Reader regular;
  ASSERT_TRUE(regular.open(file.c_str()));
  EXPECT_EQ(chunk_ids(regular.info()), (std::vector<std::string>{"JUNK", "fmt ", "data", "LIST"}));

  // Five bytes that the caller takes off the stream before the file.
  Bytes fed = {'s', 'k', 'i', 'p', '!'};
  fed.insert(fed.end(), file_bytes.begin(), file_bytes.end());
  Pipe pipe;
  ASSERT_NE(pipe.in, nullptr);
  Feeder feeder(pipe.take_write_end(), fed);
  char skipped[5];
  ASSERT_EQ(std::fread(skipped, 1, 5, pipe.in), 5u);

  wavio::Reader reader;
  const wavio::Status st = reader.open_stream(pipe.in, "-");
  ASSERT_TRUE(st) << st.message();
  EXPECT_EQ(chunk_ids(reader.info()), (std::vector<std::string>{"JUNK", "fmt ", "data"}));
  EXPECT_EQ(reader.info().frames, 3001);
  const ReadOut got = read_rest(&reader, 700);
  EXPECT_EQ(got.error, "");
  EXPECT_TRUE(got.warnings.empty());
  EXPECT_TRUE(wavio_test::bit_identical(got.values, expected.values));
  reader.close();

  // The stream is still the caller's, at the first byte after the data.
  Bytes rest(64);
  rest.resize(std::fread(rest.data(), 1, rest.size(), pipe.in));
  const Bytes list_chunk(file_bytes.end() - 8 - static_cast<std::ptrdiff_t>(list.size()),
                         file_bytes.end());
  EXPECT_EQ(rest, list_chunk);
  EXPECT_EQ(feeder.join(), fed.size());
}

TEST(StreamInput, FactChunkAfterTheDataIsUsedInAFileButNotInAStream) {
  struct Case {
    Format format;
    std::int64_t frames;   // written, all of which the data holds
    std::int64_t counted;  // the count the moved fact chunk gives
  };
  const Case cases[] = {{kFormats[3], 101, 94}, {kFormats[4], 100, 61}, {kFormats[5], 1010, 1003}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.name);
    // The library's file with its fact chunk moved after the data, counting fewer samples.
    WaveBytes moved = WaveBytes::riff();
    for (const auto& [id, body] : split_chunks(library_file(c.format, c.frames))) {
      if (id != "fact") moved.chunk(id.c_str(), body);
    }
    moved.chunk("fact", WaveBytes().u32(static_cast<std::uint32_t>(c.counted)).bytes());
    const Bytes bytes = moved.finish();

    TempDir dir;
    const std::string file = dir.file("file.wav");
    wavio_test::write_bytes(file, bytes);
    wavio::Reader regular;
    const wavio::Status opened = regular.open(file.c_str());
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_FALSE(opened.has_warning()) << opened.message();
    EXPECT_EQ(regular.info().frames, c.counted);
    const ReadOut from_file = read_rest(&regular, 4096);

    const std::string fifo = make_fifo(dir, "fifo");
    {
      Feeder feeder(fifo, bytes);
      wavio::Reader reader;
      const wavio::Status st = reader.open(fifo.c_str());
      ASSERT_TRUE(st) << st.message();
      EXPECT_FALSE(st.has_warning()) << st.message();
      EXPECT_EQ(reader.info().frames, c.frames);  // from the data's size
      EXPECT_EQ(chunk_ids(reader.info()).back(), "data");
      const ReadOut from_fifo = read_rest(&reader, 4096);
      EXPECT_EQ(from_fifo.error, "");
      EXPECT_TRUE(from_fifo.warnings.empty());
      ASSERT_EQ(from_fifo.values.size(), static_cast<std::size_t>(c.frames));
      const std::vector<double> head(from_fifo.values.begin(),
                                     from_fifo.values.begin() + c.counted);
      EXPECT_TRUE(wavio_test::bit_identical(head, from_file.values));
    }
    Feeder feeder(fifo, bytes);
    const RecordOut record = read_record(c.format, fifo);
    EXPECT_TRUE(record.status) << record.status.message();
    EXPECT_FALSE(record.status.has_warning()) << record.status.message();
    EXPECT_EQ(record.length, c.frames);
  }
}

TEST(StreamInput, StreamCutShortWarnsAtTheReadThatFindsTheEnd) {
  for (const Format& f : kFormats) {
    const Bytes whole = library_file(f, 1000);
    const std::size_t data = data_offset(whole);
    const std::size_t align = block_align(whole);
    // Cut at a frame's or block's edge, then through one: half a frame (none in G.711, one
    // byte a frame), or half an IMA ADPCM block, which still holds samples.
    const std::size_t edge = (whole.size() - data) * 3 / 5 / align * align;
    for (const std::size_t extra : {std::size_t{0}, (align + 1) / 2}) {
      SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(edge + extra) + " bytes of data");
      const Bytes cut(whole.begin(),
                      whole.begin() + static_cast<std::ptrdiff_t>(data + edge + extra));

      TempDir dir;
      const std::string file = dir.file("file.wav");
      wavio_test::write_bytes(file, cut);
      wavio::Reader regular;
      const wavio::Status file_open = regular.open(file.c_str());
      ASSERT_TRUE(file_open.has_warning()) << file_open.message();
      EXPECT_EQ(file_open.warnings()[0].kind, wavio::WarningKind::cut_short);
      const std::int64_t present = regular.info().frames;
      const ReadOut from_file = read_rest(&regular, 4096);
      ASSERT_EQ(from_file.error, "");

      Pipe pipe;
      ASSERT_NE(pipe.in, nullptr);
      Feeder feeder(pipe.take_write_end(), cut);
      wavio::Reader reader;
      const wavio::Status st = reader.open_stream(pipe.in, "-");
      ASSERT_TRUE(st) << st.message();
      EXPECT_FALSE(st.has_warning()) << st.message();  // the end is not known yet
      const std::int64_t claimed = reader.info().frames;
      EXPECT_EQ(claimed, 1000);
      const ReadOut got = read_rest(&reader, 256);
      EXPECT_EQ(got.error, "");
      // The file's own warning, with the stream's name.
      const std::string after_name = file_open.warning_line().substr(file.size());
      const std::string warning = "-" + after_name;
      // Only the read that comes back short warns.
      const std::vector<std::pair<int, std::string>> warned = {
          {static_cast<int>(present / 256), warning}};
      EXPECT_EQ(got.warnings, warned);
      EXPECT_TRUE(wavio_test::bit_identical(got.values, from_file.values));
      EXPECT_EQ(reader.info().frames, present);
      EXPECT_EQ(reader.info().warning, warning);
      EXPECT_EQ(reader.tell(), present);

      // A record over a FIFO: as many samples as came, the arrays it held before trimmed.
      const std::string fifo = make_fifo(dir, "fifo");
      Feeder fifo_feeder(fifo, cut);
      const RecordOut record = read_record(f, fifo, 5000);
      EXPECT_TRUE(record.status.has_warning()) << record.status.message();
      EXPECT_EQ(record.status.message(), "");
      EXPECT_EQ(record.status.warning_line(), fifo + after_name);
      EXPECT_EQ(record.length, present);
      const RecordOut record_of_file = read_record(f, file);
      if (record.status) {
        ASSERT_EQ(record.channels.size(), record_of_file.channels.size());
        for (std::size_t c = 0; c < record.channels.size(); ++c) {
          EXPECT_TRUE(wavio_test::bit_identical(record.channels[c], record_of_file.channels[c]));
        }
      }
    }
  }
}

TEST(StreamInput, PlaceholderSizesOfAStreamingWriterReadToTheEnd) {
  // What a writer into a pipe that cannot go back puts in the header: 0xFFFFFFFF for the RIFF
  // and data sizes, as FFmpeg does, with a LIST chunk before the data.
  struct Case {
    Format format;
    std::uint16_t tag;
    std::uint16_t block_align;
    std::uint16_t bits;
  };
  const Case cases[] = {
      {kFormats[0], 1, 2, 16},
      {kFormats[2], 1, 2, 8},
      {{"8-bit mono", Encoding::pcm8, 1, wavio::read_mono_u8, nullptr}, 1, 1, 8},
      {kFormats[3], 7, 1, 8},
      {kFormats[4], 6, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.name);
    const std::size_t frames = 600;
    const Bytes data = [&] {
      Bytes b(frames * c.block_align);
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
      return b;
    }();
    const Bytes bytes =
        WaveBytes()
            .id("RIFF")
            .u32(0xFFFFFFFFu)
            .id("WAVE")
            .chunk("fmt ",
                   wavio_test::fmt_body(c.tag, static_cast<std::uint16_t>(c.format.channels), 8000,
                                        c.block_align, c.bits))
            .chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 2, 0, 0, 0, 'x', 0})
            .id("data")
            .u32(0xFFFFFFFFu)
            .raw(data)
            .bytes();
    Pipe pipe;
    ASSERT_NE(pipe.in, nullptr);
    Feeder feeder(pipe.take_write_end(), bytes);
    wavio::Reader reader;
    const wavio::Status st = reader.open_stream(pipe.in, "-");
    ASSERT_TRUE(st) << st.message();
    EXPECT_EQ(reader.info().frames, wavio::StreamInfo::unknown_frames);
    const ReadOut got = read_rest(&reader, 256);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.values.size(), frames * static_cast<std::size_t>(c.format.channels));
    EXPECT_TRUE(got.warnings.empty());
    EXPECT_EQ(reader.info().frames, static_cast<std::int64_t>(frames));

    // The record operations over a FIFO read the samples that came.
    TempDir dir;
    const std::string fifo = make_fifo(dir, "fifo");
    Feeder fifo_feeder(fifo, bytes);
    const RecordOut record = read_record(c.format, fifo);
    EXPECT_TRUE(record.status) << record.status.message();
    EXPECT_FALSE(record.status.has_warning()) << record.status.message();
    EXPECT_EQ(record.length, static_cast<std::int32_t>(frames));
  }
}

TEST(StreamInput, SeekGoesForwardOnlyInAStream) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    const Bytes bytes = library_file(f, 3000);
    const std::string file = dir.file("file.wav");
    wavio_test::write_bytes(file, bytes);
    const ReadOut whole = read_file(file);
    ASSERT_EQ(whole.error, "");
    const auto channels = static_cast<std::size_t>(f.channels);
    auto frames_of_file = [&](std::size_t from, std::size_t count) {
      return std::vector<double>(
          whole.values.begin() + static_cast<std::ptrdiff_t>(from * channels),
          whole.values.begin() + static_cast<std::ptrdiff_t>((from + count) * channels));
    };

    const std::string fifo = make_fifo(dir, "fifo");
    Feeder feeder(fifo, bytes);
    wavio::Reader reader;
    ASSERT_TRUE(reader.open(fifo.c_str()));
    std::vector<double> block(100 * channels);
    std::int64_t got = 0;
    ASSERT_TRUE(reader.read(block.data(), 100, &got));
    ASSERT_EQ(got, 100);
    EXPECT_TRUE(wavio_test::bit_identical(block, frames_of_file(0, 100)));

    // Forward, into the middle of an IMA ADPCM block.
    ASSERT_TRUE(reader.seek(1700));
    EXPECT_EQ(reader.tell(), 1700);
    block.resize(50 * channels);
    ASSERT_TRUE(reader.read(block.data(), 50, &got));
    ASSERT_EQ(got, 50);
    EXPECT_TRUE(wavio_test::bit_identical(block, frames_of_file(1700, 50)));

    const wavio::Status back = reader.seek(100);
    EXPECT_FALSE(back);
    EXPECT_EQ(back.message(), fifo + ": invalid call: a stream cannot go back to frame 100");
    EXPECT_EQ(back.error(), wavio::Error::bad_argument);
    EXPECT_EQ(reader.tell(), 1750);
    EXPECT_TRUE(reader.seek(1750));  // staying put is not going back
    EXPECT_FALSE(reader.seek(3001));

    const ReadOut rest = read_rest(&reader, 333);
    EXPECT_EQ(rest.error, "");
    EXPECT_TRUE(rest.warnings.empty());
    EXPECT_TRUE(wavio_test::bit_identical(rest.values, frames_of_file(1750, 1250)));
    EXPECT_TRUE(reader.seek(3000));
  }
}

TEST(StreamInput, EmptyStreamIsNotAWaveFile) {
  Pipe pipe;
  ASSERT_NE(pipe.in, nullptr);
  ::close(pipe.take_write_end());
  wavio::Reader reader;
  const wavio::Status st = reader.open_stream(pipe.in, "-");
  EXPECT_FALSE(st);
  EXPECT_EQ(st.message(), "-: not a WAVE file: the file is empty");
  EXPECT_EQ(st.error(), wavio::Error::not_wave);
  EXPECT_FALSE(reader.is_open());

  TempDir dir;
  const std::string fifo = make_fifo(dir, "fifo");
  {
    Feeder feeder(fifo, Bytes{});
    const wavio::Status by_name = reader.open(fifo.c_str());
    EXPECT_FALSE(by_name);
    EXPECT_EQ(by_name.message(), fifo + ": not a WAVE file: the file is empty");
  }
  Feeder feeder(fifo, Bytes{});
  wavio::MonoSignal record{8000, 16, 3, {0.1, 0.2, 0.3}};
  const wavio::Status read = wavio::read_mono_s16(&record, fifo.c_str());
  EXPECT_FALSE(read);
  EXPECT_EQ(read.message(), fifo + ": not a WAVE file: the file is empty");
  EXPECT_EQ(read.error(), wavio::Error::not_wave);
  EXPECT_EQ(record.length, 0);
  EXPECT_TRUE(record.samples.empty());
  EXPECT_TRUE(is_fifo(fifo));
}

}  // namespace
