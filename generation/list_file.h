#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace lintaro {

// A file could not be created, written, synced or put in place.
class FileError : public std::runtime_error {
 public:
  FileError(std::filesystem::path file, int error);
  const std::filesystem::path& file() const noexcept { return file_; }
  int error() const noexcept { return error_; }  // the errno that says why

 private:
  std::filesystem::path file_;
  int error_;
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
  // How the new list took the target's name, which decides how the old one comes back.
  enum class Placement { kExchanged, kRenamedOverLinkedPrevious, kRenamed };

  void Open();
  void RemoveStaleTemporaries();
  void LinkUnderTemporaryName();
  void LinkPreviousUnderTemporaryName();
  Placement PutInPlace();
  void RestorePrevious(Placement placement) noexcept;
  void Discard() noexcept;
  [[noreturn]] void Fail(int error);

  std::filesystem::path target_;
  std::string name_;          // the target's name within its folder
  std::string tempName_;      // set once the file has a name in the folder
  std::string previousName_;  // a second name of the old list while it may be restored
  int dirFd_ = -1;
  int fd_ = -1;
  bool anonymous_ = false;  // opened with O_TMPFILE, so it has no name yet
  // Bytes written since the disk was last asked to take them.
  std::size_t unflushed_ = 0;
};

}  // namespace lintaro
