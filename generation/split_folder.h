// One file per person in a folder of their own, put in place whole: the hand-outs that are
// mailed one to each person.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lintaro {

// The files' names for the people of `logins`, in order: each login with what a file name
// cannot carry on Linux or on Windows (controls, / \ : * ? " < > |, a leading dot, a
// device name such as CON) replaced by "_", cut to a length every file system takes, and
// `suffix` added; where two would meet (Windows ignores case), the later one gets a number
// ("-2", "-3", …) that no other name has.
std::vector<std::string> SplitFileNames(std::span<const std::string> logins,
                                        std::string_view suffix);

// A folder made whole: its files go into a folder under a temporary name beside `target`
// (owner-only), each synced, and the folder takes the target's name only in Commit, after
// it is synced. A target that exists and is anything but an empty folder is refused when
// this is made, before any work; the temporary folders of dead runs beside it are removed
// then, once no other run writes there. Destroyed uncommitted, it leaves nothing. Failures
// throw Error(kWriteFile): ENOTEMPTY or ENOTDIR for a target that cannot be taken.
class SplitFolder {
 public:
  explicit SplitFolder(std::filesystem::path target);
  ~SplitFolder();
  SplitFolder(const SplitFolder&) = delete;
  SplitFolder& operator=(const SplitFolder&) = delete;

  // A file `name` (one of SplitFileNames) with `bytes`, mode 0600, synced.
  void Add(const std::string& name, std::span<const char> bytes);
  // Puts the folder in place, with all the files added (none: an empty folder).
  void Commit();
  // After Commit, for a set whose other files failed: the target as it was before.
  void Undo() noexcept;
  const std::filesystem::path& target() const noexcept { return target_; }

 private:
  void Open();
  [[noreturn]] void Fail(int error, const std::filesystem::path& file);
  void MakeTemporaryFolder();
  void RemoveStaleFolders();
  bool IsTemporaryName(std::string_view entry) const;
  // Removes the folder `name` in the parent and the files in it; false where it could not.
  bool RemoveFolder(const std::string& name) noexcept;

  std::filesystem::path target_;
  std::string name_;  // the target's name in its parent
  std::string prefix_;
  std::string temp_;  // the temporary folder's name, once made
  int parentFd_ = -1;
  int tempFd_ = -1;
  bool replacesEmpty_ = false;  // an empty folder stood at the target
  bool committed_ = false;
  bool holding_ = false;
};

}  // namespace lintaro
