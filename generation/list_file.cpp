#include "generation/list_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "generation/detail/set_journal.h"
#include "generation/process_guard.h"

namespace lintaro {

namespace {

// Measured: every 4 MiB saves most of the final sync of a large list; larger steps
// save less.
constexpr std::size_t kWritebackBytes = 4u << 20;
// Below this an old list's cached pages go with it at no cost worth a thread.
constexpr off_t kCacheDropBytes = 8 << 20;

// ".<prefix>.<12 hex digits>.tmp": what a temporary name adds to its prefix.
constexpr std::size_t kHexDigits = 12;
constexpr std::size_t kAddedBytes = 1 + 1 + kHexDigits + 4;
// How long a run waits for another's hold on the folder before it goes on without.
constexpr auto kLockPatience = std::chrono::seconds(1);
constexpr auto kLockPoll = std::chrono::milliseconds(10);

FileKind KindOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return FileKind::kRegular;
    case S_IFDIR:
      return FileKind::kFolder;
    case S_IFLNK:
      return FileKind::kSymbolicLink;
    case S_IFIFO:
      return FileKind::kFifo;
    case S_IFSOCK:
      return FileKind::kSocket;
    case S_IFCHR:
      return FileKind::kCharacterDevice;
    case S_IFBLK:
      return FileKind::kBlockDevice;
    default:
      return FileKind::kOther;
  }
}

struct Named {
  std::string name;  // empty on failure
  int error = 0;
};

// Calls `create` (false with errno set on failure) with fresh random temporary names
// starting with `prefix` (and ending with `suffix`) until one works. Only a name that is
// already taken (EEXIST) is worth another try, and only so often; any other failure ends
// it at once.
template <class Create>
Named UnderTemporaryName(const std::string& prefix, Create&& create,
                         std::string_view suffix = ".tmp") {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = ".";
    candidate.append(prefix).append(".").append(detail::RandomHexDigits()).append(suffix);
    if (create(candidate.c_str())) return {std::move(candidate), 0};
    if (errno != EEXIST) return {{}, errno};
  }
  return {{}, EEXIST};
}

std::mutex noticeMutex;
InterruptedSetNotice notice;  // guarded by noticeMutex

void Tell(const InterruptedSet& set) {
  InterruptedSetNotice told;
  {
    const std::lock_guard lock(noticeMutex);
    told = notice;
  }
  if (told) told(set);
}

[[noreturn]] void ThrowFileError(std::filesystem::path file, int error,
                                 std::vector<std::string> leftBehind = {},
                                 std::vector<std::filesystem::path> notRestored = {}) {
  throw Error(ErrorCategory::kWriteFile, {.file = std::move(file),
                                          .error = error,
                                          .leftBehind = std::move(leftBehind),
                                          .notRestored = std::move(notRestored)});
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  name_ = target_.filename().string();
  if (name_.empty() || name_ == "." || name_ == "..") {
    // The target names a folder, or nothing at all: say what the system finds there.
    struct stat st {};
    if (target_.empty()) ThrowFileError(target_, ENOENT);
    if (::stat(target_.c_str(), &st) != 0) ThrowFileError(target_, errno);
    if (S_ISDIR(st.st_mode))
      throw Error(ErrorCategory::kNotRegularFile, {.file = target_, .kind = FileKind::kFolder});
    ThrowFileError(target_, ENOTDIR);
  }
  try {
    OpenFolder(target_.has_parent_path() ? target_.parent_path() : ".");
    Open();
  } catch (...) {
    Discard();
    throw;
  }
}

void AtomicFile::OpenFolder(const std::filesystem::path& folder) {
  // Empty where there is no current folder to start from: such a file takes no set.
  std::error_code unknown;
  folderPath_ = std::filesystem::absolute(folder, unknown).lexically_normal();
  dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0 && errno == EACCES) {
    // A folder one may write but not read (a drop box): names can still be made and
    // changed in it through a path descriptor, which cannot lock, list or sync it.
    dirFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    canSync_ = false;
  }
  if (dirFd_ < 0) Fail(errno);
}

void AtomicFile::Open() {
  // What the file system allows is known before a single password is made.
  const long nameMax = ::fpathconf(dirFd_, _PC_NAME_MAX);
  const auto longest = static_cast<std::size_t>(nameMax > 0 ? nameMax : NAME_MAX);
  if (name_.size() > longest) Fail(ENAMETOOLONG);
  tempPrefix_ = name_.substr(0, longest > kAddedBytes ? longest - kAddedBytes : 1);
  if (const auto kind = KindAt(name_); kind && *kind != FileKind::kRegular) Refuse(*kind);
  // A folder that lets names be made but never removed would keep every failed list.
  if (int flags = 0; canSync_ && ::ioctl(dirFd_, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0)
    Fail(EPERM);
  // Both names the list may take must be ones a signal can remove, or nothing is done.
  temp_ = TemporaryName(dirFd_, tempPrefix_.size() + kAddedBytes, target_);
  previous_ = TemporaryName(dirFd_, tempPrefix_.size() + kAddedBytes, target_);

  RemoveStaleNamesIfAlone();
  fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  anonymous_ = fd_ >= 0;
  if (fd_ < 0) {
    // Only a file system without O_TMPFILE earns the named fallback; a
    // read-only or full folder fails here as it would there.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
    HoldFolderShared();
    Named named = UnderTemporaryName(tempPrefix_, [this](const char* candidate) {
      fd_ = ::openat(dirFd_, candidate, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      return fd_ >= 0;
    });
    if (named.error != 0) Fail(named.error);
    temp_.Take(std::move(named.name));
  }
  // The list is a secret whatever the umask.
  if (::fchmod(fd_, 0600) != 0) Fail(errno);
}

void AtomicFile::StartDroppingOldListFromCache() noexcept {
  // Removing a large old list at the end of a run drops its cached pages first, which
  // took longer than writing a tenth of the new one; they are dropped while the new
  // list is composed instead. Only the cache: the old list stays as it is. Without
  // O_NONBLOCK, someone's lease on it would hold this open for up to 45 seconds.
  const int old =
      ::openat(dirFd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (old < 0) return;
  struct stat st {};
  if (::fstat(old, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kCacheDropBytes) {
    ::close(old);
    return;
  }
  oldListFd_ = old;
  const bool started = cacheDropper_.Start(
      [](void* self) noexcept {
        const int fd = static_cast<const AtomicFile*>(self)->oldListFd_;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
      },
      this);
  if (!started) ::close(old);
}

void AtomicFile::RemoveStaleNamesIfAlone() {
  // A run killed between naming its file and removing the old list leaves a
  // temporary name behind (as does one killed on the named fallback). Writers
  // hold the folder shared while such a name of theirs can exist, so whoever
  // gets it alone knows that every one present is stale. Where the file
  // system has no locks, nothing is removed. It is let go at once, so that the
  // other files of the same run in this folder can look for theirs too.
  if (!canSync_ || ::flock(dirFd_, LOCK_EX | LOCK_NB) != 0) return;
  RemoveStaleTemporaries();
  ::flock(dirFd_, LOCK_UN);
}

void AtomicFile::HoldFolderShared() {
  if (!canSync_ || holdingFolder_) return;
  holdingFolder_ = true;
  // Anyone who may open the folder may hold it, for as long as they like; the run
  // then goes on without the shared hold, which only guards its names against
  // another run's clean-up.
  const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
  while (::flock(dirFd_, LOCK_SH | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
      return;
    std::this_thread::sleep_for(kLockPoll);
  }
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::IsTemporaryName(std::string_view entry) const {
  const std::size_t suffixStart = tempPrefix_.size() + 2;
  if (entry.size() != tempPrefix_.size() + kAddedBytes || entry[0] != '.' ||
      entry.substr(1, tempPrefix_.size()) != tempPrefix_ || entry[suffixStart - 1] != '.' ||
      !entry.ends_with(".tmp"))
    return false;
  return entry.substr(suffixStart, kHexDigits).find_first_not_of("0123456789abcdef") ==
         std::string_view::npos;
}

void AtomicFile::RemoveStaleTemporaries() {
  const int listFd = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* folder = ::fdopendir(listFd);
  if (folder == nullptr) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> stale, journals;
  while (const dirent* entry = ::readdir(folder)) {
    if (IsTemporaryName(entry->d_name)) stale.emplace_back(entry->d_name);
    if (detail::IsJournalName(entry->d_name)) journals.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  // First, and alone in the folder: no live run has a set in it, and no clean-up can take
  // a name from under the repair.
  for (const InterruptedSet& repaired : detail::RepairInterruptedSets(dirFd_, journals))
    Tell(repaired);
  for (const auto& entry : stale) {
    struct stat st {};
    if (::fstatat(dirFd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
      ::unlinkat(dirFd_, entry.c_str(), 0);
  }
}

void AtomicFile::LinkPreviousUnderTemporaryName() {
  // Without an old list, or without hard links here, this goes on without a way back.
  // In a set, the name is the one its journal gives.
  if (!setPrevious_.empty()) {
    if (::linkat(dirFd_, name_.c_str(), dirFd_, setPrevious_.c_str(), 0) == 0)
      previous_.Take(std::move(setPrevious_));
    return;
  }
  Named named = UnderTemporaryName(tempPrefix_, [this](const char* candidate) {
    return ::linkat(dirFd_, name_.c_str(), dirFd_, candidate, 0) == 0;
  });
  if (!named.name.empty()) previous_.Take(std::move(named.name));
}

void AtomicFile::Discard() noexcept {
  for (TemporaryName* name : {&temp_, &previous_}) {
    if (std::string kept = name->Remove(); !kept.empty()) {
      try {
        leftBehind_.push_back(std::move(kept));
      } catch (...) {
        // The name then goes unreported; the failure itself still is.
      }
    }
  }
  if (fd_ >= 0) ::close(fd_);
  if (dirFd_ >= 0) ::close(dirFd_);
  fd_ = dirFd_ = -1;
}

void AtomicFile::Fail(int error) {
  Discard();
  std::vector<std::filesystem::path> notRestored;
  if (previousKept_) notRestored.push_back(target_);
  ThrowFileError(target_, error, std::move(leftBehind_), std::move(notRestored));
}

void AtomicFile::Refuse(FileKind kind) {
  Discard();
  throw Error(ErrorCategory::kNotRegularFile,
              {.file = target_, .kind = kind, .leftBehind = std::move(leftBehind_)});
}

void AtomicFile::Write(std::span<const char> bytes) {
  if (fd_ < 0) ThrowFileError(target_, EBADF);
  // Not before: by now the run has the memory it composes in, which the thread's stack
  // must not take where memory is short.
  if (!cacheDropTried_) {
    cacheDropTried_ = true;
    StartDroppingOldListFromCache();
  }
  const std::size_t size = bytes.size();
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    // A short write is retried, so that the next one says why (EFBIG, ENOSPC, EIO…);
    // a regular file that takes nothing at all has no room left.
    if (written == 0) Fail(ENOSPC);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  // The disk takes the list as it comes, so that the sync in Commit has little left to
  // wait for. Only a request: whatever goes wrong shows in that sync, which is checked.
  unflushed_ += size;
  if (unflushed_ >= kWritebackBytes) {
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    unflushed_ = 0;
  }
}

bool AtomicFile::LinkAs(const char* name) {
  const auto procPath = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, procPath.c_str(), dirFd_, name, AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc; works where the process may link by descriptor.
  return errno == ENOENT && ::linkat(fd_, "", dirFd_, name, AT_EMPTY_PATH) == 0;
}

void AtomicFile::LinkUnderTemporaryName() {
  Named named =
      UnderTemporaryName(tempPrefix_, [this](const char* candidate) { return LinkAs(candidate); });
  if (named.error != 0) Fail(named.error);
  temp_.Take(std::move(named.name));
  anonymous_ = false;
}

std::optional<FileKind> AtomicFile::KindAt(const std::string& name) {
  struct stat st {};
  if (::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return KindOf(st.st_mode);
  if (errno == ENOENT) return std::nullopt;
  Fail(errno);
}

AtomicFile::Placement AtomicFile::PutInPlace() {
  // What stands at the name may have changed while the list was made, and may
  // change again between a look and the rename; a second look settles most races.
  for (int look = 1;; ++look) {
    const auto kind = KindAt(name_);
    if (kind && *kind != FileKind::kRegular) Refuse(*kind);
    const bool again = look < 2;
    if (!kind) {
      // Nothing there: take the name only while it is still free.
      if (::renameat2(dirFd_, temp_.name().c_str(), dirFd_, name_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST && again) continue;
        // A file system without rename flags gets the plain rename.
        if ((errno != EINVAL && errno != ENOSYS) ||
            ::renameat(dirFd_, temp_.name().c_str(), dirFd_, name_.c_str()) != 0)
          Fail(errno);
      }
      temp_.Release();
      return Placement::kRenamed;
    }
    // Exchanging keeps the old list reachable, under the temporary name, until the
    // folder is synced, so a failed sync can still put it back.
    if (::renameat2(dirFd_, temp_.name().c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      // A regular file a moment ago; whatever took its place since goes back as it was.
      if (const auto old = KindAt(temp_.name()); old && *old != FileKind::kRegular) {
        ::renameat2(dirFd_, temp_.name().c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE);
        Refuse(*old);
      }
      return Placement::kExchanged;
    }
    if (errno == ENOENT && again) continue;
    if (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) Fail(errno);
    // A file system without exchange: a second name keeps the old list so that a
    // failed folder sync can restore it.
    LinkPreviousUnderTemporaryName();
    if (::renameat(dirFd_, temp_.name().c_str(), dirFd_, name_.c_str()) != 0) Fail(errno);
    temp_.Release();
    return previous_.name().empty() ? Placement::kRenamed : Placement::kRenamedOverLinkedPrevious;
  }
}

bool AtomicFile::RestorePrevious(Placement placement) noexcept {
  switch (placement) {
    case Placement::kExchanged:
      return ::renameat2(dirFd_, temp_.name().c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE) == 0;
    case Placement::kRenamedOverLinkedPrevious:
      if (::renameat(dirFd_, previous_.name().c_str(), dirFd_, name_.c_str()) != 0) return false;
      previous_.Release();
      return true;
    case Placement::kRenamed:
      // Nothing to go back to; at least no list stands there as if it had been written.
      return ::unlinkat(dirFd_, name_.c_str(), 0) == 0;
  }
  return false;
}

void AtomicFile::KeepPrevious() noexcept {
  previousKept_ = true;
  for (TemporaryName* name : {&temp_, &previous_}) {
    if (name->name().empty()) continue;
    // A set's names stay for its journal's repair. A temporary name, which the next
    // writer's clean-up would remove, gives way to a set's name, which none removes.
    try {
      if (IsTemporaryName(name->name())) {
        const std::string& old = name->name();
        Named kept = UnderTemporaryName(
            tempPrefix_,
            [&](const char* candidate) {
              return ::linkat(dirFd_, old.c_str(), dirFd_, candidate, 0) == 0;
            },
            ".set");
        if (kept.name.empty()) kept.name = old;
        if (kept.name != old) name->Remove();
        leftBehind_.push_back(std::move(kept.name));
      }
    } catch (...) {
      // The name then goes untold; the file itself stays.
    }
    name->Release();
  }
}

void AtomicFile::ReadyToPlace() {
  if (fd_ < 0) ThrowFileError(target_, EBADF);
  if (::fsync(fd_) != 0) Fail(errno);
  // From here on the file and the old list have names of their own.
  HoldFolderShared();
}

AtomicFile::Placement AtomicFile::PlaceAndSync() {
  ReadyToPlace();
  if (anonymous_) LinkUnderTemporaryName();
  return PlaceNamedAndSync();
}

void AtomicFile::SyncFolder() {
  // A folder that cannot be opened for reading is synced with its whole file system.
  if ((canSync_ ? ::fsync(dirFd_) : ::syncfs(fd_)) != 0) Fail(errno);
}

AtomicFile::Placement AtomicFile::PlaceNamedAndSync() {
  const Placement placement = PutInPlace();
  if ((canSync_ ? ::fsync(dirFd_) : ::syncfs(fd_)) != 0) {
    const int error = errno;
    // A failure must not leave the new list in place as if it had been written; where it
    // stays, so does the old one.
    if (!RestorePrevious(placement)) KeepPrevious();
    Fail(error);
  }
  // Success means a list at the name as the run ends: this one, or a later run's.
  if (const auto kind = KindAt(name_); !kind) {
    Fail(ENOENT);
  } else if (*kind != FileKind::kRegular) {
    Refuse(*kind);
  }
  return placement;
}

void AtomicFile::Commit() {
  PlaceAndSync();
  // The old list's remaining name (the temporary one after an exchange, or the
  // second name) goes with the rest.
  Discard();
}

void AtomicFile::CommitKeepingPrevious() { kept_ = PlaceAndSync(); }

bool AtomicFile::RestorePrevious() noexcept {
  if (!kept_) return false;
  const Placement placement = *kept_;
  kept_.reset();
  bool restored = RestorePrevious(placement);
  if (!restored) KeepPrevious();
  if (restored && (canSync_ ? ::fsync(dirFd_) : ::syncfs(fd_)) != 0) restored = false;
  // After an exchange the new file holds the temporary name now, and goes with it.
  Discard();
  return restored;
}

void AtomicFile::Forget() noexcept {
  kept_.reset();
  Discard();
}

namespace {

// The failure being handled, with the files that kept this run's version in its notRestored.
[[noreturn]] void RethrowNaming(std::span<AtomicFile* const> files,
                                std::span<const std::size_t> kept) {
  try {
    throw;
  } catch (const Error& error) {
    ErrorData data = error.data();
    // In the set's order, before the failing file where it is one; they were put back from
    // the last.
    for (const std::size_t index : kept)
      data.notRestored.insert(data.notRestored.begin(), files[index]->target());
    throw Error(error.category(), std::move(data));
  }
}

}  // namespace

detail::SetMember AtomicFile::ReadyForSet() {
  ReadyToPlace();
  if (folderPath_.empty()) Fail(ENOENT);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(errno);
  struct stat old {};
  const bool hadOld = ::fstatat(dirFd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!hadOld && errno != ENOENT) Fail(errno);
  if (hadOld && !S_ISREG(old.st_mode)) Refuse(KindOf(old.st_mode));
  setPrevious_ = detail::SetNameOf(tempPrefix_);
  return {.folder = folderPath_.string(),
          .name = name_,
          .setName = detail::SetNameOf(tempPrefix_),
          .previousName = setPrevious_,
          .device = static_cast<std::uint64_t>(st.st_dev),
          .inode = static_cast<std::uint64_t>(st.st_ino),
          .size = static_cast<std::uint64_t>(st.st_size),
          .hadOld = hadOld,
          .oldInode = hadOld ? static_cast<std::uint64_t>(old.st_ino) : 0};
}

void AtomicFile::NameForSet(const detail::SetMember& member) {
  if (anonymous_) {
    if (!LinkAs(member.setName.c_str())) Fail(errno);
    anonymous_ = false;
  } else if (::renameat(dirFd_, temp_.name().c_str(), dirFd_, member.setName.c_str()) != 0) {
    Fail(errno);
  }
  temp_.Take(member.setName);
}

void CommitInTurn(std::span<AtomicFile* const> files) {
  // A signal between two commits would remove the first file's old version; held back,
  // it ends the run once every file is in place.
  const EndingSignalsHeld held;
  if (files.size() == 1) files.front()->Commit();
  if (files.size() < 2) return;
  // Every new file complete, synced and named, and the journal naming them all, before
  // the first takes its name: whatever ends the run then, the next writer into the
  // journal's folder can put every new file in place, or every old one back.
  std::vector<detail::SetMember> members;
  for (AtomicFile* file : files) members.push_back(file->ReadyForSet());
  AtomicFile& first = *files.front();
  detail::SetJournal journal(first.dirFd_, first.canSync_, members, first.target_);
  std::size_t placed = 0;
  try {
    for (std::size_t i = 0; i < files.size(); ++i) files[i]->NameForSet(members[i]);
    for (AtomicFile* file : files) file->SyncFolder();
    for (; placed < files.size(); ++placed)
      files[placed]->kept_ = files[placed]->PlaceNamedAndSync();
  } catch (...) {
    // Kept by index, so that noting one allocates nothing while others wait to be put back.
    std::vector<std::size_t> kept;
    try {
      kept.reserve(placed);
    } catch (...) {
      // Then the failure goes on without them.
    }
    while (placed > 0)
      if (!files[--placed]->RestorePrevious() && kept.size() < kept.capacity())
        kept.push_back(placed);
    // An old file that could not be put back holds its name in the set: the journal stays,
    // for the next writer into its folder to put it back.
    if (std::any_of(files.begin(), files.end(),
                    [](const AtomicFile* file) { return file->previousKept_; }))
      journal.Keep();
    // Every name the journal gives goes before the journal does.
    for (AtomicFile* file : files) file->Forget();
    if (!kept.empty()) RethrowNaming(files, kept);
    throw;
  }
  for (AtomicFile* file : files) file->Forget();
}

InterruptedSetNotice SetInterruptedSetNotice(InterruptedSetNotice told) {
  const std::lock_guard lock(noticeMutex);
  return std::exchange(notice, std::move(told));
}

std::string DescribeInEnglish(const InterruptedSet& set, Notation shown) {
  std::string message = "an earlier run ended while putting ";
  for (const auto& file : set.files)
    message.append(&file == &set.files.front() ? "'" : ", '")
        .append(shown(file.string()))
        .append("'");
  message.append(" in place");
  if (set.error != 0)
    return message + ", and they could not be put right: '" + shown(set.failed.string()) +
           "': " + std::strerror(set.error);
  return message + (set.completed ? ": finished, all are new" : ": undone, all are as before");
}

}  // namespace lintaro
