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

std::string Describe(const std::filesystem::path& file, const std::string& reason) {
  return "Не удалось записать файл \"" + file.string() + "\": " + reason;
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

std::string TemporaryName(const std::string& name) {
  return "." + name + "." + RandomSuffix() + ".tmp";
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

FileError::FileError(const std::filesystem::path& file, int error)
    : std::runtime_error(Describe(file, std::strerror(error))) {}

FileError::FileError(const std::filesystem::path& file, const std::string& reason)
    : std::runtime_error(Describe(file, reason)) {}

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
    for (int attempt = 0; fd_ < 0; ++attempt) {
      auto candidate = TemporaryName(name_);
      fd_ = ::openat(dirFd_, candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        tempName_ = std::move(candidate);
      } else if (errno != EEXIST || attempt == 100) {
        Fail(errno);
      }
    }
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
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = TemporaryName(name_);
    if (::linkat(dirFd_, name_.c_str(), dirFd_, candidate.c_str(), 0) == 0) {
      previousName_ = std::move(candidate);
      return;
    }
    // No old list, or no hard links here: go on without a way back, as before.
    if (errno != EEXIST) return;
  }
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
}

void AtomicFile::LinkUnderTemporaryName() {
  const auto procPath = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0;; ++attempt) {
    auto candidate = TemporaryName(name_);
    int linked = ::linkat(AT_FDCWD, procPath.c_str(), dirFd_, candidate.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT) {
      // Without /proc; works where the process may link by descriptor.
      linked = ::linkat(fd_, "", dirFd_, candidate.c_str(), AT_EMPTY_PATH);
    }
    if (linked == 0) {
      tempName_ = std::move(candidate);
      anonymous_ = false;
      return;
    }
    if (errno != EEXIST || attempt == 100) Fail(errno);
  }
}

void AtomicFile::Commit() {
  if (fd_ < 0) throw FileError(target_, EBADF);
  if (::fsync(fd_) != 0) Fail(errno);
  if (anonymous_) LinkUnderTemporaryName();

  // Exchanging keeps the old list reachable until the folder is synced, so a
  // failed sync can still put it back.
  const bool exchanged =
      ::renameat2(dirFd_, tempName_.c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE) == 0;
  if (exchanged) {
    struct stat old {};
    if (::fstatat(dirFd_, tempName_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(old.st_mode)) {
      ::renameat2(dirFd_, tempName_.c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE);
      Fail(EISDIR);
    }
  } else if (errno == ENOENT || errno == EINVAL || errno == EOPNOTSUPP) {
    // No old list to keep, or a file system without exchange; there a second
    // name keeps the old list so that a failed folder sync can restore it.
    if (errno != ENOENT) LinkPreviousUnderTemporaryName();
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0) Fail(errno);
    tempName_.clear();
  } else {
    Fail(errno);
  }

  if (::fsync(dirFd_) != 0) {
    const int error = errno;
    // A failure must not leave the new list in place as if it had been written.
    if (exchanged) {
      ::renameat2(dirFd_, tempName_.c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE);
    } else if (!previousName_.empty()) {
      if (::renameat(dirFd_, previousName_.c_str(), dirFd_, name_.c_str()) == 0)
        previousName_.clear();
    } else {
      ::unlinkat(dirFd_, name_.c_str(), 0);
    }
    Fail(error);
  }
  // After an exchange tempName_ holds the old list, otherwise previousName_
  // may; Discard removes it.
  Discard();
}

}  // namespace lintaro
