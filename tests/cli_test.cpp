#include "cli.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "version.h"

namespace lintaro {
namespace {

using fixture::Mode;
using fixture::ReadFile;
using fixture::TempDir;

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result RunTool(std::vector<std::string> args) {
  const int fd = ::memfd_create("out", 0);
  std::vector<std::string_view> views(args.begin(), args.end());
  std::ostringstream err;
  Result result{RunCli(views, fd, err), {}, err.str()};
  const off_t size = ::lseek(fd, 0, SEEK_END);
  result.out.resize(static_cast<std::size_t>(size));
  if (size > 0 && ::pread(fd, result.out.data(), result.out.size(), 0) != size) ADD_FAILURE();
  ::close(fd);
  return result;
}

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
           {"--se=16", "--cou", "4", "--len=9"},      // unambiguous abbreviations
           {"-n4", "--seed", "16", "-l", "9", "--"},  // -- ends the options
           {"--length", "9", "-n", "4", "--seed=16"}})
    EXPECT_EQ(RunTool(args).out, expected);
  // Bundled short options, the last one taking the rest of its word as its value.
  EXPECT_EQ(RunTool({"--seed", "16", "-n4l9"}).out, RunTool({"--seed", "16", "-n", "4l9"}).out);
  EXPECT_EQ(RunTool({"-hn3"}).out, RunTool({"--help"}).out);
  // A value may itself look like an option.
  const Result dashed = RunTool({"-l", "-5", "-n", "2"});
  EXPECT_EQ(dashed.status, kExitOk);
  EXPECT_EQ(dashed.out, "\n\n");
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
  EXPECT_EQ(r.err, "32.75 bits per password (every password of this length has the same)\n");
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

TEST(CliTest, ErrorsHaveStatusAndMessage) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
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
      {{"--se"}, kExitUsage, "lintaro-cli: option '--seed' requires an argument" + tryHelp},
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
       "lintaro-cli: cannot write '" + (dir / "folder").string() + "': Is a directory\n"},
      {{"-o", (dir / "absent" / "list.txt").string()},
       kExitFailure,
       "lintaro-cli: cannot write '" + (dir / "absent" / "list.txt").string() +
           "': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

TEST(CliTest, RejectedCountLeavesTheListFile) {
  TempDir dir;
  const auto file = dir / "password.txt";
  fixture::WriteFile(file, "keep\r\n");
  EXPECT_EQ(RunTool({"-n", "1O", "-o", file.string()}).status, kExitUsage);
  EXPECT_EQ(ReadFile(file), "keep\r\n");
}

}  // namespace
}  // namespace lintaro
