#include "convert.hpp"

#include <cstdint>
#include <vector>

#include "format_names.hpp"
#include "report.hpp"
#include "stream_path.hpp"

namespace wavio_cli {
namespace {

constexpr std::int64_t kBlockFrames = 16384;

// Copies every frame. A decoded sample is exactly a 16-bit value, and the writer codes a
// 16-bit value as it codes that value as a double, so 16-bit blocks give the same file as
// doubles at less cost; from 16-bit PCM to 16-bit PCM they are a copy of the bytes.
bool copy_frames(wavio::Reader* in, wavio::Writer* out) {
  std::vector<std::int16_t> block(kBlockFrames * in->info().channels);
  for (;;) {
    std::int64_t got = 0;
    if (!report(in->read(block.data(), kBlockFrames, &got))) return false;
    if (got == 0) return true;
    if (!report(out->write(block.data(), got))) return false;
  }
}

// Writes each stereo frame as the mean of its channels, (L + R) / 2 in doubles, which the
// writer then quantises like any other sample.
bool copy_averaged(wavio::Reader* in, wavio::Writer* out) {
  std::vector<double> block(kBlockFrames * 2);
  std::vector<double> mono(kBlockFrames);
  for (;;) {
    std::int64_t got = 0;
    if (!report(in->read(block.data(), kBlockFrames, &got))) return false;
    if (got == 0) return true;
    for (std::int64_t i = 0; i < got; ++i) mono[i] = (block[2 * i] + block[2 * i + 1]) / 2;
    if (!report(out->write(mono.data(), got))) return false;
  }
}

}  // namespace

int convert(const ConvertJob& job) {
  wavio::Reader in;
  const bool standard_input = job.input == "-";
  if (!report(standard_input ? in.open_stream(stdin, "-") : in.open(job.input.c_str()))) return 1;
  const wavio::StreamInfo& info = in.info();
  const bool averaged = job.mono && info.channels == 2;
  const int channels = averaged ? 1 : info.channels;
  if (channels == 2 && !holds_stereo(job.encoding)) {
    report_failure(wavio::printable_name(job.input) + ": " + wavio::encoding_name(job.encoding) +
                   " holds one channel and the input has 2; --mono averages them into one");
    return 1;
  }

  // The frame count is declared, so that a pipe, a device or an open descriptor can take the
  // file and a file that would be too large is refused before any work. Only a stream, whose
  // length is known once it ends, is written to a file that is replaced with the count left
  // open.
  const bool output_in_order =
      job.output == "-" || wavio::Writer::writes_in_order(job.output.c_str());
  const std::int64_t frames =
      is_stream(job.input) && !output_in_order ? wavio::Writer::unknown_frames : info.frames;
  wavio::Writer out;
  const wavio::Status opened =
      job.output == "-"
          ? out.open_stream(stdout, "-", job.encoding, channels, info.sample_rate, frames)
          : out.open(job.output.c_str(), job.encoding, channels, info.sample_rate, frames);
  if (!report(opened)) return 1;
  if (!(averaged ? copy_averaged(&in, &out) : copy_frames(&in, &out))) return 1;
  return report(out.commit()) ? 0 : 1;
}

}  // namespace wavio_cli
