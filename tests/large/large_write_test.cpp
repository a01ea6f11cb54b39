// One real write past 4 GiB: our writer, not told the length, makes the file RF64 at commit in
// place of its JUNK reserve; we and libsndfile read it back at the start, at 2^31 and 4 GiB bytes
// and at the end.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_sndfile.hpp"
#include "sparse_wave.hpp"
#include "tools.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

TEST(LargeWrite, PastFourGibOurWriterAndLibsndfileReadBack) {
  const wavio_test::TempDir dir;
  const std::string path = dir.file("large.wav");
  const std::uint64_t frames = wavio_test::kLargeFrames;
  const std::vector<std::uint64_t> runs = wavio_test::planted_runs(frames);

  wavio::Writer writer;
  ASSERT_TRUE(writer.open(path.c_str(), wavio::Encoding::pcm16, 2, 48000));
  // Blocks of 65536 stereo frames, 256 KiB of samples, keep memory small however long the file is.
  constexpr std::uint64_t kBlock = 1 << 16;
  std::vector<std::int16_t> block(2 * kBlock, 0);
  for (std::uint64_t first = 0; first < frames; first += kBlock) {
    const std::uint64_t n = std::min(kBlock, frames - first);
    std::vector<std::uint64_t> touched;
    for (const std::uint64_t run : runs) {
      for (std::uint64_t f = run; f < run + wavio_test::kRunFrames; ++f) {
        // Testing frame by frame splits a run that crosses a block border: frame 65535 would go to
        // the last place of the first block, frame 65536 to place 0 of the second.
        if (f < first || f >= first + n) continue;
        for (int c = 0; c < 2; ++c) {
          block[2 * (f - first) + static_cast<std::uint64_t>(c)] = wavio_test::planted_value(f, c);
        }
        touched.push_back(f - first);
      }
    }
    const wavio::Status st = writer.write(block.data(), static_cast<std::int64_t>(n));
    ASSERT_TRUE(st) << st.message();
    // Only the planted frames are set back to silence, as the buffer serves the next block too;
    // clearing all of it each time would cost a second pass over more than 4 GiB.
    for (const std::uint64_t i : touched) block[2 * i] = block[2 * i + 1] = 0;
  }
  const wavio::Status committed = writer.commit();
  ASSERT_TRUE(committed) << committed.message();
  // The 80 bytes ahead of the samples are the RF64 header (12), the ds64 chunk (8 + 28), fmt (8 +
  // 16) and the data chunk's header (8). The RIFF size below leaves out its own first 8 bytes,
  // hence 72.
  EXPECT_EQ(std::filesystem::file_size(path), 80 + wavio_test::kLargeDataBytes);

  wavio::FileDescription d;
  ASSERT_TRUE(wavio::describe_file(path.c_str(), &d));
  EXPECT_EQ(d.container, "RF64");
  EXPECT_EQ(d.data_size, wavio_test::kLargeDataBytes);
  EXPECT_EQ(d.riff_size, 72 + wavio_test::kLargeDataBytes);
  EXPECT_EQ(d.frames, static_cast<std::int64_t>(frames));

  wavio::Reader reader;
  ASSERT_TRUE(reader.open(path.c_str()));
  const bool peer = wavio_interop::have_sndfile();
  for (const std::uint64_t run : runs) {
    // Starting two frames early also checks the silence before a run; a run at frame 0 has none,
    // and the unsigned subtraction would wrap.
    const std::uint64_t from = run >= 2 ? run - 2 : run;
    ASSERT_TRUE(reader.seek(static_cast<std::int64_t>(from)));
    std::vector<std::int16_t> ours(2 * 12);
    std::int64_t got = 0;
    ASSERT_TRUE(reader.read(ours.data(), 12, &got));
    // A read near the end may give fewer than 12 frames, so both sides are compared over what
    // came.
    ours.resize(static_cast<std::size_t>(2 * got));
    std::vector<std::int16_t> expected;
    for (std::uint64_t f = from; f < from + static_cast<std::uint64_t>(got); ++f) {
      const bool planted = f >= run && f < run + wavio_test::kRunFrames;
      expected.push_back(planted ? wavio_test::planted_value(f, 0) : 0);
      expected.push_back(planted ? wavio_test::planted_value(f, 1) : 0);
    }
    EXPECT_EQ(ours, expected) << "frame " << run;
    if (peer) {
      const wavio_interop::PeerDecode p =
          wavio_interop::sndfile_frames_at(path, static_cast<std::int64_t>(from), got);
      ASSERT_TRUE(p.opened) << p.error;
      EXPECT_EQ(p.frames, static_cast<std::int64_t>(frames));
      EXPECT_EQ(p.samples, expected) << "libsndfile, frame " << run;
    }
  }
  reader.close();
  std::filesystem::remove(path);
  // Last, so that our own reader is checked even where libsndfile is absent.
  WAVIO_REQUIRE_PEER(peer, "libsndfile");
}

}  // namespace
