#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace lintaro {

// A file could not be created, written, synced or put in place.
class FileError : public std::runtime_error {
 public:
  FileError(const std::filesystem::path& file, int error);
  FileError(const std::filesystem::path& file, const std::string& reason);
};

// Replaces `target` all at once: the content goes to an unnamed file in the same
// folder (owner-only), which takes the target's name only after it is complete
// and synced. Until Commit() succeeds the target is untouched; a destroyed,
// uncommitted AtomicFile leaves nothing behind.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::span<const char> bytes);
  void Commit();

 private:
  void Open();
  void RemoveStaleTemporaries();
  void LinkUnderTemporaryName();
  void LinkPreviousUnderTemporaryName();
  void Discard() noexcept;
  [[noreturn]] void Fail(int error);

  std::filesystem::path target_;
  std::string name_;          // the target's name within its folder
  std::string tempName_;      // set once the file has a name in the folder
  std::string previousName_;  // a second name of the old list while it may be restored
  int dirFd_ = -1;
  int fd_ = -1;
  bool anonymous_ = false;  // opened with O_TMPFILE, so it has no name yet
};

}  // namespace lintaro
