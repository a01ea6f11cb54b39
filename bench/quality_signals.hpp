// The test signals of the quality benchmark, defined once as functions of time so that the
// harness can write both the inputs and the exact output an ideal shifter would give.
#pragma once

#include <cstddef>
#include <vector>

namespace quality {

constexpr int kRate = 44100;
constexpr double kNyquist = kRate / 2.0;

// A linear sweep from 20 Hz to 22 kHz over 10 s at -6 dBFS, with 10 ms raised-cosine fades
// so that its own start and end add no broadband click.
struct Sweep {
  static constexpr double kStart = 20.0;
  static constexpr double kEnd = 22000.0;
  static constexpr double kSeconds = 10.0;
  static constexpr double kAmplitude = 0.5;
  static constexpr double kFade = 0.010;
  // The instantaneous frequency at input time t (seconds).
  static double frequency(double t) { return kStart + (kEnd - kStart) * t / kSeconds; }
};

// 755 Hz at -2 dBFS for 2 s, phased so that the last sample is the peak: loud to its very end.
struct Tone {
  static constexpr double kFrequency = 755.0;
  static constexpr double kAmplitude = 0.7943282347242815;  // -2 dBFS
  static constexpr double kSeconds = 2.0;
};

// Four tones of an A major chord (220, 277.18, 329.63, 440 Hz) at -14 dBFS each, 4 s, with
// 10 ms fades.
struct Chord {
  static constexpr double kFrequencies[4] = {220.0, 277.1826309768721, 329.6275569128699, 440.0};
  static constexpr double kAmplitude = 0.2;
  static constexpr double kSeconds = 4.0;
  static constexpr double kFade = 0.010;
};

// 30 ms of the tone, ending at its peak like the long one.
constexpr double kShortSeconds = 0.030;

// Frames of each input.
std::size_t frames_of(double seconds);

// The inputs. `pitch` multiplies every frequency and `duration` stretches time, so (1, 1)
// gives the input itself and any other pair the output an ideal shifter would write for that
// setting: the same envelope on the output's time axis, every frequency times `pitch`, and
// nothing where a frequency would land above the Nyquist frequency (the sweep fades out as it
// crosses 0.93 to 0.97 of it).
std::vector<double> sweep(double pitch, double duration);
std::vector<double> tone(double pitch, double duration, double seconds);
std::vector<double> chord(double pitch, double duration);

}  // namespace quality
