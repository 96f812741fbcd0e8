#include "cli.h"
#include "cli_run.h"

#include <crypt.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "generation/avoid_words.h"
#include "generation/decorations.h"
#include "generation/error.h"
#include "generation/must_change.h"
#include "generation/process_guard.h"
#include "generation/sign_in_policy.h"
#include "generation/version.h"
#include "options.h"
#include "readable.h"
#include "test_support.h"

namespace lintaro {
namespace {

using fixture::Mode;
using fixture::ReadFile;
using fixture::TempDir;

Result RunTool(std::vector<std::string> args) { return RunCapturing(std::move(args)); }

TEST(CliTest, PrintsSeededListWithUnixLineEnds) {
  const Result r = RunTool({"--seed", "0", "-n", "3", "-l", "30"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out,
            "patopihapuzumegovarokaselezeno\naxafasutefacimegopatunociresih\n"
            "ohizesetafagocukapanocopopuriz\n");
  EXPECT_EQ(r.err, "");
}

TEST(CliTest, OptionSpellingsAgree) {
  const std::string expected = RunTool({"--seed", "$10", "-n", "4", "-l", "9"}).out;
  EXPECT_EQ(expected.size(), 40u);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--seed=16", "--count=4", "--length=9"},
           {"--seed", "16", "-n4", "-l9"},
           {"-n", "1", "--seed", "0x10", "--count", "4", "--length", "9"},
           {"--see=16", "--cou", "4", "--len=9"},     // unambiguous abbreviations
           {"-n4", "--seed", "16", "-l", "9", "--"},  // -- ends the options
           {"--length", "9", "-n", "4", "--seed=16"}})
    EXPECT_EQ(RunTool(args).out, expected);
  // Bundled short options, the last one taking the rest of its word as its value.
  EXPECT_EQ(RunTool({"--seed", "16", "-n4l9"}).out, RunTool({"--seed", "16", "-n", "4l9"}).out);
  EXPECT_EQ(RunTool({"-hn3"}).out, RunTool({"--help"}).out);
  // A value may itself look like an option.
  const Result dashed = RunTool({"-n", "-5", "-l", "8"});
  EXPECT_EQ(dashed.status, kExitOk);
  EXPECT_EQ(dashed.out, "");
}

TEST(CliTest, EndOfOptionsAloneRunsTheDefaults) {
  const Result r = RunTool({"--"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out.size(), 11u);
  EXPECT_EQ(r.err, "");
}

TEST(CliTest, DefaultsToOnePasswordOfTenLetters) {
  const Result r = RunTool({});
  EXPECT_EQ(r.status, kExitOk);
  ASSERT_EQ(r.out.size(), 11u);
  EXPECT_EQ(r.out.back(), '\n');
}

TEST(CliTest, OutputFileIsTheWindowsListFile) {
  TempDir dir;
  const auto file = dir / "password.txt";
  const Result r = RunTool({"-n", "3", "-l", "8", "-o", file.string()});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, "");
  const std::string content = ReadFile(file);
  ASSERT_EQ(content.size(), 30u);
  EXPECT_EQ(content.substr(8, 2), "\r\n");
  EXPECT_EQ(Mode(file), 0600u);
}

TEST(CliTest, EntropyGoesToStandardError) {
  const Result r = RunTool({"--entropy", "-n", "2"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out.size(), 22u);
  // Not every password of a length is as likely: e is 3 of 19 vowels, p and s 2 of 19.
  EXPECT_EQ(r.err, "32.75 bits per password (worst case 28.41)\n");
}

TEST(CliTest, HelpAndVersion) {
  const Result help = RunTool({"--help"});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_TRUE(help.out.starts_with("Usage: lintaro-cli"));
  EXPECT_NE(help.out.find("PREDICTABLE"), std::string::npos);
  EXPECT_EQ(RunTool({"-h"}).out, help.out);
  const Result version = RunTool({"--version"});
  EXPECT_EQ(version.status, kExitOk);
  EXPECT_EQ(version.out, "lintaro-cli " LINTARO_VERSION "\n");
}

struct ErrorCase {
  std::vector<std::string> args;
  int status;
  std::string err;  // exactly
};

// Each case fails with its status and exactly its message, and prints nothing else.
void ExpectErrors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

TEST(CliTest, ErrorsHaveStatusAndMessage) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  fixture::WriteFile(dir / "file", "");
  const std::string tryHelp = "\nTry 'lintaro-cli --help' for more information.\n";
  const std::vector<ErrorCase> cases = {
      {{"-n", "abc"}, kExitUsage, "lintaro-cli: 'abc' is not a valid integer value\n"},
      {{"--count="}, kExitUsage, "lintaro-cli: '' is not a valid integer value\n"},
      {{"-l", ""}, kExitUsage, "lintaro-cli: '' is not a valid integer value\n"},
      {{"-l", "31"}, kExitUsage, "lintaro-cli: the length cannot exceed 30 letters\n"},
      {{"--seed", "-1"}, kExitUsage, "lintaro-cli: '-1' is not a valid integer value\n"},
      {{"--seed", "4294967296"},
       kExitUsage,
       "lintaro-cli: '4294967296' is not a valid integer value\n"},
      {{"-n"}, kExitUsage, "lintaro-cli: option requires an argument -- 'n'" + tryHelp},
      {{"-l8", "-n"}, kExitUsage, "lintaro-cli: option requires an argument -- 'n'" + tryHelp},
      {{"--count"}, kExitUsage, "lintaro-cli: option '--count' requires an argument" + tryHelp},
      {{"--see"}, kExitUsage, "lintaro-cli: option '--seed' requires an argument" + tryHelp},
      {{"--se=5"},
       kExitUsage,
       "lintaro-cli: option '--se=5' is ambiguous; possibilities: '--seed' '--separator'" +
           tryHelp},
      {{"--bogus"}, kExitUsage, "lintaro-cli: unrecognized option '--bogus'" + tryHelp},
      {{"--bogus=1"}, kExitUsage, "lintaro-cli: unrecognized option '--bogus=1'" + tryHelp},
      {{"-q"}, kExitUsage, "lintaro-cli: invalid option -- 'q'" + tryHelp},
      {{"--entropy", "-qh"}, kExitUsage, "lintaro-cli: invalid option -- 'q'" + tryHelp},
      {{"--help=1"},
       kExitUsage,
       "lintaro-cli: option '--help' doesn't allow an argument" + tryHelp},
      {{"--vers=1"},
       kExitUsage,
       "lintaro-cli: option '--version' doesn't allow an argument" + tryHelp},
      {{"extra"}, kExitUsage, "lintaro-cli: extra operand 'extra'" + tryHelp},
      {{"-n", "3", "extra"}, kExitUsage, "lintaro-cli: extra operand 'extra'" + tryHelp},
      {{"--", "-n", "3"}, kExitUsage, "lintaro-cli: extra operand '-n'" + tryHelp},
      {{"-"}, kExitUsage, "lintaro-cli: extra operand '-'" + tryHelp},
      {{"-o", (dir / "folder").string()},
       kExitFailure,
       "lintaro-cli: cannot write '" + (dir / "folder").string() +
           "': it is a folder, not a regular file\n"},
      {{"-o", (dir / "folder").string() + "/"},
       kExitFailure,
       "lintaro-cli: cannot write '" + (dir / "folder").string() +
           "/': it is a folder, not a regular file\n"},
      {{"-o", (dir / "absent" / "list.txt").string()},
       kExitFailure,
       "lintaro-cli: cannot write '" + (dir / "absent" / "list.txt").string() +
           "': No such file or directory\n"},
      // Each gets its true reason.
      {{"-o", ""}, kExitFailure, "lintaro-cli: cannot write '': No such file or directory\n"},
      {{"-o", (dir / "absent").string() + "/"},
       kExitFailure,
       "lintaro-cli: cannot write '" + (dir / "absent").string() +
           "/': No such file or directory\n"},
      {{"-o", (dir / "file").string() + "/"},
       kExitFailure,
       "lintaro-cli: cannot write '" + (dir / "file").string() + "/': Not a directory\n"},
      // A password of no letters is none.
      {{"-l", "0"}, kExitUsage, "lintaro-cli: the length must be at least 1 letter\n"},
      {{"-l", "-3"}, kExitUsage, "lintaro-cli: the length must be at least 1 letter\n"},
      // What the user typed is shown so that it cannot forge a line or move the cursor.
      {{"-n", "1\nlintaro-cli: done"},
       kExitUsage,
       "lintaro-cli: '1\\nlintaro-cli: done' is not a valid integer value\n"},
      {{"-o", (dir / "absent" / "\x1b[2J\x9b").string()},
       kExitFailure,
       "lintaro-cli: cannot write '" + (dir / "absent").string() +
           "/\\x1b[2J\\x9b': No such file or directory\n"},
      {{"--\xe2\x80\xae"}, kExitUsage, "lintaro-cli: unrecognized option '--\\u202E'" + tryHelp},
      {{"-n", "3", "\r"}, kExitUsage, "lintaro-cli: extra operand '\\r'" + tryHelp},
      // An invalid short option is one raw byte, escaped like any other text.
      {{"-\x1b"}, kExitUsage, "lintaro-cli: invalid option -- '\\x1b'" + tryHelp},
      {{"-\r"}, kExitUsage, "lintaro-cli: invalid option -- '\\r'" + tryHelp},
      {{"-\a"}, kExitUsage, "lintaro-cli: invalid option -- '\\x07'" + tryHelp},
      {{"-\x9b"}, kExitUsage, "lintaro-cli: invalid option -- '\\x9b'" + tryHelp},
      {{"-\xff"}, kExitUsage, "lintaro-cli: invalid option -- '\\xff'" + tryHelp},
  };
  ExpectErrors(cases);
}

TEST(CliTest, ListThatCouldNotBeCleanedUpAfterIsRefused) {
  TempDir dir;
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  {
    std::vector<TemporaryName> held;
    try {
      while (held.size() < 1000) held.emplace_back(folder, 20, dir / "other.txt");
    } catch (const Error&) {
    }
    const std::string list = (dir / "list\x1b.txt").string();
    const Result r = RunTool({"-n", "3", "-o", list});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "lintaro-cli: cannot protect the temporary file of '" +
                         (dir / "list\\x1b.txt").string() +
                         "': too many lists are being written at once\n");
    EXPECT_FALSE(std::filesystem::exists(list));
  }
  ::close(folder);
}

TEST(ReadableInMessageTest, EscapesWhatCouldForgeOrHideAndKeepsTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "abc"},
      {"пять 五 خمسة 😀", "пять 五 خمسة 😀"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"\x1b[31m\x07\x7f", "\\x1b[31m\\x07\\x7f"},
      {std::string("\0x", 2), "\\x00x"},
      {"back\\slash", "back\\\\slash"},
      {"\xc2\x85", "\\u0085"},      // C1 next line
      {"\xe2\x80\xa8", "\\u2028"},  // line separator
      {"\xe2\x80\xae"
       "5",
       "\\u202E5"},                         // right-to-left override
      {"\xe2\x81\xa6", "\\u2066"},          // isolate
      {"\xff\xfe", "\\xff\\xfe"},           // not UTF-8
      {"\xc0\xaf", "\\xc0\\xaf"},           // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"\xe2\x82", "\\xe2\\x82"},           // cut short
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(ReadableInMessage(text), shown) << text;
}

TEST(ReadableInMessageTest, LongTextKeepsBothEnds) {
  for (const std::string unit : {"x", "ж", "\x01"}) {
    std::string text = "start";
    for (int i = 0; i < 131072 / static_cast<int>(unit.size()); ++i) text += unit;
    text += "end";
    const std::string shown = ReadableInMessage(text);
    EXPECT_TRUE(shown.starts_with("start")) << unit;
    EXPECT_TRUE(shown.ends_with("end")) << unit;
    EXPECT_NE(shown.find("..."), std::string::npos);
    EXPECT_LE(shown.size(), kMaxShownCharacters * unit.size());
    EXPECT_EQ(shown.find('\x01'), std::string::npos);
  }
  const Result r = RunTool({"-n", std::string(131072, '9') + "x"});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_LT(r.err.size(), 200u);
  EXPECT_TRUE(r.err.ends_with("9x' is not a valid integer value\n")) << r.err;
}

// Fails every write, as a full or closed standard error does.
class FailingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(CliTest, StrengthThatCannotBeWrittenFailsTheRun) {
  FailingBuffer buffer;
  std::ostream err(&buffer);
  const std::vector<std::string_view> args = {"--entropy", "-n", "2"};
  const int fd = ::memfd_create("out", 0);
  EXPECT_EQ(RunCli(args, fd, err), kExitFailure);
  ::close(fd);
}

TEST(CliTest, SeededStrengthSaysTheListIsPredictable) {
  const Result r = RunTool({"--entropy", "--seed", "5", "-n", "2"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.err,
            "a seeded list is predictable: at most 32 bits for the whole list, and none against "
            "anyone who knows the seed\n");
}

TEST(CliTest, RequiredClassesGroupsAndBits) {
  const Result required =
      RunTool({"--seed", "3", "-n", "200", "-l", "12", "--require", "upper,digit"});
  EXPECT_EQ(required.status, kExitOk);
  std::size_t lines = 0;
  for (std::size_t start = 0, end; (end = required.out.find('\n', start)) != std::string::npos;
       start = end + 1, ++lines) {
    const std::string line = required.out.substr(start, end - start);
    // Three of the four classes, as a directory's complexity rule wants.
    EXPECT_EQ(line.size(), 13u) << line;
    EXPECT_NE(line.find_first_of("ABCDEFGHJKLMNPQRSTUVWXYZ"), std::string::npos) << line;
    EXPECT_NE(line.find_first_of("23456789"), std::string::npos) << line;
    EXPECT_NE(line.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 200u);
  EXPECT_EQ(RunTool({"-n", "1", "-l", "15", "--group", "5"}).out.size(), 18u);
  EXPECT_EQ(RunTool({"-n", "1", "-l", "15", "--group", "5", "--separator", "."}).out[5], '.');
  EXPECT_EQ(RunTool({"--bits", "64"}).out.size(), 25u);
  EXPECT_EQ(RunTool({"--bits", "64", "--entropy"}).err,
            "77.21 bits per password (worst case 66.88)\n");
  // Without the new options, every seeded list is the one it always was.
  EXPECT_EQ(RunTool({"--seed", "0", "-n", "1", "-l", "30"}).out,
            "patopihapuzumegovarokaselezeno\n");
}

// The length --bits picks counts what --require adds, and holds in the worst case.
TEST(CliTest, BitsCountTheRequiredClasses) {
  const PasswordRules all{true, true, true};
  const int length = *LengthForBits(64, all);
  EXPECT_LT(length, *LengthForBits(64, {}));
  EXPECT_GE(PasswordStrength(length, all).worstCase, 64);
  const Result r = RunTool({"--bits", "64", "--require", "upper,digit,symbol"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out.size(), static_cast<std::size_t>(length) + 2 + 1) << r.out;

  // With --avoid too: over what the words leave (12 letters here, where the letters alone
  // would need 17).
  const WordFilter& avoid = *WordFilter::BuiltIn();
  const int left = *LengthForBits(46, all, avoid);
  EXPECT_EQ(left, 12);
  EXPECT_EQ(*LengthForBits(46, {}, avoid), 17);
  EXPECT_GE(StrengthsLeft(avoid, all)[static_cast<std::size_t>(left)].strength.worstCase, 46);
  const Result avoided =
      RunTool({"--bits", "46", "--avoid", "--require", "upper,digit,symbol", "-n", "20"});
  EXPECT_EQ(avoided.status, kExitOk) << avoided.err;
  EXPECT_EQ(avoided.out.size(), (static_cast<std::size_t>(left) + 2 + 1) * 20) << avoided.out;
}

TEST(CliTest, RepeatedRequireListsAddUp) {
  const Result r = RunTool({"--seed", "7", "-n", "50", "--require", "upper", "--require", "digit"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, RunTool({"--seed", "7", "-n", "50", "--require", "upper,digit"}).out);
}

TEST(CliTest, DashOutputIsStandardOutput) {
  const std::vector<std::string> args = {"--seed", "9", "-n", "3"};
  std::vector<std::string> dash = args;
  dash.insert(dash.end(), {"-o", "-"});
  const Result r = RunTool(dash);
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, RunTool(args).out);
  EXPECT_FALSE(std::filesystem::exists("-"));
}

TEST(CliTest, UserListsInBothFormats) {
  TempDir dir;
  fixture::WriteFile(dir / "names.txt", "alice\nbob\n\n");
  const Result csv = RunTool({"--users", (dir / "names.txt").string(), "-l", "6"});
  EXPECT_EQ(csv.status, kExitOk);
  EXPECT_TRUE(csv.out.starts_with("user,password\r\nalice,")) << csv.out;
  EXPECT_EQ(csv.out.size(), 15u + (6 + 6 + 2) + (4 + 6 + 2)) << csv.out;
  const auto accounts = dir / "accounts";
  const Result chpasswd = RunTool({"--users", (dir / "names.txt").string(), "--format", "chpasswd",
                                   "-o", accounts.string(), "--require", "upper,digit"});
  EXPECT_EQ(chpasswd.status, kExitOk);
  const std::string written = ReadFile(accounts);
  EXPECT_TRUE(written.starts_with("alice:")) << written;
  EXPECT_EQ(written.find('\r'), std::string::npos);
  EXPECT_EQ(written.size(), (6 + 11 + 1) + (4 + 11 + 1u)) << written;
  EXPECT_EQ(Mode(accounts), 0600u);
  // A bad name leaves an existing list byte for byte.
  fixture::WriteFile(dir / "bad.txt", "carol\nda:ve\n");
  const Result bad = RunTool(
      {"--users", (dir / "bad.txt").string(), "--format", "chpasswd", "-o", accounts.string()});
  EXPECT_EQ(bad.status, kExitUsage);
  EXPECT_EQ(bad.err,
            "lintaro-cli: line 2: the user name 'da:ve' holds a ':', which a chpasswd list cannot "
            "carry\n");
  EXPECT_EQ(ReadFile(accounts), written);
}

TEST(CliTest, UserNamesAsSpreadsheetsSaveThem) {
  TempDir dir;
  // A byte-order mark, CRLF and blanks around the names, U+00A0 among them.
  fixture::WriteFile(dir / "names.txt", "\uFEFFalice \r\n\u00A0bob\r\n");
  const Result r =
      RunTool({"--users", (dir / "names.txt").string(), "--format", "chpasswd", "-l", "6"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_TRUE(r.out.starts_with("alice:")) << r.out;
  EXPECT_EQ(r.out.substr(13, 4), "bob:") << r.out;
  EXPECT_EQ(r.out.size(), (6 + 6 + 1) + (4 + 6 + 1u)) << r.out;
}

TEST(CliTest, RefusedUserNamesNameTheirLines) {
  TempDir dir;
  const auto names = [&dir](const char* file, std::string_view content) {
    fixture::WriteFile(dir / file, content);
    return (dir / file).string();
  };
  const std::vector<ErrorCase> cases = {
      {{"--users", names("case.txt", "alice\nbob\nAlice\n")},
       kExitUsage,
       "lintaro-cli: line 3: the user name 'Alice' is given twice (first on line 1)\n"},
      {{"--users", names("nfd.txt", "caf\u00E9\n cafe\u0301\t\n")},
       kExitUsage,
       "lintaro-cli: line 2: the user name 'cafe\u0301' is given twice (first on line 1)\n"},
      {{"--users", names("rlo.txt", "bob\u202Enimda\n")},
       kExitUsage,
       "lintaro-cli: line 1: the user name 'bob\\u202Enimda' holds a line or paragraph "
       "separator or a direction control\n"},
      {{"--users", names("formula.txt", "alice\n=HYPERLINK(\"http://example.org/?x=\"&B2)\n")},
       kExitUsage,
       "lintaro-cli: line 2: the user name '=HYPERLINK(\"http://example.org/?x=\"&B2)' begins "
       "with '=', which makes a formula when a spreadsheet opens the CSV list\n"},
      {{"--users", names("at.txt", "@SUM(A1)\n"), "--format", "csv"},
       kExitUsage,
       "lintaro-cli: line 1: the user name '@SUM(A1)' begins with '@', which makes a formula "
       "when a spreadsheet opens the CSV list\n"},
  };
  ExpectErrors(cases);
  // A chpasswd list has no cells.
  EXPECT_EQ(RunTool({"--users", (dir / "at.txt").string(), "--format", "chpasswd"}).status,
            kExitOk);
}

TEST(CliTest, NewOptionsRefuseWhatTheyCannotDo) {
  TempDir dir;
  fixture::WriteFile(dir / "names.txt", "alice\n");
  const std::string names = (dir / "names.txt").string();
  // A hole reads as zeros, so the bound is reached without writing it.
  const std::string tooLarge = (dir / "large.txt").string();
  fixture::WriteFile(tooLarge, "");
  std::filesystem::resize_file(tooLarge, (64u << 20) + 1);
  const std::string tryHelp = "\nTry 'lintaro-cli --help' for more information.\n";
  const std::vector<ErrorCase> cases = {
      {{"--bits", "40", "-l", "8"},
       kExitUsage,
       "lintaro-cli: options '--bits' and '--length' cannot be used together" + tryHelp},
      {{"--users", names, "-n", "3"},
       kExitUsage,
       "lintaro-cli: options '--users' and '--count' cannot be used together" + tryHelp},
      {{"--format", "csv"}, kExitUsage, "lintaro-cli: option '--format' needs '--users'" + tryHelp},
      {{"--users", names, "--format", "xml"},
       kExitUsage,
       "lintaro-cli: invalid argument 'xml' for '--format'\nValid arguments are: 'csv', "
       "'chpasswd', 'htpasswd', 'ldif', 'ad-ldif'" +
           tryHelp},
      {{"--require", "upper,lower"},
       kExitUsage,
       "lintaro-cli: invalid argument 'lower' for '--require'\nValid arguments are: 'upper', "
       "'digit', 'symbol'" +
           tryHelp},
      {{"--require", ""},
       kExitUsage,
       "lintaro-cli: invalid argument '' for '--require'\nValid arguments are: 'upper', "
       "'digit', 'symbol'" +
           tryHelp},
      {{"--separator", "."},
       kExitUsage,
       "lintaro-cli: option '--separator' needs '--group'" + tryHelp},
      {{"--group", "3", "--separator", "x"},
       kExitUsage,
       "lintaro-cli: the separator must be one printable character, not a letter or digit" +
           tryHelp},
      {{"--group", "3", "--separator", "--"},
       kExitUsage,
       "lintaro-cli: the separator must be one printable character, not a letter or digit" +
           tryHelp},
      {{"--group", "0"}, kExitUsage, "lintaro-cli: the group size must be at least 1\n"},
      {{"--bits", "200"},
       kExitUsage,
       "lintaro-cli: 200 bits need more than 30 letters, which give at most 83.37 in the worst "
       "case\n"},
      {{"--bits", "84"},
       kExitUsage,
       "lintaro-cli: 84 bits need more than 30 letters, which give at most 83.37 in the worst "
       "case\n"},
      {{"--bits", "0"}, kExitUsage, "lintaro-cli: the strength must be at least 1 bit\n"},
      {{"--bits", "-5"}, kExitUsage, "lintaro-cli: the strength must be at least 1 bit\n"},
      {{"--bits", "-2147483648"}, kExitUsage, "lintaro-cli: the strength must be at least 1 bit\n"},
      {{"--require", "upper", "-l", "1"},
       kExitUsage,
       "lintaro-cli: a password with a capital needs at least 2 letters\n"},
      {{"--users", (dir / "absent.txt").string()},
       kExitFailure,
       "lintaro-cli: cannot read '" + (dir / "absent.txt").string() +
           "': No such file or directory\n"},
      {{"--users", (dir / "absent\n.txt").string()},
       kExitFailure,
       "lintaro-cli: cannot read '" + dir.path().string() +
           "/absent\\n.txt': No such file or directory\n"},
      {{"--users", tooLarge},
       kExitFailure,
       "lintaro-cli: cannot read '" + tooLarge + "': the list of names is larger than 64 MiB\n"},
  };
  ExpectErrors(cases);
}

// Every line of `out` holds none of `words`, separators and decorations aside.
void ExpectNoWord(const std::string& out, std::span<const std::string> words) {
  std::size_t lines = 0;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
       start = end + 1, ++lines) {
    std::string letters;
    for (const char c : out.substr(start, end - start))
      if (std::isalpha(static_cast<unsigned char>(c)))
        letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& word : words)
      ASSERT_EQ(letters.find(word), std::string::npos) << out.substr(start, end - start);
  }
  EXPECT_GT(lines, 0u);
}

TEST(CliTest, AvoidedWordsAreDrawnAgain) {
  const auto builtIn = WordFilter::BuiltIn()->words();
  const Result list = RunTool({"-n", "300000", "-l", "10", "--avoid"});
  EXPECT_EQ(list.status, kExitOk);
  EXPECT_EQ(list.out.size(), 300000u * 11);
  ExpectNoWord(list.out, builtIn);
  const Result grouped =
      RunTool({"-n", "3000", "-l", "12", "--avoid", "--group", "3", "--require", "upper,digit"});
  EXPECT_EQ(grouped.status, kExitOk);
  ExpectNoWord(grouped.out, builtIn);

  // The exact figures of the passwords left: a few hundredths of a bit less than all.
  EXPECT_EQ(RunTool({"--avoid", "--entropy"}).err,
            "32.71 bits per password (worst case 28.37; the word list leaves 97.18% of "
            "passwords)\n");
  EXPECT_EQ(RunTool({"--bits", "64", "--avoid", "--entropy"}).err,
            "77.10 bits per password (worst case 66.76; the word list leaves 92.03% of "
            "passwords)\n");

  TempDir dir;
  const std::string words = (dir / "words.txt").string();
  fixture::WriteFile(words, "# more\nKa\r\nbo # and this\n");
  const Result more = RunTool({"--seed", "4", "-n", "2000", "--avoid-file", words});
  EXPECT_EQ(more.status, kExitOk);
  ExpectNoWord(more.out, builtIn);
  ExpectNoWord(more.out, std::vector<std::string>{"ka", "bo"});
  // Seeded lists with words left out are reproducible, and without them as they were.
  EXPECT_EQ(RunTool({"--seed", "4", "-n", "2000", "--avoid-file", words}).out, more.out);
  EXPECT_NE(RunTool({"--seed", "4", "-n", "2000", "--avoid"}).out, more.out);
  EXPECT_EQ(RunTool({"--seed", "0", "-n", "1", "-l", "30"}).out,
            "patopihapuzumegovarokaselezeno\n");
}

TEST(CliTest, WordListsThatCannotBeUsedAreRefused) {
  TempDir dir;
  const auto file = [&](const char* name, std::string_view text) {
    fixture::WriteFile(dir / name, text);
    return (dir / name).string();
  };
  const std::string bad = file("bad.txt", "sex\n\nse\x01x\n");
  const std::string never = file("never.txt", "wax\n");
  const std::string pair = file("pair.txt", "# two vowels\n  aa\n");
  const std::string vowels = file("vowels.txt", "a\ne\ni\no\nu\n");
  const std::string tryHelp = "\nTry 'lintaro-cli --help' for more information.\n";
  ExpectErrors({
      {{"--avoid-file", bad},
       kExitUsage,
       "lintaro-cli: '" + bad +
           "', line 3: the word 'se\\x01x' holds a character that is not a letter a-z\n"},
      {{"--avoid-file", never},
       kExitUsage,
       "lintaro-cli: '" + never +
           "', line 1: the word 'wax' holds a letter that no password has; they have only a e "
           "i o u and b c d f g h k l m n p r s t v x z\n"},
      {{"--avoid-file", pair},
       kExitUsage,
       "lintaro-cli: '" + pair +
           "', line 2: the word 'aa' cannot occur in a password, where vowels and consonants "
           "alternate\n"},
      {{"--avoid-file", vowels},
       kExitUsage,
       "lintaro-cli: the word list leaves 0.00% of the passwords of 10 letters; at least half "
       "must remain\n"},
      {{"--avoid-file", (dir / "absent.txt").string()},
       kExitFailure,
       "lintaro-cli: cannot read '" + (dir / "absent.txt").string() +
           "': No such file or directory\n"},
      // A device is read only up to the limit, and refused as any list over it.
      {{"--avoid-file", "/dev/zero"},
       kExitUsage,
       "lintaro-cli: cannot read '/dev/zero': the word list is larger than 64 KiB\n"},
      {{"--bits", "84", "--avoid"},
       kExitUsage,
       "lintaro-cli: 84 bits need more than 30 letters, which give at most 83.22 in the worst "
       "case\n"},
      {{"--users", "-", "--avoid-file", "-"},
       kExitUsage,
       "lintaro-cli: options '--users' and '--avoid-file' cannot both read standard input" +
           tryHelp},
  });
}

TEST(CliTest, RejectedCountLeavesTheListFile) {
  TempDir dir;
  const auto file = dir / "password.txt";
  fixture::WriteFile(file, "keep\r\n");
  EXPECT_EQ(RunTool({"-n", "1O", "-o", file.string()}).status, kExitUsage);
  EXPECT_EQ(ReadFile(file), "keep\r\n");
}

// The CSV records of a plain list, each name with its password.
std::vector<std::pair<std::string, std::string>> PlainPairs(const std::string& csv) {
  std::vector<std::pair<std::string, std::string>> pairs;
  EXPECT_TRUE(csv.starts_with("user,password\r\n")) << csv;
  for (std::size_t start = 15; start < csv.size();) {
    const std::size_t end = csv.find("\r\n", start);
    const std::size_t comma = csv.rfind(',', end);
    pairs.emplace_back(csv.substr(start, comma - start), csv.substr(comma + 1, end - comma - 1));
    start = end + 2;
  }
  return pairs;
}

TEST(CliHashTest, HashListAndPlainListOfOneRun) {
  TempDir dir;
  fixture::WriteFile(dir / "names.txt", "alice\nbob\n");
  const auto plain = dir / "plain.csv";
  const Result r = RunTool({"--users", (dir / "names.txt").string(), "--hash", "yescrypt",
                            "--format", "htpasswd", "--plain", plain.string(), "--require", "digit",
                            "-l", "12", "--entropy"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(Mode(plain), 0600u);
  const auto pairs = PlainPairs(ReadFile(plain));
  ASSERT_EQ(pairs.size(), 2u);
  std::istringstream lines(r.out);
  for (const auto& [name, password] : pairs) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    ASSERT_TRUE(line.starts_with(name + ":$y$")) << line;
    EXPECT_EQ(password.size(), 13u);
    EXPECT_EQ(line.find(password), std::string::npos) << line;
  }
  EXPECT_EQ(pairs[0].first, "alice");
  EXPECT_NE(r.err.find("note: a hash list invites offline guessing, where length matters most: "
                       "15 letters or more are advised\n"),
            std::string::npos)
      << r.err;
  const Result longer = RunTool({"--users", (dir / "names.txt").string(), "--hash", "yescrypt",
                                 "--format", "chpasswd", "--plain", plain.string(), "-l", "15",
                                 "--entropy", "-o", (dir / "hashes").string()});
  ASSERT_EQ(longer.status, kExitOk) << longer.err;
  EXPECT_EQ(longer.err.find("note:"), std::string::npos) << longer.err;
  EXPECT_EQ(longer.out, "");
  EXPECT_EQ(Mode(dir / "hashes"), 0600u);
}

TEST(CliHashTest, RefusedRunsWriteNothing) {
  TempDir dir;
  fixture::WriteFile(dir / "names.txt", "alice\n");
  fixture::WriteFile(dir / "formula.txt", "alice\n=cmd\n");
  fixture::WriteFile(dir / "colon.txt", "a:b\n");
  const std::string names = (dir / "names.txt").string();
  const std::string plain = (dir / "plain.csv").string();
  const std::string hashes = (dir / "hashes").string();
  fixture::WriteFile(plain, fixture::kOldList, 0600);
  fixture::WriteFile(hashes, fixture::kOldList, 0600);
  const std::string tryHelp = "\nTry 'lintaro-cli --help' for more information.\n";
  const std::vector<ErrorCase> cases = {
      {{"--hash", "yescrypt", "--plain", plain},
       kExitUsage,
       "lintaro-cli: option '--hash' needs '--users'" + tryHelp},
      {{"--users", names, "--hash", "md5", "--format", "chpasswd", "--plain", plain},
       kExitUsage,
       "lintaro-cli: invalid argument 'md5' for '--hash'\nValid arguments are: 'yescrypt', "
       "'sha512crypt', 'bcrypt'" +
           tryHelp},
      {{"--users", names, "--hash", "bcrypt", "--plain", plain, "-o", hashes},
       kExitUsage,
       "lintaro-cli: '--format csv' carries plain pairs only: with '--hash' give '--format "
       "chpasswd', 'htpasswd' or 'ldif'" +
           tryHelp},
      {{"--users", names, "--hash", "bcrypt", "--format", "csv", "--plain", plain},
       kExitUsage,
       "lintaro-cli: '--format csv' carries plain pairs only: with '--hash' give '--format "
       "chpasswd', 'htpasswd' or 'ldif'" +
           tryHelp},
      {{"--users", names, "--hash", "bcrypt", "--format", "chpasswd", "-o", hashes},
       kExitUsage,
       "lintaro-cli: option '--hash' needs '--plain' or '--sheet': no one would know the "
       "passwords" +
           tryHelp},
      {{"--users", names, "--hash", "bcrypt", "--format", "chpasswd", "--plain", plain, "--seed",
        "1"},
       kExitUsage,
       "lintaro-cli: options '--seed' and '--hash' cannot be used together: hashes of "
       "predictable passwords protect nothing" +
           tryHelp},
      {{"--users", names, "--format", "htpasswd", "-o", hashes},
       kExitUsage,
       "lintaro-cli: '--format htpasswd' carries hashes only: it needs '--hash'" + tryHelp},
      {{"--users", names, "--plain", plain},
       kExitUsage,
       "lintaro-cli: option '--plain' needs '--hash'" + tryHelp},
      {{"--users", names, "--hash", "bcrypt", "--format", "ldif", "--plain", plain},
       kExitUsage,
       "lintaro-cli: '--format ldif' needs '--ldap-base'" + tryHelp},
      {{"--users", names, "--hash", "bcrypt", "--format", "chpasswd", "--plain", plain,
        "--ldap-base", "dc=x"},
       kExitUsage,
       "lintaro-cli: option '--ldap-base' needs '--format ldif' or 'ad-ldif'" + tryHelp},
      {{"--users", names, "--hash", "bcrypt", "--format", "chpasswd", "--plain", hashes, "-o",
        (dir / "." / "hashes").string()},
       kExitUsage,
       "lintaro-cli: options '--plain' and '--output' name the same file" + tryHelp},
      {{"--users", names, "--hash", "bcrypt", "--format", "ldif", "--plain", plain, "--ldap-base",
        "dc=x\ndn: cn=admin", "-o", hashes},
       kExitUsage,
       "lintaro-cli: the LDAP base 'dc=x\\ndn: cn=admin' is not a distinguished name as RFC "
       "4514 writes one\n"},
      // The people's CSV refuses what a spreadsheet runs, whatever the hash list takes.
      {{"--users", (dir / "formula.txt").string(), "--hash", "bcrypt", "--format", "chpasswd",
        "--plain", plain, "-o", hashes},
       kExitUsage,
       "lintaro-cli: line 2: the user name '=cmd' begins with '=', which makes a formula when a "
       "spreadsheet opens the CSV list\n"},
      {{"--users", (dir / "colon.txt").string(), "--hash", "bcrypt", "--format", "htpasswd",
        "--plain", plain, "-o", hashes},
       kExitUsage,
       "lintaro-cli: line 1: the user name 'a:b' holds a ':', which an htpasswd list cannot "
       "carry\n"},
      // Neither file is replaced when the second cannot be written.
      {{"--users", names, "--hash", "yescrypt", "--format", "chpasswd", "--plain", plain, "-o",
        (dir / "absent" / "hashes").string()},
       kExitFailure,
       "lintaro-cli: cannot write '" + (dir / "absent" / "hashes").string() +
           "': No such file or directory\n"},
  };
  ExpectErrors(cases);
  EXPECT_EQ(ReadFile(plain), fixture::kOldList);
  EXPECT_EQ(ReadFile(hashes), fixture::kOldList);
  EXPECT_EQ(
      fixture::Entries(dir.path()),
      (std::vector<std::string>{"colon.txt", "formula.txt", "hashes", "names.txt", "plain.csv"}));
}

// "-" is standard output for any one output: the people's pairs there come after the hash
// list's file, and match its hashes; no file named "-" is made.
TEST(CliHashTest, PlainPairsOnStandardOutput) {
  TempDir dir;
  fixture::WriteFile(dir / "names.txt", "alice\nbob\n");
  const auto hashes = dir / "hashes";
  const Result r = RunTool({"--users", (dir / "names.txt").string(), "--hash", "yescrypt",
                            "--format", "chpasswd", "--plain", "-", "-o", hashes.string()});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_FALSE(std::filesystem::exists("-"));
  const auto pairs = PlainPairs(r.out);
  ASSERT_EQ(pairs.size(), 2u);
  std::istringstream lines(ReadFile(hashes));
  for (const auto& [name, password] : pairs) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    ASSERT_TRUE(line.starts_with(name + ":")) << line;
    const std::string hash = line.substr(name.size() + 1);
    auto data = std::make_unique<crypt_data>();
    EXPECT_STREQ(::crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data),
                 hash.c_str());
  }
}

// Two outputs never share a file, however it is named (a hard or symbolic link, a path
// through "." to a file not made yet), nor standard output.
TEST(CliHashTest, OutputsThatWouldShareAFileOrStandardOutputAreRefused) {
  TempDir dir;
  fixture::WriteFile(dir / "names.txt", "alice\n");
  fixture::WriteFile(dir / "a.csv", fixture::kOldList, 0600);
  std::filesystem::create_hard_link(dir / "a.csv", dir / "b.csv");
  std::filesystem::create_symlink(dir / "a.csv", dir / "c.csv");
  const std::string a = (dir / "a.csv").string();
  const std::string b = (dir / "b.csv").string();
  const std::string fresh = (dir / "new.csv").string();
  const std::string tryHelp = "\nTry 'lintaro-cli --help' for more information.\n";
  const std::vector<std::string> run = {
      "--users", (dir / "names.txt").string(), "--hash", "bcrypt", "--format", "chpasswd"};
  struct Case {
    std::vector<std::string> outputs;
    std::string err;
  };
  const Case cases[] = {
      {{"--plain", a, "-o", b}, "options '--plain' and '--output' name the same file"},
      {{"--plain", (dir / "c.csv").string(), "-o", b},
       "options '--plain' and '--output' name the same file"},
      {{"--plain", fresh, "-o", (dir / "." / "new.csv").string()},
       "options '--plain' and '--output' name the same file"},
      {{"--plain", a, "--sheet", b}, "options '--plain' and '--sheet' name the same file"},
      {{"--plain", fresh, "--sheet", (dir / "new.pdf").string(), "-o", fresh},
       "options '--plain' and '--output' name the same file"},
      {{"--sheet", a, "-o", b}, "options '--sheet' and '--output' name the same file"},
      {{"--plain", "-"},
       "option '--plain -' needs '--output FILE': the list goes to standard output"},
      {{"--plain", "-", "-o", "-"},
       "options '--plain' and '--output' cannot both write to "
       "standard output"},
      {{"--plain", "-", "--sheet", "-", "-o", fresh},
       "options '--plain' and '--sheet' cannot both write to standard output"},
      {{"--plain", fresh, "--sheet", "-"},
       "option '--sheet -' needs '--output FILE': the list goes to standard output"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = run;
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const Result r = RunTool(args);
    EXPECT_EQ(r.status, kExitUsage) << c.err;
    EXPECT_EQ(r.err, "lintaro-cli: " + c.err + tryHelp);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadFile(dir / "a.csv"), fixture::kOldList);
  EXPECT_FALSE(std::filesystem::exists("-"));
  EXPECT_EQ(fixture::Entries(dir.path()),
            (std::vector<std::string>{"a.csv", "b.csv", "c.csv", "names.txt"}));
}

// A disk that fills while the lists are written leaves both old lists as they were.
TEST(CliHashTest, FullDiskLeavesEveryOldFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "small");
  fixture::Tmpfs small(dir / "small", "size=4k");
  if (!small.mounted()) GTEST_SKIP() << small.error();
  std::string names;
  for (int i = 0; i < 40; ++i) names += "user" + std::to_string(i) + "\n";
  fixture::WriteFile(dir / "names.txt", names);
  const auto plain = dir / "plain.csv";
  const auto hashes = dir / "small" / "hashes";
  fixture::WriteFile(plain, fixture::kOldList, 0600);
  fixture::WriteFile(hashes, fixture::kOldList, 0600);
  const Result r =
      RunTool({"--users", (dir / "names.txt").string(), "--hash", "yescrypt", "--format",
               "chpasswd", "--plain", plain.string(), "-o", hashes.string()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.err,
            "lintaro-cli: cannot write '" + hashes.string() + "': No space left on device\n");
  EXPECT_EQ(ReadFile(plain), fixture::kOldList);
  EXPECT_EQ(ReadFile(hashes), fixture::kOldList);
  EXPECT_EQ(fixture::Entries(dir / "small"), std::vector<std::string>{"hashes"});
}

// Every rule between options, each broken alone: status 2, exactly its message, nothing
// on standard output; and every row of the option table's conflicts has its case here.
TEST(OptionTableTest, EveryRuleIsToldWithItsMessage) {
  TempDir dir;
  fixture::WriteFile(dir / "names.txt", "alice\n");
  fixture::WriteFile(dir / "a.csv", fixture::kOldList, 0600);
  std::filesystem::create_hard_link(dir / "a.csv", dir / "b.csv");
  const std::string names = (dir / "names.txt").string();
  const std::string a = (dir / "a.csv").string();
  const std::string b = (dir / "b.csv").string();
  const std::string pdf = (dir / "cards.pdf").string();
  const std::string in = (dir / "in.csv").string();
  const std::string folder = dir.path().string();
  const std::vector<std::string> hashed = {"--users", names,      "--hash",
                                           "bcrypt",  "--format", "chpasswd"};
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), hashed.begin(), hashed.end());
    return more;
  };
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--policy", "google"}, "option '--policy' needs '--fill'"},
      {{"--password-column", "pw"}, "option '--password-column' needs '--fill'"},
      {{"--login-column", "id"}, "option '--login-column' needs '--fill'"},
      {{"--name-column", "who"}, "option '--name-column' needs '--fill'"},
      {{"--fill", in, "--hash", "bcrypt"}, "options '--fill' and '--hash' cannot be used together"},
      {{"--fill", in, "--users", names}, "options '--fill' and '--users' cannot be used together"},
      {{"--fill", in, "-n", "2"}, "options '--fill' and '--count' cannot be used together"},
      {{"--fill", in, "--format", "csv"},
       "options '--fill' and '--format' cannot be used together"},
      {{"--fill", in, "--seed", "1"}, "options '--fill' and '--seed' cannot be used together"},
      {{"--fill", in, "--plain", a}, "options '--fill' and '--plain' cannot be used together"},
      {{"--fill", in, "--ldap-base", "dc=org"},
       "options '--fill' and '--ldap-base' cannot be used together"},
      {{"--fill", in, "--policy", "AD"},
       "invalid argument 'AD' for '--policy'\nValid arguments are: 'google', 'entra', 'moodle', "
       "'canvas', 'ad', 'nist'"},
      {{"--fill", "-", "--avoid-file", "-"},
       "options '--fill' and '--avoid-file' cannot both read standard input"},
      {{"--fill", a, "--sheet", b}, "'--sheet' and '--fill' name the same file"},
      {{"--bits", "40", "-l", "10"}, "options '--bits' and '--length' cannot be used together"},
      {{"--users", names, "-n", "1"}, "options '--users' and '--count' cannot be used together"},
      {{"--format", "chpasswd"}, "option '--format' needs '--users'"},
      {{"--separator", "."}, "option '--separator' needs '--group'"},
      {{"--layout", "letters"}, "option '--layout' needs '--sheet' or '--split'"},
      {{"--note", "Hello"}, "option '--note' needs '--sheet' or '--split'"},
      {{"--sheet", pdf, "--layout", "letter"},
       "invalid argument 'letter' for '--layout'\nValid arguments are: 'cards', 'letters', "
       "'receipt'"},
      {{"--sheet", pdf, "--note", ""}, "the note is empty; without '--note' the sheet has none"},
      {{"--users", names, "--sheet", pdf, "--split", folder},
       "options '--sheet' and '--split' cannot be used together"},
      {{"--split", folder}, "option '--split' needs '--users' or '--fill'"},
      {{"--users", names, "--split", "-"},
       "option '--split' makes a folder: give its name, not '-'"},
      {{"--users", names, "--split", folder, "-o", a},
       "the folder of '--split' cannot hold the run's other files"},
      {with({"--split", folder, "--plain", a}),
       "the folder of '--split' cannot hold the run's other files"},
      {{"--paper", "a4"}, "option '--paper' needs '--sheet'"},
      {{"--qr", "{user}"}, "option '--qr' needs '--sheet'"},
      {{"--sheet", pdf, "--paper", "A4"},
       "invalid argument 'A4' for '--paper'\nValid arguments are: 'a4', 'letter'"},
      {{"--sheet", pdf, "--qr", ""},
       "the QR template is empty; without '--qr' the cards have no QR code"},
      {{"--sheet", pdf, "--qr", "{name}"},
       "the QR template has the placeholder {name}; it knows only {user} and {password}"},
      {{"--ldap-base", "dc=org"}, "option '--ldap-base' needs '--format ldif' or 'ad-ldif'"},
      {{"--ldap-rdn", "cn"}, "option '--ldap-rdn' needs '--format ldif' or 'ad-ldif'"},
      {{"--users", names, "--format", "ldif", "--ldap-base", "dc=org", "--ldap-rdn", "ou"},
       "invalid argument 'ou' for '--ldap-rdn'\nValid arguments are: 'cn', 'uid'"},
      {{"--users", names, "--format", "ldif"}, "'--format ldif' needs '--ldap-base'"},
      {{"--users", names, "--format", "ad-ldif"}, "'--format ad-ldif' needs '--ldap-base'"},
      {{"--users", names, "--format", "ad-ldif", "--ldap-base", "dc=org", "--hash", "bcrypt"},
       "'--format ad-ldif' carries the passwords themselves, since Active Directory makes its "
       "own hashes: it cannot be used with '--hash'"},
      {{"--users", names, "--plain", a}, "option '--plain' needs '--hash'"},
      {{"--users", names, "--format", "htpasswd"},
       "'--format htpasswd' carries hashes only: it needs '--hash'"},
      {{"--users", names, "--format", "ldif", "--ldap-base", "dc=org"},
       "'--format ldif' carries hashes only: it needs '--hash'"},
      {{"--users", names, "--hash", "md5", "--format", "chpasswd"},
       "invalid argument 'md5' for '--hash'\nValid arguments are: 'yescrypt', 'sha512crypt', "
       "'bcrypt'"},
      {{"--hash", "bcrypt"}, "option '--hash' needs '--users'"},
      {{"--users", names, "--hash", "bcrypt", "--plain", a},
       "'--format csv' carries plain pairs only: with '--hash' give '--format chpasswd', "
       "'htpasswd' or 'ldif'"},
      {with({"--plain", a, "--seed", "1"}),
       "options '--seed' and '--hash' cannot be used together: hashes of predictable passwords "
       "protect nothing"},
      {hashed, "option '--hash' needs '--plain' or '--sheet': no one would know the passwords"},
      {{"--must-change"}, "option '--must-change' needs '--users' or '--fill'"},
      {{"--users", names, "--format", "htpasswd", "--hash", "bcrypt", "--plain", a,
        "--must-change"},
       "option '--must-change' cannot be used with '--format htpasswd': Apache and nginx keep no "
       "mark for a password to be changed"},
      // What "-" means for each FILE makes the rest.
      {with({"--plain", "-"}),
       "option '--plain -' needs '--output FILE': the list goes to standard output"},
      {with({"--sheet", "-"}),
       "option '--sheet -' needs '--output FILE': the list goes to standard output"},
      {with({"--plain", "-", "-o", "-"}),
       "options '--plain' and '--output' cannot both write to standard output"},
      {with({"--plain", "-", "--sheet", "-", "-o", pdf}),
       "options '--plain' and '--sheet' cannot both write to standard output"},
      {with({"--plain", a, "--sheet", b}), "options '--plain' and '--sheet' name the same file"},
      {with({"--plain", a, "-o", b}), "options '--plain' and '--output' name the same file"},
      {with({"--sheet", a, "-o", b}), "options '--sheet' and '--output' name the same file"},
      {{"--users", "-", "--avoid-file", "-"},
       "options '--users' and '--avoid-file' cannot both read standard input"},
  };
  std::vector<bool> told(std::size(kConflicts));
  for (const Case& c : cases) {
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, kExitUsage) << c.message;
    EXPECT_EQ(r.err,
              "lintaro-cli: " + c.message + "\nTry 'lintaro-cli --help' for more information.\n");
    EXPECT_EQ(r.out, "") << c.message;
    std::vector<std::string_view> views(c.args.begin(), c.args.end());
    if (const auto broken = FirstBrokenRule(ReadCommandLine(views)))
      told[static_cast<std::size_t>(broken->rule - kConflicts)] = true;
  }
  for (std::size_t i = 0; i < told.size(); ++i)
    EXPECT_TRUE(told[i]) << "no case breaks row " << i << " of kConflicts, about --"
                         << kConflicts[i].when.option.spec().name;
  EXPECT_EQ(ReadFile(dir / "a.csv"), fixture::kOldList);
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

// What the option table says of formats and policies is what the core does with them.
TEST(OptionTableTest, FormatsAndPoliciesAgreeWithTheCore) {
  for (const FormatSpec& format : kFormats) {
    EXPECT_EQ(format.noChangeMark, MustChangeMarkOf(format.list) == MustChangeMark::kRefused)
        << format.name;
    EXPECT_EQ(format.serverHashes, format.list == UserListFormat::kAdLdif) << format.name;
  }
  for (const std::string_view name : kPolicyNames) {
    const auto policy = ParseSignInPolicy(name);
    ASSERT_TRUE(policy) << name;
    EXPECT_EQ(SignInPolicyName(*policy), name);
  }
  for (const SignInPolicy policy :
       {SignInPolicy::kGoogle, SignInPolicy::kEntra, SignInPolicy::kMoodle, SignInPolicy::kCanvas,
        SignInPolicy::kAd, SignInPolicy::kNist})
    EXPECT_NE(std::find(std::begin(kPolicyNames), std::end(kPolicyNames), SignInPolicyName(policy)),
              std::end(kPolicyNames));
}

// The records of an AD list as a reader takes them apart: each DN and the password that
// its unicodePwd carries, decoded here from base64 and UTF-16LE without the writer's code.
struct AdRecord {
  std::string dn;
  std::string password{};
  bool mustChange = false;
};

std::string FromBase64(std::string_view text) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<std::uint32_t>(kDigits.find(c));
    if ((count += 6) >= 8) bytes.push_back(static_cast<char>((bits >> (count -= 8)) & 0xFF));
  }
  return bytes;
}

std::vector<AdRecord> AdRecords(const std::string& list) {
  std::vector<AdRecord> records;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("dn: ")) records.push_back({line.substr(4)});
    if (line.starts_with("dn:: ")) records.push_back({FromBase64(line.substr(5))});
    if (line == "pwdLastSet: 0") records.back().mustChange = true;
    if (!line.starts_with("unicodePwd:: ")) continue;
    const std::string utf16 = FromBase64(line.substr(13));
    std::string password;
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
      EXPECT_EQ(utf16[i + 1], '\0') << line;  // Lintaro's passwords are ASCII
      password.push_back(utf16[i]);
    }
    EXPECT_TRUE(password.starts_with('"') && password.ends_with('"')) << password;
    records.back().password = password.substr(1, password.size() - 2);
  }
  return records;
}

// The passwords of a chpasswd list, in order.
std::vector<std::string> ChpasswdPasswords(const std::string& list) {
  std::vector<std::string> passwords;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);)
    passwords.push_back(line.substr(line.rfind(':') + 1));
  return passwords;
}

// An AD list: one modify record per name, the CN escaped as RFC 4514 wants it, the
// password that a chpasswd list of the same seed gives with upper and digit added to what
// --require asks (the floor AD's complexity needs), and pwdLastSet 0 only when asked for.
TEST(CliDirectoryTest, AdListCarriesThePasswordsWithTheFloorOfAdsPolicy) {
  TempDir dir;
  fixture::WriteFile(dir / "names.txt",
                     "alice\nlee, ann\n\"Mac\" O+x\n#ops\n\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\n");
  const std::string names = (dir / "names.txt").string();
  const std::string base = "CN=Users,DC=x,DC=test";
  struct Case {
    std::vector<std::string> options;  // beside the names, the format and the seed
    std::string require;               // what the same chpasswd list needs
    bool mustChange;
    std::string rdn;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "upper,digit", false, "CN="},
           {{"--must-change", "--require", "symbol"}, "upper,digit,symbol", true, "CN="},
           {{"--require", "digit", "--ldap-rdn", "uid", "-l", "7"}, "upper,digit", false, "uid="},
           {{"--group", "4", "--must-change"}, "upper,digit", true, "CN="}}) {
    std::vector<std::string> args{"--users",     names, "--format", "ad-ldif",
                                  "--ldap-base", base,  "--seed",   "7"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result ad = RunTool(args);
    ASSERT_EQ(ad.status, kExitOk) << ad.err;
    EXPECT_EQ(ad.err, "");
    // No version line: Samba's ldbmodify refuses one.
    EXPECT_TRUE(ad.out.starts_with("\ndn: " + c.rdn + "alice," + base +
                                   "\nchangetype: modify\n"
                                   "replace: unicodePwd\nunicodePwd:: "))
        << ad.out;
    std::vector<std::string> chpasswd{"--users", names, "--format",  "chpasswd",
                                      "--seed",  "7",   "--require", c.require};
    for (std::size_t i = 0; i < c.options.size(); ++i) {
      if (c.options[i] == "--require" || c.options[i] == "--ldap-rdn") {
        ++i;
      } else if (c.options[i] != "--must-change") {
        chpasswd.push_back(c.options[i]);
      }
    }
    const Result same = RunTool(chpasswd);
    ASSERT_EQ(same.status, kExitOk) << same.err;
    const std::vector<AdRecord> records = AdRecords(ad.out);
    const std::vector<std::string> passwords = ChpasswdPasswords(same.out);
    ASSERT_EQ(records.size(), 5u);
    ASSERT_EQ(passwords.size(), 5u);
    const std::vector<std::string> values{"alice", "lee\\, ann", "\\\"Mac\\\" O\\+x", "\\#ops",
                                          "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"};
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].dn, c.rdn + values[i] + "," + base);
      EXPECT_EQ(records[i].password, passwords[i]);
      EXPECT_EQ(records[i].mustChange, c.mustChange) << records[i].dn;
    }
  }
  // Written owner-only, as the passwords themselves are in it; so is the shortest that
  // --bits gives raised to AD's 7 letters.
  const auto list = dir / "ad.ldif";
  const Result file = RunTool({"--users", names, "--format", "ad-ldif", "--ldap-base", base,
                               "--bits", "8", "-o", list.string()});
  ASSERT_EQ(file.status, kExitOk) << file.err;
  EXPECT_EQ(Mode(list), 0600u);
  for (const AdRecord& record : AdRecords(ReadFile(list))) {
    std::size_t letters = 0;
    for (const char c : record.password)
      letters += std::isalpha(static_cast<unsigned char>(c)) ? 1 : 0;
    EXPECT_EQ(letters, 7u) << record.password;
  }
  // An LDIF list of hashes may name its entries by CN too.
  const Result cn =
      RunTool({"--users", names, "--format", "ldif", "--hash", "bcrypt", "--plain",
               (dir / "plain.csv").string(), "--ldap-base", "dc=x", "--ldap-rdn", "cn"});
  ASSERT_EQ(cn.status, kExitOk) << cn.err;
  EXPECT_TRUE(cn.out.starts_with("version: 1\n\ndn: CN=alice,dc=x\n")) << cn.out;
}

TEST(CliDirectoryTest, AdListsAndMustChangeRefuseWhatTheirTargetsCannotTake) {
  TempDir dir;
  fixture::WriteFile(dir / "names.txt", "alice\n");
  const std::string names = (dir / "names.txt").string();
  const std::string plain = (dir / "plain.csv").string();
  const std::string tryHelp = "\nTry 'lintaro-cli --help' for more information.\n";
  ExpectErrors({
      {{"--users", names, "--format", "ad-ldif"},
       kExitUsage,
       "lintaro-cli: '--format ad-ldif' needs '--ldap-base'" + tryHelp},
      {{"--users", names, "--format", "ad-ldif", "--ldap-base", "dc=x", "--hash", "yescrypt",
        "--plain", plain},
       kExitUsage,
       "lintaro-cli: '--format ad-ldif' carries the passwords themselves, since Active Directory "
       "makes its own hashes: it cannot be used with '--hash'" +
           tryHelp},
      {{"--users", names, "--format", "ad-ldif", "--ldap-base", "dc=x", "-l", "6"},
       kExitUsage,
       "lintaro-cli: '--format ad-ldif' needs at least 7 letters: Active Directory's default "
       "policy refuses shorter passwords" +
           tryHelp},
      {{"--users", names, "--format", "ad-ldif", "--ldap-base", "dc=x", "--ldap-rdn", "ou"},
       kExitUsage,
       "lintaro-cli: invalid argument 'ou' for '--ldap-rdn'\nValid arguments are: 'cn', 'uid'" +
           tryHelp},
      {{"--users", names, "--format", "chpasswd", "--ldap-rdn", "cn"},
       kExitUsage,
       "lintaro-cli: option '--ldap-rdn' needs '--format ldif' or 'ad-ldif'" + tryHelp},
      {{"-n", "2", "--must-change"},
       kExitUsage,
       "lintaro-cli: option '--must-change' needs '--users' or '--fill'" + tryHelp},
      {{"--users", names, "--format", "htpasswd", "--hash", "bcrypt", "--plain", plain,
        "--must-change"},
       kExitUsage,
       "lintaro-cli: option '--must-change' cannot be used with '--format htpasswd': Apache and "
       "nginx keep no mark for a password to be changed" +
           tryHelp},
  });
  EXPECT_EQ(fixture::Entries(dir.path()), std::vector<std::string>{"names.txt"});
}

// Where the list cannot carry the mark, standard error says, once the list is made, how
// the server gets it; the list itself is as without --must-change.
TEST(CliDirectoryTest, MustChangeSaysHowTheServerMarksThePasswords) {
  TempDir dir;
  fixture::WriteFile(dir / "names.txt", "alice\no'neil\n$(reboot) x\n");
  const std::string names = (dir / "names.txt").string();
  const std::string plain = (dir / "plain.csv").string();
  const std::string chage =
      "note: chpasswd keeps no mark for a password to be changed; once it has taken the list, "
      "this command (as root) makes each of its users change theirs at the next sign-in:\n"
      "for user in 'alice' 'o'\\''neil' '$(reboot) x'; do chage -d 0 -- \"$user\"; done\n";
  const std::string policy =
      "note: '--format ldif' writes no mark for a password to be changed: OpenLDAP marks each "
      "password that an administrator sets where the server's password policy (the ppolicy "
      "overlay) has 'pwdMustChange: TRUE'\n";
  // Hashes of a seeded list protect nothing, so those lists are not compared.
  const std::vector<std::string> seeded{"--seed", "3"};
  const std::vector<std::string> hashed{"--hash", "sha512crypt", "--plain", plain};
  struct Case {
    std::vector<std::string> format;
    bool hashes;
    std::string err;
  };
  for (const Case& c :
       std::vector<Case>{{{"--format", "chpasswd"}, false, chage},
                         {{"--format", "chpasswd"}, true, chage},
                         {{"--format", "ldif", "--ldap-base", "dc=x"}, true, policy},
                         {{"--format", "csv"}, false, ""},
                         {{}, false, ""}}) {
    std::vector<std::string> args{"--users", names};
    args.insert(args.end(), c.format.begin(), c.format.end());
    const std::vector<std::string>& more = c.hashes ? hashed : seeded;
    args.insert(args.end(), more.begin(), more.end());
    const Result without = RunTool(args);
    args.push_back("--must-change");
    const Result with = RunTool(args);
    ASSERT_EQ(with.status, kExitOk) << with.err;
    EXPECT_EQ(with.err, c.err);
    EXPECT_EQ(without.err, "");
    if (!c.hashes) {
      EXPECT_EQ(with.out, without.out);
    }
  }
}

}  // namespace
}  // namespace lintaro
