// What a process that holds secrets and writes them to files sets up at its start.
#pragma once

#include <string_view>

namespace lintaro {

// No core dump (it would hold passwords), "PROGRAM: out of memory" and exit status 1
// when memory runs out, standard streams that were closed at start
// held by a /dev/null that refuses writes, a write past a file-size limit that fails
// instead of killing the process with SIGXFSZ, and on SIGINT, SIGTERM, SIGHUP or
// SIGQUIT the temporary names of unfinished lists removed before the process ends
// as that signal would end it. A signal the process was started with ignored stays
// ignored. Call once, early in main.
void GuardProcess(std::string_view program);

// While registered, a temporary name in the folder `dirFd` is removed if one of the
// signals above ends the process; -1 where every place is taken. For AtomicFile.
int RegisterTemporary(int dirFd, std::string_view name) noexcept;
void UnregisterTemporary(int slot) noexcept;

}  // namespace lintaro
