// The built companion with --sheet: two files put in place one after the other, the
// sheet program found beside it, and no Qt in a run without a sheet.
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "generation/list_file.h"

namespace lintaro::robust {

using fixture::CardsOf;

namespace {

namespace fs = std::filesystem;

// The companion copied into a folder of its own with the stand-in where it looks for
// the sheet program, as an installation would hold both.
class Installed {
 public:
  Installed() {
    fs::create_directories(root_ / "bin");
    fs::copy_file(LINTARO_CLI, cli());
    const fs::path sheet = (root_ / "bin" / LINTARO_SHEET_PATH).lexically_normal();
    fs::create_directories(sheet.parent_path());
    fs::copy_file(LINTARO_STAND_IN_SHEET, sheet);
  }
  std::string cli() const { return root_ / "bin" / "lintaro-cli"; }
  // A list and its sheet in `folder`.
  Launch Run(const TempFolder& folder, std::string faults) const {
    Launch launch;
    launch.args = {"-n", "1000", "-o", "list.txt", "--sheet", "sheet.pdf"};
    launch.folder = folder.path();
    launch.faults = std::move(faults);
    launch.program = cli();
    return launch;
  }

 private:
  TempFolder root_;
};

constexpr std::string_view kOldSheet = "%PDF old sheet";

struct SecondCase {
  const char* name;
  const char* faults;
  bool oldFiles;
};

void PrintTo(const SecondCase& c, std::ostream* out) { *out << c.name; }

class SecondFileFails : public testing::TestWithParam<SecondCase> {};

TEST_P(SecondFileFails, LeavesBothOldFilesByteForByte) {
  const SecondCase& c = GetParam();
  const Installed installed;
  TempFolder folder;
  if (c.oldFiles) {
    WriteFile(folder / "list.txt", fixture::kOldList, 0600);
    WriteFile(folder / "sheet.pdf", kOldSheet, 0600);
  }
  const Outcome failed = RunToEnd(installed.Run(folder, c.faults));
  EXPECT_TRUE(WIFEXITED(failed.status) && WEXITSTATUS(failed.status) == 1)
      << DescribeStatus(failed.status);
  EXPECT_NE(failed.err.find("sheet.pdf"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
  if (c.oldFiles) {
    EXPECT_EQ(ReadFile(folder / "list.txt"), fixture::kOldList);
    EXPECT_EQ(ReadFile(folder / "sheet.pdf"), kOldSheet);
    EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"list.txt", "sheet.pdf"}));
  } else {
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commit, SecondFileFails,
    testing::Values(SecondCase{"OverOldFiles", "second-rename", true},
                    SecondCase{"OverOldFilesWithoutExchange", "no-exchange,second-rename", true},
                    SecondCase{"NamedOverOldFiles", "no-tmpfile,second-rename", true},
                    SecondCase{"NoOldFiles", "second-rename", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure while the list's old file is put back is told too, not only the sheet's; the
// old list keeps its name in the set beside the journal, and the next writer into the
// folder puts it back.
TEST(SheetFailsAndTheListCannotGoBack, SaysSoBesideTheSheetsFailure) {
  const Installed installed;
  TempFolder folder;
  WriteFile(folder / "list.txt", fixture::kOldList, 0600);
  WriteFile(folder / "sheet.pdf", kOldSheet, 0600);
  const Outcome failed = RunToEnd(installed.Run(folder, "second-rename-on"));
  EXPECT_TRUE(WIFEXITED(failed.status) && WEXITSTATUS(failed.status) == 1)
      << DescribeStatus(failed.status);
  EXPECT_EQ(failed.err,
            "lintaro-cli: cannot write 'sheet.pdf': Input/output error; the old 'list.txt' could "
            "not be put back: it holds this run's file\n");
  EXPECT_TRUE(IsCompleteList(ReadFile(folder / "list.txt"), 1000, 10));
  EXPECT_EQ(ReadFile(folder / "sheet.pdf"), kOldSheet);
  std::vector<std::string> kept, journals;
  for (const std::string& entry : Entries(folder.path())) {
    if (entry.starts_with(".list.txt.") && entry.ends_with(".set")) kept.push_back(entry);
    if (entry.starts_with(".lintaro-set.") && entry.ends_with(".journal"))
      journals.push_back(entry);
  }
  ASSERT_EQ(kept.size(), 1u) << testing::PrintToString(Entries(folder.path()));
  EXPECT_EQ(ReadFile(folder / kept.front()), fixture::kOldList);
  EXPECT_EQ(journals.size(), 1u);
  EXPECT_EQ(Entries(folder.path()).size(), 4u) << testing::PrintToString(Entries(folder.path()));

  Launch next;
  next.folder = folder.path();
  next.args = {"-n", "1", "-o", "other.txt"};
  const Outcome run = RunToEnd(next);
  ASSERT_EQ(run.status, 0) << DescribeStatus(run.status) << run.err;
  const fs::path real = fs::canonical(folder.path());
  EXPECT_EQ(run.err, "lintaro-cli: an earlier run ended while putting '" +
                         (real / "list.txt").string() + "', '" + (real / "sheet.pdf").string() +
                         "' in place: undone, all are as before\n");
  EXPECT_EQ(ReadFile(folder / "list.txt"), fixture::kOldList);
  EXPECT_EQ(ReadFile(folder / "sheet.pdf"), kOldSheet);
  EXPECT_EQ(Entries(folder.path()),
            (std::vector<std::string>{"list.txt", "other.txt", "sheet.pdf"}));
}

// What the documentation says of a SIGKILL between the two renames: the list new and
// complete, the sheet still the old one, until the next run into the folder puts the
// new sheet, complete and synced under its name in the set, in place.
TEST(SheetKilled, BetweenTheRenamesLeavesTheNewListAndTheOldSheetUntilTheNextRun) {
  const Installed installed;
  TempFolder folder;
  WriteFile(folder / "list.txt", fixture::kOldList, 0600);
  WriteFile(folder / "sheet.pdf", kOldSheet, 0600);
  const Outcome killed = RunToEnd(installed.Run(folder, "kill-at-second-rename"));
  ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL)
      << DescribeStatus(killed.status) << killed.err;
  const std::string list = ReadFile(folder / "list.txt");
  EXPECT_TRUE(IsCompleteList(list, 1000, 10));
  EXPECT_EQ(ReadFile(folder / "sheet.pdf"), kOldSheet);

  Launch next;
  next.folder = folder.path();
  next.args = {"-n", "1", "-o", "other.txt"};
  const Outcome run = RunToEnd(next);
  ASSERT_EQ(run.status, 0) << DescribeStatus(run.status) << run.err;
  EXPECT_NE(run.err.find(": finished, all are new\n"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(folder / "list.txt"), list);
  std::string passwords;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    line.pop_back();  // CR
    passwords.append(" ").append(line).append("\n");
  }
  EXPECT_EQ(CardsOf(ReadFile(folder / "sheet.pdf")), passwords);
  EXPECT_EQ(Entries(folder.path()),
            (std::vector<std::string>{"list.txt", "other.txt", "sheet.pdf"}));
}

// A hashed run's three files as they were before it: the hash list and the people's pairs beside
// the names, the sheet in a folder of its own; the journal stands beside the first, the pairs.
const std::map<std::string_view, std::string> kOldSetFiles = {
    {"plain.csv", "user,password\r\nold,pairs\r\n"},
    {"hashes", "old:hashes\n"},
    {"cards/sheet.pdf", "%PDF old sheet"}};

// Where a run is killed: at the Nth call of a rename, traced by strace.
struct SetKill {
  const char* name;
  const char* faults;
  const char* call;
  int when;
  bool oldFiles;
  // Whether every new file had its name in the set by then, so that the set is finished
  // rather than undone.
  bool finished;
};

void PrintTo(const SetKill& kill, std::ostream* out) { *out << kill.name; }

// Who writes next into the journal's folder: the companion, or a save of the window's.
enum class NextWriter { kCompanion, kWindowSave };

void PrintTo(NextWriter next, std::ostream* out) {
  *out << (next == NextWriter::kCompanion ? "companion" : "window save");
}

bool Verifies(const std::string& password, const std::string& hash) {
  auto data = std::make_unique<crypt_data>();
  const char* again = ::crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
  return again != nullptr && hash == again;
}

// The three files are one run's: the pairs on the cards, and each password's hash.
void ExpectOneRunsNewFiles(const TempFolder& folder) {
  std::istringstream rows(ReadFile(folder / "plain.csv"));
  std::string row, pairs;
  std::getline(rows, row);
  std::vector<std::pair<std::string, std::string>> users;
  while (std::getline(rows, row)) {
    row.pop_back();  // CR
    users.emplace_back(row.substr(0, row.find(',')), row.substr(row.find(',') + 1));
    pairs.append(users.back().first).append(" ").append(users.back().second).append("\n");
  }
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(CardsOf(ReadFile(folder / "cards/sheet.pdf")), pairs);
  std::istringstream hashes(ReadFile(folder / "hashes"));
  for (const auto& [user, password] : users) {
    std::string line;
    ASSERT_TRUE(std::getline(hashes, line));
    EXPECT_EQ(line.substr(0, line.find(':')), user);
    EXPECT_TRUE(Verifies(password, line.substr(line.find(':') + 1))) << user;
  }
}

// The hashed run of three files in `folder`, killed by strace where `kill` says.
Launch KilledSetRun(const Installed& installed, const TempFolder& folder, const SetKill& kill) {
  Launch launch;
  launch.folder = folder.path();
  launch.faults = kill.faults;
  launch.program = "/usr/bin/strace";
  // LeakSanitizer cannot work under ptrace: a sanitizer build's companion does without.
  std::string sanitizer = "detect_leaks=0:verify_asan_link_order=0";
  if (const char* own = std::getenv("ASAN_OPTIONS")) sanitizer = own + (":" + sanitizer);
  const std::string call = kill.call;
  launch.args = {"-f", "-qq",
                 "-o", "/dev/null",
                 "-E", "ASAN_OPTIONS=" + sanitizer,
                 "-e", "trace=" + call,
                 "-e", "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(kill.when)};
  launch.args.push_back(installed.cli());
  for (const char* arg : {"--users", "names.txt", "--hash", "yescrypt", "--format", "chpasswd",
                          "--plain", "plain.csv", "-o", "hashes", "--sheet", "cards/sheet.pdf"})
    launch.args.emplace_back(arg);
  return launch;
}

class KilledSetCommit : public testing::TestWithParam<std::tuple<SetKill, NextWriter>> {};

// A run killed at any rename of its set leaves a journal; the next writer into its folder,
// before its own work, makes the set one run's again (the new files, or the old ones) and
// says so, and nothing of the set's names is left.
TEST_P(KilledSetCommit, TheNextWriterIntoTheFolderMakesTheSetWhole) {
  if (std::system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is not installed";
  const auto& [kill, next] = GetParam();
  const Installed installed;
  TempFolder folder;
  fs::create_directory(folder / "cards");
  WriteFile(folder / "names.txt", "alice\nbob\ncarol\n", 0600);
  if (kill.oldFiles)
    for (const auto& [file, content] : kOldSetFiles) WriteFile(folder / file, content, 0600);
  const Outcome killed = RunToEnd(KilledSetRun(installed, folder, kill));
  ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL)
      << DescribeStatus(killed.status) << killed.err;
  const auto isJournal = [](const std::string& entry) {
    return entry.starts_with(".lintaro-set.") && entry.ends_with(".journal");
  };
  const std::vector<std::string> left = Entries(folder.path());
  EXPECT_EQ(std::count_if(left.begin(), left.end(), isJournal), 1);

  const fs::path real = fs::canonical(folder.path());
  const std::string said =
      std::string("an earlier run ended while putting '") + (real / "plain.csv").string() + "', '" +
      (real / "hashes").string() + "', '" + (real / "cards/sheet.pdf").string() +
      "' in place: " + (kill.finished ? "finished, all are new" : "undone, all are as before");
  if (next == NextWriter::kCompanion) {
    Launch other;
    other.folder = folder.path();
    other.args = {"-n", "1", "-o", "other.txt"};
    const Outcome run = RunToEnd(other);
    ASSERT_EQ(run.status, 0) << DescribeStatus(run.status) << run.err;
    EXPECT_EQ(run.err, "lintaro-cli: " + said + "\n");
  } else {
    std::vector<std::string> told;
    const InterruptedSetNotice before = SetInterruptedSetNotice([&](const InterruptedSet& set) {
      told.push_back(
          DescribeInEnglish(set, [](std::string_view text) { return std::string(text); }));
    });
    {
      AtomicFile save(folder / "other.txt");
      save.Write(std::string_view("saved\r\n"));
      save.Commit();
    }
    SetInterruptedSetNotice(before);
    EXPECT_EQ(told, std::vector<std::string>{said});
  }

  // Only the files of the set, and what a named fallback killed before naming its file
  // left under its temporary name (removed by the next writer of that file).
  std::vector<std::string> entries;
  for (const std::string& entry : Entries(folder.path()))
    if (entry != "names.txt" && entry != "other.txt" && entry != "cards" &&
        !IsTemporaryOf(entry, "plain.csv") && !IsTemporaryOf(entry, "hashes"))
      entries.push_back(entry);
  for (const std::string& entry : Entries(folder / "cards"))
    if (!IsTemporaryOf(entry, "sheet.pdf")) entries.push_back("cards/" + entry);
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> set;
  if (kill.oldFiles || kill.finished) set = {"cards/sheet.pdf", "hashes", "plain.csv"};
  EXPECT_EQ(entries, set);
  if (kill.finished) {
    ExpectOneRunsNewFiles(folder);
  } else if (kill.oldFiles) {
    for (const auto& [file, content] : kOldSetFiles) {
      EXPECT_EQ(ReadFile(folder / file), content) << file;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachRename, KilledSetCommit,
    testing::Combine(
        testing::Values(
            SetKill{"FirstExchange", "", "renameat2", 1, true, true},
            SetKill{"SecondExchange", "", "renameat2", 2, true, true},
            SetKill{"ThirdExchange", "", "renameat2", 3, true, true},
            SetKill{"FirstWithoutOldFiles", "", "renameat2", 1, false, true},
            SetKill{"SecondWithoutOldFiles", "", "renameat2", 2, false, true},
            SetKill{"ThirdWithoutOldFiles", "", "renameat2", 3, false, true},
            // Where names cannot be exchanged, the old file keeps a second name instead.
            SetKill{"FirstWithoutExchange", "no-exchange", "renameat", 1, true, true},
            SetKill{"SecondWithoutExchange", "no-exchange", "renameat", 2, true, true},
            SetKill{"ThirdWithoutExchange", "no-exchange", "renameat", 3, true, true},
            // Without O_TMPFILE each file is renamed twice: into the set, then into place.
            SetKill{"FirstNamingIntoTheSet", "no-tmpfile", "renameat", 1, true, false},
            SetKill{"ThirdNamingIntoTheSet", "no-tmpfile", "renameat", 3, true, false},
            SetKill{"FirstNamedExchange", "no-tmpfile", "renameat2", 1, true, true},
            SetKill{"ThirdNamedExchange", "no-tmpfile", "renameat2", 3, true, true}),
        testing::Values(NextWriter::kCompanion, NextWriter::kWindowSave)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == NextWriter::kCompanion ? "ThenCompanion"
                                                                : "ThenWindowSave");
    });

// A file that something else than this program put at a name of the set after the run
// ended is left as it is: the repair takes only the run's own new and old files.
TEST(KilledSetCommit, AFileALaterWriterPutInPlaceStays) {
  if (std::system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is not installed";
  const Installed installed;
  TempFolder folder;
  fs::create_directory(folder / "cards");
  WriteFile(folder / "names.txt", "alice\nbob\ncarol\n", 0600);
  for (const auto& [file, content] : kOldSetFiles) WriteFile(folder / file, content, 0600);
  const SetKill second{"SecondExchange", "", "renameat2", 2, true, true};
  const Outcome killed = RunToEnd(KilledSetRun(installed, folder, second));
  ASSERT_TRUE(WIFSIGNALED(killed.status)) << DescribeStatus(killed.status) << killed.err;
  WriteFile(folder / "later", "later:hashes\n", 0600);
  fs::rename(folder / "later", folder / "hashes");
  Launch other;
  other.folder = folder.path();
  other.args = {"-n", "1", "-o", "other.txt"};
  const Outcome run = RunToEnd(other);
  ASSERT_EQ(run.status, 0) << DescribeStatus(run.status) << run.err;
  EXPECT_NE(run.err.find(": finished, all are new\n"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(folder / "hashes"), "later:hashes\n");
  EXPECT_NE(ReadFile(folder / "plain.csv"), kOldSetFiles.at("plain.csv"));
  EXPECT_NE(ReadFile(folder / "cards/sheet.pdf"), kOldSetFiles.at("cards/sheet.pdf"));
  EXPECT_EQ(Entries(folder.path()),
            (std::vector<std::string>{"cards", "hashes", "names.txt", "other.txt", "plain.csv"}));
  EXPECT_EQ(Entries(folder / "cards"), std::vector<std::string>{"sheet.pdf"});
}

// With the real sheet program: a card whose QR code does not fit fails the run before any
// password is printed or hashed (here hashing would fail, and its failure be the one
// told), so nothing goes down a pipe to chpasswd that the sheet could not follow.
TEST(SheetProgram, AQrCodeThatDoesNotFitFailsBeforeAnyPasswordIsPrintedOrHashed) {
  const fs::path program = (fs::path(LINTARO_CLI).parent_path() / LINTARO_SHEET_PATH);
  if (!fs::exists(program)) GTEST_SKIP() << "lintaro-sheet is not built beside lintaro-cli";
  TempFolder folder;
  WriteFile(folder / "names.txt", "alice\nbob\n", 0600);
  const std::string oversized = std::string(3000, 'x') + "{password}";
  const std::vector<std::string> runs[] = {
      {"-n", "2", "--sheet", "sheet.pdf", "--qr", oversized},
      {"--users", "names.txt", "--hash", "yescrypt", "--format", "chpasswd", "--sheet", "sheet.pdf",
       "--qr", oversized}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    const int out = ::memfd_create("out", MFD_CLOEXEC);
    ASSERT_GE(out, 0);
    Launch launch;
    launch.args = args;
    launch.folder = folder.path();
    launch.faults = "no-hashing";
    launch.stdoutFd = out;
    const Outcome run = RunToEnd(launch);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1)
        << DescribeStatus(run.status) << run.err;
    EXPECT_NE(run.err.find("QR code of card 1"), std::string::npos) << run.err;
    EXPECT_EQ(::lseek(out, 0, SEEK_END), 0) << "printed before the sheet was in place";
    ::close(out);
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"names.txt"});
  }
}

// The dynamic loader's own account: a run without --sheet loads no Qt library.
TEST(SheetProgram, ARunWithoutASheetLoadsNoQt) {
  ::setenv("LD_DEBUG", "libs", 1);
  Launch plain;
  plain.args = {"-n", "1"};
  const Outcome run = RunToEnd(plain);
  ::unsetenv("LD_DEBUG");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_NE(run.err.find("libsodium"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("libQt"), std::string::npos) << run.err;
}

struct Word {
  std::string text;
  int page;
  double x, y;  // the centre
};

// pdftotext -bbox's words with their pages.
std::vector<Word> WordsOf(const fs::path& pdf, const fs::path& html) {
  const std::string command = "pdftotext -bbox '" + pdf.string() + "' '" + html.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  const std::string text = ReadFile(html);
  const auto attribute = [&](std::size_t at, std::string_view name) {
    const std::size_t value = text.find(std::string(name) + "=\"", at) + name.size() + 2;
    return std::stod(text.substr(value, text.find('"', value) - value));
  };
  std::vector<Word> words;
  int page = 0;
  for (std::size_t at = 0; (at = text.find('<', at)) != std::string::npos; ++at) {
    if (text.compare(at, 6, "<page ") == 0) ++page;
    if (text.compare(at, 6, "<word ") != 0) continue;
    const std::size_t start = text.find('>', at) + 1;
    words.push_back({text.substr(start, text.find('<', start) - start), page,
                     (attribute(at, "xMin") + attribute(at, "xMax")) / 2,
                     (attribute(at, "yMin") + attribute(at, "yMax")) / 2});
  }
  return words;
}

// With the real sheet program, short of memory (some 80 MiB of address space, where the
// companion makes its list but the sheet of 100,000 cards cannot be drawn): the reason in
// words, and neither old file replaced.
TEST(SheetProgram, OutOfMemorySaysSo) {
  const fs::path program = (fs::path(LINTARO_CLI).parent_path() / LINTARO_SHEET_PATH);
  if (!fs::exists(program)) GTEST_SKIP() << "lintaro-sheet is not built beside lintaro-cli";
  if (kSanitized) GTEST_SKIP() << "a sanitizer reserves its shadow memory first, past any limit";
  TempFolder folder;
  WriteFile(folder / "list.txt", fixture::kOldList, 0600);
  WriteFile(folder / "sheet.pdf", kOldSheet, 0600);
  Launch launch;
  launch.args = {"-n", "100000", "-o", "list.txt", "--sheet", "sheet.pdf"};
  launch.folder = folder.path();
  launch.memoryLimit = 80ll << 20;
  const Outcome run = RunToEnd(launch);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << DescribeStatus(run.status);
  EXPECT_EQ(run.err, "lintaro-cli: the sheet program ran out of memory\n");
  EXPECT_EQ(ReadFile(folder / "list.txt"), fixture::kOldList);
  EXPECT_EQ(ReadFile(folder / "sheet.pdf"), kOldSheet);
}

// With the real sheet program: every name stands on the card of its own password (of
// the passwords above it on its page, its own is the nearest: the name line is the
// card's last, nearer to the next card's password than to its own), and the sheet and
// the CSV of one run hold the same pairs.
TEST(SheetProgram, EveryNameStandsOnTheCardOfItsOwnPassword) {
  const fs::path program = (fs::path(LINTARO_CLI).parent_path() / LINTARO_SHEET_PATH);
  if (!fs::exists(program)) GTEST_SKIP() << "lintaro-sheet is not built beside lintaro-cli";
  if (std::system("command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  TempFolder folder;
  std::string names;
  for (int i = 0; i < 30; ++i) names += "user" + std::to_string(100 + i) + "\n";
  WriteFile(folder / "names.txt", names);
  Launch launch;
  launch.args = {"--users", "names.txt", "-o", "list.csv", "--sheet", "sheet.pdf"};
  launch.folder = folder.path();
  const Outcome run = RunToEnd(launch);
  ASSERT_EQ(run.status, 0) << DescribeStatus(run.status) << run.err;

  std::map<std::string, std::string> pairs;  // password → name
  std::istringstream rows(ReadFile(folder / "list.csv"));
  std::string row;
  std::getline(rows, row);
  while (std::getline(rows, row)) {
    row.pop_back();  // CR
    pairs[row.substr(row.find(',') + 1)] = row.substr(0, row.find(','));
  }
  ASSERT_EQ(pairs.size(), 30u);

  const std::vector<Word> words = WordsOf(folder / "sheet.pdf", folder / "sheet.html");
  std::map<std::string, const Word*> names_, passwords;
  for (const Word& word : words) {
    if (pairs.contains(word.text)) {
      EXPECT_TRUE(passwords.emplace(word.text, &word).second);
    } else if (word.text.starts_with("user")) {
      EXPECT_TRUE(names_.emplace(word.text, &word).second);
    }
  }
  ASSERT_EQ(passwords.size(), pairs.size()) << "not every password is on the sheet";
  ASSERT_EQ(names_.size(), pairs.size()) << "not every name is on the sheet";
  for (const auto& [name, where] : names_) {
    const Word* nearest = nullptr;
    double best = 0;
    for (const auto& [password, at] : passwords) {
      if (at->page != where->page || at->y >= where->y) continue;
      const double distance = std::hypot(at->x - where->x, at->y - where->y);
      if (nearest == nullptr || distance < best) {
        nearest = at;
        best = distance;
      }
    }
    ASSERT_NE(nearest, nullptr) << name << " has no password on its page";
    EXPECT_EQ(pairs[nearest->text], name) << "the card of " << name;
  }
}

// With the real sheet program: a long name stands whole on its card, on two lines where
// one does not hold it, so that two names that differ at their ends print apart; and a
// name that no card holds whole is refused with its line before any password is made,
// written, hashed or printed.
TEST(SheetProgram, ALongNameStandsWholeAndOneNoCardHoldsIsRefusedFirst) {
  const fs::path program = (fs::path(LINTARO_CLI).parent_path() / LINTARO_SHEET_PATH);
  if (!fs::exists(program)) GTEST_SKIP() << "lintaro-sheet is not built beside lintaro-cli";
  if (std::system("command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  TempFolder folder;
  const std::string first = "Иванов Иван Иванович, 11 «Б» класс, школа 1234";
  const std::string second = "Иванов Иван Иванович, 11 «Б» класс, школа 1235";
  WriteFile(folder / "names.txt", "alice\n" + first + "\n" + second + "\n");
  Launch launch;
  launch.args = {"--users", "names.txt", "-o",   "list.csv",
                 "--sheet", "sheet.pdf", "--qr", "{password}"};
  launch.folder = folder.path();
  const Outcome run = RunToEnd(launch);
  ASSERT_EQ(run.status, 0) << DescribeStatus(run.status) << run.err;
  const std::string command = "pdftotext -raw -enc UTF-8 '" + (folder / "sheet.pdf").string() +
                              "' '" + (folder / "sheet.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string text;
  for (const char c : ReadFile(folder / "sheet.txt")) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!text.empty() && text.back() != ' ')) text.push_back(blank ? ' ' : c);
  }
  EXPECT_NE(text.find(first), std::string::npos) << text;
  EXPECT_NE(text.find(second), std::string::npos) << text;

  // Line 4, after a blank line and a joined file's byte-order mark.
  TempFolder refused;
  const std::string wide(95, 'W');
  WriteFile(refused / "names.txt",
            "alice\n\n\xEF\xBB\xBF"
            "bob\n" +
                wide + "\ncarol\n");
  const std::vector<std::vector<std::string>> runs = {
      {"-o", "list.csv", "--sheet", "sheet.pdf"},
      {"--sheet", "sheet.pdf"},
      {"--hash", "yescrypt", "--format", "htpasswd", "--plain", "plain.csv", "--sheet",
       "sheet.pdf"},
      {"--hash", "yescrypt", "--format", "chpasswd", "-o", "hashes", "--sheet", "sheet.pdf"}};
  for (const auto& args : runs) {
    Launch bad;
    bad.args = {"--users", "names.txt"};
    bad.args.insert(bad.args.end(), args.begin(), args.end());
    bad.folder = refused.path();
    const int out = ::memfd_create("out", 0);
    bad.stdoutFd = out;
    const Outcome outcome = RunToEnd(bad);
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 2)
        << DescribeStatus(outcome.status) << args[0];
    EXPECT_EQ(outcome.err, "lintaro-cli: line 4: the user name '" + wide +
                               "' does not fit on a card, even on two lines at 7 pt\n");
    EXPECT_EQ(::lseek(out, 0, SEEK_END), 0) << args[0];
    ::close(out);
    EXPECT_EQ(Entries(refused.path()), std::vector<std::string>{"names.txt"}) << args[0];
  }

  // A code takes room from the names: two lines hold this one beside none, not beside one.
  TempFolder coded;
  WriteFile(coded / "names.txt",
            "alice\nИванов Иван Иванович, 11 «Б» класс, школа 1234, улица Ленина, дом 5, "
            "квартира 17\n");
  Launch plain;
  plain.args = {"--users", "names.txt", "-o", "list.csv", "--sheet", "sheet.pdf"};
  plain.folder = coded.path();
  const Outcome fits = RunToEnd(plain);
  EXPECT_EQ(fits.status, 0) << fits.err;
  Launch withCode = plain;
  withCode.args.insert(withCode.args.end(), {"--qr", "{password}"});
  const Outcome beyond = RunToEnd(withCode);
  EXPECT_TRUE(WIFEXITED(beyond.status) && WEXITSTATUS(beyond.status) == 2) << beyond.err;
  EXPECT_TRUE(beyond.err.starts_with("lintaro-cli: line 2: ")) << beyond.err;
}

struct SheetWordsCase {
  const char* name;
  std::vector<std::string> environment;  // all the companion is given, as under env -i
  bool russian;
};

void PrintTo(const SheetWordsCase& c, std::ostream* out) { *out << c.name; }

class CompanionSheetWords : public testing::TestWithParam<SheetWordsCase> {};

// The sheet speaks the companion's language, whatever the window would: the real sheet
// program under env -i, its words as pdftotext reads them.
TEST_P(CompanionSheetWords, SpeakTheCompanionsLanguage) {
  const SheetWordsCase& c = GetParam();
  const fs::path program = (fs::path(LINTARO_CLI).parent_path() / LINTARO_SHEET_PATH);
  if (!fs::exists(program)) GTEST_SKIP() << "lintaro-sheet is not built beside lintaro-cli";
  if (std::system("command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  TempFolder folder;
  Launch launch;
  launch.program = "/usr/bin/env";
  launch.args = {"-i"};
  // A sanitizer build's options are no part of the locale.
  for (const char* kept : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(kept))
      launch.args.push_back(std::string(kept) + "=" + value);
  launch.args.insert(launch.args.end(), c.environment.begin(), c.environment.end());
  launch.args.insert(launch.args.end(),
                     {LINTARO_CLI, "-n", "2", "-o", "list.txt", "--sheet", "sheet.pdf"});
  launch.folder = folder.path();
  const Outcome run = RunToEnd(launch);
  ASSERT_EQ(run.status, 0) << DescribeStatus(run.status) << run.err;
  const fs::path text = folder / "sheet.txt";
  const std::string command =
      "pdftotext '" + (folder / "sheet.pdf").string() + "' '" + text.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string words = ReadFile(text);
  const bool cyrillic =
      words.find('\xd0') != std::string::npos || words.find('\xd1') != std::string::npos;
  if (c.russian) {
    EXPECT_NE(words.find("2 пароля, "), std::string::npos) << words;
    EXPECT_NE(words.find("Имя:"), std::string::npos) << words;
    EXPECT_NE(words.find("Страница 1 из 1"), std::string::npos) << words;
  } else {
    EXPECT_NE(words.find("2 passwords, "), std::string::npos) << words;
    EXPECT_NE(words.find("Name:"), std::string::npos) << words;
    EXPECT_NE(words.find("Page 1 of 1"), std::string::npos) << words;
    EXPECT_FALSE(cyrillic) << words;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locale, CompanionSheetWords,
    testing::Values(
        // C and POSIX, or nothing at all (cron, a container), mean English, LANGUAGE or not.
        SheetWordsCase{"NoLocale", {}, false}, SheetWordsCase{"C", {"LC_ALL=C"}, false},
        SheetWordsCase{"Posix", {"LANG=POSIX"}, false},
        SheetWordsCase{"CUtf8", {"LANG=C.UTF-8"}, false},
        SheetWordsCase{"RussianLanguageWithoutLocale", {"LANGUAGE=ru"}, false},
        SheetWordsCase{
            "RussianLanguageInC", {"LANGUAGE=ru", "LC_ALL=C", "LANG=ru_RU.UTF-8"}, false},
        SheetWordsCase{"English", {"LANG=en_US.UTF-8"}, false},
        SheetWordsCase{"German", {"LANG=de_DE.UTF-8"}, false},
        SheetWordsCase{"EnglishLanguageInRussian", {"LANGUAGE=en", "LANG=ru_RU.UTF-8"}, false},
        // A Russian locale, or LANGUAGE=ru beside one that is not C or POSIX.
        SheetWordsCase{"Russian", {"LANG=ru_RU.UTF-8"}, true},
        SheetWordsCase{"RussianMessages", {"LC_MESSAGES=ru_RU.UTF-8", "LANG=C"}, true},
        SheetWordsCase{"RussianLanguageInEnglish", {"LANGUAGE=ru", "LANG=en_US.UTF-8"}, true},
        SheetWordsCase{"RussianLanguageInCUtf8", {"LANGUAGE=de:ru", "LC_ALL=C.UTF-8"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lintaro::robust

namespace lintaro::robust {
namespace {

// --split killed while its PDFs are written, or at the folder's rename: no folder at all,
// and the next run removes the dead run's temporary one and makes the whole set.
TEST(SplitKilled, LeavesNoFolderAndTheNextRunMakesItWhole) {
  const Installed installed;
  for (const bool atRename : {false, true}) {
    TempFolder folder;
    WriteFile(folder / "names.txt", "alice\nbob\ncarol\n");
    Launch launch;
    launch.args = {"--users", "names.txt", "--split", "out", "-o", "list.csv"};
    launch.folder = folder.path();
    launch.program = installed.cli();
    int status = 0;
    if (atRename) {
      launch.faults = "kill-at-rename";
      status = RunToEnd(launch).status;
    } else {
      ::setenv("LINTARO_STAND_IN", "slow", 1);
      Child child(launch);
      // Killed once the first person's file is in the temporary folder.
      for (int i = 0; i < 500; ++i) {
        bool started = false;
        for (const auto& entry : Entries(folder.path()))
          if (IsTemporaryOf(entry, "out") && !Entries(folder / entry).empty()) started = true;
        if (started) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      child.Kill();
      status = child.Wait();
      ::unsetenv("LINTARO_STAND_IN");
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << DescribeStatus(status);
    int strays = 0;
    for (const auto& entry : Entries(folder.path())) {
      if (entry == "names.txt") continue;
      EXPECT_TRUE(IsTemporaryOf(entry, "out")) << "unexpected " << entry;
      ++strays;
    }
    EXPECT_EQ(strays, 1) << "the dead run's temporary folder";

    launch.faults.clear();
    const Outcome next = RunToEnd(launch);
    ASSERT_EQ(next.status, 0) << DescribeStatus(next.status) << next.err;
    EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"list.csv", "names.txt", "out"}));
    EXPECT_EQ(Entries(folder / "out"),
              (std::vector<std::string>{"alice.pdf", "bob.pdf", "carol.pdf"}));
  }
}

}  // namespace
}  // namespace lintaro::robust

namespace lintaro::robust {
namespace {

// A Google Workspace roster as its template has it: two people with names, a kept row,
// and a row with a login alone.
constexpr std::string_view kGoogleRoster =
    "First Name [Required],Last Name [Required],Email Address [Required],Password "
    "[Required],Org Unit Path [Required],Change Password at Next Sign-In\r\n"
    "Ana,Lima,ana.lima@school.example,,/Students,TRUE\r\n"
    "Bo,\"Smith, Jr\",bo@school.example,Kept-pass1,/Staff,FALSE\r\n"
    "Zoë,Ng,zoe@school.example,,/Students,TRUE\r\n"
    ",,cid@school.example,,/Students,TRUE\r\n";

struct RowFilled {
  std::string name;  // as the card shows it beside the login
  std::string login;
  std::string password;
};

// The rows filled, in order, with the passwords the filled file holds.
std::vector<RowFilled> RowsFilled(const fs::path& filled) {
  const std::map<std::string, std::string> shown{{"ana.lima@school.example", "Ana Lima"},
                                                 {"zoe@school.example", "Zoë Ng"},
                                                 {"cid@school.example", ""}};
  std::vector<RowFilled> rows;
  std::istringstream lines(ReadFile(filled));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line.substr(0, line.find('\r')));
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    if (cells.size() == 6 && shown.contains(cells[2]))
      rows.push_back({shown.at(cells[2]), cells[2], cells[3]});
  }
  return rows;
}

// What pdftotext reads in `pdf`, every run of blanks one blank, so that wrapped text reads on.
std::string FlatText(const fs::path& pdf) {
  const fs::path text = pdf.string() + ".txt";
  const std::string command =
      "pdftotext -raw -enc UTF-8 '" + pdf.string() + "' '" + text.string() + "'";
  if (std::system(command.c_str()) != 0) return "pdftotext failed on " + pdf.string();
  std::string flat;
  for (const char c : ReadFile(text)) {
    const bool blank = c == ' ' || c == '\n' || c == '\f';
    if (!blank || (!flat.empty() && flat.back() != ' ')) flat.push_back(blank ? ' ' : c);
  }
  return flat;
}

// Where each of `texts` stands in `text`, each after the one before; empty when one does not.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& texts) {
  std::size_t at = 0;
  for (const std::string& wanted : texts) {
    at = text.find(wanted, at);
    if (at == std::string::npos)
      return ::testing::AssertionFailure() << "no '" << wanted << "' in order in: " << text;
    at += wanted.size();
  }
  return ::testing::AssertionSuccess();
}

// --fill with the real sheet program and the readers of its PDFs.
class FillSheet : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(program_)) GTEST_SKIP() << "lintaro-sheet is not built beside lintaro-cli";
    if (std::system("command -v pdftotext >/dev/null") != 0)
      GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    WriteFile(folder_ / "roster.csv", kGoogleRoster);
  }

  // The companion on the roster with `args`; the rows it filled.
  std::vector<RowFilled> Fill(std::vector<std::string> args) {
    Launch launch;
    launch.args = {"--fill", "roster.csv", "-o", "filled.csv"};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.folder = folder_.path();
    const Outcome run = RunToEnd(launch);
    EXPECT_EQ(run.status, 0) << DescribeStatus(run.status) << run.err;
    std::vector<RowFilled> rows = RowsFilled(folder_ / "filled.csv");
    EXPECT_EQ(rows.size(), 3u);
    return rows;
  }

  const fs::path program_ = fs::path(LINTARO_CLI).parent_path() / LINTARO_SHEET_PATH;
  TempFolder folder_;
};

// Each row's card has the person's name and login on its name line, after its password;
// a row without names has its login alone. A letter gives each on a line of its own.
TEST_F(FillSheet, CardsAndLettersShowEachRowsNameAndLogin) {
  const std::vector<RowFilled> cards = Fill({"--sheet", "cards.pdf"});
  ASSERT_EQ(cards.size(), 3u);
  const std::string cardText = FlatText(folder_ / "cards.pdf");
  EXPECT_TRUE(InOrder(cardText, {cards[0].password, "Name: Ana Lima (ana.lima@school.example)",
                                 cards[1].password, "Name: Zoë Ng (zoe@school.example)",
                                 cards[2].password, "Name: cid@school.example"}));
  EXPECT_EQ(cardText.find("(cid@school.example)"), std::string::npos) << cardText;
  EXPECT_EQ(cardText.find("bo@school.example"), std::string::npos) << "a kept row has no card";

  const std::vector<RowFilled> letters = Fill({"--sheet", "letters.pdf", "--layout", "letters"});
  ASSERT_EQ(letters.size(), 3u);
  EXPECT_TRUE(
      InOrder(FlatText(folder_ / "letters.pdf"),
              {"Name: Ana Lima Login: ana.lima@school.example Password: " + letters[0].password,
               "Name: Zoë Ng Login: zoe@school.example Password: " + letters[1].password,
               "Your password Login: cid@school.example Password: " + letters[2].password}));
}

// {user} is the login, the name the person signs in with, in the codes of every layout.
TEST_F(FillSheet, QrCodesHoldTheLogins) {
  if (std::system("command -v zbarimg >/dev/null && command -v pdftoppm >/dev/null") != 0)
    GTEST_SKIP() << "zbarimg (zbar-tools) or pdftoppm (poppler-utils) is not installed";
  for (const char* layout : {"cards", "letters", "receipt"}) {
    SCOPED_TRACE(layout);
    const fs::path pdf = folder_ / (std::string(layout) + ".pdf");
    const std::vector<RowFilled> rows =
        Fill({"--sheet", pdf.filename().string(), "--layout", layout, "--qr", "{user}:{password}"});
    const fs::path pages = folder_ / layout;
    fs::create_directory(pages);
    const std::string command = "pdftoppm -r 200 -png '" + pdf.string() + "' '" +
                                (pages / "page").string() + "' && zbarimg -q --raw -Sdisable " +
                                "-Sqrcode.enable '" + pages.string() + "'/*.png 2>/dev/null > '" +
                                (pages / "codes").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> read, expected;
    std::istringstream lines(ReadFile(pages / "codes"));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) read.push_back(line);
    for (const RowFilled& row : rows) expected.push_back(row.login + ":" + row.password);
    std::sort(read.begin(), read.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(read, expected);
  }
}

// --split: a PDF for each row filled, named from its login, showing that row's name.
TEST_F(FillSheet, SplitMakesAPdfForEachRowNamedFromItsLogin) {
  const std::vector<RowFilled> rows = Fill({"--split", "each"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Entries(folder_ / "each"),
            (std::vector<std::string>{"ana.lima@school.example.pdf", "cid@school.example.pdf",
                                      "zoe@school.example.pdf"}));
  for (const RowFilled& row : rows) {
    const fs::path pdf = folder_ / "each" / (row.login + ".pdf");
    EXPECT_EQ(Mode(pdf), 0600u) << row.login;
    const std::string text = FlatText(pdf);
    const std::string shown = row.name.empty() ? row.login : row.name + " (" + row.login + ")";
    EXPECT_TRUE(InOrder(text, {row.password, "Name: " + shown})) << row.login;
    for (const RowFilled& other : rows)
      if (&other != &row) {
        EXPECT_EQ(text.find(other.password), std::string::npos) << row.login;
      }
  }
}

// A name and a login that each fit on a card but not together are refused with the row's
// line, as the card would show them, before anything is written.
TEST_F(FillSheet, ANameThatDoesNotFitBesideItsLoginIsRefusedFirst) {
  const std::string first = "Иванов Иван Иванович";
  const std::string last = "11 «Б» класс школа 1234 улица Ленина дом 5 квартира 17";
  const std::string login = "ivanov.ivan.ivanovich@school1234.example";
  WriteFile(folder_ / "roster.csv",
            std::string(kGoogleRoster) + first + "," + last + "," + login + ",,/Students,TRUE\r\n");
  Launch launch;
  launch.args = {"--fill", "roster.csv", "-o", "filled.csv", "--sheet", "cards.pdf"};
  launch.folder = folder_.path();
  const Outcome run = RunToEnd(launch);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2) << DescribeStatus(run.status);
  // A long name is shortened in the middle in a message; the login ends it.
  EXPECT_TRUE(run.err.starts_with("lintaro-cli: line 6: the user name '" + first)) << run.err;
  EXPECT_TRUE(
      run.err.ends_with(" (" + login + ")' does not fit on a card, even on two lines at 7 pt\n"))
      << run.err;
  EXPECT_EQ(Entries(folder_.path()), std::vector<std::string>{"roster.csv"});

  // The name alone fits: the same row with a login that is short.
  WriteFile(folder_ / "roster.csv",
            std::string(kGoogleRoster) + first + "," + last + ",ii@s.example,,/Students,TRUE\r\n");
  const Outcome fits = RunToEnd(launch);
  EXPECT_EQ(fits.status, 0) << DescribeStatus(fits.status) << fits.err;
}

}  // namespace
}  // namespace lintaro::robust
