// The journal of a set of files put in place one after the other, and the repair of a set
// whose run ended between the first rename and the last.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generation/list_file.h"

namespace lintaro::detail {

// One file of a set as its journal records it: enough to tell, after the run, which of
// its new and old files stands where.
struct SetMember {
  std::string folder;        // absolute
  std::string name;          // the file's name in `folder`
  std::string setName;       // the new file's until it takes `name`; the old one's after that
  std::string previousName;  // a second name of the old file, where names cannot be exchanged
  std::uint64_t device = 0;  // the new file's
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  bool hadOld = false;  // whether a file stood at `name` as the set was begun
  std::uint64_t oldInode = 0;
};

// Twelve random hex digits, for names no other run takes.
std::string RandomHexDigits();

// ".<prefix>.<12 hex digits>.set": the names of a set's files while its journal lasts,
// which the clean-up of stale temporary names leaves alone.
std::string SetNameOf(std::string_view prefix);

// What the journal holds, and what a journal file read back holds: none where it is not
// whole (its run ended while writing it, before any rename).
std::string JournalText(std::span<const SetMember> members);
std::optional<std::vector<SetMember>> ParseJournal(std::string_view text);

// Whether `entry` is named as a journal is: ".lintaro-set.<12 hex digits>.journal".
bool IsJournalName(std::string_view entry);

// A set's journal in the folder `dirFd`, written and synced when made, locked while its
// run lives, and removed (with the folder synced) when this goes. Throws Error(kWriteFile)
// for `file`, the set's first file, where it cannot be written.
class SetJournal {
 public:
  SetJournal(int dirFd, bool canSync, std::span<const SetMember> members,
             const std::filesystem::path& file);
  ~SetJournal();
  SetJournal(const SetJournal&) = delete;
  SetJournal& operator=(const SetJournal&) = delete;

  // The set could not be undone: the journal stays when this goes, unlocked, for the next
  // writer into its folder to repair.
  void Keep() noexcept { kept_ = true; }

 private:
  int dirFd_;
  bool canSync_;
  int fd_ = -1;
  std::string name_;
  bool kept_ = false;
};

// Finishes or undoes the set of each of `journals` (names in the folder `dirFd`) whose run
// is gone, and says what it did. A journal that is not whole goes: nothing was renamed.
// One that the repair could not carry out stays for the next run.
std::vector<InterruptedSet> RepairInterruptedSets(int dirFd, std::span<const std::string> journals);

}  // namespace lintaro::detail
