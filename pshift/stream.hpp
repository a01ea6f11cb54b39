// The pitch shift from a source to a sink in constant memory: the input read a block at a time
// into the chained stages (ShiftChain), their output written a block at a time, in the caller's
// thread (and the resampler's helper, where the options allow one). The output is bit for bit
// what the whole-record form of the algorithm gives.
#pragma once

#include <cstdint>

#include "sample_io.hpp"
#include "shift_settings.hpp"
#include "wavio/wavio.hpp"

namespace pshift {

// Reads the `length` samples of `in` (at `sample_rate`) and writes the `length` samples of the
// pitch shift to `out`: the octave up of the splice-and-resample algorithm over the whole record,
// bit for bit. Refuses what check_shift refuses (a sample rate below kMinSampleRate, lengths
// past kMaxStreamLength), with `name` in front: positions are 64-bit. Memory depends on the sample
// rate and the options, not on the length. A failure stops the work; it is returned as the source
// or sink gave it, or with `name` in front where it is the stream's own (the input ending early, no
// memory, no helper thread).
//
// `length` may be kUnknownLength: the input then runs until `in` gives no more frames, and the
// output is the one its length would have given, bit for bit; more than kMaxUnknownLength
// frames fail. The same holds for every overload below.
wavio::Status pitch_shift_stream(std::int32_t sample_rate, std::int64_t length, SampleSource* in,
                                 SampleSink* out, const char* name,
                                 const StreamOptions& options = {});

// Whether pitch_shift_stream takes `length` samples at `sample_rate` with `settings`; the
// failure says why, without a file name. It is check_streamed_time_scale at the settings'
// stretch rate, and the output length below kMaxStreamLength too.
wavio::Status check_shift(std::int32_t sample_rate, std::int64_t length,
                          const ShiftSettings& settings);

// The most channels a stream takes.
inline constexpr std::int32_t kMaxChannels = 1024;

// The same for `length` frames of 1 to kMaxChannels channels. The channels are shifted together,
// so that their image holds: each splice's period is found once, on the mean of the channels,
// and every channel is spliced, cross-faded and resampled with it, each exactly as a mono input
// is. The period of 16-bit frames is that of their exact mean while PeriodFinder can search on
// the integer sums (up to kMaxExactSumChannels channels); the period of wider samples, and of
// more channels, is the direct-form search on the mean formed in doubles,
// (((x0 + x1) + x2) + ...) / channels. For two channels both are the mid (l + r) / 2, and
// where the channels are equal the mean is that channel (up to rounding for 64-bit float with
// more than two channels), so each output channel is the mono output of it. Other channel
// counts are refused.
wavio::Status pitch_shift_stream(std::int32_t sample_rate, std::int64_t length,
                                 std::int32_t channels, SampleSource* in, SampleSink* out,
                                 const char* name, const StreamOptions& options = {});

// The same with any settings: the output has shifted_length(length, settings) frames, each
// channel the time scale at stretch_rate() read back at resample_speed() (the linked period as
// above); without a band limit, bit for bit the whole-record form where the resampler's speed is
// 2 or every position is whole, and within the rounding of AnySpeedResampler elsewhere.
wavio::Status pitch_shift_stream(std::int32_t sample_rate, std::int64_t length,
                                 std::int32_t channels, const ShiftSettings& settings,
                                 SampleSource* in, SampleSink* out, const char* name,
                                 const StreamOptions& options = {});

// At most how many output frames the stream lags behind its input when it is never short of
// time: once n input frames have been read, the first shifted_length(n, settings) less this
// many output frames have been written. It counts the input that a splice looks ahead, the
// frames a stage waits for before it hands them on, and the kernel's reach.
std::int64_t stream_latency(std::int32_t sample_rate, std::int32_t channels,
                            const ShiftSettings& settings, const StreamOptions& options = {});

}  // namespace pshift
