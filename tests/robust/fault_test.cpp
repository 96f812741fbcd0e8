// Every way the real writing path can fail must end in a clear error, exit status 1,
// the previous list untouched and no file left behind, on both writer paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

#include "child_process.h"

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
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer's allocator sits before the interposer's.
  if (std::string_view(fault.faults).find("no-memory") != std::string_view::npos)
    GTEST_SKIP() << "allocation faults cannot be injected under a sanitizer";
#endif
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
