// The built companion with --sheet: two files put in place one after the other, the
// sheet program found beside it, and no Qt in a run without a sheet.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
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
