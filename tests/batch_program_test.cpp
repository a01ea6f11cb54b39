// The programs' batch form (-o DIR IN...): over a corpus of a few hundred short files of every
// layout, some of them damaged, each good file comes out exactly as the one-file form writes it,
// whatever the number of jobs; damaged files are reported and counted and the others go on; -n
// skips what is done; the xargs form of the README gives the same files; a SIGINT leaves only
// complete outputs and no temporary file; inputs that would clash are refused before any work.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "test_signals.hpp"
#include "wave_bytes.hpp"
#include "wavio/wavio.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using wavio_test::Bytes;
using wavio_test::kAlawrt;
using wavio_test::kPshift;
using wavio_test::kWavio;
using wavio_test::quoted;
using wavio_test::read_bytes;
using wavio_test::TempDir;

struct Layout {
  const char* name;
  wavio::Encoding encoding;
  int channels;
};

const Layout kLayouts[] = {
    {"s16", wavio::Encoding::pcm16, 1},        {"s16st", wavio::Encoding::pcm16, 2},
    {"u8st", wavio::Encoding::pcm8, 2},        {"mulaw", wavio::Encoding::mulaw, 1},
    {"alaw", wavio::Encoding::alaw, 1},        {"ima", wavio::Encoding::ima_adpcm, 1},
    {"s24", wavio::Encoding::pcm24, 1},        {"f32st", wavio::Encoding::float32, 2},
    {"msadpcm", wavio::Encoding::ms_adpcm, 1},
};

// Writes `frames` frames of noise, different for each `seed`, in `layout`.
void write_file(const std::string& path, const Layout& layout, std::int64_t frames,
                std::int32_t rate, std::uint32_t seed) {
  const std::vector<double> samples =
      wavio_test::noise(static_cast<std::size_t>(frames * layout.channels), seed, 0.7);
  wavio::Writer out;
  ASSERT_TRUE(out.open(path.c_str(), layout.encoding, layout.channels, rate, frames).ok());
  ASSERT_TRUE(out.write(samples.data(), frames).ok());
  ASSERT_TRUE(out.commit().ok());
}

// The damaged files: each one a problem that the one-file form refuses.
std::map<std::string, Bytes> damaged_files() {
  using wavio_test::WaveBytes;
  std::map<std::string, Bytes> files;
  files["bad_empty.wav"] = {};
  files["bad_text.wav"] = Bytes{'h', 'e', 'l', 'l', 'o', '\n'};
  files["bad_cut_header.wav"] = WaveBytes::riff().id("fmt ").u32(16).u16(1).bytes();
  files["bad_no_data.wav"] =
      WaveBytes::riff().chunk("fmt ", wavio_test::fmt_body(1, 1, 8000, 2, 16)).finish();
  files["bad_tag.wav"] = WaveBytes::riff()
                             .chunk("fmt ", wavio_test::fmt_body(0x55, 1, 8000, 2, 16))
                             .chunk("data", Bytes(64, 1))
                             .finish();
  files["bad_rate.wav"] = WaveBytes::riff()
                              .chunk("fmt ", wavio_test::fmt_body(1, 1, 0, 2, 16))
                              .chunk("data", Bytes(64, 1))
                              .finish();
  return files;
}

// The corpus: kPerLayout files of each layout, of a few hundred frames each, and the damaged
// files, made once for the whole suite.
class BatchCorpus : public testing::Test {
 protected:
  static constexpr int kPerLayout = 30;

  static void SetUpTestSuite() {
    corpus_ = new TempDir;
    for (const Layout& layout : kLayouts) {
      for (int i = 0; i < kPerLayout; ++i) {
        const std::string name = std::string(layout.name) + "_" + std::to_string(i) + ".wav";
        const auto seed = static_cast<std::uint32_t>(good_.size() + 1);
        write_file(corpus_->file(name), layout, 100 + 37 * i, 8000 + 1000 * (i % 4), seed);
        good_.push_back(name);
      }
    }
    for (const auto& [name, bytes] : damaged_files()) {
      wavio_test::write_bytes(corpus_->file(name), bytes);
      damaged_.push_back(name);
    }
  }
  static void TearDownTestSuite() {
    delete corpus_;
    corpus_ = nullptr;
    good_.clear();
    damaged_.clear();
  }

  // The corpus's files as arguments, relative to the folder a program runs in: "IN/name".
  static std::string all_inputs() { return "IN/*.wav"; }

  // Links the corpus into `folder` as IN, so that a program run there sees IN/...
  static void link_corpus(const TempDir& folder) {
    fs::create_directory_symlink(corpus_->path(), folder.path() / "IN");
  }

  static TempDir* corpus_;
  static std::vector<std::string> good_;
  static std::vector<std::string> damaged_;
};

TempDir* BatchCorpus::corpus_ = nullptr;
std::vector<std::string> BatchCorpus::good_;
std::vector<std::string> BatchCorpus::damaged_;

bool has_temporary_file(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().filename().string().starts_with(".wavio-")) return true;
  }
  return false;
}

std::size_t count_lines_with(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.substr(start, end - start).find(part) != std::string::npos) ++count;
    start = end + 1;
  }
  return count;
}

// Every good file converted by the batch form, with 1 and 4 jobs, equals what the one-file form
// writes; the damaged ones each get a line and are counted; a second run with -n skips every
// good file and writes nothing again.
TEST_F(BatchCorpus, ConvertWritesWhatTheOneFileFormWritesForAnyJobCount) {
  if (kWavio == nullptr) GTEST_SKIP() << "the wavio program is not built";
  const TempDir work;
  link_corpus(work);
  fs::create_directory(work.path() / "one");
  for (const std::string& name : good_) {
    const auto one = wavio_test::run_program(
        kWavio, work, "convert --to ima " + quoted("IN/" + name) + " " + quoted("one/" + name));
    ASSERT_EQ(one.exit_code, 0) << name << ": " << one.err;
  }
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const std::string out = std::string("out") + jobs;
    const auto run = wavio_test::run_program(
        kWavio, work, "convert --to ima -j " + std::string(jobs) + " -o " + out + " IN/*.wav");
    EXPECT_EQ(run.exit_code, 1);
    const std::string summary = std::to_string(good_.size()) + " done, 0 skipped, " +
                                std::to_string(damaged_.size()) + " failed";
    EXPECT_NE(run.err.find("wavio: " + summary), std::string::npos) << run.err;
    // Empty or text: not WAVE; cut, without data or at rate 0: damaged; MPEG: unsupported.
    EXPECT_EQ(
        count_lines_with(run.err, "wavio: failed by kind: 3 damaged, 2 not_wave, 1 unsupported"),
        1u)
        << run.err;
    for (const std::string& name : damaged_) {
      EXPECT_EQ(count_lines_with(run.err, "IN/" + name + ":"), 1u) << name << "\n" << run.err;
      EXPECT_FALSE(fs::exists(work.path() / out / name)) << name;
    }
    for (const std::string& name : good_) {
      ASSERT_EQ(read_bytes(work.path() / out / name), read_bytes(work.path() / "one" / name))
          << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path() / out), {}),
              static_cast<std::ptrdiff_t>(good_.size()));

    const auto again = wavio_test::run_program(
        kWavio, work, "convert --to ima -n -j " + std::string(jobs) + " -o " + out + " IN/*.wav");
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.err.find("0 done, " + std::to_string(good_.size()) + " skipped, " +
                             std::to_string(damaged_.size()) + " failed"),
              std::string::npos)
        << again.err;
  }
}

// The README's form for many machines: xargs hands chunks of the file list to batch runs with
// -n, several at once; the files are those of one batch run, and a second pass does nothing.
TEST_F(BatchCorpus, XargsFormOfTheReadmeGivesTheSameFiles) {
  if (kWavio == nullptr) GTEST_SKIP() << "the wavio program is not built";
  const TempDir work;
  link_corpus(work);
  const auto batch = wavio_test::run_program(kWavio, work, "convert --to s16 -q -o one IN/*.wav");
  ASSERT_EQ(batch.exit_code, 1) << batch.err;
  const std::string xargs = "find IN/ -name '*.wav' -print0 | xargs -0 -r -P 3 -n 40 " +
                            quoted(kWavio) + " convert --to s16 -n -q -j 1 -o out";
  const auto first = wavio_test::run_program("sh", work, "-c " + quoted(xargs));
  EXPECT_NE(first.exit_code, 0);  // the damaged files failed, and xargs says so
  EXPECT_EQ(count_lines_with(first.err, "IN/bad_"), damaged_.size()) << first.err;
  for (const std::string& name : good_) {
    ASSERT_EQ(read_bytes(work.path() / "out" / name), read_bytes(work.path() / "one" / name))
        << name;
  }
  EXPECT_FALSE(has_temporary_file(work.path() / "out"));
}

// pshift and alawrt: the same files as their one-file forms, alawrt's two outputs side by side.
TEST_F(BatchCorpus, PshiftAndAlawrtWriteWhatTheirOneFileFormsWrite) {
  if (kPshift == nullptr || kAlawrt == nullptr) GTEST_SKIP() << "the programs are not built";
  const TempDir work;
  link_corpus(work);
  fs::create_directory(work.path() / "one");
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) names.push_back("s16_" + std::to_string(i) + ".wav");
  names.push_back("mulaw_3.wav");
  names.push_back("s16st_4.wav");
  std::string inputs;
  for (const std::string& name : names) inputs += " " + quoted("IN/" + name);

  const auto shifted = wavio_test::run_program(kPshift, work, "-j 2 -o shifted" + inputs);
  EXPECT_EQ(shifted.exit_code, 0) << shifted.err;
  const auto coded = wavio_test::run_program(kAlawrt, work, "-j 2 -o coded" + inputs);
  EXPECT_EQ(coded.exit_code, 1) << coded.err;  // the stereo file
  EXPECT_NE(coded.err.find("alawrt: 7 done, 0 skipped, 1 failed"), std::string::npos) << coded.err;
  for (const std::string& name : names) {
    const std::string stem = name.substr(0, name.size() - 4);
    const auto one_shift =
        wavio_test::run_program(kPshift, work, quoted("IN/" + name) + " " + quoted("one/" + name));
    // alawrt wants one channel; the stereo file fails in both forms.
    const auto one_code = wavio_test::run_program(
        kAlawrt, work,
        quoted("IN/" + name) + " " + quoted("one/" + stem + ".a") + " " + quoted("one/" + stem));
    ASSERT_EQ(one_shift.exit_code, 0) << one_shift.err;
    EXPECT_EQ(read_bytes(work.path() / "shifted" / name), read_bytes(work.path() / "one" / name));
    if (one_code.exit_code != 0) continue;
    EXPECT_EQ(read_bytes(work.path() / "coded" / (stem + ".alaw.wav")),
              read_bytes(work.path() / "one" / (stem + ".a")))
        << name;
    EXPECT_EQ(read_bytes(work.path() / "coded" / (stem + ".decoded.wav")),
              read_bytes(work.path() / "one" / stem))
        << name;
  }
}

// What is refused before any work, and what the command line says without -o.
TEST(BatchForm, RefusesWhatWouldClashOrIsNoBatch) {
  if (kWavio == nullptr || kPshift == nullptr || kAlawrt == nullptr) {
    GTEST_SKIP() << "the programs are not built";
  }
  struct Case {
    const char* program;
    std::string args;
    int exit_code;
    const char* says;
  };
  const Case cases[] = {
      {kWavio, "convert --to s16 -o out a/x.wav b/x.wav", 1, "would both be written to out/x.wav"},
      {kAlawrt, "-o out a/x.wav a/x.WAV", 1, "would both be written to out/x.alaw.wav"},
      {kPshift, "-o out a/x.wav a/x.wav", 1, "would both be written"},
      {kPshift, "-o a a/x.wav", 1, "is the input a/x.wav itself"},
      {kWavio, "convert --to s16 -o out - a/x.wav", 1, "standard input"},
      {kPshift, "-o out a/", 1, "names a folder"},
      {kPshift, "-o a/x.wav b/x.wav", 1, "not one"},
      {kPshift, "a/x.wav b/x.wav a/y.wav", 2, "pshift -o DIR INPUT..."},
      {kAlawrt, "a/x.wav b/x.wav a/y.wav a/z.wav", 2, "alawrt -o DIR INPUT..."},
      {kWavio, "convert --to s16 a/x.wav b/x.wav a/y.wav", 2, "wavio convert --to FORMAT -o DIR"},
      {kPshift, "-j 0 -o out a/x.wav", 2, "-j takes a number of jobs"},
      {kPshift, "-o", 2, "needs a folder"},
      {kWavio, "convert --to s16 -o -  a/x.wav", 2, "cannot hold many files"},
      {kAlawrt, "-o out", 2, "no INPUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const TempDir work;
    fs::create_directories(work.path() / "a");
    fs::create_directories(work.path() / "b");
    for (const char* name : {"a/x.wav", "b/x.wav", "a/x.WAV", "a/y.wav", "a/z.wav"}) {
      write_file(work.file(name), kLayouts[0], 2000, 8000, 7);
    }
    const auto before = read_bytes(work.file("a/x.wav"));
    const auto run = wavio_test::run_program(c.program, work, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(work.path() / "out"));
    EXPECT_EQ(read_bytes(work.file("a/x.wav")), before);
  }
}

// The progress line: none where stderr is not a terminal, lines with --progress, and with -q
// neither it nor the summary.
TEST_F(BatchCorpus, ProgressAndSummaryFollowTheOptions) {
  if (kWavio == nullptr) GTEST_SKIP() << "the wavio program is not built";
  const TempDir work;
  link_corpus(work);
  const std::string inputs = " IN/s16_1.wav IN/s16_2.wav IN/bad_text.wav";
  const auto plain = wavio_test::run_program(kWavio, work, "convert --to s16 -o a" + inputs);
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(count_lines_with(plain.err, "files,"), 0u) << plain.err;
  EXPECT_EQ(count_lines_with(plain.err, "wavio: 2 done, 0 skipped, 1 failed"), 1u) << plain.err;
  EXPECT_EQ(count_lines_with(plain.err, "wavio: failed by kind: 1 not_wave"), 1u) << plain.err;

  const auto shown =
      wavio_test::run_program(kWavio, work, "convert --to s16 --progress -o b" + inputs);
  EXPECT_GE(count_lines_with(shown.err, "/3 files, "), 1u) << shown.err;
  EXPECT_EQ(shown.err.find('\r'), std::string::npos);

  const auto quiet =
      wavio_test::run_program(kWavio, work, "convert --to s16 -q --progress -o c" + inputs);
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(count_lines_with(quiet.err, "wavio:"), 1u) << quiet.err;  // the failure alone
  EXPECT_EQ(count_lines_with(quiet.err, "bad_text.wav"), 1u) << quiet.err;

  const auto all_good =
      wavio_test::run_program(kWavio, work, "convert --to s16 -q -o d IN/s16_1.wav");
  EXPECT_EQ(all_good.exit_code, 0);
  EXPECT_EQ(all_good.err, "");
}

// On a terminal the status line is redrawn in place and taken away before every other line.
TEST_F(BatchCorpus, ProgressOnATerminalIsOneLineRedrawn) {
  if (kWavio == nullptr) GTEST_SKIP() << "the wavio program is not built";
  const TempDir work;
  link_corpus(work);
  // script(1) runs the command on a pseudo-terminal and copies what it prints into "typescript".
  const std::string inner =
      quoted(kWavio) + " convert --to s16 -j 2 -o out IN/s16_1.wav IN/bad_text.wav IN/s16_2.wav";
  const auto run = wavio_test::run_program("script", work, "-qec " + quoted(inner) + " typescript");
  if (run.exit_code == 127 || !fs::exists(work.path() / "typescript")) {
    GTEST_SKIP() << "script(1) is not there to give the program a terminal";
  }
  const std::string shown = wavio_test::text_of(work.file("typescript"));
  EXPECT_NE(shown.find("\r\033[Kwavio: 0/3 files, 0 failed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\033[Kwavio: IN/bad_text.wav: "), std::string::npos) << shown;
  // The summary on a line of its own, whether or not the status line was drawn again.
  const std::string summary = "wavio: 2 done, 0 skipped, 1 failed";
  EXPECT_TRUE(shown.find("\n" + summary) != std::string::npos ||
              shown.find("\r\033[K" + summary) != std::string::npos)
      << shown;
}

// A pshift batch of `kFiles` three-second files, started in the background with -j 2; its
// standard error goes to "err" in the folder.
class RunningBatch {
 public:
  static constexpr int kFiles = 40;
  static constexpr std::int64_t kFrames = 44100 * 3;

  explicit RunningBatch(const TempDir& work) : work_(work) {
    fs::create_directories(work.path() / "in");
    std::vector<std::string> args = {kPshift, "-j", "2", "-q", "-o", work.file("out")};
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = work.file("in/" + std::to_string(i) + ".wav");
      write_file(path, kLayouts[0], kFrames, 44100, static_cast<std::uint32_t>(i + 1));
      args.push_back(path);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, work.file("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, kPshift, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  pid_t pid() const { return pid_; }

  // The finished outputs: a temporary file's name has no extension.
  std::size_t finished() const {
    std::error_code ec;
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(work_.path() / "out", ec)) {
      n += e.path().extension() == ".wav" ? 1 : 0;
    }
    return n;
  }

  // Waits until some outputs are complete and others are being written.
  void wait_until_midway() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((finished() < 3 || !has_temporary_file(work_.path() / "out")) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  int wait() const {
    int status = 0;
    return ::waitpid(pid_, &status, 0) == pid_ ? status : -1;
  }

  // Every output is whole: its header's length, every frame readable, no warning.
  void expect_complete_outputs() const {
    EXPECT_FALSE(has_temporary_file(work_.path() / "out"));
    for (const auto& e : fs::directory_iterator(work_.path() / "out")) {
      wavio::Reader reader;
      ASSERT_TRUE(reader.open(e.path().c_str()).ok()) << e.path();
      EXPECT_EQ(reader.info().frames, kFrames) << e.path();
      EXPECT_EQ(reader.info().warning, "") << e.path();
      std::vector<std::int16_t> block(8192);
      std::int64_t total = 0;
      for (std::int64_t got = 1; got > 0; total += got) {
        ASSERT_TRUE(reader.read(block.data(), 8192, &got).ok()) << e.path();
      }
      EXPECT_EQ(total, kFrames) << e.path();
    }
  }

 private:
  const TempDir& work_;
  pid_t pid_ = -1;
};

// SIGINT to the runner while the jobs work: the runner passes it on and ends by it; what is
// left in the output folder is a set of complete files and no temporary file.
TEST(BatchForm, InterruptLeavesOnlyCompleteOutputs) {
  if (kPshift == nullptr) GTEST_SKIP() << "the pshift program is not built";
  const TempDir work;
  const RunningBatch batch(work);
  ASSERT_GT(batch.pid(), 0);
  batch.wait_until_midway();
  ASSERT_EQ(::kill(batch.pid(), SIGINT), 0);
  const int status = batch.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  const std::string err = wavio_test::text_of(work.file("err"));
  EXPECT_NE(err.find("pshift: stopped by"), std::string::npos) << err;
  EXPECT_NE(err.find("not written; run again with -n"), std::string::npos) << err;
  const std::size_t left = batch.finished();
  EXPECT_GE(left, 3u);
  EXPECT_LT(left, static_cast<std::size_t>(RunningBatch::kFiles));
  batch.expect_complete_outputs();
}

// A job that dies (a crash, here a SIGABRT sent to one worker) fails its file alone: the file
// is named, a new worker goes on with the rest, and the summary counts it.
TEST(BatchForm, AJobThatDiesFailsItsFileAlone) {
  if (kPshift == nullptr) GTEST_SKIP() << "the pshift program is not built";
  const TempDir work;
  const RunningBatch batch(work);
  ASSERT_GT(batch.pid(), 0);
  batch.wait_until_midway();
  // A worker that holds a temporary file open, and so is in the middle of a file.
  const std::string children_file =
      "/proc/" + std::to_string(batch.pid()) + "/task/" + std::to_string(batch.pid()) + "/children";
  pid_t worker = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (worker == 0 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream children(children_file);
    for (pid_t child = 0; worker == 0 && children >> child;) {
      std::error_code ec;
      for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", ec)) {
        if (fs::read_symlink(fd.path(), ec).filename().string().starts_with(".wavio-")) {
          worker = child;
        }
      }
    }
  }
  if (worker == 0) {
    ::kill(batch.pid(), SIGTERM);
    batch.wait();
    GTEST_SKIP() << "no worker was seen writing (this system may not list a process's children)";
  }
  ASSERT_EQ(::kill(worker, SIGABRT), 0);
  const int status = batch.wait();
  const std::string err = wavio_test::text_of(work.file("err"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << err;
  EXPECT_EQ(count_lines_with(err, "the job stopped by signal " + std::to_string(SIGABRT)), 1u)
      << err;
  // The job may have died just after its output was renamed into place, which is then whole.
  EXPECT_GE(batch.finished(), static_cast<std::size_t>(RunningBatch::kFiles - 1));
  batch.expect_complete_outputs();
}

}  // namespace
