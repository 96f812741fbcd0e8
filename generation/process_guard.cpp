#include "generation/process_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <utility>

#include "generation/error.h"

namespace lintaro {

namespace {

// A few lists at once are plenty: a list holds two places, for its own name and for a
// second name of the old list, so eight can be written at once.
constexpr std::size_t kSlots = 16;
// What a slot's dirFd holds when it names no file to remove: the handler skips these.
constexpr int kFree = -1;
constexpr int kHeld = -2;                // a TemporaryName's, without a name
constexpr std::size_t kNameBytes = 256;  // NAME_MAX and its NUL

struct Slot {
  std::atomic<int> dirFd{kFree};
  std::array<char, kNameBytes> name{};
};
std::array<Slot, kSlots> slots;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only async-signal-safe calls: it runs from signal handlers, and with no memory left.
void RemoveTemporaries() noexcept {
  const int saved = errno;
  for (auto& slot : slots) {
    const int dirFd = slot.dirFd.load(std::memory_order_acquire);
    if (dirFd >= 0) ::unlinkat(dirFd, slot.name.data(), 0);
  }
  errno = saved;
}

extern "C" void RemoveTemporariesAndEnd(int signal) {
  RemoveTemporaries();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

std::array<char, 64> outOfMemoryMessage{};

// With no memory left not even an exception can be made (the process would abort
// with a runtime message of no use), so the run ends here, cleanly.
void EndOutOfMemory() {
  RemoveTemporaries();
  const std::string_view message(outOfMemoryMessage.data());
  [[maybe_unused]] const auto ignored = ::write(2, message.data(), message.size());
  ::_exit(1);
}

}  // namespace

void GuardProcess(std::string_view program) {
  std::string_view name = program.substr(0, outOfMemoryMessage.size() - 32);
  std::copy(name.begin(), name.end(), outOfMemoryMessage.begin());
  constexpr std::string_view kOutOfMemory = ": out of memory\n";
  std::copy(kOutOfMemory.begin(), kOutOfMemory.end(), outOfMemoryMessage.begin() + name.size());
  std::set_new_handler(EndOutOfMemory);
  // A standard stream closed at start would lend its number to the first file
  // opened, and messages would land in it; taken by a /dev/null that refuses them,
  // a write to it fails, as it should.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
      ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
  }
  // A dump of a process that holds passwords is a copy of them, wherever it lands
  // (a core file or a crash collector).
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Past a file-size limit the write then fails with EFBIG and is reported.
  ::signal(SIGXFSZ, SIG_IGN);
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signal, &action, nullptr);
  }
}

EndingSignalsHeld::EndingSignalsHeld() noexcept {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : kEndingSignals) sigaddset(&ending, signal);
  ::pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

TemporaryName::TemporaryName(int dirFd, std::size_t longest, const std::filesystem::path& file)
    : dirFd_(dirFd) {
  if (longest >= kNameBytes)
    throw Error(ErrorCategory::kTemporaryNames, {.file = file, .error = ENAMETOOLONG});
  for (std::size_t i = 0; i < slots.size(); ++i) {
    int expected = kFree;
    if (slots[i].dirFd.compare_exchange_strong(expected, kHeld)) {
      slot_ = static_cast<int>(i);
      return;
    }
  }
  throw Error(ErrorCategory::kTemporaryNames, {.file = file, .error = EMFILE});
}

TemporaryName::TemporaryName(TemporaryName&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)),
      dirFd_(other.dirFd_),
      name_(std::exchange(other.name_, {})) {}

TemporaryName& TemporaryName::operator=(TemporaryName&& other) noexcept {
  if (this != &other) {
    Remove();
    slot_ = std::exchange(other.slot_, -1);
    dirFd_ = other.dirFd_;
    name_ = std::exchange(other.name_, {});
  }
  return *this;
}

void TemporaryName::Take(std::string name) noexcept {
  name_ = std::move(name);
  if (slot_ < 0 || name_.size() >= kNameBytes) return;
  Slot& slot = slots[static_cast<std::size_t>(slot_)];
  // The handler skips the slot until the name is whole.
  slot.dirFd.store(kHeld);
  std::copy(name_.begin(), name_.end(), slot.name.begin());
  slot.name[name_.size()] = '\0';
  slot.dirFd.store(dirFd_, std::memory_order_release);
}

void TemporaryName::Release() noexcept {
  if (slot_ >= 0)
    slots[static_cast<std::size_t>(slot_)].dirFd.store(kFree, std::memory_order_release);
  slot_ = -1;
  name_.clear();
}

std::string TemporaryName::Remove() noexcept {
  std::string kept;
  // Removed before the handler stops watching it, so that no moment leaves it behind.
  if (!name_.empty() && ::unlinkat(dirFd_, name_.c_str(), 0) != 0 && errno != ENOENT)
    kept = std::move(name_);
  Release();
  return kept;
}

}  // namespace lintaro
