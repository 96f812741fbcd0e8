// Every way the real writing path can fail must end in a clear error, exit status 1,
// the previous list untouched and no file left behind, on both writer paths; what a
// run can get over (a short write, little memory) must leave its whole list.
#include <crypt.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>

#include "child_process.h"
#include "generation/generation_run.h"

namespace lintaro::robust {
namespace {

struct FaultCase {
  const char* name;
  const char* faults;
  int error;                     // the errno whose text the message must carry
  bool namesFile;                // false where the secure source, not the file, is the reason
  const char* count;             // large enough to reach the fault mid-list
  const char* seed;              // a seeded run needs the kernel only to name its temporary file
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE of the run
  const char* text = nullptr;    // the reason's text where it is no errno's
};

const FaultCase kFaults[] = {
    {"ShortWrite", "short-write", ENOSPC, true, "100000", nullptr},
    {"NoSpaceMidList", "enospc", ENOSPC, true, "100000", nullptr},
    {"FileSyncFails", "fsync-file", EIO, true, "100000", nullptr},
    {"FolderSyncFails", "fsync-folder", EIO, true, "100000", nullptr},
    {"RenameFails", "rename", EIO, true, "100000", nullptr},
    {"RenameFailsWithoutExchange", "no-exchange,rename", EIO, true, "100000", nullptr},
    {"FolderSyncFailsWithoutExchange", "no-exchange,fsync-folder", EIO, true, "100000", nullptr},
    {"SecureSourceDown", "getrandom", ENOSYS, false, "100000", nullptr},
    {"SecureSourceFailsMidList", "getrandom-mid", ENOSYS, false, "1000000", nullptr},
    {"SecureSourceDownForSeededRun", "getrandom", ENOSYS, false, "100000", "7"},
    // Past the limit the write fails instead of SIGXFSZ killing the run unannounced.
    {"FileSizeLimit", "", EFBIG, true, "100000", nullptr, 1 << 20},
    {"OutOfMemory", "no-memory", 0, false, "100000", nullptr, -1, "out of memory"},
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

enum class Writer { kUnnamed, kNamedFallback };
enum class Previous { kList, kNone };

void PrintTo(Writer writer, std::ostream* out) {
  *out << (writer == Writer::kUnnamed ? "unnamed file" : "named fallback");
}
void PrintTo(Previous previous, std::ostream* out) {
  *out << (previous == Previous::kList ? "over a list" : "no list before");
}

using Param = std::tuple<FaultCase, Writer, Previous>;

class InjectedFault : public testing::TestWithParam<Param> {};

constexpr std::string_view kPreviousList = "previous\r\nlist\r\n";

TEST_P(InjectedFault, FailsCleanlyKeepingThePreviousList) {
  const auto& [fault, writer, previous] = GetParam();
  if (kSanitized && std::string_view(fault.faults).find("memory") != std::string_view::npos)
    GTEST_SKIP() << "allocation faults cannot be injected under a sanitizer";
  TempFolder folder;
  const auto list = folder / "password.txt";
  if (previous == Previous::kList) WriteFile(list, kPreviousList, 0600);

  Launch launch;
  launch.folder = folder.path();
  launch.args = {"-n", fault.count, "-l", "30", "-o", "password.txt"};
  if (fault.seed) launch.args.insert(launch.args.end(), {"--seed", fault.seed});
  launch.faults = fault.faults;
  if (writer == Writer::kNamedFallback) launch.faults += ",no-tmpfile";
  launch.fileSizeLimit = fault.fileSizeLimit;
  const Outcome outcome = RunToEnd(launch);

  ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1)
      << DescribeStatus(outcome.status) << "\n"
      << outcome.err;
  // One line: the program's name, the file where it matters, and the system's reason.
  EXPECT_TRUE(outcome.err.starts_with("lintaro-cli: ")) << outcome.err;
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  EXPECT_NE(outcome.err.find(fault.text ? fault.text : std::strerror(fault.error)),
            std::string::npos)
      << outcome.err;
  if (fault.namesFile) {
    EXPECT_NE(outcome.err.find("cannot write 'password.txt': "), std::string::npos) << outcome.err;
  }

  if (previous == Previous::kList) {
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"password.txt"});
    EXPECT_EQ(ReadFile(list), kPreviousList);
    EXPECT_EQ(Mode(list), 0600u);
  } else {
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{});
  }
}

std::string CaseName(const testing::TestParamInfo<Param>& info) {
  const auto& [fault, writer, previous] = info.param;
  return std::string(fault.name) + (writer == Writer::kUnnamed ? "_Unnamed" : "_NamedFallback") +
         (previous == Previous::kList ? "_OverList" : "_NoList");
}

INSTANTIATE_TEST_SUITE_P(Writer, InjectedFault,
                         testing::Combine(testing::ValuesIn(kFaults),
                                          testing::Values(Writer::kUnnamed, Writer::kNamedFallback),
                                          testing::Values(Previous::kList, Previous::kNone)),
                         CaseName);

// A file system may take longer names than the signal handler can hold to remove one:
// such a list would be written with nothing to clean up after an interruption, so it is
// refused before any work, on both writer paths.
class NameTooLongToProtect : public testing::TestWithParam<std::tuple<Writer, Previous>> {};

TEST_P(NameTooLongToProtect, IsRefusedKeepingThePreviousList) {
  const auto& [writer, previous] = GetParam();
  TempFolder folder;
  // Within what the real file system takes, past what the handler holds once a
  // temporary name's additions come on top.
  const std::string name(250, 'n');
  const auto list = folder / name;
  if (previous == Previous::kList) WriteFile(list, kPreviousList, 0600);

  Launch launch;
  launch.folder = folder.path();
  launch.args = {"-n", "100000", "-l", "30", "-o", name};
  launch.faults = writer == Writer::kUnnamed ? "long-names" : "long-names,no-tmpfile";
  const Outcome outcome = RunToEnd(launch);

  ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1)
      << DescribeStatus(outcome.status) << "\n"
      << outcome.err;
  EXPECT_TRUE(outcome.err.starts_with("lintaro-cli: cannot protect the temporary file of 'nnn"))
      << outcome.err;
  EXPECT_TRUE(outcome.err.ends_with("nnn': its name is too long\n")) << outcome.err;
  if (previous == Previous::kList) {
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{name});
    EXPECT_EQ(ReadFile(list), kPreviousList);
  } else {
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Writer, NameTooLongToProtect,
                         testing::Combine(testing::Values(Writer::kUnnamed, Writer::kNamedFallback),
                                          testing::Values(Previous::kList, Previous::kNone)),
                         [](const testing::TestParamInfo<std::tuple<Writer, Previous>>& info) {
                           return std::string(std::get<0>(info.param) == Writer::kUnnamed
                                                  ? "Unnamed"
                                                  : "NamedFallback") +
                                  (std::get<1>(info.param) == Previous::kList ? "_OverList"
                                                                              : "_NoList");
                         });

// The same interposer with only the file system's limits: the fallbacks must
// still give a complete, owner-only list and nothing else.
struct LimitCase {
  const char* name;
  const char* faults;
};

void PrintTo(const LimitCase& limit, std::ostream* out) { *out << limit.name; }

const LimitCase kLimits[] = {
    {"Unrestricted", ""},
    {"NoTmpfile", "no-tmpfile"},
    {"NoExchange", "no-exchange"},
    {"NoTmpfileNoExchange", "no-tmpfile,no-exchange"},
    // Longer names than the signal handler can hold, where the list's own is short.
    {"LongNames", "long-names"},
};

class FileSystemLimit : public testing::TestWithParam<std::tuple<LimitCase, Previous>> {};

TEST_P(FileSystemLimit, WritesACompleteOwnerOnlyList) {
  const auto& [limit, previous] = GetParam();
  TempFolder folder;
  const auto list = folder / "password.txt";
  if (previous == Previous::kList) WriteFile(list, kPreviousList, 0644);

  Launch launch;
  launch.folder = folder.path();
  launch.args = {"-n", "50000", "-l", "30", "-o", "password.txt"};
  launch.faults = limit.faults;
  const Outcome outcome = RunToEnd(launch);

  ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
      << DescribeStatus(outcome.status) << "\n"
      << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"password.txt"});
  EXPECT_TRUE(IsCompleteList(ReadFile(list), 50000, 30));
  EXPECT_EQ(Mode(list), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Writer, FileSystemLimit,
                         testing::Combine(testing::ValuesIn(kLimits),
                                          testing::Values(Previous::kList, Previous::kNone)),
                         [](const testing::TestParamInfo<std::tuple<LimitCase, Previous>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Previous::kList ? "_OverList"
                                                                              : "_NoList");
                         });

std::string SeededList(std::uint32_t seed, std::int32_t count, std::int32_t length,
                       std::string_view lineEnd) {
  std::string list;
  GenerationOptions options;
  options.seed = seed;
  options.target = ListStream{
      [&](std::span<const char> bytes) { list.append(bytes.data(), bytes.size()); }, lineEnd};
  GeneratePasswordFile(RunRequest{count, length}, options);
  return list;
}

std::string FirstDifference(const std::string& expected, const std::string& actual) {
  const auto size = std::min(expected.size(), actual.size());
  const auto at =
      std::mismatch(expected.begin(), expected.begin() + static_cast<long>(size), actual.begin())
          .first -
      expected.begin();
  return "first difference at byte " + std::to_string(at) + " of " +
         std::to_string(expected.size()) + ", " + std::to_string(actual.size()) + " received";
}

// Runs the companion with its standard output into a pipe, read to its end meanwhile.
Outcome RunIntoPipe(Launch launch, std::string& received) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  launch.stdoutFd = fds[1];
  Child child(launch);
  ::close(fds[1]);
  char buffer[1 << 16];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  Outcome outcome;
  outcome.status = child.Wait();
  outcome.err = child.Stderr();
  return outcome;
}

// What a run gets over must leave it as if nothing had happened: status 0, no message,
// and the whole list, byte for byte.
enum class Target { kFile, kPipe };

struct RecoveredCase {
  const char* name;
  const char* faults;
  Target target;
  // Of 10 letters, past the MiB where a fault strikes: 200000 go to workers, 150000
  // stay on one thread.
  std::int32_t count;
};

void PrintTo(const RecoveredCase& c, std::ostream* out) { *out << c.name; }

const RecoveredCase kRecovered[] = {
    {"ShortWriteToFileFromWorkers", "short-write-once", Target::kFile, 200000},
    {"ShortWriteToFileFromOneThread", "short-write-once", Target::kFile, 150000},
    {"ShortWriteToPipeFromWorkers", "short-write-once", Target::kPipe, 200000},
    {"ShortWriteToPipeFromOneThread", "short-write-once", Target::kPipe, 150000},
    // No room for the workers' ring, though for a block: the writer composes alone.
    {"NoRoomForTheRingToFile", "little-memory", Target::kFile, 200000},
    {"NoRoomForTheRingToPipe", "little-memory", Target::kPipe, 200000},
};

class RecoveredFault : public testing::TestWithParam<RecoveredCase> {};

TEST_P(RecoveredFault, EndsWithTheWholeList) {
  const RecoveredCase& c = GetParam();
  if (kSanitized && std::string_view(c.faults).find("memory") != std::string_view::npos)
    GTEST_SKIP() << "allocation faults cannot be injected under a sanitizer";
  constexpr std::uint32_t kSeed = 5;
  TempFolder folder;
  const auto list = folder / "password.txt";
  Launch launch;
  launch.folder = folder.path();
  launch.args = {"-n", std::to_string(c.count), "-l", "10", "--seed", std::to_string(kSeed)};
  launch.faults = c.faults;
  std::string received;
  Outcome outcome;
  if (c.target == Target::kFile) {
    WriteFile(list, kPreviousList, 0600);
    launch.args.insert(launch.args.end(), {"-o", "password.txt"});
    outcome = RunToEnd(launch);
    received = ReadFile(list);
  } else {
    outcome = RunIntoPipe(launch, received);
  }
  ASSERT_EQ(outcome.status, 0) << DescribeStatus(outcome.status) << "\n" << outcome.err;
  EXPECT_EQ(outcome.err, "");
  const std::string expected =
      SeededList(kSeed, c.count, 10, c.target == Target::kFile ? kFileLineEnd : "\n");
  EXPECT_TRUE(received == expected) << FirstDifference(expected, received);
  if (c.target == Target::kFile) {
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"password.txt"});
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, RecoveredFault, testing::ValuesIn(kRecovered),
                         [](const auto& info) { return std::string(info.param.name); });

// A hash list for standard output is printed only once the people's file is in place:
// where putting it in place fails, no hash reaches `| chpasswd -e` whose password nobody
// has, and the people's old file stays.
struct PeoplesFileCase {
  const char* name;
  const char* faults;
};

void PrintTo(const PeoplesFileCase& c, std::ostream* out) { *out << c.name; }

class PeoplesFileFails : public testing::TestWithParam<PeoplesFileCase> {};

TEST_P(PeoplesFileFails, PrintsNoHash) {
  TempFolder folder;
  WriteFile(folder / "names.txt", "alice\nbob\n", 0600);
  WriteFile(folder / "plain.csv", kPreviousList, 0600);
  Launch launch;
  launch.folder = folder.path();
  launch.args = {"--users",  "names.txt", "--hash",  "sha512crypt",
                 "--format", "chpasswd",  "--plain", "plain.csv"};
  launch.faults = GetParam().faults;
  std::string received;
  const Outcome outcome = RunIntoPipe(launch, received);
  EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1)
      << DescribeStatus(outcome.status) << "\n"
      << outcome.err;
  EXPECT_EQ(outcome.err,
            std::string("lintaro-cli: cannot write 'plain.csv': ") + std::strerror(EIO) + "\n");
  EXPECT_EQ(received, "");
  EXPECT_EQ(ReadFile(folder / "plain.csv"), kPreviousList);
  EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"names.txt", "plain.csv"}));
}

INSTANTIATE_TEST_SUITE_P(Commit, PeoplesFileFails,
                         testing::Values(PeoplesFileCase{"RenameFails", "rename"},
                                         PeoplesFileCase{"FolderSyncFails", "fsync-folder"},
                                         PeoplesFileCase{"FolderSyncFailsWithoutExchange",
                                                         "no-exchange,fsync-folder"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed folder sync whose old list cannot be put back either (the exchange or rename
// back fails too) leaves the new list in place: the error says so and names where the old
// list is kept, under a name that the next run's clean-up of stale names leaves alone.
class FolderSyncFailsAndTheListCannotGoBack : public testing::TestWithParam<PeoplesFileCase> {};

TEST_P(FolderSyncFailsAndTheListCannotGoBack, KeepsTheOldListUnderTheNameItTells) {
  TempFolder folder;
  const auto list = folder / "password.txt";
  WriteFile(list, kPreviousList, 0600);
  Launch launch;
  launch.folder = folder.path();
  launch.args = {"-n", "1000", "-o", "password.txt"};
  launch.faults = GetParam().faults;
  const Outcome failed = RunToEnd(launch);
  ASSERT_TRUE(WIFEXITED(failed.status) && WEXITSTATUS(failed.status) == 1)
      << DescribeStatus(failed.status) << "\n"
      << failed.err;
  EXPECT_TRUE(IsCompleteList(ReadFile(list), 1000, 10));
  std::vector<std::string> entries = Entries(folder.path());
  ASSERT_EQ(entries.size(), 2u) << testing::PrintToString(entries);
  const std::string kept = entries.front();
  EXPECT_TRUE(kept.starts_with(".password.txt.") && kept.ends_with(".set")) << kept;
  EXPECT_EQ(ReadFile(folder / kept), kPreviousList);
  EXPECT_EQ(failed.err, "lintaro-cli: cannot write 'password.txt': " +
                            std::string(std::strerror(EIO)) + " (could not remove '" + kept +
                            "'); the old 'password.txt' could not be put back: it holds this "
                            "run's file\n");

  Launch next;
  next.folder = folder.path();
  next.args = {"-n", "1", "-o", "password.txt"};
  const Outcome run = RunToEnd(next);
  ASSERT_EQ(run.status, 0) << DescribeStatus(run.status) << run.err;
  EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{kept, "password.txt"}));
  EXPECT_EQ(ReadFile(folder / kept), kPreviousList);
}

INSTANTIATE_TEST_SUITE_P(
    Commit, FolderSyncFailsAndTheListCannotGoBack,
    testing::Values(
        PeoplesFileCase{"Exchanged", "fsync-folder,second-rename-on"},
        PeoplesFileCase{"NamedAndExchanged", "no-tmpfile,fsync-folder,second-rename-on"},
        PeoplesFileCase{"WithoutExchange", "no-exchange,fsync-folder,second-rename-on"}),
    [](const auto& info) { return std::string(info.param.name); });

// Under a limit on the address space (ulimit -v), a run with no room for its workers
// or their ring goes on with what it has, down to the calling thread alone: more room
// never fails a run that less room let through, or that one thread made.
TEST(MemoryLimit, MoreRoomNeverFailsARunThatLessRoomOrOneThreadMade) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer reserves its shadow memory first, past any limit";
  constexpr long long kMiB = 1 << 20;
  constexpr long long kStep = 64 << 10;
  // Threads of 256 KiB keep the ladder short: the ring and every thread of the run (3
  // workers, the writer's and the one that drops the old list) fit in 3 MiB more than
  // one thread needs.
  constexpr long long kStack = 256 << 10;
  constexpr long long kBelow = kMiB / 4;
  constexpr long long kAbove = 3 * kMiB;
  constexpr std::uint32_t kSeed = 9;
  constexpr std::int32_t kWorkersCount = 200000;  // 37 blocks, for workers
  constexpr std::int32_t kOneThreadCount = 1000;
  // From 8 MiB on, the writer drops the old list from the cache on a thread of its own.
  std::string previous;
  while (previous.size() < 9 * kMiB) previous += kPreviousList;
  const std::string expected = SeededList(kSeed, kWorkersCount, 10, kFileLineEnd);
  const std::string expectedOnOneThread = SeededList(kSeed, kOneThreadCount, 10, kFileLineEnd);

  TempFolder folder;
  const auto list = folder / "password.txt";
  // Whether the run made its list; anything else fails the test.
  const auto made = [&](long long limit, std::int32_t count, const std::string& full) {
    WriteFile(list, previous, 0600);
    Launch launch;
    launch.folder = folder.path();
    launch.args = {"-n",     std::to_string(count), "-l", "10",
                   "--seed", std::to_string(kSeed), "-o", "password.txt"};
    launch.memoryLimit = limit;
    launch.stackLimit = kStack;
    const Outcome outcome = RunToEnd(launch);
    const std::string content = ReadFile(list);
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"password.txt"});
    if (outcome.status == 0) {
      EXPECT_TRUE(content == full) << count << " passwords: " << FirstDifference(full, content);
      return true;
    }
    // Too little to load the program (the dynamic loader's 127), or a clean failure.
    const bool clean =
        WIFEXITED(outcome.status) &&
        (WEXITSTATUS(outcome.status) == 127 ||
         (WEXITSTATUS(outcome.status) == 1 && outcome.err == "lintaro-cli: out of memory\n"));
    EXPECT_TRUE(clean) << count << " passwords: " << DescribeStatus(outcome.status) << "\n"
                       << outcome.err;
    EXPECT_TRUE(content == previous) << "the previous list is gone";
    return false;
  };

  // The least room, to within a step, in which one thread makes its list.
  long long tooLittle = 4 * kMiB;
  long long enough = 64 * kMiB;
  ASSERT_FALSE(made(tooLittle, kOneThreadCount, expectedOnOneThread));
  ASSERT_TRUE(made(enough, kOneThreadCount, expectedOnOneThread));
  while (enough - tooLittle > kStep) {
    const long long limit = (tooLittle + enough) / 2 / kStep * kStep;
    (made(limit, kOneThreadCount, expectedOnOneThread) ? enough : tooLittle) = limit;
  }

  bool workersMadeIt = false;
  for (long long limit = enough - kBelow; limit <= enough + kAbove; limit += kStep) {
    SCOPED_TRACE(testing::Message()
                 << "limit " << limit / 1024 << " KiB, one thread's " << enough / 1024 << " KiB");
    const bool workersMade = made(limit, kWorkersCount, expected);
    EXPECT_TRUE(workersMade || (limit < enough && !workersMadeIt))
        << "out of memory where " << (workersMadeIt ? "less room" : "one thread") << " did";
    workersMadeIt = workersMadeIt || workersMade;
    if (HasFailure()) break;
  }
}

// A hashing run with a list of names, over old lists of hashes and of plain pairs.
struct HashingRun {
  static constexpr int kUsers = 40;
  static constexpr std::string_view kOld = "previous\nlist\n";
  TempFolder folder;
  Launch launch;

  explicit HashingRun(std::string faults) {
    std::string names;
    for (int i = 0; i < kUsers; ++i) names += "user" + std::to_string(i) + "\n";
    WriteFile(folder / "names.txt", names, 0600);
    WriteFile(folder / "plain.csv", kOld, 0600);
    WriteFile(folder / "hashes", kOld, 0600);
    launch.folder = folder.path();
    launch.args = {"--users",  "names.txt", "--hash",    "yescrypt", "--format",
                   "chpasswd", "--plain",   "plain.csv", "-o",       "hashes"};
    launch.faults = std::move(faults);
  }
};

// A worker process killed before its hash fails the run with the signal's words, and
// neither list is replaced.
TEST(HashingFault, AKilledWorkerFailsTheRunKeepingBothOldLists) {
  HashingRun run("kill-hash-worker");
  std::string received;
  const Outcome outcome = RunIntoPipe(run.launch, received);
  ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1)
      << DescribeStatus(outcome.status) << "\n"
      << outcome.err;
  EXPECT_EQ(outcome.err,
            "lintaro-cli: cannot hash a password: a hashing process was ended by signal 9 "
            "(Killed)\n");
  EXPECT_EQ(received, "");
  EXPECT_EQ(Entries(run.folder.path()),
            (std::vector<std::string>{"hashes", "names.txt", "plain.csv"}));
  EXPECT_EQ(ReadFile(run.folder / "plain.csv"), HashingRun::kOld);
  EXPECT_EQ(ReadFile(run.folder / "hashes"), HashingRun::kOld);
}

// Where no worker process can be started, the run hashes on its own and makes the same
// lists: every hash verifies against its name's password.
TEST(HashingFault, WithoutWorkerProcessesTheRunHashesItself) {
  HashingRun run("no-fork");
  const Outcome outcome = RunToEnd(run.launch);
  ASSERT_EQ(outcome.status, 0) << DescribeStatus(outcome.status) << "\n" << outcome.err;
  EXPECT_EQ(outcome.err, "");
  std::istringstream plain(ReadFile(run.folder / "plain.csv"));
  std::istringstream hashes(ReadFile(run.folder / "hashes"));
  std::string pair;
  std::string record;
  ASSERT_TRUE(std::getline(plain, pair));  // the header
  int verified = 0;
  crypt_data data{};
  while (std::getline(plain, pair) && std::getline(hashes, record)) {
    if (!pair.empty() && pair.back() == '\r') pair.pop_back();
    const std::string name = pair.substr(0, pair.find(','));
    const std::string password = pair.substr(pair.find(',') + 1);
    ASSERT_EQ(record.substr(0, name.size() + 1), name + ":") << record;
    const std::string hash = record.substr(name.size() + 1);
    EXPECT_TRUE(hash.starts_with("$y$j9T$")) << hash;
    const char* again = ::crypt_rn(password.c_str(), hash.c_str(), &data, sizeof data);
    EXPECT_TRUE(again != nullptr && hash == again) << record;
    ++verified;
  }
  EXPECT_EQ(verified, HashingRun::kUsers);
}

// A folder one may write in but not read (a drop box) still takes the list.
struct DropBox {
  const char* name;
  unsigned mode;
  bool ownedByWriter;
};

void PrintTo(const DropBox& box, std::ostream* out) { *out << box.name; }

class DropBoxFolder : public testing::TestWithParam<DropBox> {};

TEST_P(DropBoxFolder, TakesACompleteOwnerOnlyList) {
  const DropBox& box = GetParam();
  // Permission bits do not hold back root, so the run is made as another user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the companion as another user";
  constexpr int kWriter = 65534;
  TempFolder top;
  ASSERT_EQ(::chmod(top.path().c_str(), 0711), 0);
  // The build may lie where that user cannot go (a clone in root's own home folder),
  // so the user runs a copy from here.
  Launch launch;
  launch.program = (top / "lintaro-cli").string();
  std::filesystem::copy_file(LINTARO_CLI, launch.program);
  ASSERT_EQ(::chmod(launch.program.c_str(), 0755), 0);
  launch.uid = kWriter;
  launch.args = {"--version"};
  if (const Outcome probe = RunToEnd(launch);
      WIFEXITED(probe.status) && WEXITSTATUS(probe.status) == 127)
    GTEST_SKIP() << "user " << kWriter << " cannot reach the companion's copy in " << top.path();
  const auto folder = top / "box";
  std::filesystem::create_directory(folder);
  if (box.ownedByWriter) {
    ASSERT_EQ(::chown(folder.c_str(), kWriter, kWriter), 0);
  }
  ASSERT_EQ(::chmod(folder.c_str(), box.mode), 0);

  launch.folder = folder;
  launch.args = {"-n", "1000", "-l", "30", "-o", "password.txt"};
  const Outcome outcome = RunToEnd(launch);
  ASSERT_EQ(outcome.status, 0) << DescribeStatus(outcome.status) << "\n" << outcome.err;
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"password.txt"});
  EXPECT_TRUE(IsCompleteList(ReadFile(folder / "password.txt"), 1000, 30));
  EXPECT_EQ(Mode(folder / "password.txt"), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Modes, DropBoxFolder,
                         testing::Values(DropBox{"OwnWriteOnly", 0300, true},
                                         DropBox{"SharedSticky", 01733, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lintaro::robust
