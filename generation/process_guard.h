// What a process that holds secrets and writes them to files sets up at its start.
#pragma once

#include <signal.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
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

// Holds the signals above back on the calling thread while it lives: one that comes
// meanwhile waits, pending, until this goes. A thread started meanwhile holds them back
// for good, so that they always reach a thread that holds them back while it must: every
// thread the core starts is started under one.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() noexcept;
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

// A temporary file's name in a folder, removed if one of the signals above ends the
// process, and when this goes, unless released. It holds its place among the names the
// signal handler reads from the moment it is made, before the file has the name, so that
// a run without one fails before any work. Move-only: one owner for each place.
class TemporaryName {
 public:
  TemporaryName() noexcept = default;
  // A place for a name of up to `longest` bytes in the folder `dirFd` (which must stay
  // open while this has a name), for the temporary file of `file`; throws
  // Error(kTemporaryNames) where there is none: with EMFILE where every place is taken
  // (too many lists at once in this process), ENAMETOOLONG where the name would not fit.
  TemporaryName(int dirFd, std::size_t longest, const std::filesystem::path& file);
  ~TemporaryName() { Remove(); }
  TemporaryName(TemporaryName&& other) noexcept;
  TemporaryName& operator=(TemporaryName&& other) noexcept;
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  // The file was just given `name` (of at most the bytes reserved): a signal removes it
  // from now on, and so does Remove.
  void Take(std::string name) noexcept;
  // The name belongs to a finished file now, or to none: it is neither removed nor
  // watched any more, and the place is given up.
  void Release() noexcept;
  // Removes the name, if there is one, and gives up the place; returns the name where it
  // could not be removed (errno says why), empty otherwise.
  std::string Remove() noexcept;

  // Empty until Take, and after Release or Remove.
  const std::string& name() const noexcept { return name_; }

 private:
  int slot_ = -1;  // the place held, -1 for none
  int dirFd_ = -1;
  std::string name_;
};

}  // namespace lintaro
