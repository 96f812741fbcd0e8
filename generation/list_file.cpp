#include "list_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "secure_random.h"

namespace lintaro {

namespace {

// Measured: every 4 MiB saves most of the final sync of a large list; larger steps
// save less.
constexpr std::size_t kWritebackBytes = 4u << 20;

std::string Describe(const std::filesystem::path& file, int error) {
  std::string message = "cannot write '";
  message.append(file.string()).append("': ").append(std::strerror(error));
  return message;
}

std::string RandomSuffix() {
  std::array<std::uint8_t, 6> bytes{};
  ReadSystemEntropy(bytes);
  std::string suffix;
  for (const auto byte : bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    suffix += kDigits[byte >> 4];
    suffix += kDigits[byte & 15];
  }
  return suffix;
}

struct Named {
  std::string name;  // empty on failure
  int error = 0;
};

// Calls `create` (false with errno set on failure) with fresh random temporary names
// for `name` until one works. Only a name that is already taken (EEXIST) is worth
// another try, and only so often; any other failure ends it at once.
template <class Create>
Named UnderTemporaryName(const std::string& name, Create&& create) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = ".";
    candidate.append(name).append(".").append(RandomSuffix()).append(".tmp");
    if (create(candidate.c_str())) return {std::move(candidate), 0};
    if (errno != EEXIST) return {{}, errno};
  }
  return {{}, EEXIST};
}

bool IsTemporaryName(std::string_view entry, const std::string& name) {
  const std::size_t suffixStart = name.size() + 2;
  if (entry.size() != suffixStart + 12 + 4 || entry[0] != '.' ||
      entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.' ||
      !entry.ends_with(".tmp"))
    return false;
  return entry.substr(suffixStart, 12).find_first_not_of("0123456789abcdef") ==
         std::string_view::npos;
}

}  // namespace

FileError::FileError(std::filesystem::path file, int error)
    : std::runtime_error(Describe(file, error)), file_(std::move(file)), error_(error) {}

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  name_ = target_.filename().string();
  if (name_.empty() || name_ == "." || name_ == "..") throw FileError(target_, EISDIR);
  const auto folder = target_.has_parent_path() ? target_.parent_path() : ".";
  dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) Fail(errno);
  try {
    Open();
  } catch (...) {
    Discard();
    throw;
  }
}

void AtomicFile::Open() {
  // A run killed between naming its file and removing the old list leaves a
  // temporary name behind (as does one killed on the named fallback). Writers
  // hold the folder shared while such a name of theirs can exist, so whoever
  // gets it alone knows that every one present is stale. Where the file
  // system has no locks, nothing is removed.
  if (::flock(dirFd_, LOCK_EX | LOCK_NB) == 0) RemoveStaleTemporaries();
  while (::flock(dirFd_, LOCK_SH) != 0 && errno == EINTR) {
  }

  fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  anonymous_ = fd_ >= 0;
  if (fd_ < 0) {
    // Only a file system without O_TMPFILE earns the named fallback; a
    // read-only or full folder fails here as it would there.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
    Named named = UnderTemporaryName(name_, [this](const char* candidate) {
      fd_ = ::openat(dirFd_, candidate, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      return fd_ >= 0;
    });
    if (named.error != 0) Fail(named.error);
    tempName_ = std::move(named.name);
  }
  // The list is a secret whatever the umask.
  if (::fchmod(fd_, 0600) != 0) Fail(errno);
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::RemoveStaleTemporaries() {
  const int listFd = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* folder = ::fdopendir(listFd);
  if (folder == nullptr) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(folder)) {
    if (IsTemporaryName(entry->d_name, name_)) stale.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  for (const auto& entry : stale) {
    struct stat st {};
    if (::fstatat(dirFd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
      ::unlinkat(dirFd_, entry.c_str(), 0);
  }
}

void AtomicFile::LinkPreviousUnderTemporaryName() {
  // Without an old list, or without hard links here, this goes on without a way back.
  previousName_ = UnderTemporaryName(name_, [this](const char* candidate) {
                    return ::linkat(dirFd_, name_.c_str(), dirFd_, candidate, 0) == 0;
                  }).name;
}

void AtomicFile::Discard() noexcept {
  if (!tempName_.empty()) ::unlinkat(dirFd_, tempName_.c_str(), 0);
  tempName_.clear();
  if (!previousName_.empty()) ::unlinkat(dirFd_, previousName_.c_str(), 0);
  previousName_.clear();
  if (fd_ >= 0) ::close(fd_);
  if (dirFd_ >= 0) ::close(dirFd_);
  fd_ = dirFd_ = -1;
}

void AtomicFile::Fail(int error) {
  Discard();
  throw FileError(target_, error);
}

void AtomicFile::Write(std::span<const char> bytes) {
  if (fd_ < 0) throw FileError(target_, EBADF);
  if (bytes.empty()) return;
  ssize_t written;
  do {
    written = ::write(fd_, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) Fail(errno);
  // A short write on a regular file means the device is (nearly) full.
  if (static_cast<std::size_t>(written) != bytes.size()) Fail(ENOSPC);
  // The disk takes the list as it comes, so that the sync in Commit has little left to
  // wait for. Only a request: whatever goes wrong shows in that sync, which is checked.
  unflushed_ += bytes.size();
  if (unflushed_ >= kWritebackBytes) {
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    unflushed_ = 0;
  }
}

void AtomicFile::LinkUnderTemporaryName() {
  const auto procPath = "/proc/self/fd/" + std::to_string(fd_);
  Named named = UnderTemporaryName(name_, [&](const char* candidate) {
    if (::linkat(AT_FDCWD, procPath.c_str(), dirFd_, candidate, AT_SYMLINK_FOLLOW) == 0)
      return true;
    // Without /proc; works where the process may link by descriptor.
    return errno == ENOENT && ::linkat(fd_, "", dirFd_, candidate, AT_EMPTY_PATH) == 0;
  });
  if (named.error != 0) Fail(named.error);
  tempName_ = std::move(named.name);
  anonymous_ = false;
}

AtomicFile::Placement AtomicFile::PutInPlace() {
  // Exchanging keeps the old list reachable, under the temporary name, until the
  // folder is synced, so a failed sync can still put it back.
  if (::renameat2(dirFd_, tempName_.c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat old {};
    if (::fstatat(dirFd_, tempName_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(old.st_mode)) {
      ::renameat2(dirFd_, tempName_.c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE);
      Fail(EISDIR);
    }
    return Placement::kExchanged;
  }
  const int error = errno;
  if (error != ENOENT && error != EINVAL && error != EOPNOTSUPP) Fail(error);
  // No old list to keep (ENOENT), or a file system without exchange: there a second
  // name keeps the old list so that a failed folder sync can restore it.
  if (error != ENOENT) LinkPreviousUnderTemporaryName();
  if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0) Fail(errno);
  tempName_.clear();
  return previousName_.empty() ? Placement::kRenamed : Placement::kRenamedOverLinkedPrevious;
}

void AtomicFile::RestorePrevious(Placement placement) noexcept {
  switch (placement) {
    case Placement::kExchanged:
      ::renameat2(dirFd_, tempName_.c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE);
      break;
    case Placement::kRenamedOverLinkedPrevious:
      if (::renameat(dirFd_, previousName_.c_str(), dirFd_, name_.c_str()) == 0)
        previousName_.clear();
      break;
    case Placement::kRenamed:
      // Nothing to go back to; at least no list stands there as if it had been written.
      ::unlinkat(dirFd_, name_.c_str(), 0);
      break;
  }
}

void AtomicFile::Commit() {
  if (fd_ < 0) throw FileError(target_, EBADF);
  if (::fsync(fd_) != 0) Fail(errno);
  if (anonymous_) LinkUnderTemporaryName();
  const Placement placement = PutInPlace();
  if (::fsync(dirFd_) != 0) {
    const int error = errno;
    // A failure must not leave the new list in place as if it had been written.
    RestorePrevious(placement);
    Fail(error);
  }
  // The old list's remaining name (the temporary one after an exchange, or the
  // second name) goes with the rest.
  Discard();
}

}  // namespace lintaro
