// Preloaded into lintaro-cli by the robustness tests: makes chosen system calls
// of the list writer, the secure source and the hashing workers fail the way a real
// machine can.
// LINTARO_FAULTS holds a comma-separated list of the faults below.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

enum Fault : unsigned {
  kNoTmpfile = 1u << 0,          // the file system refuses O_TMPFILE
  kNoExchange = 1u << 1,         // ... and RENAME_EXCHANGE, and every other rename flag
  kShortWrite = 1u << 2,         // mid-list, a write stores part of its bytes, then ENOSPC
  kNoSpace = 1u << 3,            // ENOSPC, mid-list
  kFsyncFile = 1u << 4,          // EIO from fsync of a regular file
  kFsyncFolder = 1u << 5,        // EIO from fsync of a folder
  kRename = 1u << 6,             // every rename fails with EIO
  kRandom = 1u << 7,             // getrandom fails from the start
  kRandomMidList = 1u << 8,      // getrandom fails once part of the list is written
  kKillAtRename = 1u << 9,       // SIGKILL just before the new list is renamed in
  kKillAtFolderSync = 1u << 10,  // SIGKILL just before the folder is synced
  kNoMemory = 1u << 11,          // no large allocation succeeds (memory_faults.cpp)
  kLittleMemory = 1u << 12,      // none the size of the ring succeeds (memory_faults.cpp)
  kShortWriteOnce = 1u << 13,    // mid-list, one write to the file or pipe stores half its bytes
  kLongNames = 1u << 14,         // the file system says it takes names of 1024 bytes
  // Of two files put in place one after the other: the second's rename fails with EIO,
  // or SIGKILL comes just before it.
  kSecondRename = 1u << 15,
  kKillAtSecondRename = 1u << 16,
  // A SIGTERM for the process right after the first rename, and time for any thread that
  // does not hold it back to take it.
  kTermAfterFirstRename = 1u << 17,
  // Dropping an old list's cached pages takes long, as on a slow disk.
  kSlowCacheDrop = 1u << 18,
  // Every password hash fails.
  kNoHashing = 1u << 19,
  // The second rename and every later one fail with EIO: the first file cannot be put back.
  kSecondRenameOn = 1u << 20,
  kNoFork = 1u << 21,          // fork fails with EAGAIN, as where no process is left
  kKillHashWorker = 1u << 22,  // SIGKILL to each hashing worker process at its second hash
};

// Far enough into the list that the file has content, well before its end.
constexpr long long kMidList = 1 << 20;

unsigned Faults() {
  static const unsigned faults = [] {
    static constexpr std::pair<std::string_view, Fault> kNames[] = {
        {"no-tmpfile", kNoTmpfile},
        {"no-exchange", kNoExchange},
        {"short-write", kShortWrite},
        {"enospc", kNoSpace},
        {"fsync-file", kFsyncFile},
        {"fsync-folder", kFsyncFolder},
        {"rename", kRename},
        {"getrandom", kRandom},
        {"getrandom-mid", kRandomMidList},
        {"kill-at-rename", kKillAtRename},
        {"kill-at-folder-sync", kKillAtFolderSync},
        {"no-memory", kNoMemory},
        {"little-memory", kLittleMemory},
        {"short-write-once", kShortWriteOnce},
        {"long-names", kLongNames},
        {"second-rename", kSecondRename},
        {"kill-at-second-rename", kKillAtSecondRename},
        {"term-after-first-rename", kTermAfterFirstRename},
        {"slow-cache-drop", kSlowCacheDrop},
        {"no-hashing", kNoHashing},
        {"second-rename-on", kSecondRenameOn},
        {"no-fork", kNoFork},
        {"kill-hash-worker", kKillHashWorker}};
    const char* env = std::getenv("LINTARO_FAULTS");
    std::string_view rest = env ? env : "";
    unsigned result = 0;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const auto name = rest.substr(0, comma);
      bool known = name.empty();
      for (const auto& [text, fault] : kNames) {
        if (name == text) {
          result |= fault;
          known = true;
        }
      }
      if (!known) {
        std::fprintf(stderr, "fault_injection: unknown fault '%.*s'\n",
                     static_cast<int>(name.size()), name.data());
        std::abort();
      }
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return result;
  }();
  return faults;
}

bool Has(unsigned fault) { return (Faults() & fault) != 0; }

// The companion's own process; a hashing worker is forked from it.
const pid_t companion = getpid();

// Of regular files, and of pipes too where a fault concerns them.
std::atomic<long long> listBytesWritten{0};
std::atomic<bool> shortWriteDone{false};

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool IsKind(int fd, mode_t kind) {
  struct stat st {};
  return fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

int Refuse(int error) {
  errno = error;
  return -1;
}

using OpenAtFunction = int (*)(int, const char*, int, ...);

int OpenAt(OpenAtFunction next, int dirfd, const char* path, int flags, va_list args) {
  if (Has(kNoTmpfile) && (flags & O_TMPFILE) == O_TMPFILE) return Refuse(EOPNOTSUPP);
  // The mode is there only when the flags ask for one.
  const bool hasMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  const mode_t mode = hasMode ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
  return next(dirfd, path, flags, mode);
}

std::atomic<int> renames{0};

// Counts the renames that reach the file system; true where this one is to fail.
bool RefusesSecondRename() {
  const int rename = ++renames;
  if (rename > 2) return Has(kSecondRenameOn);
  if (rename != 2) return false;
  if (Has(kKillAtSecondRename)) raise(SIGKILL);
  return Has(kSecondRename) || Has(kSecondRenameOn);
}

// After a rename that reached the file system: its result, passed on.
int Renamed(int result) {
  if (result == 0 && renames.load() == 1 && Has(kTermAfterFirstRename)) {
    kill(getpid(), SIGTERM);
    usleep(200000);
  }
  return result;
}

}  // namespace

extern "C" {

int openat(int dirfd, const char* path, int flags, ...) {
  static auto next = Next<OpenAtFunction>("openat");
  va_list args;
  va_start(args, flags);
  const int fd = OpenAt(next, dirfd, path, flags, args);
  va_end(args);
  return fd;
}

int openat64(int dirfd, const char* path, int flags, ...) {
  static auto next = Next<OpenAtFunction>("openat64");
  va_list args;
  va_start(args, flags);
  const int fd = OpenAt(next, dirfd, path, flags, args);
  va_end(args);
  return fd;
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  // Half the bytes though all would fit, as when a signal interrupts the write: only a
  // retry completes the list, to its file or down the pipe of standard output.
  if (Has(kShortWriteOnce) && (IsKind(fd, S_IFREG) || IsKind(fd, S_IFIFO))) {
    if (listBytesWritten.load() >= kMidList && size > 1 && !shortWriteDone.exchange(true))
      size /= 2;
    const ssize_t written = next(fd, data, size);
    if (written > 0) listBytesWritten += written;
    return written;
  }
  if (!IsKind(fd, S_IFREG)) return next(fd, data, size);
  if (listBytesWritten.load() >= kMidList) {
    if (Has(kNoSpace)) return Refuse(ENOSPC);
    // As a disk that fills up: one write takes what still fits, the next finds no room.
    if (Has(kShortWrite) && shortWriteDone.exchange(true)) return Refuse(ENOSPC);
    if (Has(kShortWrite) && size > 1) size /= 2;
  }
  const ssize_t written = next(fd, data, size);
  if (written > 0) listBytesWritten += written;
  return written;
}

int fsync(int fd) {
  static auto next = Next<int (*)(int)>("fsync");
  if (IsKind(fd, S_IFDIR)) {
    if (Has(kKillAtFolderSync)) raise(SIGKILL);
    if (Has(kFsyncFolder)) return Refuse(EIO);
  } else if (Has(kFsyncFile) && IsKind(fd, S_IFREG)) {
    return Refuse(EIO);
  }
  return next(fd);
}

int fdatasync(int fd) {
  static auto next = Next<int (*)(int)>("fdatasync");
  if (Has(kFsyncFile) && IsKind(fd, S_IFREG)) return Refuse(EIO);
  return next(fd);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned flags) {
  static auto next = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  if (Has(kKillAtRename)) raise(SIGKILL);
  if (Has(kRename)) return Refuse(EIO);
  if (Has(kNoExchange) && flags != 0) return Refuse(EINVAL);
  if (RefusesSecondRename()) return Refuse(EIO);
  return Renamed(next(olddirfd, oldpath, newdirfd, newpath, flags));
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
  static auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  if (Has(kKillAtRename)) raise(SIGKILL);
  if (Has(kRename)) return Refuse(EIO);
  if (RefusesSecondRename()) return Refuse(EIO);
  return Renamed(next(olddirfd, oldpath, newdirfd, newpath));
}

int rename(const char* oldpath, const char* newpath) {
  static auto next = Next<int (*)(const char*, const char*)>("rename");
  if (Has(kKillAtRename)) raise(SIGKILL);
  if (Has(kRename)) return Refuse(EIO);
  if (RefusesSecondRename()) return Refuse(EIO);
  return Renamed(next(oldpath, newpath));
}

long fpathconf(int fd, int name) {
  static auto next = Next<long (*)(int, int)>("fpathconf");
  if (Has(kLongNames) && name == _PC_NAME_MAX) return 1024;
  return next(fd, name);
}

int posix_fadvise(int fd, off_t offset, off_t length, int advice) noexcept {
  static auto next = Next<int (*)(int, off_t, off_t, int)>("posix_fadvise");
  if (Has(kSlowCacheDrop) && advice == POSIX_FADV_DONTNEED) sleep(10);
  return next(fd, offset, length, advice);
}

int posix_fadvise64(int fd, off_t offset, off_t length, int advice) noexcept {
  static auto next = Next<int (*)(int, off_t, off_t, int)>("posix_fadvise64");
  if (Has(kSlowCacheDrop) && advice == POSIX_FADV_DONTNEED) sleep(10);
  return next(fd, offset, length, advice);
}

ssize_t getrandom(void* buffer, size_t length, unsigned flags) {
  static auto next = Next<ssize_t (*)(void*, size_t, unsigned)>("getrandom");
  if (Has(kRandom) || (Has(kRandomMidList) && listBytesWritten.load() >= kMidList))
    return Refuse(ENOSYS);
  return next(buffer, length, flags);
}

pid_t fork() {
  static auto next = Next<pid_t (*)()>("fork");
  if (Has(kNoFork)) return Refuse(EAGAIN);
  return next();
}

char* crypt_rn(const char* phrase, const char* setting, void* data, int size) {
  static auto next = Next<char* (*)(const char*, const char*, void*, int)>("crypt_rn");
  // Each worker starts with the companion's count, which makes no hash with workers.
  static int hashes = 0;
  if (Has(kKillHashWorker) && getpid() != companion && ++hashes == 2) raise(SIGKILL);
  if (Has(kNoHashing)) {
    errno = EINVAL;
    return nullptr;
  }
  return next(phrase, setting, data, size);
}

}  // extern "C"
