// GuardProcess against copies of the memory: each effect on its own, in a child process.
#include "generation/process_guard.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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

}  // namespace
}  // namespace lintaro
