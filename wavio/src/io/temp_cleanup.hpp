// Temporary files that a SIGINT, SIGTERM or SIGHUP must not leave behind: while one is being
// written its name is registered here, and a handler removes every registered file, then lets
// the signal end the process as it would have. The handler is installed only for signals that
// still have their default action, so a program's own handlers stay as they are.
#pragma once

namespace wavio::detail {

// Returns a slot to pass to unregister_temp, or -1 when every slot is taken (the file is then
// not removed on a signal; everything else works as before).
int register_temp(const char* path) noexcept;
void unregister_temp(int slot) noexcept;

}  // namespace wavio::detail
