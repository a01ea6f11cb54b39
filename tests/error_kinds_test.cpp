// A caller branches on the kind of a failure, never on its words: each kind of problem a program
// meets gives its own wavio::Error, the file it is about and the detail apart, and a warning
// stands beside a success instead of inside its message.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio::Error;
using wavio_test::Bytes;
using wavio_test::TempDir;
using wavio_test::WaveBytes;

// What a program does with a failed read: one branch per kind it cares about.
std::string action_for(const wavio::Status& st) {
  // Kinds without a branch, such as mismatch, io or out_of_memory, fall to the default, and so
  // would a kind added later. not_wave and unsupported share an action because neither file can be
  // decoded here, whatever is done to it.
  switch (st.error()) {
    case Error::none:
      return "use it";
    case Error::not_found:
      return "ask for another name";
    case Error::permission:
      return "ask for access";
    case Error::not_wave:
    case Error::unsupported:
      return "try another tool";
    case Error::damaged:
      return "repair the file";
    case Error::bad_argument:
      return "fix the caller";
    default:
      return "report it";
  }
}

// Builds a mono 16-bit file at 8000 Hz. The claimed data size goes into the chunk header as given
// and is not checked against samples, so a claim of 2000 over 7 bytes makes a file whose data is
// cut short.
Bytes pcm16_file(std::uint32_t claimed_data, const Bytes& samples) {
  return WaveBytes::riff()
      .chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16))
      .id("data")
      .u32(claimed_data)
      .raw(samples)
      .finish();
}

// Prepares one bad input per kind of failure, then runs a table of calls against them. Each row
// gives the kind, file and detail its Status must hold, and the action that the switch in
// action_for picks from the kind alone.
TEST(ErrorKinds, ACallerBranchesOnTheKindOfEachFailure) {
  TempDir dir;
  const Bytes good = pcm16_file(8, Bytes(8, 0x11));
  // Six bytes of plain text under a .wav name: the reader must go by the content, and its message
  // quotes the first four bytes, "hell".
  wavio_test::write_bytes(dir.file("notes.txt.wav"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  // GSM 6.10: a WAVE file whose coding no format here decodes.
  wavio_test::write_bytes(dir.file("gsm.wav"),
                          WaveBytes::riff()
                              .chunk("fmt ", wavio_test::fmt_body(0x31, 1, 8000, 65, 0))
                              .chunk("data", Bytes(65, 0))
                              .finish());
  // The RIFF header takes 12 bytes and the head of the "fmt " chunk 8, so a cut at 30 leaves 10 of
  // the format's 16 bytes, the numbers that the expected detail names.
  wavio_test::write_bytes(dir.file("cut.wav"), Bytes(good.begin(), good.begin() + 30));
  // A well-formed stereo file: it is refused only because the record holds one channel, which
  // makes it a mismatch and not damage.
  wavio_test::write_bytes(dir.file("stereo.wav"),
                          WaveBytes::riff()
                              .chunk("fmt ", wavio_test::fmt_body(1, 2, 8000, 4, 16))
                              .chunk("data", Bytes(8, 0))
                              .finish());
  // One folder serves both the reading and the writing row. Its name exists, so the expected kind
  // is permission and not not_found.
  std::filesystem::create_directory(dir.file("folder.wav"));

  // The call is kept as a function so that it runs inside the loop, under the trace that names its
  // row, and not while the table is being built.
  struct Case {
    const char* what;
    std::function<wavio::Status()> call;
    Error kind;
    std::string file;    // as given
    std::string detail;  // after "file: "
    std::string action;
  };
  // The lambdas capture this record and the path by reference, so both must live until the loop
  // ends. Rows overwrite the record in turn, and only their Status is checked.
  wavio::MonoSignal m;
  const std::string missing = dir.file("missing.wav");
  const Case cases[] = {
      {"missing file", [&] { return wavio::read_mono_s16(&m, missing.c_str()); }, Error::not_found,
       missing, "cannot open: No such file or directory", "ask for another name"},
      {"a folder where a file is needed",
       [&] { return wavio::Reader().open(dir.file("folder.wav").c_str()); }, Error::permission,
       dir.file("folder.wav"), "cannot open: is a directory", "ask for access"},
      {"a folder as the output",
       [&] {
         // A valid record of one sample, so that the target is the only thing left to refuse.
         const wavio::MonoSignal one{8000, 16, 1, {0.0}};
         return wavio::write_mono_s16(&one, dir.file("folder.wav").c_str());
       },
       Error::permission, dir.file("folder.wav"), "cannot create: is a directory",
       "ask for access"},
      {"not WAVE", [&] { return wavio::read_mono_s16(&m, dir.file("notes.txt.wav").c_str()); },
       Error::not_wave, dir.file("notes.txt.wav"),
       "not a WAVE file: it starts with \"hell\", not \"RIFF\"", "try another tool"},
      {"unsupported encoding", [&] { return wavio::Reader().open(dir.file("gsm.wav").c_str()); },
       Error::unsupported, dir.file("gsm.wav"),
       "expected 8-, 16-, 24- or 32-bit PCM, 32- or 64-bit float, mu-law, A-law, IMA ADPCM or "
       "Microsoft ADPCM, found GSM 6.10",
       "try another tool"},
      {"another layout than the record",
       [&] { return wavio::read_mono_s16(&m, dir.file("stereo.wav").c_str()); }, Error::mismatch,
       dir.file("stereo.wav"), "expected 1 channel, found 2", "report it"},
      {"header cut", [&] { return wavio::read_mono_s16(&m, dir.file("cut.wav").c_str()); },
       Error::damaged, dir.file("cut.wav"),
       "file ends inside the header (the \"fmt \" chunk needs 16 bytes, 10 present)",
       "repair the file"},
      {"null record", [&] { return wavio::read_mono_s16(nullptr, missing.c_str()); },
       Error::bad_argument, missing, "invalid call: null record", "fix the caller"},
      {"closed reader",
       [&] {
         // A Reader that never opened anything has no file to name: file() must be empty and the
         // message is the detail alone.
         std::int64_t got = 0;
         double out[1];
         return wavio::Reader().read(out, 1, &got);
       },
       Error::bad_argument, "", "no file is open", "fix the caller"},
  };
  // The null record row passes the path of the missing file too, yet expects bad_argument: the
  // faulty call must be reported ahead of the absent file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const wavio::Status st = c.call();
    EXPECT_FALSE(st);
    EXPECT_EQ(st.error(), c.kind) << wavio::error_name(st.error()) << ": " << st.message();
    EXPECT_EQ(st.file(), c.file);
    EXPECT_EQ(st.detail(), c.detail);
    // The message is made of the two parts, "file: detail", so a program that wants only one of
    // them need not cut the text apart.
    EXPECT_EQ(st.message(), c.file.empty() ? c.detail : c.file + ": " + c.detail);
    EXPECT_FALSE(st.has_warning());
    EXPECT_EQ(action_for(st), c.action);
  }
}

// The system's refusal, where this user can be refused at all (root reads anything).
TEST(ErrorKinds, AFileThisUserMayNotReadIsPermission) {
  // Mode bits do not stop root from reading, so the read below would succeed and the test would
  // fail for a reason that has nothing to do with the library.
  if (::geteuid() == 0) GTEST_SKIP() << "root may read any file";
  TempDir dir;
  const std::string path = dir.file("locked.wav");
  wavio_test::write_bytes(path, pcm16_file(8, Bytes(8, 0)));
  // The mode is cleared after the bytes are written, since with mode 0 even the owner can no
  // longer open the file.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  wavio::MonoSignal m;
  const wavio::Status st = wavio::read_mono_s16(&m, path.c_str());
  EXPECT_EQ(st.error(), Error::permission);
  EXPECT_EQ(st.message(), path + ": cannot open: Permission denied");
}

// A data chunk cut short opens: a success with one warning of its kind, and no message.
TEST(ErrorKinds, ACutShortDataChunkIsASuccessWithAWarning) {
  // The claim of 2000 bytes is 1000 samples of 2 bytes. The 7 bytes present hold 3 whole samples,
  // and the odd last byte is not counted as one.
  const Bytes cut = pcm16_file(2000, Bytes(7, 0x11));
  wavio::Reader reader;
  // Memory has no path, so the name given here is what the warning carries as its file.
  const wavio::Status st = reader.open_memory(cut.data(), cut.size(), "take.wav");
  ASSERT_TRUE(st);
  EXPECT_EQ(st.error(), Error::none);
  EXPECT_EQ(st.message(), "");
  EXPECT_EQ(st.file(), "");
  // This must stop the test when it fails, because the next line takes the first warning.
  ASSERT_EQ(st.warnings().size(), 1u);
  const wavio::Warning& w = st.warnings()[0];
  EXPECT_EQ(w.kind, wavio::WarningKind::cut_short);
  EXPECT_EQ(w.file, "take.wav");
  EXPECT_EQ(w.detail, "data chunk claims 2000 bytes but the file holds 7; read 3 of 1000 samples");
  EXPECT_EQ(w.message(), "take.wav: " + w.detail);
  EXPECT_EQ(st.warning_line(), w.message());
  // The same text is also kept in the reader's info, where it can be read after the Status is
  // gone.
  EXPECT_EQ(reader.info().warning, w.message());
  EXPECT_EQ(reader.info().frames, 3);
}

// The numbers and names are what programs, scripts and bindings store: they never change.
TEST(ErrorKinds, NumbersAndNamesAreFixed) {
  // The numbers are written out instead of being taken from the enum, so that reordering it or
  // inserting a kind in the middle fails here.
  const struct {
    Error kind;
    int number;
    const char* name;
  } kinds[] = {
      {Error::none, 0, "none"},
      {Error::not_found, 1, "not_found"},
      {Error::permission, 2, "permission"},
      {Error::not_wave, 3, "not_wave"},
      {Error::unsupported, 4, "unsupported"},
      {Error::mismatch, 5, "mismatch"},
      {Error::damaged, 6, "damaged"},
      {Error::too_large, 7, "too_large"},
      {Error::io, 8, "io"},
      {Error::out_of_memory, 9, "out_of_memory"},
      {Error::bad_argument, 10, "bad_argument"},
      {Error::cannot_edit, 11, "cannot_edit"},
      {Error::internal, 12, "internal"},
  };
  // A set keeps equal texts once, so two kinds described in the same words would leave it smaller
  // than the table of 13.
  std::set<std::string> words;
  for (const auto& k : kinds) {
    EXPECT_EQ(static_cast<int>(k.kind), k.number) << k.name;
    EXPECT_STREQ(wavio::error_name(k.kind), k.name);
    words.insert(wavio::describe(k.kind));
  }
  EXPECT_EQ(words.size(), std::size(kinds));  // each kind has words of its own
  // A number outside the table, as a newer or damaged record might hold, must give a name and not
  // a null pointer or a read past the names.
  EXPECT_STREQ(wavio::error_name(static_cast<Error>(200)), "unknown");

  const struct {
    wavio::WarningKind kind;
    int number;
    const char* name;
  } warnings[] = {
      {wavio::WarningKind::cut_short, 0, "cut_short"},
      {wavio::WarningKind::fact_exceeds_data, 1, "fact_exceeds_data"},
      {wavio::WarningKind::zero_data_size, 2, "zero_data_size"},
      {wavio::WarningKind::unlisted_chunks, 3, "unlisted_chunks"},
      {wavio::WarningKind::samples_left, 4, "samples_left"},
      {wavio::WarningKind::chunk_cut_short, 5, "chunk_cut_short"},
      {wavio::WarningKind::chunk_left_out, 6, "chunk_left_out"},
  };
  // Warnings are numbered apart from errors and start at 0 with a real kind, so 0 does not mean
  // "no warning"; has_warning() tells that.
  for (const auto& w : warnings) {
    EXPECT_EQ(static_cast<int>(w.kind), w.number) << w.name;
    EXPECT_STREQ(wavio::warning_name(w.kind), w.name);
  }
  EXPECT_STREQ(wavio::warning_name(static_cast<wavio::WarningKind>(200)), "unknown");
}

// A layer built on the library (the pitch shifter, a caller's own code) makes its Status the same
// way, and Error::none is a success whatever else is given.
TEST(ErrorKinds, AStatusIsMadeFromAKindAFileAndADetail) {
  // The name holds a real line break. file() returns it unchanged, so it can still be used to open
  // the file, while message() shows it as a backslash and an "n".
  const wavio::Status failed(Error::too_large, "take\n.wav", "more than fits");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.file(), "take\n.wav");
  EXPECT_EQ(failed.message(), "take\\n.wav: more than fits");  // the name on one line
  // With Error::none the name and the detail are dropped, so a success cannot carry leftover error
  // text.
  const wavio::Status fine(Error::none, "take.wav", "ignored");
  EXPECT_TRUE(fine);
  EXPECT_EQ(fine.message(), "");
  EXPECT_EQ(fine.file(), "");
  // A default Status is a success, and adding warnings leaves it one with an empty message.
  wavio::Status warned;
  warned.add_warning({wavio::WarningKind::samples_left, "a.wav", "first"});
  warned.add_warning({wavio::WarningKind::unlisted_chunks, "a.wav", "second"});
  EXPECT_TRUE(warned);
  EXPECT_EQ(warned.message(), "");
  // Both warnings concern a.wav, so the line names the file once and joins the details in the
  // order they were added.
  EXPECT_EQ(warned.warning_line(), "a.wav: first; second");
}

}  // namespace
