// The list file writer: a file replaced all at once, and what it refuses to replace.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generation/detail/spare_thread.h"
#include "generation/error.h"
#include "generation/process_guard.h"

namespace lintaro {

class AtomicFile;
namespace detail {
struct SetMember;
}

// Commits `files` one after the other with the ending signals held back, so that they
// are replaced all or none: where one fails, those before it get their old files back
// before its failure is rethrown, naming in its notRestored any that could not. Of two
// files or more, every new file is synced and
// named, and a journal beside the first names them all, before the first rename; a run
// that ends before the journal goes leaves it for the next writer into that folder, and
// so does one whose old file could not be put back, which keeps its name in the set.
void CommitInTurn(std::span<AtomicFile* const> files);

// Replaces `target` all at once: the content goes to an unnamed file in the same
// folder (owner-only), which takes the target's name only after it is complete
// and synced. Until Commit() succeeds the target is untouched; a destroyed,
// uncommitted AtomicFile leaves nothing behind where the folder lets it remove.
// A target that is anything but a regular file is refused before any work. Failures
// throw Error: kWriteFile with the errno, kNotRegularFile with what stands there instead,
// each with the temporary names that could not be removed. Where a failed folder sync
// leaves the new file in place, the target is in notRestored and the name that keeps the
// old one in leftBehind.
//
// Opening it first finishes or undoes, in its folder, the sets of files (CommitInTurn) of
// runs that ended while putting them in place, and tells the notice below of each.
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
  // Whether the target is again as it was before the commit. An old file that could not be
  // put back keeps its name in the set.
  bool RestorePrevious() noexcept;
  void Forget() noexcept;
  const std::filesystem::path& target() const noexcept { return target_; }

 private:
  friend void CommitInTurn(std::span<AtomicFile* const> files);

  // How the new list took the target's name, which decides how the old one comes back.
  enum class Placement { kExchanged, kRenamedOverLinkedPrevious, kRenamed };

  void OpenFolder(const std::filesystem::path& folder);
  void Open();
  void RemoveStaleNamesIfAlone();
  void HoldFolderShared();
  void StartDroppingOldListFromCache() noexcept;
  void RemoveStaleTemporaries();
  bool IsTemporaryName(std::string_view entry) const;
  bool LinkAs(const char* name);
  void LinkUnderTemporaryName();
  void LinkPreviousUnderTemporaryName();
  std::optional<FileKind> KindAt(const std::string& name);
  Placement PutInPlace();
  void ReadyToPlace();
  Placement PlaceAndSync();
  Placement PlaceNamedAndSync();
  detail::SetMember ReadyForSet();
  void NameForSet(const detail::SetMember& member);
  void SyncFolder();
  bool RestorePrevious(Placement placement) noexcept;
  // After a failed put-back, nothing the old file lives in goes: its names in a set stay
  // for the journal's repair, and a lone file's old list takes a set's name, which no
  // clean-up removes, told in leftBehind with the target in notRestored.
  void KeepPrevious() noexcept;
  void Discard() noexcept;
  [[noreturn]] void Fail(int error);
  [[noreturn]] void Refuse(FileKind kind);

  std::filesystem::path target_;
  std::filesystem::path folderPath_;  // absolute, for a set's journal
  std::string name_;                  // the target's name within its folder
  std::string tempPrefix_;            // what temporary names start with: the name, shortened to fit
  TemporaryName temp_;                // the file's name in the folder, once it has one
  TemporaryName previous_;            // a second name of the old list while it may be restored
  int dirFd_ = -1;
  int fd_ = -1;
  std::optional<Placement> kept_;        // set by CommitKeepingPrevious until Forget or restore
  std::string setPrevious_;              // in a set, the name a second name of the old list takes
  bool anonymous_ = false;               // opened with O_TMPFILE, so it has no name yet
  bool canSync_ = true;                  // false for a folder that may be written but not read
  bool holdingFolder_ = false;           // shared, while a name of this file may exist
  bool previousKept_ = false;            // the old file could not be put back, and kept its name
  std::vector<std::string> leftBehind_;  // names Discard could not remove
  // Bytes written since the disk was last asked to take them.
  std::size_t unflushed_ = 0;
  // Started with the first write and joined when the file goes; holds only a
  // descriptor of its own.
  bool cacheDropTried_ = false;
  int oldListFd_ = -1;
  detail::SpareThread cacheDropper_;
};

// What a writer found of a run that ended while putting a set of files in place, and what
// it made of them.
struct InterruptedSet {
  std::vector<std::filesystem::path> files;
  // Each file now the run's new one; otherwise each is its old one again (or absent, as
  // it was before the run).
  bool completed = false;
  // Where a file could be made neither: it, and the errno of the call that failed. The
  // journal then stays, for the next writer to try again.
  std::filesystem::path failed;
  int error = 0;
};

using InterruptedSetNotice = std::function<void(const InterruptedSet&)>;

// Who hears of each set that a writer finished or undid; nobody by default, so each
// program says where its user sees it. Returns the one before.
InterruptedSetNotice SetInterruptedSetNotice(InterruptedSetNotice notice);

// The words of `set` in English, every file's name passed through `shown`.
std::string DescribeInEnglish(const InterruptedSet& set, Notation shown);

}  // namespace lintaro
