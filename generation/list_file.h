// The list file writer: a file replaced all at once, and what it refuses to replace.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generation/detail/spare_thread.h"
#include "generation/error.h"
#include "generation/process_guard.h"

namespace lintaro {

// Replaces `target` all at once: the content goes to an unnamed file in the same
// folder (owner-only), which takes the target's name only after it is complete
// and synced. Until Commit() succeeds the target is untouched; a destroyed,
// uncommitted AtomicFile leaves nothing behind where the folder lets it remove.
// A target that is anything but a regular file is refused before any work. Failures
// throw Error: kWriteFile with the errno, kNotRegularFile with what stands there instead,
// each with the temporary names that could not be removed.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::span<const char> bytes);
  void Commit();

  // For files replaced together, one after the other: commits as Commit does, but the
  // old file stays reachable until Keep() lets it go or Undo() puts it back (where there
  // was none, the new file goes). Destroyed in between, it puts the old one back.
  void CommitUndoably();
  void Keep() noexcept;
  // Whether the target is again as it was before the commit.
  bool Undo() noexcept;

 private:
  // How the new list took the target's name, which decides how the old one comes back.
  enum class Placement { kExchanged, kRenamedOverLinkedPrevious, kRenamed };

  void OpenFolder(const std::filesystem::path& folder);
  void Open();
  void LockFolder();
  void StartDroppingOldListFromCache() noexcept;
  void RemoveStaleTemporaries();
  bool IsTemporaryName(std::string_view entry) const;
  void LinkUnderTemporaryName();
  void LinkPreviousUnderTemporaryName();
  std::optional<FileKind> KindAt(const std::string& name);
  Placement PutInPlace();
  Placement PlaceAndSync();
  bool RestorePrevious(Placement placement) noexcept;
  void Discard() noexcept;
  [[noreturn]] void Fail(int error);
  [[noreturn]] void Refuse(FileKind kind);

  std::filesystem::path target_;
  std::string name_;        // the target's name within its folder
  std::string tempPrefix_;  // what temporary names start with: the name, shortened to fit
  TemporaryName temp_;      // the file's name in the folder, once it has one
  TemporaryName previous_;  // a second name of the old list while it may be restored
  int dirFd_ = -1;
  int fd_ = -1;
  bool anonymous_ = false;               // opened with O_TMPFILE, so it has no name yet
  bool canSync_ = true;                  // false for a folder that may be written but not read
  std::vector<std::string> leftBehind_;  // names Discard could not remove
  std::optional<Placement> undoable_;    // committed, the old file still reachable
  // Bytes written since the disk was last asked to take them.
  std::size_t unflushed_ = 0;
  // Started with the first write and joined when the file goes; holds only a
  // descriptor of its own.
  bool cacheDropTried_ = false;
  int oldListFd_ = -1;
  detail::SpareThread cacheDropper_;
};

}  // namespace lintaro
