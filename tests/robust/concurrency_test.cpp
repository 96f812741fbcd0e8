// Many runs into one folder at once leave one complete list from one of them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "generation/generation_run.h"

namespace lintaro::robust {
namespace {

constexpr int kRuns = 20;
constexpr int kRounds = 10;
// Long enough that the runs overlap.
constexpr std::int32_t kCount = 100000;
constexpr std::int32_t kLength = 30;

std::string SeededList(std::uint32_t seed) {
  std::string list;
  GenerationOptions options;
  options.seed = seed;
  options.target = ListStream{
      [&](std::span<const char> bytes) { list.append(bytes.data(), bytes.size()); }, kFileLineEnd};
  GeneratePasswordFile(RunRequest{kCount, kLength}, options);
  return list;
}

TEST(ConcurrentRuns, LeaveOneCompleteListAndNothingElse) {
  TempFolder folder;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<Child>> children;
    for (int run = 0; run < kRuns; ++run) {
      Launch launch;
      launch.folder = folder.path();
      // Seeds tell the runs' lists apart.
      launch.args = {"-o", "password.txt",          "-n",     std::to_string(kCount),
                     "-l", std::to_string(kLength), "--seed", std::to_string(round * kRuns + run)};
      children.push_back(std::make_unique<Child>(launch));
    }
    for (auto& child : children) {
      const int status = child->Wait();
      EXPECT_EQ(status, 0) << DescribeStatus(status) << "\n" << child->Stderr();
    }
    ASSERT_EQ(Entries(folder.path()), std::vector<std::string>{"password.txt"});
    EXPECT_EQ(Mode(folder / "password.txt"), 0600u);
    const std::string list = ReadFile(folder / "password.txt");
    int matches = 0;
    for (int run = 0; run < kRuns; ++run) matches += list == SeededList(round * kRuns + run);
    EXPECT_EQ(matches, 1) << "the list is not one run's complete list";
  }
}

// Runs at once against a folder of the list's name: none may report success, and
// the folder stays where it was with what it held.
TEST(ConcurrentRuns, IntoAFolderAllFailAndTheFolderStays) {
  TempFolder folder;
  const auto target = folder / "password.txt";
  std::filesystem::create_directory(target);
  WriteFile(target / "inside.txt", "kept\r\n", 0600);
  std::vector<std::unique_ptr<Child>> children;
  for (int run = 0; run < 30; ++run) {
    Launch launch;
    launch.folder = folder.path();
    launch.args = {"-o", "password.txt", "-n", "20000", "-l", "30"};
    children.push_back(std::make_unique<Child>(launch));
  }
  for (auto& child : children) {
    const int status = child->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << DescribeStatus(status);
  }
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"password.txt"});
  EXPECT_EQ(Entries(target), std::vector<std::string>{"inside.txt"});
  EXPECT_EQ(ReadFile(target / "inside.txt"), "kept\r\n");
}

}  // namespace
}  // namespace lintaro::robust
