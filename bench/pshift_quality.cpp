// The quality benchmark's harness: writes the test signals, the exact output an ideal shifter
// would give for a setting, a deliberately aliased output, and measures a tool's outputs.
// bench/pshift_quality.sh runs pshift, soundstretch and rubberband through it.
//
// Signals (32-bit float mono at 44.1 kHz; also 24-bit PCM, for tools that cannot read float):
//   sweep  20 Hz to 22 kHz, linear, 10 s, -6 dBFS, 10 ms fades
//   tone   755 Hz, -2 dBFS, 2 s, its last sample at the peak
//   chord  220, 277.18, 329.63 and 440 Hz, -14 dBFS each, 4 s
//   short  30 ms of the tone
// A setting is a pitch factor P (every frequency times P) and a duration factor D (time
// stretched by D). An output frame of 8192 samples (hop 1024, Kaiser window, beta 20, sidelobes
// near -190 dB) is mapped back to the input times it can show, widened by 50 ms either side;
// the sweep's expected output band there is P times the sweep's frequencies over that span,
// widened by 50 Hz either side (the window's main lobe is +-35 Hz).
//
// Figures:
//   alias/image  on the sweep. Up-shift (P > 1): the energy of the worst frame whose whole
//                expected band lies above the output's Nyquist frequency (an ideal shifter
//                leaves those frames silent). Down-shift (P < 1): the worst frame's energy at
//                or above P x the input's Nyquist frequency (the image band), over frames whose
//                band lies in the passband. Both relative to the sweep's level, the median
//                energy of the passband frames (band below 0.9 of the lower of the output's
//                Nyquist frequency and P x the input's). "-" where P = 1.
//   spur sweep/tone/chord  median over the passband (sweep) or steady (clear of the first and
//                last 0.1 s of input) frames of the energy farther than the margin from every
//                expected frequency, relative to the frame's total energy.
//   end step     on the tone, the largest |y[n] - y[n-1]| over the output's silent tail (see
//                tail ms) and the 50 ms before it, over the largest over its middle half;
//                above 1 is a click at the end.
//   tail ms      on the tone, the 1 ms blocks at the end whose mean square is more than 40 dB
//                below the middle half's: the end that went silent.
//   length       on the tone, output frames over the input's frames x D.
//   short dB     the 30 ms input's output RMS relative to the input's; "empty" for no frames.
//
//   pshift_quality signals DIR              the inputs, DIR/NAME.wav (float) and NAME_s24.wav
//   pshift_quality ideal P D DIR            an ideal shifter's outputs, DIR/NAME.wav
//   pshift_quality naive SPEED IN OUT       reads IN at SPEED by dropping or repeating samples
//   pshift_quality header                   the figures' column names
//   pshift_quality measure P D DIR          the figures of DIR/NAME.wav, one line
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "quality_metrics.hpp"
#include "quality_signals.hpp"
#include "wavio/wavio.hpp"

namespace {

using quality::Setting;

const char* const kNames[] = {"sweep", "tone", "chord", "short"};

std::vector<double> input_of(const std::string& name) {
  if (name == "sweep") return quality::sweep(1.0, 1.0);
  if (name == "tone") return quality::tone(1.0, 1.0, quality::Tone::kSeconds);
  if (name == "chord") return quality::chord(1.0, 1.0);
  return quality::tone(1.0, 1.0, quality::kShortSeconds);
}

std::vector<double> ideal_of(const std::string& name, Setting s) {
  if (name == "sweep") return quality::sweep(s.pitch, s.duration);
  if (name == "tone") return quality::tone(s.pitch, s.duration, quality::Tone::kSeconds);
  if (name == "chord") return quality::chord(s.pitch, s.duration);
  return quality::tone(s.pitch, s.duration, quality::kShortSeconds);
}

bool write_mono(const std::vector<double>& samples, const std::string& path,
                wavio::Encoding encoding) {
  wavio::Signal signal;
  signal.sample_rate = quality::kRate;
  signal.bits_per_sample = encoding == wavio::Encoding::pcm24 ? 24 : 32;
  signal.channels = 1;
  signal.length = static_cast<std::int32_t>(samples.size());
  signal.samples = samples;
  const wavio::Status status = wavio::write_signal(&signal, path.c_str(), encoding);
  if (!status) std::fprintf(stderr, "pshift_quality: %s\n", status.message().c_str());
  return status.ok();
}

// The first channel of a file, or nothing if it cannot be read.
std::optional<std::vector<double>> read_mono(const std::string& path) {
  wavio::Signal signal;
  const wavio::Status status = wavio::read_signal(&signal, path.c_str());
  if (!status || signal.channels < 1) return std::nullopt;
  std::vector<double> out(static_cast<std::size_t>(signal.length));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = signal.samples[i * static_cast<std::size_t>(signal.channels)];
  }
  return out;
}

std::string db(const std::optional<double>& v) {
  if (!v) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *v);
  return text;
}

int write_signals(const std::string& dir) {
  for (const char* name : kNames) {
    const std::vector<double> x = input_of(name);
    if (!write_mono(x, dir + "/" + name + ".wav", wavio::Encoding::float32) ||
        !write_mono(x, dir + "/" + name + "_s24.wav", wavio::Encoding::pcm24)) {
      return 1;
    }
  }
  return 0;
}

int write_ideal(Setting s, const std::string& dir) {
  for (const char* name : kNames) {
    if (!write_mono(ideal_of(name, s), dir + "/" + name + ".wav", wavio::Encoding::float32)) {
      return 1;
    }
  }
  return 0;
}

// A resampler with no filter at all: output n is input floor(n * speed). Above speed 1 what
// lies above the new Nyquist frequency folds back; below 1 the repeated samples hold images.
int write_naive(double speed, const std::string& in, const std::string& out) {
  const std::optional<std::vector<double>> x = read_mono(in);
  if (!x) {
    std::fprintf(stderr, "pshift_quality: cannot read %s\n", in.c_str());
    return 1;
  }
  std::vector<double> y;
  for (std::size_t n = 0;; ++n) {
    const auto i = static_cast<std::size_t>(std::floor(static_cast<double>(n) * speed));
    if (i >= x->size()) break;
    y.push_back((*x)[i]);
  }
  return write_mono(y, out, wavio::Encoding::float32) ? 0 : 1;
}

void print_header() {
  std::printf("%12s %10s %10s %10s %8s %8s %8s %8s\n", "alias/image", "spur_sweep", "spur_tone",
              "spur_chord", "end_step", "tail_ms", "length", "short_dB");
}

int measure(Setting s, const std::string& dir) {
  std::string alias = "fail", spur_sweep = "fail", spur_tone = "fail", spur_chord = "fail";
  std::string step = "fail", tail = "fail", length = "fail", short_db = "fail";
  if (const auto y = read_mono(dir + "/sweep.wav")) {
    const quality::SweepFigures f = quality::measure_sweep(*y, s);
    alias = db(f.alias_or_image);
    spur_sweep = db(f.spurious);
  }
  if (const auto y = read_mono(dir + "/tone.wav")) {
    const double f = quality::Tone::kFrequency;
    spur_tone = db(quality::measure_spurious(*y, s, {f}, quality::Tone::kSeconds));
    const quality::EndFigures e =
        quality::measure_end(*y, s, quality::frames_of(quality::Tone::kSeconds));
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", e.final_step);
    step = text;
    std::snprintf(text, sizeof text, "%.1f", e.silent_tail_ms);
    tail = text;
    std::snprintf(text, sizeof text, "%.4f", e.length_ratio);
    length = text;
  }
  if (const auto y = read_mono(dir + "/chord.wav")) {
    const std::vector<double> f(std::begin(quality::Chord::kFrequencies),
                                std::end(quality::Chord::kFrequencies));
    spur_chord = db(quality::measure_spurious(*y, s, f, quality::Chord::kSeconds));
  }
  if (const auto y = read_mono(dir + "/short.wav")) {
    const std::optional<double> r = quality::relative_rms_db(*y, input_of("short"));
    short_db = r ? db(r) : "empty";
  }
  std::printf("%12s %10s %10s %10s %8s %8s %8s %8s\n", alias.c_str(), spur_sweep.c_str(),
              spur_tone.c_str(), spur_chord.c_str(), step.c_str(), tail.c_str(), length.c_str(),
              short_db.c_str());
  return 0;
}

std::optional<double> number(const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v) || v <= 0.0) return std::nullopt;
  return v;
}

int usage() {
  std::fprintf(stderr,
               "usage: pshift_quality signals DIR | ideal P D DIR | naive SPEED IN OUT |\n"
               "       header | measure P D DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "header") {
    print_header();
    return 0;
  }
  if (args.size() == 2 && args[0] == "signals") return write_signals(args[1]);
  if (args.size() == 4 && args[0] == "naive") {
    const std::optional<double> speed = number(argv[2]);
    return speed ? write_naive(*speed, args[2], args[3]) : usage();
  }
  if (args.size() == 4 && (args[0] == "ideal" || args[0] == "measure")) {
    const std::optional<double> p = number(argv[2]);
    const std::optional<double> d = number(argv[3]);
    if (!p || !d) return usage();
    const Setting s{*p, *d};
    return args[0] == "ideal" ? write_ideal(s, args[3]) : measure(s, args[3]);
  }
  return usage();
}
