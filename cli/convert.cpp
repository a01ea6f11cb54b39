#include "convert.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "audio_seconds.hpp"
#include "carried_chunks.hpp"
#include "format_names.hpp"
#include "output_checks.hpp"
#include "report.hpp"
#include "stream_path.hpp"

namespace wavio_cli {
namespace {

constexpr std::int64_t kBlockFrames = 16384;

// Copies every frame in the sample type that holds the source exactly, so that a file converted
// to its own encoding comes out the same: 16-bit values for the encodings of 16 bits or fewer
// (from 16-bit PCM to 16-bit PCM a copy of the bytes), 32-bit values for 24-bit and 32-bit PCM,
// doubles for float. The writer codes an integer by its top bits and a double by quantisation.
template <class Sample>
bool copy_frames(wavio::Reader* in, wavio::Writer* out) {
  std::vector<Sample> block(static_cast<std::size_t>(kBlockFrames) * in->info().channels);
  for (;;) {
    std::int64_t got = 0;
    if (!report(in->read(block.data(), kBlockFrames, &got))) return false;
    if (got == 0) return true;
    if (!report(out->write(block.data(), got))) return false;
  }
}

bool copy_frames(wavio::Reader* in, wavio::Writer* out) {
  const wavio::EncodingInfo& source = *wavio::encoding_info(in->info().encoding);
  if (source.floating) return copy_frames<double>(in, out);
  if (source.linear && source.bits_per_sample > 16) return copy_frames<std::int32_t>(in, out);
  return copy_frames<std::int16_t>(in, out);
}

// Writes each frame as the mean of its channels, their sum in channel order divided by their
// number in doubles ((L + R) / 2 for two), which the writer then quantises like any other sample.
bool copy_averaged(wavio::Reader* in, wavio::Writer* out) {
  const auto channels = static_cast<std::size_t>(in->info().channels);
  std::vector<double> block(static_cast<std::size_t>(kBlockFrames) * channels);
  std::vector<double> mono(kBlockFrames);
  for (;;) {
    std::int64_t got = 0;
    if (!report(in->read(block.data(), kBlockFrames, &got))) return false;
    if (got == 0) return true;
    for (std::int64_t i = 0; i < got; ++i) {
      const double* frame = block.data() + static_cast<std::size_t>(i) * channels;
      double sum = frame[0];
      for (std::size_t c = 1; c < channels; ++c) sum += frame[c];
      mono[static_cast<std::size_t>(i)] = sum / static_cast<double>(channels);
    }
    if (!report(out->write(mono.data(), got))) return false;
  }
}

// What -v says of one chunk of the output: carried from the input byte for byte, made anew in
// place of the input's, or new (a fact chunk the input did not need).
std::string chunk_origin(const std::string& id, const wavio_programs::CarriedChunks& carried,
                         const std::vector<wavio::ChunkInfo>& input_chunks) {
  if (!wavio::is_audio_chunk(id)) {
    for (const auto& [chunk, place] : carried.chunks) {
      if (chunk.id == id) return "kept";
    }
    return "new";
  }
  for (const wavio::ChunkInfo& chunk : input_chunks) {
    if (chunk.id == id) return "rebuilt";
  }
  return "new";
}

// The -v lines: the input's chunks that were dropped and why, then the chunks of the output as
// it was written, read back from the file. Nothing is read back from a stream, so there the
// lines name the carried chunks, whose sizes are the input's.
void tell_chunks(const ConvertJob& job, const wavio_programs::CarriedChunks& carried,
                 const std::vector<wavio::ChunkInfo>& input_chunks) {
  for (const std::string& note : carried.notes) {
    if (note.starts_with("dropped")) report_failure(wavio::printable_name(job.input) + ": " + note);
  }
  const std::string output = wavio::printable_name(job.output);
  const auto tell = [&output](const std::string& id, const std::string& size,
                              const std::string& origin) {
    report_failure(output + ": \"" + id + "\"" + size + ", " + origin);
  };
  if (wavio_programs::is_stream(job.output)) {
    for (const auto& [chunk, place] : carried.chunks) {
      tell(chunk.id, " (" + std::to_string(chunk.body.size()) + " bytes)", "kept");
    }
    return;
  }
  wavio::FileDescription written;
  if (!report(wavio::describe_file(job.output.c_str(), &written))) return;
  for (const wavio::ChunkInfo& chunk : written.chunks) {
    tell(chunk.id, " (" + std::to_string(chunk.size) + " bytes)",
         chunk_origin(chunk.id, carried, input_chunks));
  }
}

}  // namespace

int convert(const ConvertJob& job) {
  if (job.no_clobber && wavio_programs::would_replace(job.output.c_str())) {
    report_failure(wavio::printable_name(job.output) + ": exists, and --no-clobber keeps it");
    return 1;
  }
  wavio::Reader in;
  const bool standard_input = job.input == "-";
  if (!report(standard_input ? in.open_stream(stdin, "-") : in.open(job.input.c_str()))) return 1;
  const wavio::StreamInfo& info = in.info();
  if (job.audio_seconds != nullptr) *job.audio_seconds = wavio_programs::audio_seconds(info);
  const bool averaged = job.mono && info.channels > 1;
  const int channels = averaged ? 1 : info.channels;
  if (const int most = max_channels(job.encoding); channels > most) {
    report_failure(wavio::printable_name(job.input) + ": " + wavio::encoding_name(job.encoding) +
                   (most == 1 ? std::string(" holds one channel")
                              : " holds at most " + std::to_string(most) + " channels") +
                   " and the input has " + std::to_string(channels) +
                   "; --mono averages them into one");
    return 1;
  }

  // The frame count is declared where it is known, so that a file that would be too large is
  // refused before any work. A stream's length is known only once it ends, since it may end
  // before its header says: into a file that is replaced the count is left open and written at
  // the end; into a pipe the output goes with placeholder sizes.
  const bool unknown_length = wavio_programs::is_stream(job.input);
  const std::int64_t frames = unknown_length ? wavio::Writer::unknown_frames : info.frames;
  wavio::Writer out;
  wavio_programs::CarriedChunks carried;
  if (!job.strip) {
    const wavio_programs::AudioChange change{job.encoding != info.encoding, averaged};
    wavio_programs::carried_chunks(&in, change, &carried);
    report_warning(carried.warning);
    if (!report(wavio_programs::add_carried(&out, carried))) return 1;
  }
  const wavio::Status opened =
      job.output == "-"
          ? out.open_stream(stdout, "-", job.encoding, channels, info.sample_rate, frames)
          : out.open(job.output.c_str(), job.encoding, channels, info.sample_rate, frames);
  if (!report(opened)) return 1;
  if (!(averaged ? copy_averaged(&in, &out) : copy_frames(&in, &out))) return 1;
  if (!report(out.commit())) return 1;
  if (job.verbose) tell_chunks(job, carried, info.chunks);
  return 0;
}

}  // namespace wavio_cli
