// Temporary files that a fatal signal must not leave behind: while one is being written it is
// registered here, by its folder's descriptor and its short name, and once a program has asked
// for it (wavio::cleanup_on_signals), a handler removes every registered file, then lets the
// signal end the process as it would have. The handler is installed for every signal whose
// default action ends the process (SIGINT, SIGTERM, SIGPIPE, SIGXFSZ, SIGSEGV, ...), and only
// while that default action is still in place, so a program's own handlers and ignored signals
// stay as they are. Files are registered whether or not it was asked for, so that a program
// that asks late still has the files open before covered.
#pragma once

namespace wavio::detail {

struct TempEntry;

// Registers the file `name` in the folder open as `folder`; there is room for any number of
// files. Null when `name` is too long for an entry or memory ran out: the file is then not
// removed on a signal, and everything else works as before. `folder` must stay open until
// unregister_temp.
TempEntry* register_temp(int folder, const char* name) noexcept;
void unregister_temp(TempEntry* entry) noexcept;

// Installs the handlers; the first call does, later ones find them in place. False where the
// signals' actions cannot be read.
bool install_temp_cleanup() noexcept;

}  // namespace wavio::detail
