// GuardProcess against copies of the memory, each effect on its own in a child process,
// and the temporary names it removes on a signal.
#include "generation/process_guard.h"
#include "generation/error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "generation/detail/parallel_run.h"
#include "generation/detail/spare_thread.h"
#include "generation/password_hash.h"
#include "test_support.h"

namespace lintaro {
namespace {

struct GuardEffect {
  const char* name;
  // Makes the effect absent, as far as an unprivileged process can: the guard must be
  // what brings it, not the environment the tests run in (a soft core limit of 0 is
  // common).
  bool (*undo)();
  bool (*holds)();
};

void PrintTo(const GuardEffect& effect, std::ostream* out) { *out << effect.name; }

const GuardEffect kEffects[] = {
    {"NoCoreFile",
     [] {
       rlimit limit{};
       if (::getrlimit(RLIMIT_CORE, &limit) != 0) return false;
       limit.rlim_cur = limit.rlim_max;
       return ::setrlimit(RLIMIT_CORE, &limit) == 0;
     },
     // The hard limit too, so that nothing later in the process can raise it again.
     [] {
       rlimit limit{};
       return ::getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur == 0 && limit.rlim_max == 0;
     }},
    // Nor a crash collector's copy, which a core limit does not stop.
    {"NotDumpable", [] { return ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0; },
     [] { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0; }},
};

// The child's exit statuses.
constexpr int kHolds = 0;
constexpr int kMissing = 1;
constexpr int kNotUndone = 2;

// In a child, so that the test process keeps its own limits.
class ProcessGuardTest : public testing::TestWithParam<GuardEffect> {};

TEST_P(ProcessGuardTest, KeepsCopiesOfMemoryFromBeingMade) {
  const GuardEffect& effect = GetParam();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    if (!effect.undo() || effect.holds()) ::_exit(kNotUndone);
    GuardProcess("process_guard_test");
    ::_exit(effect.holds() ? kHolds : kMissing);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) ASSERT_EQ(errno, EINTR) << std::strerror(errno);
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  if (WEXITSTATUS(status) == kNotUndone)
    GTEST_SKIP() << "already so before GuardProcess, and this process cannot undo it";
  EXPECT_EQ(WEXITSTATUS(status), kHolds) << "not so after GuardProcess";
}

INSTANTIATE_TEST_SUITE_P(Effects, ProcessGuardTest, testing::ValuesIn(kEffects),
                         [](const auto& info) { return std::string(info.param.name); });

using fixture::Entries;
using fixture::TempDir;
using fixture::WriteFile;

// A folder's descriptor, as AtomicFile holds it while it has temporary names there.
class Folder {
 public:
  Folder() : fd_(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) ADD_FAILURE() << std::strerror(errno);
  }
  ~Folder() { ::close(fd_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  int fd() const { return fd_; }
  // A file made under `name`, as a temporary name would be made.
  TemporaryName Named(const std::string& name) const {
    TemporaryName temporary(fd_, name.size(), dir_ / "list.txt");
    WriteFile(dir_ / name, "x");
    temporary.Take(name);
    return temporary;
  }
  std::vector<std::string> Names() const { return Entries(dir_.path()); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  int fd_;
};

TEST(TemporaryNameTest, GoesWithItsOwnerUnlessReleased) {
  const Folder folder;
  {
    const TemporaryName removed = folder.Named("removed");
    TemporaryName released = folder.Named("released");
    released.Release();
    TemporaryName moved = folder.Named("moved");
    // Only the new owner removes it; the old one has nothing left to remove.
    TemporaryName owner = std::move(moved);
    EXPECT_EQ(moved.name(), "");
    EXPECT_EQ(owner.name(), "moved");
    { const TemporaryName gone = std::move(moved); }
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"moved", "released", "removed"}));
    // Taking another's name removes the one it had.
    TemporaryName replaced = folder.Named("replaced");
    replaced = std::move(owner);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"moved", "released", "removed"}));
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"released"});
}

TEST(TemporaryNameTest, NameThatCannotBeRemovedIsReported) {
  const Folder folder;
  TemporaryName name(folder.fd(), 5, folder.dir() / "list.txt");
  ASSERT_EQ(::mkdirat(folder.fd(), "stays", 0700), 0) << std::strerror(errno);
  name.Take("stays");
  EXPECT_EQ(name.Remove(), "stays");
  EXPECT_EQ(name.name(), "");
  EXPECT_EQ(name.Remove(), "");
}

// A signal that ends the process removes every name taken and not released, and no other.
TEST(TemporaryNameTest, EndingSignalRemovesTheNamesStillTaken) {
  const Folder folder;
  WriteFile(folder.dir() / "never taken", "x");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    GuardProcess("process_guard_test");
    const TemporaryName taken = folder.Named("taken");
    TemporaryName released = folder.Named("released");
    released.Release();
    // Still watched once the first owner is gone, moved into a new one or onto another.
    std::optional<TemporaryName> first(folder.Named("moved"));
    const TemporaryName constructed(std::move(*first));
    first.emplace(folder.Named("moved onto"));
    TemporaryName assigned;
    assigned = std::move(*first);
    first.reset();
    const TemporaryName reserved(folder.fd(), 12, folder.dir() / "list.txt");
    ::raise(SIGTERM);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) ASSERT_EQ(errno, EINTR) << std::strerror(errno);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"never taken", "released"}));
}

TEST(TemporaryNameTest, PlacesRunOutAndComeBack) {
  const Folder folder;
  std::vector<TemporaryName> held;
  std::optional<Error> refusal;
  // Far more than any registry of names a signal handler can read holds.
  while (held.size() < 1000 && !refusal) {
    try {
      held.emplace_back(folder.fd(), 20, folder.dir() / "list.txt");
    } catch (const Error& e) {
      refusal = e;
    }
  }
  ASSERT_TRUE(refusal) << "no end to the places";
  EXPECT_GE(held.size(), 2u) << "not even one list's two names";
  EXPECT_EQ(refusal->category(), ErrorCategory::kTemporaryNames);
  EXPECT_EQ(refusal->data().error, EMFILE);
  EXPECT_EQ(refusal->data().file, folder.dir() / "list.txt");
  held.pop_back();
  EXPECT_NO_THROW(held.emplace_back(folder.fd(), 20, folder.dir() / "list.txt"));
  // A released or removed name gives its place back too.
  held.back().Release();
  EXPECT_NO_THROW(TemporaryName(folder.fd(), 20, folder.dir() / "list.txt"));
  held.front().Remove();
  EXPECT_NO_THROW(TemporaryName(folder.fd(), 20, folder.dir() / "list.txt"));
}

TEST(TemporaryNameTest, NameLongerThanAnyFileSystemsIsRefused) {
  const Folder folder;
  EXPECT_NO_THROW(TemporaryName(folder.fd(), 255, "list.txt"));
  try {
    const TemporaryName name(folder.fd(), 256, "list.txt");
    ADD_FAILURE() << "a name of 256 bytes taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), ErrorCategory::kTemporaryNames);
    EXPECT_EQ(e.data().error, ENAMETOOLONG);
  }
}

TEST(TemporaryNameTest, MessageSaysWhyForWhichFile) {
  const auto quoted = [](std::string_view text) { return "<" + std::string(text) + ">"; };
  const Error many(ErrorCategory::kTemporaryNames, {.file = "list.txt", .error = EMFILE});
  EXPECT_STREQ(many.what(),
               "cannot protect the temporary file of 'list.txt': too many lists are being "
               "written at once");
  const Error tooLong(ErrorCategory::kTemporaryNames, {.file = "list.txt", .error = ENAMETOOLONG});
  EXPECT_STREQ(tooLong.what(),
               "cannot protect the temporary file of 'list.txt': its name is too long");
  EXPECT_EQ(DescribeInEnglish(tooLong, quoted),
            "cannot protect the temporary file of '<list.txt>': its name is too long");
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

bool HoldsEndingSignals(const sigset_t& mask) {
  for (const int signal : kEndingSignals)
    if (sigismember(&mask, signal) != 1) return false;
  return true;
}

bool ThisThreadHoldsEndingSignals() {
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return HoldsEndingSignals(mask);
}

std::set<std::string> ThreadsOfThisProcess() {
  std::set<std::string> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    threads.insert(entry.path().filename().string());
  return threads;
}

// An ending signal that reached a thread of the core would end the run there, between
// two renames of a set that the calling thread holds it back for. Looked at from inside
// each kind of thread the core starts, and the caller's own mask as it was.
TEST(EndingSignalsHeldTest, EveryThreadTheCoreStartsHoldsThemBack) {
  ASSERT_FALSE(ThisThreadHoldsEndingSignals());
  {
    const EndingSignalsHeld held;
    EXPECT_TRUE(ThisThreadHoldsEndingSignals());
  }
  EXPECT_FALSE(ThisThreadHoldsEndingSignals());

  // The spare thread, as the cache drop of a large old list starts it.
  bool spareHolds = false;
  {
    detail::SpareThread spare;
    ASSERT_TRUE(spare.Start(
        [](void* holds) noexcept { *static_cast<bool*>(holds) = ThisThreadHoldsEndingSignals(); },
        &spareHolds));
  }
  EXPECT_TRUE(spareHolds);
  EXPECT_FALSE(ThisThreadHoldsEndingSignals());

  // The workers of a parallel list; with no composer of its own the writer leaves them
  // every block.
  std::mutex mutex;
  std::set<std::thread::id> workers;
  bool workersHold = true;
  std::vector<detail::BlockComposer> composers{{}};
  for (int i = 0; i < 3; ++i) {
    composers.push_back([&](std::uint64_t, std::span<char>) -> std::size_t {
      const std::lock_guard lock(mutex);
      workers.insert(std::this_thread::get_id());
      workersHold = workersHold && ThisThreadHoldsEndingSignals();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      return 1;
    });
  }
  detail::ComposeInOrder(400, 1, 0, composers,
                         [](std::uint64_t, std::uint64_t, std::span<const char>) {});
  EXPECT_FALSE(workers.empty());
  EXPECT_TRUE(workersHold);
  EXPECT_FALSE(ThisThreadHoldsEndingSignals());

  // Hashing runs in worker processes of their own process group: while they hash, this
  // process has no thread more that a signal could land on.
  const std::set<std::string> before = ThreadsOfThisProcess();
  const std::vector<SecretString> passwords(16, "password");
  std::set<std::string> during;
  bool looked = false;
  HashAll(passwords, HashMethod::kYescrypt, 4, [&](std::uint64_t done, std::uint64_t total) {
    // At the first report while hashes are still to come: a busy machine may report several
    // at once.
    if (looked || done == 0 || done >= total) return true;
    looked = true;
    during = ThreadsOfThisProcess();
    return true;
  });
  EXPECT_TRUE(looked);
  EXPECT_EQ(during, before);
  EXPECT_FALSE(ThisThreadHoldsEndingSignals());
}

}  // namespace
}  // namespace lintaro
