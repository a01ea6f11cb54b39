// A null record or path is a failed Status that names the argument, never a crash.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "wavio/wavio.hpp"

namespace {

// Passes null for one argument at a time to seven pairs of record functions, then to the streaming
// handles, and checks the refusal each returns. Record is deduced from both function pointers, so
// a read and a write of different record types do not compile together.
template <class Record>
void expect_refused(wavio::Status (*read)(Record*, const char*),
                    wavio::Status (*write)(const Record*, const char*), const char* name) {
  Record record;
  // A rate and width are filled in so that the write with a null path has only the path to refuse.
  record.sample_rate = 8000;
  record.bits_per_sample = 16;
  // All four calls run while this array is initialised; a null path shows as "(null)" in the
  // message prefix, while a null record keeps the real path there.
  const struct {
    wavio::Status status;
    const char* message;
  } cases[] = {
      {read(nullptr, "a.wav"), "a.wav: invalid call: null record"},
      {read(&record, nullptr), "(null): invalid call: null path"},
      {write(nullptr, "a.wav"), "a.wav: invalid call: null record"},
      {write(&record, nullptr), "(null): invalid call: null path"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.status) << name;
    EXPECT_EQ(c.status.error(), wavio::Error::bad_argument) << name;
    EXPECT_EQ(c.status.message(), c.message) << name;
  }
}

TEST(NullArguments, EveryRecordOperationRefusesANullRecordOrPath) {
  expect_refused(wavio::read_mono_s16, wavio::write_mono_s16, "mono s16");
  expect_refused(wavio::read_stereo_s16, wavio::write_stereo_s16, "stereo s16");
  expect_refused(wavio::read_mono_u8, wavio::write_mono_u8, "mono u8");
  expect_refused(wavio::read_stereo_u8, wavio::write_stereo_u8, "stereo u8");
  expect_refused(wavio::read_mono_mulaw, wavio::write_mono_mulaw, "mu-law");
  expect_refused(wavio::read_mono_alaw, wavio::write_mono_alaw, "A-law");
  expect_refused(wavio::read_mono_ima_adpcm, wavio::write_mono_ima_adpcm, "IMA ADPCM");
}

TEST(NullArguments, TheStreamingHandlesRefuseThemToo) {
  wavio::Reader reader;
  EXPECT_EQ(reader.open(nullptr).message(), "(null): invalid call: null path");
  EXPECT_EQ(reader.open_stream(nullptr, "-").error(), wavio::Error::bad_argument);
  std::int64_t got = 0;
  // Both opens above were refused, so the closed state is reported ahead of the null buffer, with
  // no path prefix and an empty file().
  const wavio::Status closed = reader.read(static_cast<double*>(nullptr), 1, &got);
  EXPECT_EQ(closed.message(), "no file is open");
  EXPECT_EQ(closed.error(), wavio::Error::bad_argument);
  EXPECT_EQ(closed.file(), "");
  wavio::Writer writer;
  EXPECT_EQ(writer.open(nullptr, wavio::Encoding::pcm16, 1, 8000).message(),
            "(null): invalid call: null path");
  EXPECT_FALSE(writer.open_stream(nullptr, "-", wavio::Encoding::pcm16, 1, 8000, 0));
  // A refused open must not leave the writer counting as open.
  EXPECT_FALSE(writer.is_open());
}

}  // namespace
