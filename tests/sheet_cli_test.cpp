// --sheet through a stand-in sheet program: what it is given, and that a failure anywhere
// leaves both old files.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "generation/avoid_words.h"
#include "generation/decorations.h"
#include "test_support.h"

namespace lintaro {
namespace {

using fixture::Entries;
using fixture::Mode;
using fixture::ReadFile;
using fixture::TempDir;
using fixture::WriteFile;

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result RunTool(std::vector<std::string> args, const std::filesystem::path& sheetProgram) {
  const int fd = ::memfd_create("out", 0);
  std::vector<std::string_view> views(args.begin(), args.end());
  std::ostringstream err;
  Result result{RunCli(views, fd, err, sheetProgram), {}, err.str()};
  const off_t size = ::lseek(fd, 0, SEEK_END);
  result.out.resize(static_cast<std::size_t>(size));
  if (size > 0 && ::pread(fd, result.out.data(), result.out.size(), 0) != size) ADD_FAILURE();
  ::close(fd);
  return result;
}

Result RunTool(std::vector<std::string> args) {
  return RunTool(std::move(args), LINTARO_STAND_IN_SHEET);
}

// The stand-in's failure for the scope; the companion passes its environment on.
class StandInMode {
 public:
  explicit StandInMode(const char* mode) { ::setenv("LINTARO_STAND_IN", mode, 1); }
  ~StandInMode() { ::unsetenv("LINTARO_STAND_IN"); }
};

// What the stand-in was given, as it writes it: "card NAME PASSWORD" lines.
std::string CardsOf(const std::string& sheet) {
  std::string cards;
  std::istringstream lines(sheet);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("card ")) cards.append(line.substr(5)).append("\n");
  return cards;
}

// The pairs of a user,password list (CRLF, no quoting) as CardsOf gives its cards.
std::string CardsOfList(const std::string& list) {
  std::string pairs;
  std::istringstream rows(list.substr(list.find('\n') + 1));
  for (std::string line; std::getline(rows, line);) {
    line.pop_back();  // CR
    line[line.find(',')] = ' ';
    pairs.append(line).append("\n");
  }
  return pairs;
}

std::string StrengthText(const Strength& strength) {
  char text[80];
  std::snprintf(text, sizeof text, "%.17g,%.17g", strength.shannon, strength.worstCase);
  return text;
}

// A run whose passwords are to be changed at the first sign-in tells the sheet program,
// whose cards then say so; the list of an AD domain gives the cards its names as they are.
TEST(SheetCliTest, MustChangeReachesTheSheetProgram) {
  TempDir dir;
  WriteFile(dir / "names.txt", "alice\nlee, ann\n");
  const std::string names = (dir / "names.txt").string();
  for (const bool mustChange : {false, true}) {
    std::vector<std::string> args{"--users",     names,           "--format", "ad-ldif",
                                  "--ldap-base", "CN=Users,DC=x", "-o",       (dir / "ad.ldif"),
                                  "--sheet",     (dir / "s.pdf")};
    if (mustChange) args.emplace_back("--must-change");
    const Result r = RunTool(args);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::string sheet = ReadFile(dir / "s.pdf");
    EXPECT_EQ(sheet.find("arg --must-change\n") != std::string::npos, mustChange) << sheet;
    std::istringstream cards(CardsOf(sheet));
    std::vector<std::string> shown;
    for (std::string card; std::getline(cards, card);)
      shown.push_back(card.substr(0, card.rfind(' ')));
    EXPECT_EQ(shown, (std::vector<std::string>{"alice", "lee, ann"}));
  }
}

TEST(SheetCliTest, TheSheetHoldsTheListsPairsAndTheListStaysAsWithout) {
  TempDir dir;
  WriteFile(dir / "names.txt", "alice\nbob\ncarol\n");
  const std::string names = (dir / "names.txt").string();
  const Result plain =
      RunTool({"--seed", "5", "--users", names, "--require", "digit", "-o", (dir / "a.csv")});
  ASSERT_EQ(plain.status, kExitOk) << plain.err;
  const Result both =
      RunTool({"--seed", "5", "--users", names, "--require", "digit", "-o", (dir / "b.csv"),
               "--sheet", (dir / "s.pdf"), "--paper", "letter", "--qr", "u={user}&p={password}"});
  ASSERT_EQ(both.status, kExitOk) << both.err;
  EXPECT_EQ(both.out, "");
  const std::string list = ReadFile(dir / "b.csv");
  EXPECT_EQ(list, ReadFile(dir / "a.csv"));
  // The CSV's pairs, in order, as the cards.
  const std::string sheet = ReadFile(dir / "s.pdf");
  EXPECT_EQ(CardsOf(sheet), CardsOfList(list));
  // A seeded list is predictable, whatever its letters: its header claims no strength.
  EXPECT_NE(sheet.find("arg --predictable\n"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("arg --strength"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("arg --paper\narg letter\narg --qr\narg u={user}&p={password}\n"),
            std::string::npos);
  EXPECT_EQ(Mode(dir / "s.pdf"), 0600u);
  EXPECT_EQ(Mode(dir / "b.csv"), 0600u);

  // The list on standard output: the same as without --sheet, the sheet beside it, and
  // no paper unless asked for.
  // A secure run's header has the strength --entropy gives, that of what the words leave.
  const Result secure =
      RunTool({"-n", "3", "-l", "8", "--avoid", "-o", (dir / "c.txt"), "--sheet", (dir / "u.pdf")});
  ASSERT_EQ(secure.status, kExitOk) << secure.err;
  const std::string filtered = StrengthText(StrengthsLeft(*WordFilter::BuiltIn(), {})[8].strength);
  EXPECT_NE(ReadFile(dir / "u.pdf").find("arg --strength\narg " + filtered + "\n"),
            std::string::npos);
  EXPECT_NE(filtered, StrengthText(PasswordStrength(8, {})));

  const Result stdoutPlain = RunTool({"--seed", "9", "-n", "3", "--group", "4"});
  const Result stdoutBoth =
      RunTool({"--seed", "9", "-n", "3", "--group", "4", "--sheet", (dir / "t.pdf")});
  ASSERT_EQ(stdoutBoth.status, kExitOk) << stdoutBoth.err;
  EXPECT_EQ(stdoutBoth.out, stdoutPlain.out);
  std::string cards;
  std::istringstream printed(stdoutPlain.out);
  for (std::string line; std::getline(printed, line);) cards.append(" ").append(line).append("\n");
  EXPECT_EQ(CardsOf(ReadFile(dir / "t.pdf")), cards);
  EXPECT_EQ(ReadFile(dir / "t.pdf").find("--paper"), std::string::npos);

  // No passwords: a sheet of none, which the sheet program makes with its header.
  ASSERT_EQ(RunTool({"-n", "0", "--sheet", (dir / "u.pdf")}).status, kExitOk);
  EXPECT_EQ(CardsOf(ReadFile(dir / "u.pdf")), "");
}

// "-" puts the sheet on standard output, once the list's file is in place; no file named
// "-" is made.
TEST(SheetCliTest, TheSheetOnStandardOutputBesideTheListsFile) {
  TempDir dir;
  WriteFile(dir / "names.txt", "alice\nbob\n");
  const Result r = RunTool({"--users", (dir / "names.txt"), "-o", (dir / "a.csv"), "--sheet", "-"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_FALSE(std::filesystem::exists("-"));
  EXPECT_TRUE(r.out.starts_with("%PDF-stand-in\n")) << r.out;
  EXPECT_EQ(CardsOf(r.out), CardsOfList(ReadFile(dir / "a.csv")));
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"a.csv", "names.txt"}));

  // A hashed run's sheet too, beside its two files.
  const Result hashed =
      RunTool({"--users", (dir / "names.txt"), "--hash", "bcrypt", "--format", "htpasswd", "-o",
               (dir / "h.txt"), "--plain", (dir / "p.csv"), "--sheet", "-"});
  ASSERT_EQ(hashed.status, kExitOk) << hashed.err;
  EXPECT_EQ(CardsOf(hashed.out), CardsOfList(ReadFile(dir / "p.csv")));
}

TEST(SheetCliTest, WrongSheetOptionsAreBadUsageAndWriteNothing) {
  TempDir dir;
  WriteFile(dir / "list.txt", fixture::kOldList);
  std::filesystem::create_hard_link(dir / "list.txt", dir / "other.pdf");
  const std::string list = (dir / "list.txt").string();
  const std::string tryHelp = "\nTry 'lintaro-cli --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--paper", "a4", "-o", list}, "option '--paper' needs '--sheet'"},
      {{"--qr", "{password}", "-o", list}, "option '--qr' needs '--sheet'"},
      {{"--sheet", (dir / "s.pdf"), "--paper", "a5", "-o", list},
       "invalid argument 'a5' for '--paper'\nValid arguments are: 'a4', 'letter'"},
      {{"--sheet", list, "-o", list}, "options '--sheet' and '--output' name the same file"},
      {{"--sheet", (dir / "." / "list.txt"), "-o", list},
       "options '--sheet' and '--output' name the same file"},
      {{"--sheet", (dir / "other.pdf"), "-o", list},
       "options '--sheet' and '--output' name the same file"},
      {{"--sheet", "-", "-n", "2"},
       "option '--sheet -' needs '--output FILE': the list goes to standard output"},
      {{"--sheet", "-", "-o", "-"},
       "options '--sheet' and '--output' cannot both write to standard output"},
      // Before any password is made: a list on standard output could not be taken back.
      {{"--sheet", (dir / "s.pdf"), "--qr", "u={pasword}", "-n", "2"},
       "the QR template has the placeholder {pasword}; it knows only {user} and {password}"},
      {{"--sheet", (dir / "s.pdf"), "--qr", "\xff{user}", "-n", "2"},
       "the QR template is not UTF-8 text"},
      {{"--sheet", (dir / "s.pdf"), "--qr", "", "-n", "2"},
       "the QR template is empty; without '--qr' the cards have no QR code"},
  };
  for (const Case& c : cases) {
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, kExitUsage) << c.err;
    EXPECT_EQ(r.err, "lintaro-cli: " + c.err + tryHelp);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir / "list.txt"), fixture::kOldList);
  }
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"list.txt", "other.pdf"}));
}

// The sheet program missing, or failing in any way, fails the run with its reason and
// replaces neither file; the list on standard output is not even begun where the
// program is missing.
TEST(SheetCliTest, AFailingOrMissingSheetProgramReplacesNeitherFile) {
  TempDir dir;
  WriteFile(dir / "list.txt", fixture::kOldList);
  WriteFile(dir / "sheet.pdf", "old sheet");
  const std::vector<std::string> run = {
      "-n", "20000", "-o", (dir / "list.txt"), "--sheet", (dir / "sheet.pdf")};
  const auto missing = dir / "libexec" / "lintaro-sheet";
  struct Case {
    const char* mode;
    std::filesystem::path program;
    std::string err;
  };
  const Case cases[] = {
      {"", missing,
       "--sheet needs the sheet program of the package 'lintaro' (not installed: " +
           missing.string() + ")"},
      {"fail", LINTARO_STAND_IN_SHEET, "the stand-in refuses"},
      {"signal", LINTARO_STAND_IN_SHEET, "the sheet program was ended by signal 9 (Killed)"},
      {"close", LINTARO_STAND_IN_SHEET, "the sheet program did not take all the cards"},
      {"silent", LINTARO_STAND_IN_SHEET, "the sheet program wrote no sheet"},
  };
  for (const Case& c : cases) {
    const StandInMode mode(c.mode);
    const Result r = RunTool(run, c.program);
    EXPECT_EQ(r.status, kExitFailure) << c.mode;
    EXPECT_EQ(r.err, "lintaro-cli: " + c.err + "\n");
    EXPECT_EQ(ReadFile(dir / "list.txt"), fixture::kOldList);
    EXPECT_EQ(ReadFile(dir / "sheet.pdf"), "old sheet");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"list.txt", "sheet.pdf"}));
  }
  const Result toStdout = RunTool({"--sheet", (dir / "sheet.pdf")}, missing);
  EXPECT_EQ(toStdout.status, kExitFailure);
  EXPECT_EQ(toStdout.out, "");
}

}  // namespace
}  // namespace lintaro
