/*
 * Runs one-shot WAVE writes and reads in a temporary folder, then looks at both the returned
 * status and what is left on disk. The failing writes must leave the folder's entries as they
 * were, and the successful one must leave just the finished file. Listing the folder is what would
 * reveal a stray temporary file.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

TEST(AtomicWrite, MissingFolderFailsAndLeavesNothing) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("no/such/folder/out.wav");
  const wavio::MonoSignal signal{8000, 16, 2, {0.1, 0.2}};
  const wavio::Status st = wavio::write_mono_s16(&signal, path.c_str());
  EXPECT_FALSE(st);
  EXPECT_EQ(st.message(), path + ": cannot create: No such file or directory");
  EXPECT_EQ(st.error(), wavio::Error::not_found);
  EXPECT_TRUE(dir.entries().empty());
}

TEST(AtomicWrite, OldTargetSurvivesAFailedWrite) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("keep.wav");
  const wavio_test::Bytes old = {'o', 'l', 'd'};
  wavio_test::write_bytes(path, old);

  // The length claims 5 samples but the vector holds one, so the write must be refused with the
  // old bytes still in place.
  const wavio::MonoSignal bad{8000, 16, 5, {0.0}};
  EXPECT_FALSE(wavio::write_mono_s16(&bad, path.c_str()));
  EXPECT_EQ(wavio_test::read_bytes(path), old);

  // A target that is a folder cannot be replaced; the folder stays as it was.
  std::filesystem::create_directory(dir.file("folder.wav"));
  // This signal is consistent, so the failure can come only from the target being a folder.
  const wavio::MonoSignal good{8000, 16, 1, {0.0}};
  const wavio::Status st = wavio::write_mono_s16(&good, dir.file("folder.wav").c_str());
  EXPECT_FALSE(st);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.wav")));
  EXPECT_EQ(dir.entries().size(), 2u);  // keep.wav and folder.wav, no temporary file
}

TEST(AtomicWrite, ReplacesAnExistingFileWhole) {
  wavio_test::TempDir dir;
  const std::string path = dir.file("r.wav");
  wavio_test::write_bytes(path, wavio_test::Bytes(1000, 0xAB));
  const wavio::MonoSignal signal{8000, 16, 1, {0.0}};
  ASSERT_TRUE(wavio::write_mono_s16(&signal, path.c_str()));
  // 44 header bytes plus one 2-byte sample; any tail of the old 1000 bytes would make the file
  // longer.
  EXPECT_EQ(wavio_test::read_bytes(path).size(), 46u);
  EXPECT_EQ(dir.entries().size(), 1u);
}

TEST(AtomicWrite, ReadingAMissingFileNamesIt) {
  // Filled beforehand, so the checks below prove that a failed read empties the signal.
  wavio::MonoSignal m{1, 2, 3, {1.0}};
  const wavio::Status st = wavio::read_mono_s16(&m, "/nonexistent/take1.wav");
  EXPECT_FALSE(st);
  EXPECT_EQ(st.message(), "/nonexistent/take1.wav: cannot open: No such file or directory");
  EXPECT_EQ(st.error(), wavio::Error::not_found);
  EXPECT_EQ(m.length, 0);
  EXPECT_TRUE(m.samples.empty());
}

}  // namespace
