// Feeds every file of the committed fuzz corpus through the fuzz targets' checks, so that each
// test run replays what fuzzing found.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz_entry.hpp"
#include "wave_bytes.hpp"

namespace {

std::vector<std::filesystem::path> corpus_files(std::string_view target) {
  std::vector<std::filesystem::path> files;
  const auto folder = std::filesystem::path(WAVIO_FUZZ_CORPUS) / target;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

TEST(FuzzReplay, EveryReaderCorpusFileKeepsTheInvariants) {
  for (const auto reader : wavio_fuzz::kReaders) {
    const auto files = corpus_files(wavio_fuzz::reader_name(reader));
    EXPECT_FALSE(files.empty()) << wavio_fuzz::reader_name(reader);
    for (const auto& file : files) {
      SCOPED_TRACE(file.string());
      const auto bytes = wavio_test::read_bytes(file);
      // Every reader sees every file: a file meant for one reader is malformed input for others.
      for (const auto other : wavio_fuzz::kReaders) {
        wavio_fuzz::check_reader(other, bytes.data(), bytes.size());
      }
    }
  }
}

TEST(FuzzReplay, EveryCorpusFileKeepsTheStreamReaderInvariants) {
  // The stream reader takes every format, so every reader's corpus is input for it.
  std::vector<std::filesystem::path> files = corpus_files("stream_reader");
  EXPECT_FALSE(files.empty());
  for (const auto reader : wavio_fuzz::kReaders) {
    const auto more = corpus_files(wavio_fuzz::reader_name(reader));
    files.insert(files.end(), more.begin(), more.end());
  }
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const auto bytes = wavio_test::read_bytes(file);
    wavio_fuzz::check_stream_reader(bytes.data(), bytes.size());
  }
}

TEST(FuzzReplay, EveryRoundTripCorpusFileKeepsTheInvariants) {
  wavio_test::TempDir dir;
  const auto files = corpus_files("round_trip");
  EXPECT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const auto bytes = wavio_test::read_bytes(file);
    wavio_fuzz::check_round_trip(bytes.data(), bytes.size(), dir.path().c_str());
  }
}

TEST(FuzzReplay, EveryMetadataCorpusFileKeepsTheMetadataInvariants) {
  wavio_test::TempDir dir;
  const auto files = corpus_files("metadata");
  EXPECT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const auto bytes = wavio_test::read_bytes(file);
    wavio_fuzz::check_metadata(bytes.data(), bytes.size(), dir.path().c_str());
  }
}

}  // namespace
