#include "generation/generation_run.h"
#include "generation/detail/list_layout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error_category.h"
#include "generation/conversion.h"
#include "generation/error.h"
#include "generation/list_file.h"
#include "generation/process_guard.h"
#include "generation/secure_random.h"
#include "test_support.h"

namespace lintaro {
namespace {

using fixture::CategoryOf;
using fixture::Entries;
using fixture::kOldList;
using fixture::Mode;
using fixture::ReadFile;
using fixture::TempDir;
using fixture::Tmpfs;
using fixture::WriteFile;

GenerationOptions To(const std::filesystem::path& target, std::optional<std::uint32_t> seed = {},
                     ProgressCallback progress = {}) {
  GenerationOptions options;
  options.target = target;
  options.seed = seed;
  options.progress = std::move(progress);
  return options;
}

// As each face does it: both texts are checked first, then the one run.
void Generate(std::string_view count, std::string_view length, const GenerationOptions& options) {
  GeneratePasswordFile(ParseRunRequest(count, length), options);
}

bool IsFileError(const Error& e) {
  return e.category() == ErrorCategory::kWriteFile ||
         e.category() == ErrorCategory::kNotRegularFile;
}

// A run that must be refused before a single block is made: the error it gives.
std::optional<Error> RefusedBeforeAnyBlock(const std::filesystem::path& target) {
  int blocks = 0;
  std::optional<Error> refusal;
  try {
    Generate("100000", "10", To(target, {}, [&](auto, auto) { return ++blocks, true; }));
    ADD_FAILURE() << "reported success";
  } catch (const Error& e) {
    EXPECT_TRUE(IsFileError(e)) << e.what();
    refusal = e;
  }
  EXPECT_EQ(blocks, 0);
  return refusal;
}

std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(content.substr(start, end - start));
  EXPECT_EQ(start, content.size()) << "content after the last line end";
  return lines;
}

bool IsVowel(char c) { return std::strchr("aeiou", c) != nullptr; }

struct FormatCase {
  const char* count;
  const char* length;
  std::size_t lines;
  std::size_t letters;

  friend void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.count << " x " << c.length;
  }
};

class FileFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FileFormatTest, WritesExactLinesWithCrlf) {
  const FormatCase& c = GetParam();
  for (const bool reproducible : {true, false}) {
    TempDir dir;
    const GenerationOptions options =
        To(dir / "password.txt", reproducible ? std::optional<std::uint32_t>(99) : std::nullopt);
    Generate(c.count, c.length, options);
    const std::string content = ReadFile(std::get<std::filesystem::path>(options.target));
    EXPECT_EQ(content.size(), c.lines * (c.letters + 2));
    const auto lines = Lines(content);
    ASSERT_EQ(lines.size(), c.lines);
    for (const auto& line : lines) {
      ASSERT_EQ(line.size(), c.letters);
      for (std::size_t i = 1; i < line.size(); ++i) {
        ASSERT_NE(IsVowel(line[i]), IsVowel(line[i - 1])) << line;
      }
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, FileFormatTest,
                         ::testing::Values(FormatCase{"3", "8", 3, 8}, FormatCase{"0", "10", 0, 0},
                                           FormatCase{"-4", "10", 0, 0}, FormatCase{"2", "0", 2, 0},
                                           FormatCase{"2", "-5", 2, 0}, FormatCase{"5", "7", 5, 7},
                                           FormatCase{"4", "30", 4, 30},
                                           FormatCase{"30000", "30", 30000, 30}));

TEST(GenerationRunTest, SeededFileHoldsTheGoldenPasswords) {
  TempDir dir;
  Generate("3", "30", To(dir / "password.txt", 0));
  EXPECT_EQ(ReadFile(dir / "password.txt"),
            "patopihapuzumegovarokaselezeno\r\naxafasutefacimegopatunociresih\r\n"
            "ohizesetafagocukapanocopopuriz\r\n");
}

TEST(GenerationRunTest, ShortPasswordsArePrefixesOfTheWholeOnes) {
  // Every password takes 31 draws, so the length changes no later password.
  TempDir dir;
  Generate("200", "30", To(dir / "long.txt", 5));
  Generate("200", "7", To(dir / "short.txt", 5));
  const auto whole = Lines(ReadFile(dir / "long.txt"));
  const auto shortened = Lines(ReadFile(dir / "short.txt"));
  ASSERT_EQ(whole.size(), shortened.size());
  for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(shortened[i], whole[i].substr(0, 7));
}

TEST(GenerationRunTest, SecureRunsDiffer) {
  TempDir dir;
  Generate("20", "30", To(dir / "a.txt"));
  Generate("20", "30", To(dir / "b.txt"));
  EXPECT_NE(ReadFile(dir / "a.txt"), ReadFile(dir / "b.txt"));
}

struct RejectedCase {
  const char* count;
  const char* length;
  const char* message;

  friend void PrintTo(const RejectedCase& c, std::ostream* os) {
    *os << c.count << " x " << c.length;
  }
};

class RejectedInputTest : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedInputTest, LeavesThePreviousListUntouched) {
  const RejectedCase& c = GetParam();
  TempDir dir;
  const auto target = dir / "password.txt";
  WriteFile(target, kOldList);
  try {
    Generate(c.count, c.length, To(target));
    ADD_FAILURE() << "accepted " << c.count << " / " << c.length;
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
  EXPECT_EQ(ReadFile(target), kOldList);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RejectedInputTest,
    ::testing::Values(RejectedCase{"abc", "10", "'abc' is not a valid integer value"},
                      RejectedCase{"", "10", "'' is not a valid integer value"},
                      RejectedCase{"5 ", "10", "'5 ' is not a valid integer value"},
                      RejectedCase{"3", "1O", "'1O' is not a valid integer value"},
                      RejectedCase{"3", "31", "the length cannot exceed 30 letters"},
                      RejectedCase{"3", "$7FFFFFFF", "the length cannot exceed 30 letters"}));

TEST(GenerationRunTest, RequestMadeWithoutParsingIsCheckedToo) {
  TempDir dir;
  const auto target = dir / "password.txt";
  WriteFile(target, kOldList);
  try {
    GeneratePasswordFile(RunRequest{3, 31}, To(target));
    ADD_FAILURE() << "accepted a length of 31";
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), ErrorCategory::kLengthAboveLimit);
    EXPECT_EQ(e.data().value, 31);
    EXPECT_EQ(e.data().limit, 30);
  }
  EXPECT_EQ(ReadFile(target), kOldList);
}

// The one check of a request's length, for a program that writes empty lines for no
// letters (the window) and for one that refuses them (the companion).
struct LengthCase {
  const char* name;
  std::int32_t length;
  PasswordRules rules;
  EmptyPasswords empty;
  std::optional<ErrorCategory> refused;  // none: accepted
  std::int64_t limit = 0;                // the bound a refusal names
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class ValidateTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ValidateTest, AcceptsOrRefusesWithTheBound) {
  const LengthCase& c = GetParam();
  const RunRequest request{3, c.length};
  if (!c.refused) {
    EXPECT_NO_THROW(Validate(request, c.rules, c.empty));
    return;
  }
  try {
    Validate(request, c.rules, c.empty);
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), *c.refused) << e.what();
    EXPECT_EQ(e.data().value, c.length);
    EXPECT_EQ(e.data().limit, c.limit);
  }
}

constexpr auto kWritten = EmptyPasswords::kWritten;
constexpr auto kRefused = EmptyPasswords::kRefused;
constexpr PasswordRules kCapital{.upper = true};
constexpr PasswordRules kDigit{.digit = true};
constexpr PasswordRules kGroups{.group = 5};

INSTANTIATE_TEST_SUITE_P(
    Lengths, ValidateTest,
    ::testing::Values(
        LengthCase{"MostLetters", 30, {}, kRefused, {}},
        LengthCase{"OnePastTheMost", 31, {}, kWritten, ErrorCategory::kLengthAboveLimit, 30},
        LengthCase{"LargestNumber", INT32_MAX, kCapital, kRefused, ErrorCategory::kLengthAboveLimit,
                   30},
        LengthCase{"EmptyLinesWritten", 0, {}, kWritten, {}},
        LengthCase{"NegativeWrittenEmpty", -3, kGroups, kWritten, {}},
        LengthCase{"SmallestNumberWrittenEmpty", INT32_MIN, {}, kWritten, {}},
        LengthCase{"OneLetter", 1, {}, kRefused, {}},
        LengthCase{"NoLettersRefused", 0, {}, kRefused, ErrorCategory::kNoLetters, 1},
        LengthCase{"NegativeRefused", -3, kGroups, kRefused, ErrorCategory::kNoLetters, 1},
        // A decoration goes after the first letter, whatever the program takes.
        LengthCase{"DigitWithoutLetters", 0, kDigit, kWritten, ErrorCategory::kNoLetters, 1},
        LengthCase{"DigitAfterOneLetter", 1, kDigit, kRefused, {}},
        LengthCase{"CapitalOfOneLetter", 1, kCapital, kRefused, ErrorCategory::kTooShortForCapital,
                   2},
        LengthCase{"CapitalOfOneLetterWhereEmptyIsWritten", 1, kCapital, kWritten,
                   ErrorCategory::kTooShortForCapital, 2},
        LengthCase{"CapitalOfTwoLetters", 2, kCapital, kRefused, {}}));

TEST(GenerationRunTest, StreamTargetTakesTheSameListWithItsOwnLineEnds) {
  TempDir dir;
  Generate("3", "30", To(dir / "password.txt", 0));
  for (const std::string_view lineEnd : {"\n", "\r\n", "--"}) {
    std::string streamed;
    GenerationOptions options;
    options.seed = 0;
    options.target = ListStream{
        [&](std::span<const char> bytes) { streamed.append(bytes.data(), bytes.size()); }, lineEnd};
    GeneratePasswordFile(RunRequest{3, 30}, options);
    std::string expected;
    for (const auto& line : Lines(ReadFile(dir / "password.txt")))
      expected.append(line).append(lineEnd);
    EXPECT_EQ(streamed, expected);
  }
}

// The tap takes a run of many blocks off the workers; what it is told and what is written
// must still be the list the run makes without it.
TEST(GenerationRunTest, EachPasswordSeesTheListThatIsWrittenUnchanged) {
  struct Case {
    const char* name;
    RunRequest request;
    std::optional<UserList> users;
    PasswordRules rules;
  };
  const Case cases[] = {
      {"PlainOnWorkers", {200000, 10}, {}, {}},
      {"Names", {0, 6}, ParseUserList("alice\nbob\n", UserListFormat::kChpasswd), {}},
      {"Decorated", {50, 8}, {}, PasswordRules{.upper = true, .digit = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    GenerationOptions plain = To(dir / "plain.txt", 7);
    plain.users = c.users;
    plain.rules = c.rules;
    GeneratePasswordFile(c.request, plain);

    GenerationOptions tapped = plain;
    tapped.target = dir / "tapped.txt";
    std::string told;
    tapped.eachPassword = [&](std::string_view name, std::string_view password) {
      if (!name.empty()) told.append(name).append(":");
      told.append(password).append(c.users ? "\n" : "\r\n");
    };
    GeneratePasswordFile(c.request, tapped);
    const std::string list = ReadFile(dir / "tapped.txt");
    EXPECT_EQ(list, ReadFile(dir / "plain.txt"));
    EXPECT_EQ(told, c.users ? list.substr(UserListHeader(c.users->format).size()) : list);
  }
}

TEST(ListFileTest, IsOwnerOnlyWhateverTheUmaskOrOldMode) {
  TempDir dir;
  const auto target = dir / "password.txt";
  WriteFile(target, kOldList);
  ::chmod(target.c_str(), 0666);
  const mode_t saved = ::umask(0);
  Generate("2", "8", To(target));
  ::umask(0277);
  Generate("2", "8", To(dir / "other.txt"));
  ::umask(saved);
  EXPECT_EQ(Mode(target), 0600u);
  EXPECT_EQ(Mode(dir / "other.txt"), 0600u);
}

// Only a regular file (or nothing) is replaced; anything else at the name is refused
// before a password is made, and stays exactly as it was.
struct SpecialTarget {
  const char* name;
  FileKind kind;
  std::function<bool(const std::filesystem::path&)> make;  // false: cannot be made here
};

void PrintTo(const SpecialTarget& target, std::ostream* os) { *os << target.name; }

class SpecialTargetTest : public ::testing::TestWithParam<SpecialTarget> {};

TEST_P(SpecialTargetTest, IsRefusedBeforeAnyWorkAndLeftAlone) {
  const SpecialTarget& special = GetParam();
  TempDir dir;
  WriteFile(dir / "elsewhere.txt", kOldList);
  const auto target = dir / "password.txt";
  if (!special.make(target)) GTEST_SKIP() << "cannot make " << special.name << " here";
  struct stat before {};
  ASSERT_EQ(::lstat(target.c_str(), &before), 0);
  const auto entries = Entries(dir.path());
  if (const auto e = RefusedBeforeAnyBlock(target)) {
    EXPECT_EQ(e->category(), ErrorCategory::kNotRegularFile);
    EXPECT_EQ(e->data().kind, special.kind);
    EXPECT_EQ(e->data().file, target);
    EXPECT_NE(std::string(e->what()).find(DescribeKind(special.kind)), std::string::npos)
        << e->what();
  }
  struct stat after {};
  ASSERT_EQ(::lstat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(Entries(dir.path()), entries);
  EXPECT_EQ(ReadFile(dir / "elsewhere.txt"), kOldList);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialTargetTest,
    ::testing::Values(SpecialTarget{"link to a list", FileKind::kSymbolicLink,
                                    [](const auto& p) {
                                      std::filesystem::create_symlink("elsewhere.txt", p);
                                      return true;
                                    }},
                      SpecialTarget{"dangling link", FileKind::kSymbolicLink,
                                    [](const auto& p) {
                                      std::filesystem::create_symlink("missing.txt", p);
                                      return true;
                                    }},
                      SpecialTarget{"link to a folder", FileKind::kSymbolicLink,
                                    [](const auto& p) {
                                      std::filesystem::create_directory_symlink(".", p);
                                      return true;
                                    }},
                      SpecialTarget{"folder", FileKind::kFolder,
                                    [](const auto& p) {
                                      std::filesystem::create_directory(p);
                                      WriteFile(p / "inside.txt", kOldList);
                                      return true;
                                    }},
                      SpecialTarget{"FIFO", FileKind::kFifo,
                                    [](const auto& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
                      SpecialTarget{"socket", FileKind::kSocket,
                                    [](const auto& p) {
                                      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                                      sockaddr_un address{};
                                      address.sun_family = AF_UNIX;
                                      if (p.string().size() >= sizeof address.sun_path)
                                        return false;
                                      std::strcpy(address.sun_path, p.c_str());
                                      const bool bound =
                                          ::bind(fd, reinterpret_cast<sockaddr*>(&address),
                                                 sizeof address) == 0;
                                      ::close(fd);
                                      return bound;
                                    }},
                      SpecialTarget{"character device", FileKind::kCharacterDevice,
                                    [](const auto& p) {
                                      return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) ==
                                             0;
                                    }},
                      SpecialTarget{"block device", FileKind::kBlockDevice, [](const auto& p) {
                                      return ::mknod(p.c_str(), S_IFBLK | 0600, ::makedev(7, 0)) ==
                                             0;
                                    }}));

// Any name the file system takes works, however little room its temporary name has;
// one it cannot take is refused before a password is made.
TEST(ListFileTest, LongestNamesWorkAndLongerOnesFailAtOnce) {
  TempDir dir;
  const long longest = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 20);
  for (const long length : {longest - 18, longest - 17, longest}) {
    const auto target = dir / std::string(static_cast<std::size_t>(length), 'p');
    WriteFile(target, kOldList);
    Generate("3", "8", To(target));
    EXPECT_EQ(ReadFile(target).size(), 30u) << length;
    std::filesystem::remove(target);
  }
  const auto tooLong = dir / std::string(static_cast<std::size_t>(longest) + 1, 'p');
  if (const auto e = RefusedBeforeAnyBlock(tooLong)) {
    EXPECT_EQ(e->data().error, ENAMETOOLONG);
  }
  EXPECT_TRUE(Entries(dir.path()).empty());
}

// Whoever may open the folder may lock it; a run then goes on after a moment (a
// second), well within the bound here, which only tells a wait for the lock's end from
// one that gives up.
TEST(ListFileTest, ALockHeldForeverDelaysARunOnlyBriefly) {
  constexpr auto kBound = std::chrono::seconds(20);
  TempDir dir;
  const auto target = dir / "password.txt";
  for (const int hold : {LOCK_EX, LOCK_SH}) {
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, hold), 0);
    auto run = std::async(std::launch::async, [&] { Generate("3", "8", To(target)); });
    const bool ended = run.wait_for(kBound) == std::future_status::ready;
    // Let go, so that a run waiting for the lock's end ends too.
    ::close(folder);
    run.get();
    EXPECT_TRUE(ended) << "the run still waited after " << kBound.count() << " s";
    EXPECT_EQ(ReadFile(target).size(), 30u);
  }
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});
}

// A folder that takes new names but lets none be removed would keep every failed list.
TEST(ListFileTest, AppendOnlyFolderIsRefusedBeforeAnyWork) {
  TempDir dir;
  const auto target = dir / "password.txt";
  WriteFile(target, kOldList);
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  int flags = 0;
  if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0 ||
      (flags |= FS_APPEND_FL, ::ioctl(folder, FS_IOC_SETFLAGS, &flags)) != 0) {
    const int error = errno;
    ::close(folder);
    GTEST_SKIP() << "cannot make the folder append-only: " << std::strerror(error);
  }
  if (const auto e = RefusedBeforeAnyBlock(target)) {
    EXPECT_EQ(e->data().error, EPERM);
  }
  flags &= ~FS_APPEND_FL;
  ::ioctl(folder, FS_IOC_SETFLAGS, &flags);
  ::close(folder);
  EXPECT_EQ(ReadFile(target), kOldList);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});
}

// Every name a list may take must be one that a signal ending the run removes: a run
// for which the places are short is refused before any work, and the old list stays.
TEST(ListFileTest, RunWithoutPlacesForItsNamesIsRefusedBeforeAnyWork) {
  TempDir dir;
  const auto target = dir / "password.txt";
  WriteFile(target, kOldList);
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0) << std::strerror(errno);
  {
    std::vector<TemporaryName> held;
    try {
      while (held.size() < 1000) held.emplace_back(folder, 20, dir / "other.txt");
    } catch (const Error&) {
    }
    // One place left, where a list may need two: its own name and, on a file system
    // without exchange, a second name of the old list.
    ASSERT_FALSE(held.empty());
    held.pop_back();
    int blocks = 0;
    try {
      Generate("100000", "10", To(target, {}, [&](auto, auto) { return ++blocks, true; }));
      ADD_FAILURE() << "reported success";
    } catch (const Error& e) {
      EXPECT_EQ(e.category(), ErrorCategory::kTemporaryNames);
      EXPECT_EQ(e.data().error, EMFILE);
      EXPECT_EQ(e.data().file, target);
    }
    EXPECT_EQ(blocks, 0);
    EXPECT_EQ(ReadFile(target), kOldList);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});
    held.pop_back();
    Generate("3", "8", To(target));
    EXPECT_EQ(ReadFile(target).size(), 30u);
  }
  ::close(folder);
}

TEST(ListFileTest, MessageNamesWhatCouldNotBeRemoved) {
  const Error error(
      ErrorCategory::kWriteFile,
      {.file = "list.txt", .error = EPERM, .leftBehind = {".list.txt.0123456789ab.tmp"}});
  EXPECT_EQ(std::string(error.what()), std::string("cannot write 'list.txt': ") +
                                           std::strerror(EPERM) +
                                           " (could not remove '.list.txt.0123456789ab.tmp')");
  EXPECT_EQ(
      DescribeInEnglish(error, [](std::string_view text) { return "<" + std::string(text) + ">"; }),
      std::string("cannot write '<list.txt>': ") + std::strerror(EPERM) +
          " (could not remove '<.list.txt.0123456789ab.tmp>')");
}

// What a dead run leaves is removed only by a writer alone in the folder, and only if it
// is the writer's own.
TEST(ListFileTest, StaleNameCleanUpSparesLiveWriters) {
  TempDir dir;
  const auto target = dir / "password.txt";
  const std::string stale = ".password.txt.0123456789ab.tmp";
  // A writer that is putting its file in place holds the folder shared, even when it had
  // to wait for it, so that nobody cleans meanwhile.
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  AtomicFile working(target);
  working.Write(std::string_view("list\r\n"));
  // Until then it has no name, and holds nothing.
  ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
  auto committing = std::async(std::launch::async, [&] { working.CommitKeepingPrevious(); });
  EXPECT_EQ(committing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  ::flock(folder, LOCK_UN);
  committing.get();
  EXPECT_NE(::flock(folder, LOCK_EX | LOCK_NB), 0);
  ::close(folder);
  WriteFile(dir / stale, "x", 0600);
  Generate("2", "8", To(target));
  EXPECT_TRUE(std::filesystem::exists(dir / stale));
  working.Forget();
  Generate("2", "8", To(target));
  EXPECT_FALSE(std::filesystem::exists(dir / stale));
}

// The files of one run in one folder each look for their own stale names: the first one
// opened must not keep the others from it.
TEST(ListFileTest, EachFileOfARunRemovesItsStaleNames) {
  TempDir dir;
  const std::vector<std::string> stale{".plain.csv.0123456789ab.tmp", ".hashes.0123456789ab.tmp"};
  for (const auto& name : stale) WriteFile(dir / name, "x", 0600);
  AtomicFile plain(dir / "plain.csv");
  AtomicFile hashes(dir / "hashes");
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
}

// A journal is acted on only where its run is gone (nobody holds it) and it is this
// program's: one cut short goes without a word (its run renamed nothing yet), another
// program's file of such a name stays.
TEST(ListFileTest, JournalsOfLiveRunsAndOtherProgramsStay) {
  TempDir dir;
  const std::string cut = ".lintaro-set.0123456789ab.journal";
  const std::string held = ".lintaro-set.00000000000a.journal";
  const std::string foreign = ".lintaro-set.ba9876543210.journal";
  WriteFile(dir / cut, "lintaro set jou", 0600);
  WriteFile(dir / held, "lintaro set jou", 0600);
  WriteFile(dir / foreign, "notes\n", 0600);
  const int live = ::open((dir / held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  int told = 0;
  const InterruptedSetNotice before =
      SetInterruptedSetNotice([&](const InterruptedSet&) { ++told; });
  Generate("2", "8", To(dir / "password.txt"));
  SetInterruptedSetNotice(before);
  ::close(live);
  EXPECT_EQ(told, 0);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{held, foreign, "password.txt"}));
}

TEST(ListFileTest, StaleNameCleanUpSparesOtherUsersNames) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  TempDir dir;
  const auto target = dir / "password.txt";
  const std::string stale = ".password.txt.0123456789ab.tmp";
  WriteFile(dir / stale, "x", 0600);
  ASSERT_EQ(::chown((dir / stale).c_str(), 65534, 65534), 0) << std::strerror(errno);
  Generate("2", "8", To(target));
  EXPECT_TRUE(std::filesystem::exists(dir / stale));
}

void ExpectFileError(const std::filesystem::path& target, const std::string& count,
                     const std::string& reason) {
  try {
    Generate(count, "30", To(target));
    ADD_FAILURE() << "reported success";
  } catch (const Error& e) {
    EXPECT_TRUE(IsFileError(e)) << e.what();
    const std::string message = e.what();
    EXPECT_NE(message.find(target.string()), std::string::npos) << message;
    EXPECT_NE(message.find(reason), std::string::npos) << message;
  }
}

TEST(ListFileFailureTest, FullDiskKeepsThePreviousList) {
  TempDir dir;
  Tmpfs disk(dir.path(), "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs: " << disk.error();
  const auto target = dir / "password.txt";
  WriteFile(target, kOldList);
  ExpectFileError(target, "100000", std::strerror(ENOSPC));
  EXPECT_EQ(ReadFile(target), kOldList);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});
}

TEST(ListFileFailureTest, ReadOnlyFolderKeepsThePreviousList) {
  TempDir dir;
  const auto target = dir / "password.txt";
  if (::geteuid() == 0) {
    // Permission bits do not stop root; a read-only mount does.
    Tmpfs disk(dir.path(), "size=1m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error();
    WriteFile(target, kOldList);
    ASSERT_TRUE(disk.RemountReadOnly());
    ExpectFileError(target, "3", std::strerror(EROFS));
    EXPECT_EQ(ReadFile(target), kOldList);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});
  } else {
    WriteFile(target, kOldList);
    ::chmod(dir.path().c_str(), 0555);
    ExpectFileError(target, "3", std::strerror(EACCES));
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(ReadFile(target), kOldList);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});
  }
}

TEST(ListFileFailureTest, FolderNamedLikeTheListIsLeftAlone) {
  TempDir dir;
  const auto target = dir / "password.txt";
  std::filesystem::create_directory(target);
  WriteFile(target / "inside.txt", kOldList);
  ExpectFileError(target, "3", "it is a folder, not a regular file");
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(ReadFile(target / "inside.txt"), kOldList);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});
}

TEST(ListFileFailureTest, MissingFolderIsReported) {
  TempDir dir;
  ExpectFileError(dir / "absent" / "password.txt", "3", std::strerror(ENOENT));
}

// Fails after a number of draws, as a secure source that stops delivering would.
struct FailingSource {
  int left;
  int DrawIndex(int k) {
    if (left-- == 0) throw Error(ErrorCategory::kSecureSource, {.error = ENOSYS});
    return k - 1;
  }
};

TEST(ListFileFailureTest, SourceFailureMidRunKeepsThePreviousList) {
  for (const int draws : {0, 1000, 200000}) {
    TempDir dir;
    const auto target = dir / "password.txt";
    WriteFile(target, kOldList);
    FailingSource source{draws};
    EXPECT_EQ(CategoryOf([&] {
                detail::WritePasswordFile(source, RunRequest{100000, 10}, target);
              }),
              ErrorCategory::kSecureSource);
    EXPECT_EQ(ReadFile(target), kOldList);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});
  }
}

TEST(ProgressTest, ReportsPerBlockAndCancelKeepsThePreviousList) {
  TempDir dir;
  const auto target = dir / "password.txt";
  WriteFile(target, kOldList);
  std::vector<std::uint64_t> reports;
  Generate("100000", "10", To(dir / "new.txt", {}, [&](std::uint64_t done, std::uint64_t total) {
             EXPECT_EQ(total, 100000u);
             reports.push_back(done);
             return true;
           }));
  // 1.2 MB of output in blocks of 64 KiB: a report per block, the last at the end.
  ASSERT_GE(reports.size(), 18u);
  ASSERT_LE(reports.size(), 20u);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(reports.back(), 100000u);

  int calls = 0;
  EXPECT_EQ(CategoryOf([&] {
              Generate("100000", "10", To(target, {}, [&](auto, auto) { return ++calls < 3; }));
            }),
            ErrorCategory::kCancelled);
  EXPECT_EQ(ReadFile(target), kOldList);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"new.txt", "password.txt"}));
}

// A list this large has its cached pages dropped while the new one is composed.
TEST(ListFileTest, LargePreviousListSurvivesAFailedRunAndGivesWayToAComplete) {
  TempDir dir;
  const auto target = dir / "password.txt";
  std::string large;
  for (int i = 0; large.size() < (9u << 20); ++i) large += "old" + std::to_string(i) + "\r\n";
  WriteFile(target, large);

  int calls = 0;
  EXPECT_EQ(CategoryOf([&] {
              Generate("1000000", "10", To(target, {}, [&](auto, auto) { return ++calls < 20; }));
            }),
            ErrorCategory::kCancelled);
  EXPECT_EQ(ReadFile(target), large);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"password.txt"});

  Generate("1000000", "10", To(target, 7));
  Generate("1000000", "10", To(dir / "fresh.txt", 7));
  EXPECT_EQ(ReadFile(target), ReadFile(dir / "fresh.txt"));
  EXPECT_EQ(Mode(target), 0600u);
}

}  // namespace
}  // namespace lintaro
