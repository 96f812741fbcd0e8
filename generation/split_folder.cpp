/*
 * Turns logins into file names that can stand side by side in one folder, and writes a set of
 * files so that the target's name is taken only once the set is complete. The folder object opens
 * the target's parent once and works relative to that descriptor, which also carries the lock
 * between runs. The first Add, or Commit if there was none, makes a temporary folder beside the
 * target; Commit renames it into place, and Undo renames it back. Writers hold the lock shared,
 * while the clean-up of leftovers needs it exclusive. What the destructor removes depends on
 * `temp_` and `committed_`.
 */
#include "generation/split_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unicase.h>
#include <uninorm.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "generation/error.h"
#include "generation/secure_random.h"
#include "generation/utf8.h"

namespace lintaro {

namespace {

// Room in a name of 255 bytes for a number and a suffix.
constexpr std::size_t kLongestStem = 200;
// Must stay even: RandomSuffix draws half as many bytes, and IsTemporaryName expects exactly this
// many digits.
constexpr std::size_t kHexDigits = 12;
// ".<prefix>.<12 hex digits>.tmp", as the list file's temporary names.
constexpr std::size_t kAddedBytes = 1 + 1 + kHexDigits + 4;
constexpr auto kLockPatience = std::chrono::seconds(1);
constexpr auto kLockPoll = std::chrono::milliseconds(10);

bool Forbidden(std::int32_t c) {
  // Windows refuses these in a name, and "/" and NUL are Linux's own.
  constexpr std::string_view kWindows = "/\\:*?\"<>|";
  // The test against 0x80 comes before the cast, which would otherwise keep only the low byte:
  // U+013A would become 0x3A, a ":", and be refused.
  return c < 0x20 || c == 0x7F || BreaksOrReordersText(c) ||
         (c < 0x80 && kWindows.find(static_cast<char>(c)) != std::string_view::npos);
}

// CON, PRN, AUX, NUL, COM1–COM9 and LPT1–LPT9 name devices on Windows with any suffix.
bool IsWindowsDevice(std::string_view stem) {
  // Cut at the first dot, so "com1.log" is compared as "COM1"; "com0" and "com10" do not match.
  stem = stem.substr(0, stem.find('.'));
  std::string upper;
  for (const char c : stem) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

std::string Stem(std::string_view login) {
  std::string stem;
  for (std::size_t i = 0; i < login.size();) {
    const auto [c, length] = DecodeUtf8(login.substr(i));
    // Counted in bytes and checked before a character is added, so the cut does not fall inside
    // one: with 199 bytes taken, a two-byte character ends the stem at 199.
    if (stem.size() + length > kLongestStem) break;
    // A leading dot hides the file, and makes ".." of a login "..".
    if (c < 0 || Forbidden(c) || (stem.empty() && c == '.')) {
      stem.push_back('_');
    } else {
      stem.append(login.substr(i, length));
    }
    i += length;
  }
  // push_back, not assignment: GCC 12 misreads an assignment here in release builds.
  if (stem.empty()) stem.push_back('_');
  if (IsWindowsDevice(stem)) stem.push_back('_');
  return stem;
}

struct FreeUnistring {
  void operator()(std::uint8_t* text) const noexcept { std::free(text); }
};

// One text for the names that a file system taking case and composition as one would merge.
std::string Key(std::string_view name) {
  std::size_t length = 0;
  // No language is given, so the folding does not change with the locale, and NFC makes a letter
  // with a combining accent equal to the precomposed one. With no buffer passed, the library
  // allocates the result, which the deleter frees.
  const std::unique_ptr<std::uint8_t, FreeUnistring> folded(
      u8_casefold(reinterpret_cast<const std::uint8_t*>(name.data()), name.size(), nullptr,
                  UNINORM_NFC, nullptr, &length));
  if (!folded) {
    if (errno == ENOMEM) throw std::bad_alloc();
    throw std::system_error(errno, std::generic_category(), "cannot fold a file name");
  }
  return std::string(reinterpret_cast<const char*>(folded.get()), length);
}

std::string RandomSuffix() {
  std::array<std::uint8_t, kHexDigits / 2> bytes{};
  ReadSystemEntropy(bytes);
  std::string suffix;
  for (const auto byte : bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    suffix += kDigits[byte >> 4];
    suffix += kDigits[byte & 15];
  }
  return suffix;
}

}  // namespace

std::vector<std::string> SplitFileNames(std::span<const std::string> logins,
                                        std::string_view suffix) {
  std::vector<std::string> stems;
  // Filled for the whole list before a name is given out, since a number must also keep clear of
  // stems further down. For "Ann", "ann" and "ann-2", the second finds "ann-2" in `own` and takes
  // "ann-3", and the third keeps "ann-2".
  std::set<std::string> own;
  for (const std::string& login : logins) {
    stems.push_back(Stem(login));
    own.insert(Key(stems.back()));
  }
  // The first of each stem keeps it; a later one gets the lowest number that neither a
  // name given before nor any person's own stem has.
  std::set<std::string> given;
  std::vector<std::string> names;
  names.reserve(stems.size());
  for (std::string& stem : stems) {
    std::string name = stem;
    if (given.contains(Key(name))) {
      for (int number = 2;; ++number) {
        name = stem + "-" + std::to_string(number);
        const std::string key = Key(name);
        if (!given.contains(key) && !own.contains(key)) break;
      }
    }
    // Recorded without the suffix, as the lookups above compare names without it.
    given.insert(Key(name));
    names.push_back(name.append(suffix));
  }
  return names;
}

SplitFolder::SplitFolder(std::filesystem::path target) : target_(std::move(target)) {
  std::filesystem::path path = target_.lexically_normal();
  // "out/" has no filename part, so its parent path, "out", is used instead.
  if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
  name_ = path.filename().string();
  if (name_.empty() || name_ == "." || name_ == "..") Fail(EEXIST, target_);
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  parentFd_ = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd_ < 0) Fail(errno, target_);
  // The destructor does not run for an object whose constructor throws, so the descriptor has to
  // be closed here.
  try {
    Open();
  } catch (...) {
    ::close(parentFd_);
    parentFd_ = -1;
    throw;
  }
}

void SplitFolder::Open() {
  const long nameMax = ::fpathconf(parentFd_, _PC_NAME_MAX);
  const auto longest = static_cast<std::size_t>(nameMax > 0 ? nameMax : NAME_MAX);
  if (name_.size() > longest) Fail(ENAMETOOLONG, target_);
  // With a limit of 255 bytes the prefix is cut to 237, so that the temporary name comes to 255 at
  // most.
  prefix_ = name_.substr(0, longest > kAddedBytes ? longest - kAddedBytes : 1);
  struct stat st {};
  // A symbolic link at the target is not followed, so it counts as something other than a folder
  // and is refused with ENOTDIR.
  if (::fstatat(parentFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISDIR(st.st_mode)) Fail(ENOTDIR, target_);
    const int fd = ::openat(parentFd_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail(errno, target_);
    // On success the stream owns `fd` and closedir closes it; only on failure must it be closed by
    // hand.
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
      ::close(fd);
      Fail(errno, target_);
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(folder)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") empty = false;
    }
    ::closedir(folder);
    if (!empty) Fail(ENOTEMPTY, target_);
    replacesEmpty_ = true;
  } else if (errno != ENOENT) {
    Fail(errno, target_);
  }
  // Whoever holds the parent alone knows that no run is writing a folder there.
  if (::flock(parentFd_, LOCK_EX | LOCK_NB) == 0) {
    // While another run holds the lock this step is skipped without waiting, and the leftovers
    // stay for a later run.
    RemoveStaleFolders();
    ::flock(parentFd_, LOCK_UN);
  }
}

bool SplitFolder::IsTemporaryName(std::string_view entry) const {
  // The digits follow a dot, the prefix and a second dot. For the prefix "out" they start at 5, in
  // a name of 21 bytes such as ".out.0123456789ab.tmp". The length is tested first, which keeps
  // the later indexes in range.
  const std::size_t suffixStart = prefix_.size() + 2;
  if (entry.size() != prefix_.size() + kAddedBytes || entry[0] != '.' ||
      entry.substr(1, prefix_.size()) != prefix_ || entry[suffixStart - 1] != '.' ||
      !entry.ends_with(".tmp"))
    return false;
  return entry.substr(suffixStart, kHexDigits).find_first_not_of("0123456789abcdef") ==
         std::string_view::npos;
}

void SplitFolder::RemoveStaleFolders() {
  // closedir closes the descriptor behind its stream, so the listing gets one of its own and
  // `parentFd_` stays open with its lock. A failure here is not reported, as the run can do
  // without the clean-up.
  const int listFd = ::openat(parentFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* folder = ::fdopendir(listFd);
  if (folder == nullptr) {
    ::close(listFd);
    return;
  }
  // Names are collected first, so that the parent is not changed while it is being read.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(folder))
    if (IsTemporaryName(entry->d_name)) stale.emplace_back(entry->d_name);
  ::closedir(folder);
  for (const std::string& name : stale) {
    struct stat st {};
    // A matching name is not enough: the entry must be a folder itself, not a link to one, and
    // belong to the effective user.
    if (::fstatat(parentFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid())
      RemoveFolder(name);
  }
}

bool SplitFolder::RemoveFolder(const std::string& name) noexcept {
  const int fd = ::openat(parentFd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return false;
  }
  // Only files are made in it; anything else keeps the folder.
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view file = entry->d_name;
    // Without AT_REMOVEDIR this fails on a subfolder; the removal of the outer folder then fails
    // too, and the result is false.
    if (file != "." && file != "..") ::unlinkat(::dirfd(folder), entry->d_name, 0);
  }
  ::closedir(folder);
  return ::unlinkat(parentFd_, name.c_str(), AT_REMOVEDIR) == 0;
}

void SplitFolder::MakeTemporaryFolder() {
  // Held shared from the first file on, so that another run's clean-up leaves this one's.
  const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
  // Only a run that is cleaning up holds the lock exclusively. After a second of polling, or on an
  // error other than a busy lock or a signal, the work goes on without it.
  while (::flock(parentFd_, LOCK_SH | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
      break;
    std::this_thread::sleep_for(kLockPoll);
  }
  holding_ = true;
  for (int attempt = 0;; ++attempt) {
    std::string candidate = "." + prefix_ + "." + RandomSuffix() + ".tmp";
    if (::mkdirat(parentFd_, candidate.c_str(), 0700) == 0) {
      // Set only once mkdirat has succeeded, so the destructor does not go after a folder that
      // this object did not make.
      temp_ = std::move(candidate);
      break;
    }
    // A name already taken gets a new suffix, up to 101 tries in all; another error ends the loop
    // at once.
    if (errno != EEXIST || attempt >= 100) Fail(errno, target_);
  }
  tempFd_ = ::openat(parentFd_, temp_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (tempFd_ < 0 || ::fchmod(tempFd_, 0700) != 0) Fail(errno, target_);
}

void SplitFolder::Add(const std::string& name, std::span<const char> bytes) {
  if (committed_) Fail(EBADF, target_);
  if (temp_.empty()) MakeTemporaryFolder();
  const std::filesystem::path shown = target_ / name;
  // O_EXCL makes a name added twice fail with EEXIST instead of overwriting the first file.
  const int fd =
      ::openat(tempFd_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Fail(errno, shown);
  const auto failWith = [&](int error) {
    ::close(fd);
    Fail(error, shown);
  };
  // The file is a secret whatever the umask.
  if (::fchmod(fd, 0600) != 0) failWith(errno);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) failWith(errno);
    // Nothing written and no error would repeat this loop without end, so it is reported as a full
    // disk.
    if (written == 0) failWith(ENOSPC);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) failWith(errno);
  // Not through failWith, which would close the descriptor a second time.
  if (::close(fd) != 0) Fail(errno, shown);
}

void SplitFolder::Commit() {
  if (temp_.empty()) MakeTemporaryFolder();
  // The files were synced in Add; this syncs the folder's entries for them before the rename makes
  // them visible.
  if (::fsync(tempFd_) != 0) Fail(errno, target_);
  // An empty folder at the target is replaced in one step (and refused if it filled up
  // meanwhile); otherwise the name is taken only while it is free.
  int result = 0;
  if (replacesEmpty_) {
    result = ::renameat(parentFd_, temp_.c_str(), parentFd_, name_.c_str());
  } else {
    result = ::renameat2(parentFd_, temp_.c_str(), parentFd_, name_.c_str(), RENAME_NOREPLACE);
    // The kernel or the file system may not know RENAME_NOREPLACE; then the name is looked up
    // first and a plain rename follows.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      struct stat st {};
      if (::fstatat(parentFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) Fail(EEXIST, target_);
      result = ::renameat(parentFd_, temp_.c_str(), parentFd_, name_.c_str());
    }
  }
  // A rename onto a folder that is not empty may report either code, so both become ENOTEMPTY
  // here.
  if (result != 0) Fail(errno == EEXIST ? ENOTEMPTY : errno, target_);
  // Set before the parent is synced, because Undo returns at once unless it is set.
  committed_ = true;
  if (::fsync(parentFd_) != 0) {
    // Kept because the calls in Undo can change errno.
    const int error = errno;
    Undo();
    Fail(error, target_);
  }
}

void SplitFolder::Undo() noexcept {
  if (!committed_) return;
  committed_ = false;
  // Back under its temporary name, where the destructor removes it.
  if (::renameat(parentFd_, name_.c_str(), parentFd_, temp_.c_str()) != 0) return;
  // The rename in Commit replaced the empty folder that stood here, so a new one has to be made.
  if (replacesEmpty_) ::mkdirat(parentFd_, name_.c_str(), 0700);
  ::fsync(parentFd_);
}

void SplitFolder::Fail(int error, const std::filesystem::path& file) {
  throw Error(ErrorCategory::kWriteFile, {.file = file, .error = error});
}

SplitFolder::~SplitFolder() {
  if (tempFd_ >= 0) ::close(tempFd_);
  // Comes before the parent is unlocked and closed: RemoveFolder works through `parentFd_`. After
  // an Undo `committed_` is false again, so that folder is removed here too.
  if (!committed_ && !temp_.empty()) RemoveFolder(temp_);
  if (parentFd_ >= 0) {
    if (holding_) ::flock(parentFd_, LOCK_UN);
    ::close(parentFd_);
  }
}

}  // namespace lintaro
