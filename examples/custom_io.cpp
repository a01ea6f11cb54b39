// custom_io: the library over your own input and output. Reads IN through a wavio::Source over
// a std::ifstream, and writes it as 16-bit PCM, its metadata kept, through a wavio::Sink over a
// std::ofstream. Any storage works the same way: an archive member, a socket, a database blob.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "wavio/wavio.hpp"

namespace {

// A seekable source: the reader reads it as it reads a file, chunks after the audio too.
class IstreamSource : public wavio::Source {
 public:
  explicit IstreamSource(std::istream& in) : in_(in) {}
  std::int64_t read(void* out, std::size_t n) override {
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
    if (in_.bad()) return -1;
    const std::streamsize got = in_.gcount();
    in_.clear();  // an end met mid-way is no error; the next read returns 0
    return got;
  }
  bool seek(std::uint64_t offset) override {
    in_.clear();
    return static_cast<bool>(in_.seekg(static_cast<std::streamoff>(offset)));
  }
  std::int64_t size() override {
    in_.clear();
    const std::streampos here = in_.tellg();
    in_.seekg(0, std::ios::end);
    const std::streampos end = in_.tellg();
    in_.seekg(here);
    return end < 0 ? -1 : static_cast<std::int64_t>(end);
  }

 private:
  std::istream& in_;
};

// A sink that can seek: it gets the bytes a file written by path gets. One that cannot (leave
// can_seek() and seek() out) gets those a pipe gets.
class OstreamSink : public wavio::Sink {
 public:
  explicit OstreamSink(std::ostream& out) : out_(out) {}
  bool write(const void* data, std::size_t n) override {
    return static_cast<bool>(
        out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(n)));
  }
  bool can_seek() const override { return true; }
  bool seek(std::uint64_t offset) override {
    return static_cast<bool>(out_.seekp(static_cast<std::streamoff>(offset)));
  }
  bool flush() override { return static_cast<bool>(out_.flush()); }

 private:
  std::ostream& out_;
};

int fail(const wavio::Status& status) {
  std::fprintf(stderr, "custom_io: %s\n", status.message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: custom_io IN OUT\n", stderr);
    return 2;
  }
  std::ifstream in_file(argv[1], std::ios::binary);
  if (!in_file) {
    std::fprintf(stderr, "custom_io: %s: cannot open\n", argv[1]);
    return 1;
  }
  IstreamSource source(in_file);
  wavio::Reader reader;
  if (wavio::Status st = reader.open(source, argv[1]); !st) return fail(st);
  const wavio::StreamInfo& info = reader.info();
  wavio::Metadata metadata;
  if (wavio::Status st = reader.metadata(&metadata); !st) return fail(st);

  std::ofstream out_file(argv[2], std::ios::binary | std::ios::trunc);
  if (!out_file) {
    std::fprintf(stderr, "custom_io: %s: cannot create\n", argv[2]);
    return 1;
  }
  OstreamSink sink(out_file);
  wavio::WriteOptions options;
  options.frames = info.frames;
  options.metadata = &metadata;
  wavio::Writer writer;
  if (wavio::Status st = writer.open(sink, argv[2], wavio::Encoding::pcm16, info.channels,
                                     info.sample_rate, options);
      !st) {
    return fail(st);
  }
  std::vector<std::int16_t> block(4096 * static_cast<std::size_t>(info.channels));
  for (std::int64_t got = 1; got > 0;) {
    if (wavio::Status st = reader.read(block.data(), 4096, &got); !st) return fail(st);
    if (wavio::Status st = writer.write(block.data(), got); !st) return fail(st);
  }
  if (wavio::Status st = writer.commit(); !st) return fail(st);
  return 0;
}
