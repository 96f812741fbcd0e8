// A run killed at any moment leaves the old list or the complete new one,
// owner-only; a temporary name it could not remove is removed by the next run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "child_process.h"

namespace lintaro::robust {
namespace {

constexpr long long kCount = 2000000;
constexpr int kLength = 30;

Launch BigRun(const TempFolder& folder, std::string faults = "") {
  Launch launch;
  launch.folder = folder.path();
  launch.args = {"-n", std::to_string(kCount), "-l", std::to_string(kLength), "-o", "password.txt"};
  launch.faults = std::move(faults);
  return launch;
}

// Checks what a killed run left and returns how many temporary names it left.
// `previous` is the list before the run and becomes the list after it.
int ExpectOldOrCompleteNew(const TempFolder& folder, std::string& previous, bool unnamed) {
  int strays = 0;
  for (const auto& entry : Entries(folder.path())) {
    if (entry == "password.txt") continue;
    EXPECT_TRUE(IsTemporaryOf(entry, "password.txt")) << "unexpected file " << entry;
    EXPECT_EQ(Mode(folder / entry), 0600u) << entry;
    // An unnamed file gets a name only once it is complete; a named one may be partial.
    if (unnamed) {
      const std::string content = ReadFile(folder / entry);
      EXPECT_TRUE(content == previous || IsCompleteList(content, kCount, kLength)) << entry;
    }
    ++strays;
  }
  const auto list = folder / "password.txt";
  std::string content = ReadFile(list);
  EXPECT_TRUE(content == previous || IsCompleteList(content, kCount, kLength))
      << "torn list of " << content.size() << " bytes";
  EXPECT_EQ(Mode(list), 0600u);
  previous = std::move(content);
  return strays;
}

void ExpectNextRunCleansUp(const TempFolder& folder) {
  Launch launch;
  launch.folder = folder.path();
  launch.args = {"-n", "3", "-l", "8", "-o", "password.txt"};
  const Outcome outcome = RunToEnd(launch);
  ASSERT_EQ(outcome.status, 0) << DescribeStatus(outcome.status) << "\n" << outcome.err;
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"password.txt"});
  EXPECT_TRUE(IsCompleteList(ReadFile(folder / "password.txt"), 3, 8));
}

struct KillCase {
  const char* name;
  const char* faults;
  int moments;
};

void PrintTo(const KillCase& kill, std::ostream* out) { *out << kill.name; }

class KilledRun : public testing::TestWithParam<KillCase> {};

TEST_P(KilledRun, LeavesTheOldListOrTheCompleteNewOne) {
  const KillCase& kill = GetParam();
  const bool unnamed = std::string_view(kill.faults).find("no-tmpfile") == std::string_view::npos;
  TempFolder folder;
  std::string previous = "previous\r\nlist\r\n";
  WriteFile(folder / "password.txt", previous, 0600);

  // A whole run first, to spread the moments over its length.
  const auto start = std::chrono::steady_clock::now();
  const Outcome whole = RunToEnd(BigRun(folder, kill.faults));
  const std::chrono::duration<double> runTime = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(whole.status, 0) << DescribeStatus(whole.status) << "\n" << whole.err;
  ASSERT_EQ(Entries(folder.path()), std::vector<std::string>{"password.txt"});
  previous = ReadFile(folder / "password.txt");
  ASSERT_TRUE(IsCompleteList(previous, kCount, kLength));

  int strays = 0;
  for (int moment = 0; moment < kill.moments; ++moment) {
    // From the start to a little past the usual end, so that the commit is covered too.
    const auto delay = runTime * 1.05 * moment / (kill.moments - 1);
    Child child(BigRun(folder, kill.faults));
    std::this_thread::sleep_for(delay);
    child.Kill();
    child.Wait();
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " s");
    const int left = ExpectOldOrCompleteNew(folder, previous, unnamed);
    if (left > 0) {
      strays += left;
      ExpectNextRunCleansUp(folder);
      previous = ReadFile(folder / "password.txt");
    }
    if (HasFailure()) break;
  }
  std::cout << kill.moments << " kills left " << strays
            << " temporary names, each removed by the next run\n";
}

INSTANTIATE_TEST_SUITE_P(Writer, KilledRun,
                         testing::Values(KillCase{"Unnamed", "", 50},
                                         KillCase{"NamedFallback", "no-tmpfile", 15}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal that may be caught ends a run on the named fallback without leaving its
// partial list behind, and as that signal would have ended it: no core dump either.
class SignalledRun : public testing::TestWithParam<int> {};

TEST_P(SignalledRun, RemovesItsPartialListAndEndsByTheSignal) {
  const int signal = GetParam();
  TempFolder folder;
  const std::string previous = "previous\r\nlist\r\n";
  WriteFile(folder / "password.txt", previous, 0600);
  Launch launch = BigRun(folder, "no-tmpfile");
  // Long enough that the signal always meets the run, however fast the machine writes.
  launch.args[1] = std::to_string(20 * kCount);
  launch.allowCore = true;  // only the program itself can keep the dump from happening
  Child child(launch);
  // Until the partial list has a name, or the run could end before the signal.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Entries(folder.path()).size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(Entries(folder.path()).size(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(child.pid(), signal);
  const int status = child.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << DescribeStatus(status);
  EXPECT_FALSE(WCOREDUMP(status));
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"password.txt"});
  EXPECT_EQ(ReadFile(folder / "password.txt"), previous);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledRun, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The two moments at which a temporary name exists for certain: the complete new
// list just before it is renamed in, and the old list just before the folder sync.
struct WindowCase {
  const char* name;
  const char* faults;
};

void PrintTo(const WindowCase& window, std::ostream* out) { *out << window.name; }

class KilledInCommit : public testing::TestWithParam<WindowCase> {};

TEST_P(KilledInCommit, LeavesACompleteListUnderATemporaryNameThatTheNextRunRemoves) {
  const WindowCase& window = GetParam();
  TempFolder folder;
  std::string previous = "previous\r\nlist\r\n";
  WriteFile(folder / "password.txt", previous, 0600);
  // Others' files, even of a similar pattern, are not touched.
  WriteFile(folder / ".other.txt.0123456789ab.tmp", "x", 0600);
  WriteFile(folder / ".password.txt.0123456789ab.tmp.keep", "x", 0600);
  WriteFile(folder / "notes.txt", "x", 0644);

  Launch launch = BigRun(folder, window.faults);
  launch.args[1] = "100000";
  const Outcome killed = RunToEnd(launch);
  ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL)
      << DescribeStatus(killed.status) << "\n"
      << killed.err;

  int strays = 0;
  for (const auto& entry : Entries(folder.path())) {
    if (!IsTemporaryOf(entry, "password.txt")) continue;
    ++strays;
    EXPECT_EQ(Mode(folder / entry), 0600u);
    const std::string content = ReadFile(folder / entry);
    EXPECT_TRUE(content == previous || IsCompleteList(content, 100000, kLength));
  }
  EXPECT_EQ(strays, 1);
  const std::string list = ReadFile(folder / "password.txt");
  EXPECT_TRUE(list == previous || IsCompleteList(list, 100000, kLength));

  launch = BigRun(folder);
  launch.args[1] = "3";
  const Outcome next = RunToEnd(launch);
  ASSERT_EQ(next.status, 0) << DescribeStatus(next.status) << "\n" << next.err;
  EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{".other.txt.0123456789ab.tmp",
                                                              ".password.txt.0123456789ab.tmp.keep",
                                                              "notes.txt", "password.txt"}));
  EXPECT_TRUE(IsCompleteList(ReadFile(folder / "password.txt"), 3, kLength));
}

INSTANTIATE_TEST_SUITE_P(
    Writer, KilledInCommit,
    testing::Values(WindowCase{"BeforeRename", "kill-at-rename"},
                    WindowCase{"BeforeFolderSync", "kill-at-folder-sync"},
                    WindowCase{"BeforeFolderSyncWithoutExchange",
                               "no-exchange,kill-at-folder-sync"},
                    WindowCase{"NamedBeforeRename", "no-tmpfile,kill-at-rename"},
                    WindowCase{"NamedBeforeFolderSync", "no-tmpfile,kill-at-folder-sync"}),
    [](const auto& info) { return std::string(info.param.name); });

// A run in `folder` that hashes the passwords of `users` names of names.txt into hashes, and
// puts the plain pairs into plain.csv.
Launch HashingRun(const TempFolder& folder, int users) {
  std::string names;
  for (int i = 0; i < users; ++i) names += "user" + std::to_string(i) + "\n";
  WriteFile(folder / "names.txt", names, 0600);
  Launch launch;
  launch.folder = folder.path();
  launch.args = {"--users",  "names.txt", "--hash",    "yescrypt", "--format",
                 "chpasswd", "--plain",   "plain.csv", "-o",       "hashes"};
  return launch;
}

// A hashing run ended at any moment, by a signal it can catch or by SIGKILL, leaves both old
// lists or both complete new ones; a caught signal is held back while they are put in place.
TEST(KilledHashingRun, LeavesTheOldListsOrBothNewOnes) {
  constexpr int kUsers = 40;
  TempFolder folder;
  const std::string old = "previous\r\nlist\r\n";
  WriteFile(folder / "plain.csv", old, 0600);
  WriteFile(folder / "hashes", old, 0600);
  const Launch launch = HashingRun(folder, kUsers);
  const auto start = std::chrono::steady_clock::now();
  const Outcome whole = RunToEnd(launch);
  const std::chrono::duration<double> runTime = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(whole.status, 0) << DescribeStatus(whole.status) << "\n" << whole.err;
  std::string plain = ReadFile(folder / "plain.csv");
  std::string hashes = ReadFile(folder / "hashes");
  const auto lines = [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
  };
  ASSERT_EQ(lines(plain), kUsers + 1);
  ASSERT_EQ(lines(hashes), kUsers);
  constexpr int kMoments = 12;
  for (int moment = 0; moment < kMoments; ++moment) {
    const int signal = moment % 2 == 0 ? SIGTERM : SIGKILL;
    const auto delay = runTime * 1.1 * moment / (kMoments - 1);
    SCOPED_TRACE(std::string(sigabbrev_np(signal)) + " after " + std::to_string(delay.count()) +
                 " s");
    Child child(launch);
    std::this_thread::sleep_for(delay);
    ::kill(child.pid(), signal);
    child.Wait();
    const std::string newPlain = ReadFile(folder / "plain.csv");
    const std::string newHashes = ReadFile(folder / "hashes");
    EXPECT_TRUE(newPlain == plain || lines(newPlain) == kUsers + 1);
    EXPECT_TRUE(newHashes == hashes || lines(newHashes) == kUsers);
    if (signal == SIGTERM) {
      EXPECT_EQ(newPlain == plain, newHashes == hashes);
    }
    EXPECT_EQ(Mode(folder / "plain.csv"), 0600u);
    EXPECT_EQ(Mode(folder / "hashes"), 0600u);
    plain = newPlain;
    hashes = newHashes;
    if (HasFailure()) break;
  }
  // What a SIGKILL left under a temporary name goes with the next run.
  ASSERT_EQ(RunToEnd(launch).status, 0);
  EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"hashes", "names.txt", "plain.csv"}));
}

// A SIGTERM between the renames of a set waits until all are in place, even while a thread
// of the run drops a large old list's cached pages: every thread the run starts holds it
// back too, so it cannot land where nothing holds it back.
TEST(SignalledSetCommit, WaitsForTheLastRenameWhileTheCacheDropRuns) {
  constexpr int kUsers = 5;
  TempFolder folder;
  WriteFile(folder / "plain.csv", "previous\r\nlist\r\n", 0600);
  // Past the size from which the old list's pages are dropped on a thread of their own.
  WriteFile(folder / "hashes", std::string(16 << 20, 'x'), 0600);
  Launch launch = HashingRun(folder, kUsers);
  launch.faults = "slow-cache-drop,term-after-first-rename";
  const Outcome run = RunToEnd(launch);
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM)
      << DescribeStatus(run.status) << "\n"
      << run.err;
  const std::string plain = ReadFile(folder / "plain.csv");
  const std::string hashes = ReadFile(folder / "hashes");
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), kUsers + 1) << plain;
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), kUsers) << hashes.size();
  EXPECT_TRUE(hashes.starts_with("user0:$y$")) << hashes.substr(0, 20);
  EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"hashes", "names.txt", "plain.csv"}));
}

}  // namespace
}  // namespace lintaro::robust
