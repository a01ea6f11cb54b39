// The kind of failure a program met on the file it works on, kept for the batch summary: each
// program notes the failures it reports, and a batch worker takes the note after each file.
#pragma once

#include "wavio/wavio.hpp"

namespace wavio_batch {

// Keeps `kind` unless a failure was noted already since the last take_failure().
void note_failure(wavio::Error kind);

// The first failure noted since the last call, or Error::none; clears the note.
wavio::Error take_failure();

}  // namespace wavio_batch
