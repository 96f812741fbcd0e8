// A reader that goes away ends the companion at once, silently, by SIGPIPE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "child_process.h"

namespace lintaro::robust {
namespace {

// Bounds a hang, not a speed: an endless count ends only through the pipe.
constexpr double kHangLimitSeconds = 60;

class ClosedPipe : public testing::TestWithParam<bool> {};

TEST_P(ClosedPipe, EndsBySigpipeWithoutErrorText) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  Launch launch;
  launch.args = {"-n", "2147483647"};
  launch.stdoutFd = fds[1];
  // An ignored SIGPIPE is inherited; the companion must still end the same way.
  launch.ignoreSigpipe = GetParam();
  Child child(launch);
  ::close(fds[1]);

  std::string first;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') first += c;
  ::close(fds[0]);
  const int status = child.Wait(kHangLimitSeconds);

  EXPECT_FALSE(child.timedOut());
  EXPECT_EQ(first.size(), 10u);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << DescribeStatus(status);
  EXPECT_EQ(child.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Sigpipe, ClosedPipe, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Ignored" : "Default"; });

TEST(ClosedPipe, ShellPipelineWithHeadGivesStatus141) {
  TempFolder folder;
  Launch launch;
  launch.program = "/bin/bash";
  launch.args = {"-c",
                 "\"$0\" -n 2147483647 2>\"$1\" | head -n 1 >\"$2\"; exit \"${PIPESTATUS[0]}\"",
                 LINTARO_CLI, (folder / "err").string(), (folder / "out").string()};
  Child child(launch);
  const int status = child.Wait(kHangLimitSeconds);
  EXPECT_FALSE(child.timedOut());
  ASSERT_TRUE(WIFEXITED(status)) << DescribeStatus(status);
  EXPECT_EQ(WEXITSTATUS(status), 141);
  EXPECT_EQ(ReadFile(folder / "err"), "");
  EXPECT_EQ(ReadFile(folder / "out").size(), 11u);
}

}  // namespace
}  // namespace lintaro::robust
