// Which chunks of an input stay true of a program's output. The chunks that describe the audio
// (`fmt `, `fact`, `data`, `ds64`) are made anew by the writer; a chunk that the change of
// samples makes false is dropped; every other chunk is carried byte for byte, before or after
// the data as it stood.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "status_lines.hpp"
#include "wavio/wavio.hpp"

namespace wavio_programs {

// What a program does to the audio on its way through.
struct AudioChange {
  bool samples = false;   // the sample values change (another width, coding, processing)
  bool channels = false;  // the channels are mixed or rearranged
  bool length = false;    // the duration changes, so positions in frames no longer hold
};

struct CarriedChunks {
  std::vector<std::pair<wavio::RawChunk, wavio::ChunkPlace>> chunks;
  // One line per chunk of the input: "kept", "rebuilt" or "dropped", with why.
  std::vector<std::string> notes;
  // The chunks cut short or lost, on one line for a warning; empty where every chunk was read.
  std::string warning;
};

// Why a chunk is false after `change`, or an empty string while it holds. PEAK holds the peak of
// each channel; chna assigns the channels.
inline std::string made_false(const std::string& id, const AudioChange& change) {
  if (id == "PEAK" && change.samples) return "the peak values change with the samples";
  if (id == "PEAK" && change.channels) return "the channels change";
  if (id == "chna" && change.channels) return "the channels change";
  if ((id == "cue " || id == "smpl") && change.length) return "the frame positions change";
  return {};
}

// Reads the chunks of the open input and decides about each. Never fails: a chunk that cannot be
// read (one a stream did not keep) is noted as dropped, and out->warning says so.
inline void carried_chunks(wavio::Reader* in, const AudioChange& change, CarriedChunks* out) {
  *out = CarriedChunks{};
  const std::vector<wavio::ChunkInfo>& chunks = in->info().chunks;
  bool after_data = false;
  std::string& warnings = out->warning;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::string& id = chunks[i].id;
    const std::string quoted = "\"" + id + "\" (" + std::to_string(chunks[i].size) + " bytes)";
    if (wavio::is_audio_chunk(id)) {
      out->notes.push_back("rebuilt " + quoted);
      after_data = after_data || id == "data";
      continue;
    }
    if (const std::string why = made_false(id, change); !why.empty()) {
      out->notes.push_back("dropped " + quoted + ": " + why);
      continue;
    }
    wavio::RawChunk chunk;
    wavio::Status st = in->chunk(i, &chunk);
    if (const std::string said = status_line(st); !said.empty()) {
      // A chunk cut short is carried as far as it goes; one a stream did not keep is lost.
      if (!warnings.empty()) warnings += "; ";
      warnings += said;
    }
    if (!st) {
      out->notes.push_back("dropped " + quoted + ": " + st.message());
      continue;
    }
    // The labels, notes and regions of cue points are positions too.
    if (change.length && id == "LIST" && chunk.body.size() >= 4 &&
        std::string(chunk.body.begin(), chunk.body.begin() + 4) == "adtl") {
      out->notes.push_back("dropped " + quoted + ": the frame positions change");
      continue;
    }
    out->notes.push_back("kept " + quoted +
                         (after_data ? std::string(" after the data") : std::string()));
    out->chunks.emplace_back(std::move(chunk), after_data ? wavio::ChunkPlace::after_data
                                                          : wavio::ChunkPlace::before_data);
  }
}

// Hands the carried chunks to a writer before it opens its file.
inline wavio::Status add_carried(wavio::Writer* out, const CarriedChunks& carried) {
  for (const auto& [chunk, place] : carried.chunks) {
    if (wavio::Status st = out->add_chunk(chunk, place); !st) return st;
  }
  return {};
}

}  // namespace wavio_programs
