// File names in messages: whatever bytes a name holds, a message stays one line and a terminal
// shows the name's characters, not what control bytes would make it do.
#include <string>

#include <gtest/gtest.h>

#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

TEST(MessageNames, ControlCharactersBackslashesAndBytesThatAreNotUtf8AreEscaped) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"take1.wav", "take1.wav"},
      {"", ""},
      {"two\nlines.wav", "two\\nlines.wav"},
      {"a\tb\rc\ad\be\vf\fg", "a\\tb\\rc\\ad\\be\\vf\\fg"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x01\x1b[31mred\x7f", "\\x01\\x1b[31mred\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5.wav",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5.wav"},
      // C1 controls (U+0080, U+009B) as UTF-8, and as single Latin-1 bytes.
      {"\xc2\x80\xc2\x9b", "\\xc2\\x80\\xc2\\x9b"},
      {"\x9b"
       "2J",
       "\\x9b2J"},
      // Not UTF-8: a lone continuation byte, an overlong '/', a surrogate, a cut sequence.
      {"\x80", "\\x80"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"end\xe2\x82", "end\\xe2\\x82"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wavio::printable_name(c.name), c.shown) << c.shown;
  }
}

TEST(MessageNames, LibraryMessagesShowTheNameOnOneLine) {
  wavio_test::TempDir dir;
  const std::string missing = dir.file("no\nsuch folder/take\x1b.wav");
  const std::string shown = dir.file("no\\nsuch folder/take\\x1b.wav");

  wavio::Reader reader;
  const wavio::Status read = reader.open(missing.c_str());
  EXPECT_EQ(read.message(), shown + ": cannot open: No such file or directory");
  EXPECT_EQ(read.file(), missing);  // as given; the message shows it on one line

  const wavio::MonoSignal record{8000, 16, 2, {0.0, 0.5}};
  const wavio::Status written = wavio::write_mono_s16(&record, missing.c_str());
  EXPECT_EQ(written.message(), shown + ": cannot create: No such file or directory");
}

}  // namespace
