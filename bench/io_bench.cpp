// Times wavio's streaming writer and reader and its record operations against libsndfile on ten
// minutes of a speech-like signal at 44100 Hz, in every encoding with 1, 2 or 6 channels, and
// shows that a block read runs in constant memory.
//
//   io_bench [--runs N] [--seconds S] [--only TEXT]
//                                       the comparison (5 runs of 600 s by default); --only
//                                       keeps the formats whose file stem contains TEXT
//   io_bench --block-read FILE          reads FILE through wavio::Reader in blocks of 4096
//                                       frames and prints the peak resident memory
//
// Each contender writes its own file, removed before every run outside the timing; every read
// is of the file the block writer wrote last, so the page cache is warm and the same for all.
// Contenders take turns run by run (A B C A B C ...) and the median of the runs is printed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "wavio/wavio.hpp"

#if WAVIO_HAVE_SNDFILE
#include <sndfile.h>
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kRate = 44100;
constexpr std::int64_t kBlockFrames = 4096;
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident set of this process in KiB (Linux reports ru_maxrss in KiB).
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void check(const wavio::Status& status, const char* what) {
  if (!status) throw std::runtime_error(std::string(what) + ": " + status.message());
}

// ---------------------------------------------------------------------------------------------
// The signal.

// A voice: a fundamental gliding around `pitch_hz` with eight harmonics falling off above it,
// shaped into syllables (about four a second) and phrases with short pauses, over a little
// white noise. Pitch and envelope are set every 32 samples; the phase turns on a unit phasor
// and the harmonics come from the Chebyshev recurrence, so a sample costs a few multiplications.
class Voice {
 public:
  Voice(double pitch_hz, double phrase_seconds, std::uint64_t seed)
      : pitch_hz_(pitch_hz), phrase_seconds_(phrase_seconds), noise_(seed) {}

  double next() {
    if (n_ % kControlSamples == 0) set_controls();
    ++n_;
    const double c = cos_ * cos_w_ - sin_ * sin_w_;
    sin_ = sin_ * cos_w_ + cos_ * sin_w_;
    cos_ = c;
    // sin(k theta) for k = 1..8: s[k+1] = 2 cos(theta) s[k] - s[k-1].
    double before = 0.0;
    double now = sin_;
    double sum = 0.0;
    for (double weight : kHarmonics) {
      sum += weight * now;
      const double after = 2.0 * cos_ * now - before;
      before = now;
      now = after;
    }
    envelope_ += envelope_step_;
    const double noise = static_cast<double>(noise_() >> 11) * 0x1p-52 - 1.0;  // [-1, 1)
    return envelope_ * sum / kHarmonicSum + 0.01 * noise;
  }

 private:
  static constexpr std::int64_t kControlSamples = 32;
  static constexpr std::array<double, 8> kHarmonics = {1.0, 0.7, 0.5, 0.35, 0.25, 0.15, 0.1, 0.06};
  // The weights' sum: dividing by it keeps the voice within [-0.7, 0.7].
  static constexpr double kHarmonicSum = [] {
    double sum = 0.0;
    for (double weight : kHarmonics) sum += weight;
    return sum;
  }();

  void set_controls() {
    constexpr double two_pi = 2.0 * std::numbers::pi;
    const double t = static_cast<double>(n_) / kRate;
    const double pitch = pitch_hz_ * (1.0 + 0.12 * std::sin(two_pi * 0.21 * t) +
                                      0.05 * std::sin(two_pi * 2.3 * t + 1.0));
    const double w = two_pi * pitch / kRate;
    cos_w_ = std::cos(w);
    sin_w_ = std::sin(w);
    const double norm = 1.0 / std::sqrt(cos_ * cos_ + sin_ * sin_);
    cos_ *= norm;
    sin_ *= norm;
    syllable_phase_ += kControlSamples * (3.5 + 1.5 * std::sin(two_pi * 0.13 * t)) / kRate;
    const double syllable = 0.15 + 0.85 * (0.5 - 0.5 * std::cos(two_pi * syllable_phase_));
    const double phrase =
        std::clamp(3.0 * (std::sin(two_pi * t / phrase_seconds_) + 0.5), 0.0, 1.0);
    envelope_step_ = (0.7 * phrase * syllable - envelope_) / kControlSamples;
  }

  double pitch_hz_;
  double phrase_seconds_;
  std::mt19937_64 noise_;
  std::int64_t n_ = 0;
  double cos_ = 1.0;
  double sin_ = 0.0;
  double cos_w_ = 1.0;
  double sin_w_ = 0.0;
  double syllable_phase_ = 0.0;
  double envelope_ = 0.0;
  double envelope_step_ = 0.0;
};

Voice left_voice() {
  return Voice(120.0, 3.7, 0x5eed0001);
}
Voice right_voice() {
  return Voice(205.0, 4.3, 0x5eed0002);
}

// The two voices, interleaved left and right.
std::vector<double> make_stereo(std::int64_t frames) {
  Voice left = left_voice();
  Voice right = right_voice();
  std::vector<double> out(static_cast<std::size_t>(2 * frames));
  for (std::size_t i = 0; i < out.size(); i += 2) {
    out[i] = left.next();
    out[i + 1] = right.next();
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The formats and the contenders.

// A format with mono or stereo record operations of its own is timed with those; the others
// with the Signal record.
struct Format {
  const char* name;
  const char* file;  // the stem of its files' names
  wavio::Encoding encoding;
  int channels;
  wavio::Status (*write_mono)(const wavio::MonoSignal*, const char*) = nullptr;
  wavio::Status (*read_mono)(wavio::MonoSignal*, const char*) = nullptr;
  wavio::Status (*write_stereo)(const wavio::StereoSignal*, const char*) = nullptr;
  wavio::Status (*read_stereo)(wavio::StereoSignal*, const char*) = nullptr;
  bool signal_record() const { return write_mono == nullptr && write_stereo == nullptr; }
};

const Format kFormats[] = {
    {"16-bit PCM mono", "pcm16_mono", wavio::Encoding::pcm16, 1, wavio::write_mono_s16,
     wavio::read_mono_s16, nullptr, nullptr},
    {"16-bit PCM stereo", "pcm16_stereo", wavio::Encoding::pcm16, 2, nullptr, nullptr,
     wavio::write_stereo_s16, wavio::read_stereo_s16},
    {"8-bit PCM mono", "pcm8_mono", wavio::Encoding::pcm8, 1, wavio::write_mono_u8,
     wavio::read_mono_u8, nullptr, nullptr},
    {"8-bit PCM stereo", "pcm8_stereo", wavio::Encoding::pcm8, 2, nullptr, nullptr,
     wavio::write_stereo_u8, wavio::read_stereo_u8},
    {"mu-law", "mulaw", wavio::Encoding::mulaw, 1, wavio::write_mono_mulaw, wavio::read_mono_mulaw,
     nullptr, nullptr},
    {"A-law", "alaw", wavio::Encoding::alaw, 1, wavio::write_mono_alaw, wavio::read_mono_alaw,
     nullptr, nullptr},
    {"IMA ADPCM", "ima_adpcm", wavio::Encoding::ima_adpcm, 1, wavio::write_mono_ima_adpcm,
     wavio::read_mono_ima_adpcm, nullptr, nullptr},
    {"24-bit PCM mono", "pcm24_mono", wavio::Encoding::pcm24, 1},
    {"24-bit PCM 6 ch", "pcm24_6ch", wavio::Encoding::pcm24, 6},
    {"32-bit PCM mono", "pcm32_mono", wavio::Encoding::pcm32, 1},
    {"32-bit PCM 6 ch", "pcm32_6ch", wavio::Encoding::pcm32, 6},
    {"float mono", "float32_mono", wavio::Encoding::float32, 1},
    {"float 6 ch", "float32_6ch", wavio::Encoding::float32, 6},
    {"double mono", "float64_mono", wavio::Encoding::float64, 1},
    {"double 6 ch", "float64_6ch", wavio::Encoding::float64, 6},
    {"mu-law stereo", "mulaw_stereo", wavio::Encoding::mulaw, 2},
    {"A-law stereo", "alaw_stereo", wavio::Encoding::alaw, 2},
    {"IMA ADPCM stereo", "ima_adpcm_stereo", wavio::Encoding::ima_adpcm, 2},
    {"MS ADPCM mono", "ms_adpcm_mono", wavio::Encoding::ms_adpcm, 1},
    {"MS ADPCM stereo", "ms_adpcm_stereo", wavio::Encoding::ms_adpcm, 2},
};

bool is_block_codec(wavio::Encoding encoding) {
  return encoding == wavio::Encoding::ima_adpcm || encoding == wavio::Encoding::ms_adpcm;
}

#if WAVIO_HAVE_SNDFILE

bool have_sndfile() {
  return true;
}

// libsndfile's own format for ours; more than two channels as WAVE_FORMAT_EXTENSIBLE, as ours.
int sndfile_format(wavio::Encoding encoding, int channels) {
  const int major = channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
  switch (encoding) {
    case wavio::Encoding::pcm16:
      return major | SF_FORMAT_PCM_16;
    case wavio::Encoding::pcm8:
      return major | SF_FORMAT_PCM_U8;
    case wavio::Encoding::pcm24:
      return major | SF_FORMAT_PCM_24;
    case wavio::Encoding::pcm32:
      return major | SF_FORMAT_PCM_32;
    case wavio::Encoding::float32:
      return major | SF_FORMAT_FLOAT;
    case wavio::Encoding::float64:
      return major | SF_FORMAT_DOUBLE;
    case wavio::Encoding::mulaw:
      return SF_FORMAT_WAV | SF_FORMAT_ULAW;
    case wavio::Encoding::alaw:
      return SF_FORMAT_WAV | SF_FORMAT_ALAW;
    case wavio::Encoding::ima_adpcm:
      return SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
    case wavio::Encoding::ms_adpcm:
      return SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM;
  }
  return 0;
}

void sndfile_write(const std::string& path, const Format& format, const double* in,
                   std::int64_t frames) {
  SF_INFO info{};
  info.format = sndfile_format(format.encoding, format.channels);
  info.channels = format.channels;
  info.samplerate = kRate;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    throw std::runtime_error("libsndfile: " + path + ": " + sf_strerror(nullptr));
  }
  sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
  const sf_count_t put = sf_writef_double(file, in, frames);
  const bool closed = sf_close(file) == 0;
  if (put != frames || !closed) throw std::runtime_error("libsndfile: " + path + ": write failed");
}

// Reads the whole file into `out`, which has room for `capacity` frames; returns the frames read.
std::int64_t sndfile_read(const std::string& path, double* out, std::int64_t capacity) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    throw std::runtime_error("libsndfile: " + path + ": " + sf_strerror(nullptr));
  }
  sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
  const sf_count_t got = sf_readf_double(file, out, std::min<sf_count_t>(info.frames, capacity));
  sf_close(file);
  return got;
}

#else

bool have_sndfile() {
  return false;
}
void sndfile_write(const std::string&, const Format&, const double*, std::int64_t) {
  throw std::logic_error("built without libsndfile");
}
std::int64_t sndfile_read(const std::string&, double*, std::int64_t) {
  throw std::logic_error("built without libsndfile");
}

#endif

// Writes `frames` frames of `in` through the writer, `block` frames at a time.
void wavio_write(const std::string& path, const Format& format, const double* in,
                 std::int64_t frames, std::int64_t block) {
  wavio::Writer writer;
  check(writer.open(path.c_str(), format.encoding, format.channels, kRate, frames), "Writer::open");
  for (std::int64_t done = 0; done < frames;) {
    const std::int64_t n = std::min(block, frames - done);
    check(writer.write(in + done * format.channels, n), "Writer::write");
    done += n;
  }
  check(writer.commit(), "Writer::commit");
}

// Reads the whole file into `out` (room for `capacity` frames) in blocks; returns the frames.
std::int64_t wavio_read(const std::string& path, double* out, std::int64_t capacity) {
  wavio::Reader reader;
  check(reader.open(path.c_str()), "Reader::open");
  const std::int64_t channels = reader.info().channels;
  std::int64_t done = 0;
  for (std::int64_t got = 1; got > 0 && done < capacity; done += got) {
    check(reader.read(out + done * channels, std::min(kBlockFrames, capacity - done), &got),
          "Reader::read");
  }
  return done;
}

struct Records {
  wavio::MonoSignal mono;
  wavio::StereoSignal stereo;
  wavio::Signal signal;  // the format's channels, interleaved
};

void write_record(const Format& format, const Records& records, const std::string& path) {
  if (format.signal_record()) {
    check(wavio::write_signal(&records.signal, path.c_str(), format.encoding), "record write");
    return;
  }
  check(format.channels == 1 ? format.write_mono(&records.mono, path.c_str())
                             : format.write_stereo(&records.stereo, path.c_str()),
        "record write");
}

void read_record(const Format& format, Records* records, const std::string& path) {
  if (format.signal_record()) {
    check(wavio::read_signal(&records->signal, path.c_str()), "record read");
    return;
  }
  check(format.channels == 1 ? format.read_mono(&records->mono, path.c_str())
                             : format.read_stereo(&records->stereo, path.c_str()),
        "record read");
}

double median(std::vector<double> values) {
  if (values.empty()) return kNone;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20);
  std::vector<char> bb(1 << 20);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
  }
  return !fa && !fb;
}

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    const auto base = std::filesystem::temp_directory_path();
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = base / ("io_bench_" + std::to_string(entropy()));
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate;
        return;
      }
    }
    throw std::runtime_error("cannot create a folder in " + base.string());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// ---------------------------------------------------------------------------------------------
// One format: the write runs, then the read runs on the file the block writer wrote.

struct Row {
  std::string format;
  const char* direction;
  double sndfile = kNone;
  double block = kNone;
  double whole = kNone;  // writes only
  double record = kNone;
  double fresh = kNone;  // reads only, one run
  double blank = kNone;  // reads only: a zero-filled array as large as the record, one run
};

struct Inputs {
  const std::vector<double>* stereo;  // interleaved
  const std::vector<double>* six;     // six channels made from the two, interleaved
  Records records;                    // the same samples, as records
  std::int64_t frames;
};

struct Outputs {
  std::vector<double> sndfile;  // room for a few blocks more than the signal
  std::vector<double> wavio;
  Records records;
  std::int64_t capacity;
};

std::vector<Row> bench_format(const Format& format, const Inputs& in, Outputs* out, int runs,
                              const std::filesystem::path& folder) {
  const bool sndfile = have_sndfile();
  const std::int64_t frames = in.frames;
  const double* samples = format.channels == 1   ? in.records.mono.samples.data()
                          : format.channels == 2 ? in.stereo->data()
                                                 : in.six->data();
  const std::string stem = (folder / format.file).string();
  const std::string sf_path = stem + "_libsndfile.wav";
  const std::string block_path = stem + "_block.wav";
  const std::string whole_path = stem + "_whole.wav";
  const std::string record_path = stem + "_record.wav";

  // Writes: libsndfile, writer in blocks, writer at once, record; each run removes the file
  // first so that no contender pays for dropping the last run's file.
  std::vector<double> t_sf, t_block, t_whole, t_record;
  auto timed_write = [](const std::string& path, std::vector<double>* times, auto&& write) {
    std::filesystem::remove(path);
    const auto start = Clock::now();
    write();
    times->push_back(seconds_since(start));
  };
  for (int run = 0; run < runs; ++run) {
    if (sndfile) {
      timed_write(sf_path, &t_sf, [&] { sndfile_write(sf_path, format, samples, frames); });
    }
    timed_write(block_path, &t_block,
                [&] { wavio_write(block_path, format, samples, frames, kBlockFrames); });
    timed_write(whole_path, &t_whole,
                [&] { wavio_write(whole_path, format, samples, frames, frames); });
    timed_write(record_path, &t_record, [&] { write_record(format, in.records, record_path); });
  }
  if (!same_bytes(block_path, whole_path) || !same_bytes(block_path, record_path)) {
    std::printf("  %s: the files written in blocks, at once and from a record differ\n",
                format.name);
  }
  Row write_row{.format = format.name,
                .direction = "write",
                .sndfile = median(t_sf),
                .block = median(t_block),
                .whole = median(t_whole),
                .record = median(t_record)};

  // Reads, after one untimed pass of each contender that warms the cache and code and lets the
  // results be compared.
  const std::int64_t wavio_frames = wavio_read(block_path, out->wavio.data(), out->capacity);
  read_record(format, &out->records, block_path);
  if (wavio_frames != frames) {
    std::printf("  %s: wavio reads %lld frames of the %lld written\n", format.name,
                static_cast<long long>(wavio_frames), static_cast<long long>(frames));
  }
  if (sndfile) {
    const std::int64_t sf_frames = sndfile_read(block_path, out->sndfile.data(), out->capacity);
    // libsndfile counts IMA ADPCM in whole blocks, so it may read past the last sample.
    const bool frames_agree =
        is_block_codec(format.encoding) ? sf_frames >= wavio_frames : sf_frames == wavio_frames;
    if (!frames_agree) {
      std::printf("  %s: libsndfile reads %lld frames, wavio %lld\n", format.name,
                  static_cast<long long>(sf_frames), static_cast<long long>(wavio_frames));
    }
    const auto common =
        static_cast<std::size_t>(std::min(sf_frames, wavio_frames) * format.channels);
    std::size_t differ = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < common; ++i) {
      if (out->sndfile[i] != out->wavio[i] && differ++ == 0) first = i;
    }
    if (differ > 0) {
      std::printf(
          "  %s: %zu of %zu samples read differ from libsndfile, first at %zu: %.17g vs "
          "%.17g\n",
          format.name, differ, common, first, out->wavio[first], out->sndfile[first]);
    }
  }
  {
    bool agree = true;
    if (format.signal_record()) {
      const auto& s = out->records.signal.samples;
      agree = out->records.signal.length == wavio_frames &&
              std::equal(s.begin(), s.end(), out->wavio.begin());
    } else if (format.channels == 1) {
      const auto& s = out->records.mono.samples;
      agree = static_cast<std::int64_t>(s.size()) == wavio_frames &&
              std::equal(s.begin(), s.end(), out->wavio.begin());
    } else {
      const auto& l = out->records.stereo.left;
      const auto& r = out->records.stereo.right;
      agree = static_cast<std::int64_t>(l.size()) == wavio_frames && r.size() == l.size();
      for (std::size_t i = 0; agree && i < l.size(); ++i) {
        agree = l[i] == out->wavio[2 * i] && r[i] == out->wavio[2 * i + 1];
      }
    }
    if (!agree) std::printf("  %s: the record read differs from the block read\n", format.name);
  }

  t_sf.clear();
  t_block.clear();
  t_record.clear();
  for (int run = 0; run < runs; ++run) {
    if (sndfile) {
      const auto start = Clock::now();
      sndfile_read(block_path, out->sndfile.data(), out->capacity);
      t_sf.push_back(seconds_since(start));
    }
    auto start = Clock::now();
    wavio_read(block_path, out->wavio.data(), out->capacity);
    t_block.push_back(seconds_since(start));
    start = Clock::now();
    read_record(format, &out->records, block_path);
    t_record.push_back(seconds_since(start));
  }
  Row read_row{.format = format.name,
               .direction = "read",
               .sndfile = median(t_sf),
               .block = median(t_block),
               .record = median(t_record)};
  {
    Records fresh;
    const auto start = Clock::now();
    read_record(format, &fresh, block_path);
    read_row.fresh = seconds_since(start);
  }
  {
    // What a fresh array of the same size costs by itself: allocating it and touching its pages.
    const auto start = Clock::now();
    std::vector<double> blank(static_cast<std::size_t>(frames * format.channels));
    read_row.blank = seconds_since(start);
  }

  for (const auto& path : {sf_path, block_path, whole_path, record_path}) {
    std::filesystem::remove(path);
  }
  return {write_row, read_row};
}

// ---------------------------------------------------------------------------------------------
// Printing.

std::string cell_seconds(double s) {
  if (std::isnan(s)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f s", s);
  return text;
}

std::string cell_ratio(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a / b);
  return text;
}

void print_table(const std::vector<Row>& rows) {
  const char* line = "%-18s %-5s %11s %11s %11s %12s %9s %9s %10s\n";
  std::printf(line, "format", "", "libsndfile", "wavio block", "wavio whole", "wavio record",
              "block/sf", "whole/sf", "record/sf");
  for (const Row& r : rows) {
    std::printf(line, r.format.c_str(), r.direction, cell_seconds(r.sndfile).c_str(),
                cell_seconds(r.block).c_str(), cell_seconds(r.whole).c_str(),
                cell_seconds(r.record).c_str(), cell_ratio(r.block, r.sndfile).c_str(),
                cell_ratio(r.whole, r.sndfile).c_str(), cell_ratio(r.record, r.sndfile).c_str());
  }
}

std::string verdict(const char* label, double wavio, double sndfile) {
  if (std::isnan(wavio)) return "";
  char text[96];
  const double ratio = wavio / sndfile;
  std::snprintf(text, sizeof text, "  %s %.3f %s", label, ratio,
                ratio <= 1.0 ? "<= 1.0 yes" : "> 1.0 NO");
  return text;
}

void print_verdicts(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    const std::string head = r.format + " " + r.direction + ":";
    if (std::isnan(r.sndfile)) {
      std::printf("%-25s no libsndfile yardstick\n", head.c_str());
      continue;
    }
    std::printf("%-25s%s%s%s\n", head.c_str(), verdict("block", r.block, r.sndfile).c_str(),
                verdict("whole", r.whole, r.sndfile).c_str(),
                verdict("record", r.record, r.sndfile).c_str());
  }
}

// ---------------------------------------------------------------------------------------------
// Constant memory of the block read.

// On Linux ru_maxrss survives exec: a process started from this one begins with this one's
// peak. So the block read reports VmHWM, the peak resident memory of its own address space
// since exec, and the demonstration runs before the benchmark allocates its buffers, which keeps
// wait4's ru_maxrss (the figure /usr/bin/time -f %M prints) close to it as well.

// VmHWM from /proc/self/status in KiB, or ru_maxrss where that cannot be read.
long own_peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return peak_rss_kib();
}

constexpr const char* kBlockReadLine =
    "block read: %lld frames, peak RSS %ld KiB before opening, %ld KiB after the last block";

// Reads the file in blocks of kBlockFrames into one buffer and prints the frames and the peak
// resident memory before and after.
int block_read(const char* path) {
  const long before = own_peak_rss_kib();
  wavio::Reader reader;
  if (wavio::Status s = reader.open(path); !s) {
    std::fprintf(stderr, "io_bench: %s\n", s.message().c_str());
    return 1;
  }
  const std::int64_t channels = reader.info().channels;
  std::vector<double> block(static_cast<std::size_t>(kBlockFrames * channels));
  std::int64_t frames = 0;
  double sum = 0.0;  // uses every sample read
  for (std::int64_t got = 1; got > 0; frames += got) {
    if (wavio::Status s = reader.read(block.data(), kBlockFrames, &got); !s) {
      std::fprintf(stderr, "io_bench: %s\n", s.message().c_str());
      return 1;
    }
    for (std::int64_t i = 0; i < got * channels; ++i) sum += block[i];
  }
  std::printf(kBlockReadLine, static_cast<long long>(frames), before, own_peak_rss_kib());
  std::printf(" (%s, sum %.6g)\n", path, sum);
  return 0;
}

// Writes `total` frames of the two voices as 16-bit stereo, generated block by block so that
// this process stays small.
void write_voices(const std::string& path, std::int64_t total) {
  Voice left = left_voice();
  Voice right = right_voice();
  std::vector<double> block(static_cast<std::size_t>(2 * kBlockFrames));
  wavio::Writer writer;
  check(writer.open(path.c_str(), wavio::Encoding::pcm16, 2, kRate, total), "Writer::open");
  for (std::int64_t done = 0; done < total;) {
    const std::int64_t n = std::min(kBlockFrames, total - done);
    for (std::int64_t i = 0; i < n; ++i) {
      block[2 * i] = left.next();
      block[2 * i + 1] = right.next();
    }
    check(writer.write(block.data(), n), "Writer::write");
    done += n;
  }
  check(writer.commit(), "Writer::commit");
}

struct ChildMemory {
  long own = 0;    // the child's VmHWM, as it printed it
  long wait4 = 0;  // ru_maxrss from wait4
};

// Runs `io_bench --block-read FILE` as a new process, echoes what it prints and returns both
// figures of its peak resident memory.
ChildMemory run_block_read(const std::string& file, const std::string& output) {
  std::string self = "/proc/self/exe";
  std::string flag = "--block-read";
  std::string arg = file;
  char* argv[] = {self.data(), flag.data(), arg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::fflush(stdout);
  pid_t pid = 0;
  const int e = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(e));
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("io_bench --block-read " + file + " failed");
  }
  ChildMemory memory;
  memory.wait4 = usage.ru_maxrss;
  std::ifstream printed(output);
  std::string line;
  std::getline(printed, line);
  std::printf("  %s\n", line.c_str());
  long long frames = 0;
  long before = 0;
  if (std::sscanf(line.c_str(), kBlockReadLine, &frames, &before, &memory.own) != 3) {
    throw std::runtime_error("io_bench --block-read printed: " + line);
  }
  std::filesystem::remove(output);
  return memory;
}

// Reads a second, the benchmark's length and six times that (within the 2 GiB a data chunk can
// hold) through the reader in a new process each, and prints their peak resident memory.
void show_block_memory(const std::filesystem::path& folder, std::int64_t frames) {
  constexpr std::int64_t max_frames = ((std::int64_t{1} << 31) - 1) / 4;  // 16-bit stereo
  const std::array<std::int64_t, 3> lengths = {std::min<std::int64_t>(kRate, frames), frames,
                                               std::min(6 * frames, max_frames)};
  std::printf("block read memory: 16-bit stereo, blocks of %lld frames, a new process each\n",
              static_cast<long long>(kBlockFrames));
  struct Line {
    std::int64_t frames;
    std::uintmax_t bytes;
    ChildMemory memory;
  };
  std::vector<Line> lines;
  for (std::int64_t length : lengths) {
    const std::string path = (folder / "block_read.wav").string();
    write_voices(path, length);
    const std::uintmax_t bytes = std::filesystem::file_size(path);
    lines.push_back({length, bytes, run_block_read(path, (folder / "block_read.txt").string())});
    std::filesystem::remove(path);
  }
  std::printf("%10s %12s %10s %14s %14s\n", "seconds", "frames", "file MiB", "own peak KiB",
              "wait4 KiB");
  for (const Line& l : lines) {
    std::printf("%10.1f %12lld %10.1f %14ld %14ld\n", static_cast<double>(l.frames) / kRate,
                static_cast<long long>(l.frames), static_cast<double>(l.bytes) / (1 << 20),
                l.memory.own, l.memory.wait4);
  }
  std::printf(
      "own peak: the child's VmHWM; wait4: its ru_maxrss, at least this process's peak "
      "when it started the child (%ld KiB)\n\n",
      peak_rss_kib());
}

// ---------------------------------------------------------------------------------------------

struct Options {
  int runs = 5;
  double seconds = 600.0;
  const char* block_read = nullptr;
  std::string only;
};

bool parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    char* end = nullptr;
    if (arg == "--runs") {
      const long runs = std::strtol(value, &end, 10);
      if (*end != '\0' || runs < 1 || runs > 1000) return false;
      options->runs = static_cast<int>(runs);
    } else if (arg == "--seconds") {
      options->seconds = std::strtod(value, &end);
      if (*end != '\0' || !(options->seconds >= 1.0 / kRate) || options->seconds > 3600.0) {
        return false;
      }
    } else if (arg == "--block-read") {
      options->block_read = value;
    } else if (arg == "--only") {
      options->only = value;
    } else {
      return false;
    }
  }
  return true;
}

int run(const Options& options) {
  const auto frames = static_cast<std::int64_t>(std::llround(options.seconds * kRate));
  std::printf(
      "wavio against libsndfile: %.1f s of a speech-like signal at %d Hz (%lld frames), "
      "median of %d runs\n",
      options.seconds, kRate, static_cast<long long>(frames), options.runs);
  if (!have_sndfile()) {
    std::printf(
        "libsndfile yardstick missing: built without libsndfile (pkg-config sndfile not "
        "found); timing wavio alone\n");
  }
  TempFolder folder;
  // First, while this process is small.
  show_block_memory(folder.path(), frames);

  const std::vector<double> stereo = make_stereo(frames);
  // Six channels: the two voices, their mean and difference, and each at half level.
  std::vector<double> six(static_cast<std::size_t>(6 * frames));
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i) {
    const double l = stereo[2 * i];
    const double r = stereo[2 * i + 1];
    const double frame[6] = {l, r, (l + r) / 2, (l - r) / 2, l / 2, r / 2};
    std::copy(frame, frame + 6, six.begin() + static_cast<std::ptrdiff_t>(6 * i));
  }
  Inputs in{&stereo, &six, {}, frames};
  const auto length = static_cast<std::int32_t>(frames);
  in.records.mono = {kRate, 16, length, std::vector<double>(static_cast<std::size_t>(frames))};
  in.records.stereo = {kRate, 16, length, in.records.mono.samples,
                       std::vector<double>(static_cast<std::size_t>(frames))};
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i) {
    in.records.mono.samples[i] = stereo[2 * i];
    in.records.stereo.left[i] = stereo[2 * i];
    in.records.stereo.right[i] = stereo[2 * i + 1];
  }
  // Room for the signal and a few IMA ADPCM blocks more, zero-filled so every page is touched.
  Outputs out;
  out.capacity = frames + kBlockFrames;
  out.sndfile.assign(static_cast<std::size_t>(6 * out.capacity), 0.0);
  out.wavio.assign(static_cast<std::size_t>(6 * out.capacity), 0.0);

  std::vector<Row> rows;
  for (const Format& format : kFormats) {
    if (std::string(format.file).find(options.only) == std::string::npos) continue;
    in.records.mono.bits_per_sample = format.encoding == wavio::Encoding::pcm8 ? 8 : 16;
    in.records.stereo.bits_per_sample = in.records.mono.bits_per_sample;
    if (format.signal_record()) {
      const std::vector<double>& from = format.channels == 1   ? in.records.mono.samples
                                        : format.channels == 2 ? stereo
                                                               : six;
      in.records.signal = {kRate, wavio::encoding_info(format.encoding)->bits_per_sample,
                           format.channels, length, from};
    }
    std::printf("%s ...\n", format.name);
    std::fflush(stdout);
    for (Row& row : bench_format(format, in, &out, options.runs, folder.path())) {
      rows.push_back(std::move(row));
    }
  }

  std::printf("\n");
  print_table(rows);
  std::printf(
      "\nratio = wavio / libsndfile, median of %d runs; at most 1.0 means wavio is as fast "
      "or faster\n",
      options.runs);
  print_verdicts(rows);

  std::printf(
      "\nrecord read into a fresh record, once, allocation included; beside it the reused record "
      "and a zero-filled array of the record's size, made once\n");
  std::printf("%-18s %12s %12s %12s %10s\n", "format", "fresh", "reused", "new array", "fresh/sf");
  for (const Row& r : rows) {
    if (std::isnan(r.fresh)) continue;
    std::printf("%-18s %12s %12s %12s %10s\n", r.format.c_str(), cell_seconds(r.fresh).c_str(),
                cell_seconds(r.record).c_str(), cell_seconds(r.blank).c_str(),
                cell_ratio(r.fresh, r.sndfile).c_str());
  }
  std::printf("\npeak RSS of this process: %ld KiB\n", peak_rss_kib());
  if (!have_sndfile()) std::printf("libsndfile yardstick missing: wavio was timed alone\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: io_bench [--runs N] [--seconds S] [--only TEXT] | io_bench --block-read "
                 "FILE\n");
    return 2;
  }
  if (options.block_read != nullptr) return block_read(options.block_read);
  try {
    return run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "io_bench: %s\n", e.what());
    return 1;
  }
}
