// The built companion with --sheet: two files put in place one after the other, the
// sheet program found beside it, and no Qt in a run without a sheet.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace lintaro::robust {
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

// A failure while the list's old file is put back is told too, not only the sheet's.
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
}

// What the README says of a SIGKILL between the two renames: the list new and
// complete, the sheet still the old one.
TEST(SheetKilled, BetweenTheRenamesLeavesTheNewListAndTheOldSheet) {
  const Installed installed;
  TempFolder folder;
  WriteFile(folder / "list.txt", fixture::kOldList, 0600);
  WriteFile(folder / "sheet.pdf", kOldSheet, 0600);
  const Outcome killed = RunToEnd(installed.Run(folder, "kill-at-second-rename"));
  ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL)
      << DescribeStatus(killed.status) << killed.err;
  EXPECT_TRUE(IsCompleteList(ReadFile(folder / "list.txt"), 1000, 10));
  EXPECT_EQ(ReadFile(folder / "sheet.pdf"), kOldSheet);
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
