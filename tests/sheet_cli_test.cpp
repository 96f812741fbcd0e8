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
#include "cli_run.h"
#include "generation/avoid_words.h"
#include "generation/decorations.h"
#include "test_support.h"

namespace lintaro {
namespace {

using fixture::CardsOf;
using fixture::Entries;
using fixture::Mode;
using fixture::ReadFile;
using fixture::TempDir;
using fixture::WriteFile;

Result RunTool(std::vector<std::string> args, const std::filesystem::path& sheetProgram) {
  return RunCapturing(std::move(args), sheetProgram);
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
// replaces neither file; a list for standard output, plain or hashed, is not printed.
TEST(SheetCliTest, AFailingOrMissingSheetProgramReplacesNeitherFile) {
  TempDir dir;
  WriteFile(dir / "list.txt", fixture::kOldList);
  WriteFile(dir / "sheet.pdf", "old sheet");
  // As many cards as the list, more than a pipe holds, so that a program that stops
  // reading is noticed.
  std::string names;
  for (int i = 0; i < 20000; ++i) names += "user" + std::to_string(i) + "\n";
  WriteFile(dir / "names.txt", names);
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
    EXPECT_EQ(Entries(dir.path()),
              (std::vector<std::string>{"list.txt", "names.txt", "sheet.pdf"}));
    for (const std::vector<std::string>& toStdout :
         {std::vector<std::string>{"-n", "20000", "--sheet", (dir / "sheet.pdf")},
          std::vector<std::string>{"--users", (dir / "names.txt"), "--hash", "sha512crypt",
                                   "--format", "chpasswd", "--sheet", (dir / "sheet.pdf")}}) {
      const Result printed = RunTool(toStdout, c.program);
      EXPECT_EQ(printed.status, kExitFailure) << c.mode;
      EXPECT_EQ(printed.err, "lintaro-cli: " + c.err + "\n");
      EXPECT_TRUE(printed.out.empty())
          << c.mode << " " << toStdout[0] << ": " << printed.out.size() << " bytes printed";
      EXPECT_EQ(ReadFile(dir / "sheet.pdf"), "old sheet");
    }
  }
}

}  // namespace
}  // namespace lintaro

namespace lintaro {
namespace {

// --split: a PDF for each person, named from the login, in a folder made whole; what the
// sheet program is asked for; and every refusal before any work.
TEST(SheetCliTest, SplitMakesAFolderOfAPdfForEachPersonNamedFromTheLogin) {
  TempDir dir;
  WriteFile(dir / "names.txt", "alice\n../x\nAlice/x\nalice_x\n");
  const Result r =
      RunTool({"--users", (dir / "names.txt"), "-o", (dir / "list.csv"), "--split", (dir / "out"),
               "--layout", "letters", "--note", "Room 12\\nFloor 2", "--qr", "{user}:{password}"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Entries(dir / "out"),
            (std::vector<std::string>{"Alice_x.pdf", "_._x.pdf", "alice.pdf", "alice_x-2.pdf"}));
  EXPECT_EQ(Mode(dir / "out"), 0700u);
  // Each file holds its own person's card alone, with the list's password.
  std::istringstream rows(ReadFile(dir / "list.csv"));
  std::string row;
  std::getline(rows, row);
  const std::vector<std::string> files{"alice.pdf", "_._x.pdf", "Alice_x.pdf", "alice_x-2.pdf"};
  for (const std::string& file : files) {
    ASSERT_TRUE(std::getline(rows, row));
    row.pop_back();
    row[row.find(',')] = ' ';
    const std::string pdf = ReadFile(dir / "out" / file);
    EXPECT_EQ(CardsOf(pdf), row + "\n") << file;
    EXPECT_NE(
        pdf.find("arg --layout\narg letters\narg --note\narg Room 12\\nFloor 2\narg --split\n"),
        std::string::npos)
        << pdf;
    EXPECT_EQ(Mode(dir / "out" / file), 0600u);
  }
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"list.csv", "names.txt", "out"}));

  // An empty folder is taken; a hashed run's people get their files too.
  std::filesystem::create_directory(dir / "empty");
  const Result hashed = RunTool({"--users", (dir / "names.txt"), "--hash", "bcrypt", "--format",
                                 "htpasswd", "-o", (dir / "h.txt"), "--split", (dir / "empty")});
  ASSERT_EQ(hashed.status, kExitOk) << hashed.err;
  EXPECT_EQ(Entries(dir / "empty").size(), 4u);
}

TEST(SheetCliTest, SplitIsRefusedBeforeAnyWorkWhereItsFolderCannotBeMade) {
  TempDir dir;
  WriteFile(dir / "names.txt", "alice\nbob\n");
  WriteFile(dir / "list.csv", fixture::kOldList);
  std::filesystem::create_directory(dir / "full");
  WriteFile(dir / "full" / "old.pdf", "old");
  const std::string names = (dir / "names.txt").string();
  const std::string list = (dir / "list.csv").string();
  const std::string tryHelp = "\nTry 'lintaro-cli --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--users", names, "-o", list, "--split", (dir / "full")},
       kExitFailure,
       "cannot write '" + (dir / "full").string() + "': Directory not empty\n"},
      {{"--users", names, "-o", list, "--split", list},
       kExitFailure,
       "cannot write '" + list + "': Not a directory\n"},
      {{"-o", list, "--split", (dir / "s")},
       kExitUsage,
       "option '--split' needs '--users' or '--fill'" + tryHelp},
      {{"--users", names, "-o", list, "--split", (dir / "s"), "--sheet", (dir / "s.pdf")},
       kExitUsage,
       "options '--sheet' and '--split' cannot be used together" + tryHelp},
      {{"--users", names, "-o", list, "--split", "-"},
       kExitUsage,
       "option '--split' makes a folder: give its name, not '-'" + tryHelp},
      {{"--users", names, "-o", (dir / "full" / "list.csv"), "--split", (dir / "full")},
       kExitUsage,
       "the folder of '--split' cannot hold the run's other files" + tryHelp},
      {{"-o", list, "--layout", "letters"},
       kExitUsage,
       "option '--layout' needs '--sheet' or '--split'" + tryHelp},
      {{"-o", list, "--note", "x"},
       kExitUsage,
       "option '--note' needs '--sheet' or '--split'" + tryHelp},
      {{"-o", list, "--sheet", (dir / "s.pdf"), "--layout", "letter"},
       kExitUsage,
       "invalid argument 'letter' for '--layout'\nValid arguments are: 'cards', 'letters', "
       "'receipt'" +
           tryHelp},
      {{"-o", list, "--sheet", (dir / "s.pdf"), "--note", "a\nb"},
       kExitUsage,
       "the note has a line break or another control character; separate its lines with \\n" +
           tryHelp},
      {{"-o", list, "--sheet", (dir / "s.pdf"), "--note", ""},
       kExitUsage,
       "the note is empty; without '--note' the sheet has none" + tryHelp},
  };
  // A sheet program that is started at all fails the run with words of its own.
  const StandInMode neverAsked("fail");
  for (const Case& c : cases) {
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, "lintaro-cli: " + c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir / "list.csv"), fixture::kOldList);
  }
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"full", "list.csv", "names.txt"}));
  EXPECT_EQ(Entries(dir / "full"), std::vector<std::string>{"old.pdf"});
}

// A sheet program that fails part way leaves no folder, no temporary one and the old list.
TEST(SheetCliTest, SplitLeavesNothingWhereTheSheetProgramFails) {
  TempDir dir;
  WriteFile(dir / "names.txt", "alice\nbob\n");
  WriteFile(dir / "list.csv", fixture::kOldList);
  for (const char* mode : {"fail", "signal", "silent", "close"}) {
    const StandInMode failing(mode);
    const Result r = RunTool(
        {"--users", (dir / "names.txt"), "-o", (dir / "list.csv"), "--split", (dir / "out")});
    EXPECT_EQ(r.status, kExitFailure) << mode;
    EXPECT_EQ(ReadFile(dir / "list.csv"), fixture::kOldList);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"list.csv", "names.txt"})) << mode;
  }
}

}  // namespace
}  // namespace lintaro
