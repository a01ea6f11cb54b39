// What the three programs do with the output names they are given: a name that leads to an open
// descriptor (the shell's redirection) is written through it, in place, with what the shell
// wrote before and after kept; an empty name is refused before any work; a name is shown on one
// line in every message; a program that dies of SIGPIPE while reporting a failure leaves no
// temporary file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "test_signals.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

namespace {

using wavio_test::kAlawrt;
using wavio_test::kPshift;
using wavio_test::kWavio;

namespace fs = std::filesystem;
using wavio_test::Bytes;
using wavio_test::quoted;
using wavio_test::TempDir;

// A program and the words that make it write OUTPUT from in.wav (a second output, the A-law
// file, is a.wav).
struct Program {
  const char* name;
  const char* path;
  std::vector<std::string> (*words)(const std::string& input, const std::string& output);
};

const Program kPrograms[] = {
    {"pshift", kPshift,
     [](const std::string& in, const std::string& out) {
       return std::vector{in, out};
     }},
    {"alawrt", kAlawrt,
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{in, "a.wav", out};
     }},
    {"wavio", kWavio,
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{"convert", "--to", "ima", in, out};
     }},
};

std::string command_line(const Program& p, const std::string& input, const std::string& output) {
  std::string line = quoted(p.path);
  for (const std::string& word : p.words(input, output)) line += " " + quoted(word);
  return line;
}

// Runs a shell command in `folder`; returns its exit status.
int shell(const TempDir& folder, const std::string& command) {
  const std::string line = "cd " + quoted(folder.path().string()) + " && { " + command + "; }";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> sorted_entries(const TempDir& dir) {
  std::vector<std::string> names = dir.entries();
  std::sort(names.begin(), names.end());
  return names;
}

class ProgramOutputs : public testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    if (GetParam().path == nullptr) {
      GTEST_SKIP() << "the " << GetParam().name << " program is not built";
    }
    const wavio::MonoSignal input{8000, 16, 8000, wavio_test::noise(8000, 3, 0.7)};
    ASSERT_TRUE(wavio::write_mono_s16(&input, dir_.file("in.wav").c_str()));
  }

  TempDir dir_;
  TempDir logs_;
};

TEST_P(ProgramOutputs, NameOfAnOpenDescriptorIsWrittenThroughItInPlace) {
  const Program& p = GetParam();
  ASSERT_EQ(shell(dir_, command_line(p, "in.wav", "reference.wav")), 0);
  const Bytes reference = wavio_test::read_bytes(dir_.file("reference.wav"));
  const std::string err = quoted(logs_.file("err"));

  for (const char* link_text : {"/proc/self/fd/1", "/dev/fd/1"}) {
    for (const bool append : {false, true}) {
      SCOPED_TRACE(std::string(link_text) + (append ? ", appended to" : ", written"));
      fs::remove(dir_.path() / "out");
      ASSERT_EQ(::symlink(link_text, dir_.file("out").c_str()), 0);
      wavio_test::write_bytes(dir_.path() / "cap.bin", Bytes{'o', 'l', 'd'});
      const int status =
          shell(dir_, "{ printf before; " + command_line(p, "in.wav", "out") + " 2>" + err +
                          "; echo $? >" + quoted(logs_.file("code")) + "; printf after; }" +
                          (append ? " >>" : " >") + " cap.bin");
      ASSERT_EQ(status, 0);
      EXPECT_EQ(wavio_test::text_of(logs_.file("code")), "0\n")
          << wavio_test::text_of(logs_.file("err"));

      std::string expected = append ? "oldbefore" : "before";
      expected.append(reference.begin(), reference.end());
      expected += "after";
      const Bytes captured = wavio_test::read_bytes(dir_.path() / "cap.bin");
      EXPECT_TRUE(std::string(captured.begin(), captured.end()) == expected)
          << captured.size() << " bytes where " << expected.size() << " were expected";
      EXPECT_TRUE(fs::is_symlink(dir_.path() / "out"));
    }
  }

  // Standard output on a deleted file: it stays deleted, and no file named after it appears.
  ASSERT_EQ(shell(dir_, "rm -f out; ln -s /proc/self/fd/3 out; { rm gone.bin; " +
                            command_line(p, "in.wav", "out") + " 2>" + err + "; } 3>gone.bin"),
            0)
      << wavio_test::text_of(logs_.file("err"));
  std::vector<std::string> expected_entries = {"cap.bin", "in.wav", "out", "reference.wav"};
  if (std::string(p.name) == "alawrt") expected_entries.insert(expected_entries.begin(), "a.wav");
  EXPECT_EQ(sorted_entries(dir_), expected_entries);
}

TEST_P(ProgramOutputs, EmptyNameIsRefusedBeforeAnyWork) {
  const Program& p = GetParam();
  const std::string program = p.name;
  struct Case {
    std::string input;
    std::string output;
    std::string message;
  };
  std::vector<Case> cases = {
      {"in.wav", "",
       program + ": " + (program == "wavio" ? "OUT" : "OUTPUT") +
           " is an empty name; give a file name, or - for standard output\n"},
      {"", "out.wav",
       program + ": " + (program == "wavio" ? "IN" : "INPUT") +
           " is an empty name; give a file name, or - for standard input\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input '" + c.input + "', output '" + c.output + "'");
    const int status =
        shell(dir_, command_line(p, c.input, c.output) + " 2>" + quoted(logs_.file("err")));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(wavio_test::text_of(logs_.file("err")), c.message);
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"in.wav"});
  }
}

TEST_P(ProgramOutputs, NameWithControlCharactersIsShownOnOneLine) {
  const Program& p = GetParam();
  const int status = shell(
      dir_, command_line(p, "no\nsuch\x1b.wav", "out.wav") + " 2>" + quoted(logs_.file("err")));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(wavio_test::text_of(logs_.file("err")),
            std::string(p.name) + ": no\\nsuch\\x1b.wav: cannot open: No such file or directory\n");
}

// Runs the program on a WAVE file cut short, given on standard input, with its standard error
// a pipe that nobody reads: the report of the short input kills it with SIGPIPE while its
// output is half written.
TEST_P(ProgramOutputs, DyingOfSigpipeWhileReportingLeavesNoTemporaryFile) {
  const Program& p = GetParam();
  Bytes whole = wavio_test::read_bytes(dir_.path() / "in.wav");
  whole.resize(whole.size() / 2);
  wavio_test::write_bytes(logs_.path() / "cut.wav", whole);

  std::vector<std::string> words = p.words("-", "out.wav");
  std::vector<char*> argv{const_cast<char*>(p.path)};
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int unread[2];
  ASSERT_EQ(::pipe(unread), 0);
  ::close(unread[0]);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int in = ::open(logs_.file("cut.wav").c_str(), O_RDONLY);
    const int out = ::open(logs_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || ::chdir(dir_.path().c_str()) != 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(unread[1], STDERR_FILENO);
    std::signal(SIGPIPE, SIG_DFL);  // whoever runs the tests may ignore it
    ::execv(p.path, argv.data());
    ::_exit(127);
  }
  ::close(unread[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE)
      << (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status)) : "signalled");
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"in.wav"});
}

INSTANTIATE_TEST_SUITE_P(, ProgramOutputs, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
