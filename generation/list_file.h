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

  // For files that are replaced together: puts this one in place as Commit does, but
  // keeps the old file (under a temporary name, which a signal removes) until Forget()
  // drops it as Commit would have, or RestorePrevious() puts it back (or removes the new
  // file where there was none). Destroyed in between, it forgets.
  void CommitKeepingPrevious();
  // Whether the target is again as it was before the commit.
  bool RestorePrevious() noexcept;
  void Forget() noexcept;
  const std::filesystem::path& target() const noexcept { return target_; }

 private:
  // How the new list took the target's name, which decides how the old one comes back.
  enum class Placement { kExchanged, kRenamedOverLinkedPrevious, kRenamed };

  void OpenFolder(const std::filesystem::path& folder);
  void Open();
  void RemoveStaleNamesIfAlone();
  void HoldFolderShared();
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
  std::optional<Placement> kept_;        // set by CommitKeepingPrevious until Forget or restore
  bool anonymous_ = false;               // opened with O_TMPFILE, so it has no name yet
  bool canSync_ = true;                  // false for a folder that may be written but not read
  bool holdingFolder_ = false;           // shared, while a name of this file may exist
  std::vector<std::string> leftBehind_;  // names Discard could not remove
  // Bytes written since the disk was last asked to take them.
  std::size_t unflushed_ = 0;
  // Started with the first write and joined when the file goes; holds only a
  // descriptor of its own.
  bool cacheDropTried_ = false;
  int oldListFd_ = -1;
  detail::SpareThread cacheDropper_;
};

// Commits `files` one after the other with the ending signals held back, so that they
// are replaced all or none: where one fails, those before it get their old files back
// before its failure is rethrown, naming in its notRestored any that could not.
void CommitInTurn(std::span<AtomicFile* const> files);

}  // namespace lintaro
