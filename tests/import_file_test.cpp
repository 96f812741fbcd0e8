// Import files of the sign-in systems filled by --fill: the bytes kept, the passwords each
// system's documented default rule takes (by a checker of the test's own), the refusals.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "error_category.h"
#include "generation/avoid_words.h"
#include "generation/decorations.h"
#include "generation/error.h"
#include "generation/import_file.h"
#include "generation/must_change.h"
#include "generation/sign_in_policy.h"
#include "test_support.h"

namespace lintaro {
namespace {

using fixture::CategoryOf;
using fixture::ReadFile;
using fixture::TempDir;
using fixture::WriteFile;

Result Fill(std::vector<std::string> args, const std::filesystem::path& sheet = {}) {
  return RunCapturing(std::move(args), sheet);
}

// Whose password it is, for the rules against a person's names.
struct Person {
  std::string login;
  // Each entry may hold several words. Breaks splits it at Windows' delimiters, so one entry "Eva
  // Kato-Moro" does the work of three: "eva", "kato" and "moro".
  std::vector<std::string> names;
};

// Works byte by byte, so in the C locale the letters A to Z change and the bytes of a UTF-8
// character such as "ë" stay as they are. The cast to unsigned char is needed because std::tolower
// is undefined for a negative char.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Why `password` breaks what the system's documentation says its default policy takes, or
// nothing. Written from the documentation, not from Lintaro's code.
std::string Breaks(std::string_view policy, std::string_view password, const Person& person) {
  // Counts per character class, taken in one pass and then read by the policies below that ask for
  // a mix of classes.
  int lower = 0, upper = 0, digit = 0, symbol = 0;
  for (const char c : password) {
    // As an unsigned value, a byte of a multi-byte UTF-8 character is 0x80 or more and falls to
    // the range check below. As a signed char it could be negative, which the is... functions do
    // not accept. A space, 0x20, is refused too.
    const auto byte = static_cast<unsigned char>(c);
    // Entra ID: A-Z, a-z, 0-9 and its list of symbols, which is all of ASCII's punctuation.
    if (byte < 0x21 || byte > 0x7E) return "not printable ASCII";
    // The classification functions return some nonzero value for yes, not necessarily 1, so each
    // result is compared with 0 before it is added.
    lower += std::islower(byte) != 0;
    upper += std::isupper(byte) != 0;
    digit += std::isdigit(byte) != 0;
    symbol += std::ispunct(byte) != 0;
  }
  // A spreadsheet takes a cell that starts so for a formula.
  if (password.empty() || std::string_view("=+-@").find(password.front()) != std::string_view::npos)
    return "a formula";
  // How many of the four classes occur, from 1 to 4 here, since the password is not empty and each
  // printable ASCII character falls into one of them. "Abcdefg1" gives 3: lower, upper and digit.
  const int classes = (lower > 0) + (upper > 0) + (digit > 0) + (symbol > 0);
  const std::size_t size = password.size();
  // These two ask for length alone, counted over all characters, digits and symbols included.
  if (policy == "google" || policy == "canvas") return size >= 8 ? "" : "shorter than 8";
  // "Abcdefg1" passes with 8 characters and 3 classes; "abcdefg1" fails, since lower and digit
  // make only 2.
  if (policy == "entra")
    return size >= 8 && size <= 256 && classes >= 3 ? "" : "not 8 to 256 with 3 of 4 classes";
  // All four classes are needed here, so a password with a capital and a digit but no symbol still
  // fails.
  if (policy == "moodle")
    return size >= 8 && classes == 4 ? "" : "not 8 with a digit, lower, upper and symbol";
  // Judged on the letters alone, in lower case. Dropping the digits and symbols first means a word
  // is found even where a digit was put inside it: "mo4On" is searched as "moon".
  if (policy == "nist") {
    std::string letters;
    for (const char c : password)
      if (std::isalpha(static_cast<unsigned char>(c)))
        letters.push_back(Lower(std::string(1, c))[0]);
    // The length is that of the letters, so 14 letters and a digit make 15 characters and still
    // fail.
    if (letters.size() < 15) return "fewer than 15 letters";
    // Takes the avoid list as text, one word a line, and reads it with a parser of its own, so a
    // fault in the program's own reading of the list would not hide itself here.
    std::istringstream words{std::string(BuiltInAvoidText())};
    for (std::string word; std::getline(words, word);) {
      // Cuts a remark that begins with '#'. Without one, find gives npos and substr keeps the
      // whole line. The loop after it takes off the blanks that stood between the word and the
      // remark.
      word = word.substr(0, word.find('#'));
      while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back())))
        word.pop_back();
      // The check for an empty word has to come first: a blank line or one that is all remark
      // leaves "", and find("") succeeds at position 0, which would fail each password.
      if (!word.empty() && letters.find(Lower(word)) != std::string::npos) return "holds " + word;
    }
    return "";
  }
  // Non-ASCII was refused above, so of Windows' five classes just the four counted here can occur,
  // and 3 of them are needed.
  if (policy == "ad") {
    if (size < 7 || classes < 3) return "not 7 with 3 of 5 classes";
    // Windows: the account name whole, and each part of 3 or more of the display name.
    const std::string shown = Lower(password);
    // A login of one or two characters is not looked for, which matches Windows' rule; otherwise a
    // login "bo" would rule out a great many passwords.
    if (person.login.size() >= 3 && shown.find(Lower(person.login)) != std::string::npos)
      return "holds the login";
    for (const std::string& name : person.names) {
      std::string part;
      // The space added at the end acts as a last delimiter, so the final part is checked inside
      // the loop like the others. For "Eva Kato-Moro" it is what gets "Moro" looked at; without it
      // the last part would be collected and then dropped.
      for (const char c : name + " ") {
        if (std::string_view(",.-_# \t").find(c) == std::string_view::npos) {
          part.push_back(c);
          continue;
        }
        // Parts under 3 characters do not count: "Li" and "Ek" may stand in a password, "Lima" may
        // not. Two delimiters in a row give an empty part, which the same check skips.
        if (part.size() >= 3 && shown.find(Lower(part)) != std::string::npos)
          return "holds the name part " + part;
        // Cleared whether or not the part was long enough, so that "Li" and "Na" on the two sides
        // of a delimiter are not joined into a "LiNa" that no name holds.
        part.clear();
      }
    }
    return "";
  }
  // A misspelt policy in a test case gives a reason, and so a failure, instead of passing
  // unnoticed.
  return "no such policy";
}

// `out` is `expected` with a password where each "<PW>" stands; the passwords, in order.
std::vector<std::string> PasswordsIn(std::string_view out, std::string_view expected) {
  // Walks both texts side by side: the fixed text before a mark must match byte for byte, then the
  // output up to the next separator is taken as the password. For `ana,<PW>\nbo,<PW>\n` the fixed
  // pieces are `ana,`, `\nbo,` and `\n`, so a changed quote, separator or line end anywhere shows
  // up as a piece that differs.
  std::vector<std::string> passwords;
  constexpr std::string_view kMark = "<PW>";
  for (;;) {
    const std::size_t mark = expected.find(kMark);
    // After the last mark `mark` is npos, and substr then takes all that is left, which is the
    // tail of the file.
    const std::string_view piece = expected.substr(0, mark);
    EXPECT_EQ(out.substr(0, piece.size()), piece);
    // Stops at the first difference, since after it the two texts no longer line up and the later
    // pieces would report noise. The passwords found so far are returned, so callers check their
    // number before they index them.
    if (!out.starts_with(piece) || mark == std::string_view::npos) {
      // On the last piece, equal sizes mean the output has nothing after the expected end. After a
      // mismatch this may add a second failure to the one already reported.
      EXPECT_EQ(out.size(), piece.size());
      return passwords;
    }
    out.remove_prefix(piece.size());
    expected.remove_prefix(mark + kMark.size());
    // A password ends at a separator of any of the files here, at a closing quote or at a line
    // end. In the file without a final line end there may be none of these: npos then makes substr
    // take the rest. It follows that this reader suits passwords that hold none of these
    // characters.
    const std::size_t end = out.find_first_of(",;\t\"\r\n");
    passwords.emplace_back(out.substr(0, end));
    // Moves on by the length of the stored copy and not by `end`, which may be npos. The delimiter
    // stays in `out`, because it is the first character of the next fixed piece.
    out.remove_prefix(passwords.back().size());
  }
}

// One import file with what a run should make of it. `people` has one entry for each "<PW>" in
// `expected`, in the same order, since password i is checked against person i.
struct FileCase {
  const char* what;
  std::string input;
  std::string expected;        // the input with "<PW>" in each cell filled
  std::vector<Person> people;  // of the cells filled, in order
  std::string policy;          // found from the headers
  std::string err;             // the count and the policy
};

// Built on the first call and then shared. Other tests pick cases by position: the first as the
// google file, [1] as entra, [3] as moodle and [4] as canvas. A new case therefore belongs at the
// end, or those indexes have to move with it.
const std::vector<FileCase>& FileCases() {
  static const std::vector<FileCase> cases = {
      {"google: BOM, CRLF, quoted cells, a blank row, a kept password, an empty quoted cell",
       "\xEF\xBB\xBF"
       "First Name [Required],Last Name [Required],Email Address [Required],Password "
       "[Required],Password Hash Function [UPLOAD ONLY],Org Unit Path [Required],Change "
       "Password at Next Sign-In\r\n"
       "Ana,Lima,ana.lima@school.example,,,/Students,TRUE\r\n"
       "Bo,\"Smith, Jr\",bo@school.example,Kept-pass1,,/Staff,FALSE\r\n"
       ",,,,,,\r\n"
       "\"Zoë \"\"Z\"\"\",Ng,zoe@school.example,\"\",,/Students,TRUE\r\n",
       "\xEF\xBB\xBF"
       "First Name [Required],Last Name [Required],Email Address [Required],Password "
       "[Required],Password Hash Function [UPLOAD ONLY],Org Unit Path [Required],Change "
       "Password at Next Sign-In\r\n"
       "Ana,Lima,ana.lima@school.example,<PW>,,/Students,TRUE\r\n"
       "Bo,\"Smith, Jr\",bo@school.example,Kept-pass1,,/Staff,FALSE\r\n"
       ",,,,,,\r\n"
       "\"Zoë \"\"Z\"\"\",Ng,zoe@school.example,\"<PW>\",,/Students,TRUE\r\n",
       {{"ana.lima@school.example", {"Ana", "Lima"}}, {"zoe@school.example", {"Zoë \"Z\"", "Ng"}}},
       "google",
       "filled 2 rows (1 kept their passwords); policy: google (found from the headers)\n"},
      {"entra: the version row, LF, an example row kept, no line end at the end",
       "version:v1.0\n"
       "Name [displayName] Required,User name [userPrincipalName] Required,Initial password "
       "[passwordProfile] Required,Block sign in (Yes/No) [accountEnabled] Required,First name "
       "[givenName],Last name [surname]\n"
       "Chris Green,chris@contoso.example,myPassword1234,No,Chris,Green\n"
       "Eva Kato-Moro,eva.kato@contoso.example,,No,Eva,Kato-Moro",
       "version:v1.0\n"
       "Name [displayName] Required,User name [userPrincipalName] Required,Initial password "
       "[passwordProfile] Required,Block sign in (Yes/No) [accountEnabled] Required,First name "
       "[givenName],Last name [surname]\n"
       "Chris Green,chris@contoso.example,myPassword1234,No,Chris,Green\n"
       "Eva Kato-Moro,eva.kato@contoso.example,<PW>,No,Eva,Kato-Moro",
       {{"eva.kato@contoso.example", {"Eva Kato-Moro"}}},
       "entra",
       "filled 1 row (1 kept their passwords); policy: entra (found from the headers)\n"},
      {"entra as a spreadsheet saves it: the version row padded, CRLF, a short row",
       "version:v1.0,,,\r\n"
       "Name [displayName] Required,User name [userPrincipalName] Required,Initial password "
       "[passwordProfile] Required,Block sign in (Yes/No) [accountEnabled] Required\r\n"
       "Ida Sato,ida@contoso.example\r\n",
       "version:v1.0,,,\r\n"
       "Name [displayName] Required,User name [userPrincipalName] Required,Initial password "
       "[passwordProfile] Required,Block sign in (Yes/No) [accountEnabled] Required\r\n"
       "Ida Sato,ida@contoso.example,<PW>\r\n",
       {{"ida@contoso.example", {"Ida Sato"}}},
       "entra",
       "filled 1 row (0 kept their passwords); policy: entra (found from the headers)\n"},
      {"moodle: ';' as spreadsheets in many locales save it, cells with a ';' and a line end",
       "username;password;firstname;lastname;email;city\n"
       "olga;;Olga;Petrova;olga@school.example;\"Kazan; Tatarstan\"\n"
       "ivan;Ivan-2024!;Ivan;Ivanov;ivan@school.example;Perm\n"
       "\n"
       "nika;;Nika;Li;nika@school.example;\"Omsk\nCentre\"\n",
       "username;password;firstname;lastname;email;city\n"
       "olga;<PW>;Olga;Petrova;olga@school.example;\"Kazan; Tatarstan\"\n"
       "ivan;Ivan-2024!;Ivan;Ivanov;ivan@school.example;Perm\n"
       "\n"
       "nika;<PW>;Nika;Li;nika@school.example;\"Omsk\nCentre\"\n",
       {{"olga", {"Olga", "Petrova"}}, {"nika", {"Nika", "Li"}}},
       "moodle",
       "filled 2 rows (1 kept their passwords); policy: moodle (found from the headers)\n"},
      {"canvas: users.csv with its hashed-password column empty, tab-separated",
       "user_id\tlogin_id\tpassword\tssha_password\tfull_name\tstatus\n"
       "u1\tamara\t\t\tAmara Okafor\tactive\n"
       "u2\tdeniz\t\t\tDeniz Arslan\tactive\n",
       "user_id\tlogin_id\tpassword\tssha_password\tfull_name\tstatus\n"
       "u1\tamara\t<PW>\t\tAmara Okafor\tactive\n"
       "u2\tdeniz\t<PW>\t\tDeniz Arslan\tactive\n",
       {{"amara", {"Amara Okafor"}}, {"deniz", {"Deniz Arslan"}}},
       "canvas",
       "filled 2 rows (0 kept their passwords); policy: canvas (found from the headers)\n"},
  };
  return cases;
}

// Each file is filled once with the policy found from its headers, then once under each of the six
// policies. PasswordsIn checks the bytes that must stay and pulls out the passwords, and Breaks
// judges them by its own reading of the policy.
TEST(FillTest, EachSystemsFileKeepsEveryByteButThePasswordsItTakes) {
  TempDir dir;
  for (const FileCase& c : FileCases()) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "import.csv", c.input);
    // No -o is given, so the result comes on standard output and import.csv stays unfilled for the
    // runs that follow on the same file.
    const Result r = Fill({"--fill", (dir / "import.csv").string()});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.err, c.err);
    const std::vector<std::string> passwords = PasswordsIn(r.out, c.expected);
    // Must stop the test on a difference: the loop below indexes `people` with the positions of
    // `passwords`.
    ASSERT_EQ(passwords.size(), c.people.size());
    for (std::size_t i = 0; i < passwords.size(); ++i)
      EXPECT_EQ(Breaks(c.policy, passwords[i], c.people[i]), "") << passwords[i];
    // Every policy on every file: the same bytes, passwords that policy takes.
    for (const char* policy : {"google", "entra", "moodle", "canvas", "ad", "nist"}) {
      const Result other = Fill({"--fill", (dir / "import.csv").string(), "--policy", policy});
      ASSERT_EQ(other.status, kExitOk) << other.err;
      // The same expected text serves here, because which cells are filled and which rows keep
      // their password depends on the file and not on the policy.
      const std::vector<std::string> again = PasswordsIn(other.out, c.expected);
      ASSERT_EQ(again.size(), c.people.size());
      for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(Breaks(policy, again[i], c.people[i]), "") << policy << ": " << again[i];
      // Compares the end of the message, where a policy given by name stands without the "(found
      // from the headers)" of the first run.
      EXPECT_TRUE(other.err.ends_with(std::string("policy: ") + policy + "\n")) << other.err;
    }
  }
}

TEST(FillTest, StandardInputAndOutputFileAndAFileFilledInPlace) {
  TempDir dir;
  // The google case suits a second filling: it has two rows to fill, one that keeps its password
  // and a blank one, and it ends with a line end, so a row can be appended to it.
  const FileCase& google = FileCases().front();
  WriteFile(dir / "roster.csv", google.input);
  // Filled again the next term: the new row gets a password, the others keep theirs.
  const Result first =
      Fill({"--fill", (dir / "roster.csv").string(), "-o", (dir / "roster.csv").string()});
  ASSERT_EQ(first.status, kExitOk) << first.err;
  EXPECT_EQ(first.out, "");
  // Mode 0600 lets the owner alone read and write the file, which now holds passwords in plain
  // text.
  EXPECT_EQ(fixture::Mode(dir / "roster.csv"), 0600u);
  const std::string filled = ReadFile(dir / "roster.csv");
  ASSERT_EQ(PasswordsIn(filled, google.expected).size(), 2u);
  WriteFile(dir / "roster.csv", filled + "Uma,Sato,uma@school.example,,,/Students,TRUE\r\n");
  // Without -o this time, so the result is read from standard output. Another policy is named to
  // show that it touches the new row and leaves the passwords made under google alone.
  const Result second = Fill({"--fill", (dir / "roster.csv").string(), "--policy", "entra"});
  ASSERT_EQ(second.status, kExitOk) << second.err;
  // The earlier content has to come back unchanged as a prefix. The rest is then compared by
  // itself, with its one new password.
  EXPECT_TRUE(second.out.starts_with(filled)) << second.out;
  const std::vector<std::string> added = PasswordsIn(
      second.out.substr(filled.size()), "Uma,Sato,uma@school.example,<PW>,,/Students,TRUE\r\n");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(Breaks("entra", added[0], {"uma@school.example", {"Uma", "Sato"}}), "");
  // The 3 kept are Bo's own password and the two the first run wrote. The row of bare separators
  // counts neither as filled nor as kept.
  EXPECT_EQ(second.err, "filled 1 row (3 kept their passwords); policy: entra\n");
}

TEST(FillTest, FilesThatCannotBeFilledAreRefusedWithTheirLineAndWriteNothing) {
  TempDir dir;
  // Has the hash function column as its fifth, which lets the cases below put "SHA-1" there or
  // leave it empty.
  const std::string google =
      "First Name [Required],Last Name [Required],Email Address [Required],Password "
      "[Required],Password Hash Function [UPLOAD ONLY]\r\n";
  const std::string file = (dir / "in.csv").string();
  struct Case {
    std::string content;
    std::vector<std::string> args;
    // The message without the "lintaro-cli: " in front and the line end, which the check adds.
    std::string err;
  };
  const std::vector<Case> cases = {
      {"name,email,phone\nana,ana@x.example,\n",
       {},
       "'" + file + "': the file has no password column; its columns are 'name', 'email', 'phone'"},
      {"password;email\n;ana@x.example\n",
       {},
       "'" + file + "': the file has no login column; its columns are 'password', 'email'"},
      {"username,secret\nana,\n",
       {"--password-column", "pass"},
       "'" + file + "': the file has no column 'pass'; its columns are 'username', 'secret'"},
      {"", {}, "'" + file + "': the file has no password column (it has no header line)"},
      {google + "Ana,Lima,ana@x.example,,SHA-1\r\n",
       {},
       "'" + file +
           "', line 2: the row names the password hash function 'SHA-1', so a "
           "password written into it would be read as a hash"},
      {"user_id,login_id,password,ssha_password\nu1,ana,,{SSHA}abc\n",
       {},
       "'" + file +
           "', line 2: the row names the password hash function '{SSHA}abc', so a "
           "password written into it would be read as a hash"},
      {google + "Ana,Lima,,,\r\n",
       {},
       "'" + file + "', line 2: the row has no password and no login to give one to"},
      {google + "Ana,Lima,ana@x.example,,\r\n\"Bo,Ek,bo@x.example,,\r\n",
       {},
       "'" + file + "', line 3: a quoted cell begins here and is never closed"},
      // A formula in a login or a name cell, as --users refuses it; the row's own password
      // or not.
      {google + "Ana,Lima,ana@x.example,,\r\nBo,Ek,=HYPERLINK(\"x\"),Kept-pass1,\r\n",
       {},
       "line 3: the user name '=HYPERLINK(\"x\")' begins with '=', which makes a formula when a "
       "spreadsheet opens the CSV list"},
      {google + "@SUM(1),Lima,ana@x.example,,\r\n",
       {},
       "line 2: the user name '@SUM(1)' begins with '@', which makes a formula when a "
       "spreadsheet opens the CSV list"},
      // Twins by login, as LDAP and people see them, with both lines.
      {google + "Carl,Jr,Carl@x.example,,\r\nCarl,Jr,carl@x.example,,\r\n",
       {},
       "line 3: the user name 'carl@x.example' is given twice (first on line 2)"},
      {"username,password\ncarl jr,\n\ncarl\xC2\xA0\xC2\xA0jr,\n",
       {},
       "line 4: the user name 'carl\xC2\xA0\xC2\xA0jr' is given twice (first on line 2)"},
      {"username,password\nbo\xE2\x80\x8B"
       "b,\n",
       {},
       "line 2: the user name 'bo\xE2\x80\x8B"
       "b' holds the invisible character U+200B"},
      // A policy's floor under an explicit length.
      {"username,password\nana,\n",
       {"-l", "7", "--policy", "entra"},
       "the sign-in policy 'entra' needs 8 letters or more, not 7"},
      {"username,password\nana,\n",
       {"-l", "14", "--policy", "nist"},
       "the sign-in policy 'nist' needs 15 letters or more, not 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    WriteFile(dir / "in.csv", c.content);
    // An output file is named on each run, so that its absence afterwards shows the refusal came
    // before anything was written.
    std::vector<std::string> args = {"--fill", file, "-o", (dir / "out.csv").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Fill(args);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.err, "lintaro-cli: " + c.err + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
  }
}

TEST(FillTest, OptionsFillCannotTakeAreBadUsage) {
  const std::string tryHelp = "\nTry 'lintaro-cli --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // a.csv is never created here. The messages expected are about the options themselves, so these
  // checks have to run before the program tries to open the file. The short option -n is reported
  // by its long name, '--count', and policy names are matched with their case, so 'Google' is
  // refused.
  const std::vector<Case> cases = {
      {{"--fill", "a.csv", "--hash", "yescrypt"},
       "options '--fill' and '--hash' cannot be used together"},
      {{"--fill", "a.csv", "--users", "n.txt"},
       "options '--fill' and '--users' cannot be used together"},
      {{"--fill", "a.csv", "-n", "3"}, "options '--fill' and '--count' cannot be used together"},
      {{"--fill", "a.csv", "--format", "csv"},
       "options '--fill' and '--format' cannot be used together"},
      {{"--fill", "a.csv", "--seed", "1"}, "options '--fill' and '--seed' cannot be used together"},
      {{"--policy", "google"}, "option '--policy' needs '--fill'"},
      {{"-n", "2", "--login-column", "x"}, "option '--login-column' needs '--fill'"},
      {{"--fill", "a.csv", "--policy", "Google"},
       "invalid argument 'Google' for '--policy'\nValid arguments are: 'google', 'entra', "
       "'moodle', 'canvas', 'ad', 'nist'"},
      {{"--fill", "-", "--avoid-file", "-"},
       "options '--fill' and '--avoid-file' cannot both read standard input"},
      {{"--fill", "a.csv", "--sheet", "a.csv"}, "'--sheet' and '--fill' name the same file"},
  };
  for (const Case& c : cases) {
    const Result r = Fill(c.args);
    EXPECT_EQ(r.status, kExitUsage) << c.err;
    // Unlike a file that cannot be filled, a wrong use of the options also gets the pointer to
    // --help.
    EXPECT_EQ(r.err, "lintaro-cli: " + c.err + tryHelp);
    EXPECT_EQ(r.out, "");
  }
}

// The letters of a password: its length as the policies count them.
std::size_t Letters(std::string_view password) {
  // Digits and symbols are added to the letters and do not replace any, so a password asked for
  // with 7 letters and one digit has 8 characters and still counts as 7 here.
  return static_cast<std::size_t>(std::count_if(password.begin(), password.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
  }));
}

TEST(FillTest, APolicyIsAFloorUnderTheRulesAsked) {
  TempDir dir;
  WriteFile(dir / "in.csv", "username,password\nana,\nbo,\n");
  const std::string file = (dir / "in.csv").string();
  // Runs --fill on the two-row file with the options given and returns its two passwords. `args`
  // is taken by value, so putting --fill in front does not touch the caller's list.
  const auto passwords = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--fill", file});
    const Result r = Fill(args);
    EXPECT_EQ(r.status, kExitOk) << r.err;
    return PasswordsIn(r.out, "username,password\nana,<PW>\nbo,<PW>\n");
  };
  // Each entry gives the options, the number of letters expected and whether a symbol should
  // appear. A length above the floor stays (google with 20), one equal to it is accepted (ad with
  // 7), and a length that was not asked for directly is raised: the default 10 and the one worked
  // out from --bits 20 both become 15 under nist.
  for (const auto& [args, letters, symbol] :
       std::vector<std::tuple<std::vector<std::string>, std::size_t, bool>>{
           {{"--policy", "nist"}, 15, false},  // raised from 10
           {{"--policy", "google", "-l", "20"}, 20, false},
           {{"--policy", "nist", "--bits", "20"}, 15, false},  // raised from what 20 bits need
           {{"--policy", "moodle", "--require", "symbol,upper"}, 10, true},
           {{"--policy", "google", "--require", "symbol"}, 10, true},
           {{"--policy", "ad", "-l", "7"}, 7, false}}) {
    for (const std::string& password : passwords(args)) {
      EXPECT_EQ(Letters(password), letters) << password;
      // Checked both ways: a symbol has to be there when the policy or --require asks for one, and
      // must not turn up when neither does.
      EXPECT_EQ(password.find_first_of("%+-.@_") != std::string::npos, symbol) << password;
    }
  }
  // The classes both name count once: one capital, one digit.
  for (const std::string& password : passwords({"--policy", "entra", "--require", "upper,digit"})) {
    EXPECT_EQ(std::count_if(password.begin(), password.end(), ::isupper), 1) << password;
    EXPECT_EQ(std::count_if(password.begin(), password.end(), ::isdigit), 1) << password;
  }
  EXPECT_EQ(WithPolicy({.upper = true}, SignInPolicy::kEntra).upper, true);
  // The last argument decides what happens under the floor of 7. With false, 5 is raised to 7;
  // with true, as for a length the user gave, 6 throws kBelowPolicyLength.
  EXPECT_EQ(LengthUnder(SignInPolicy::kAd, 5, false), 7);
  EXPECT_EQ(CategoryOf([] { LengthUnder(SignInPolicy::kAd, 6, true); }),
            ErrorCategory::kBelowPolicyLength);
  EXPECT_TRUE(IsRefusedRequest(ErrorCategory::kBelowPolicyLength));
  EXPECT_TRUE(IsRefusedRequest(ErrorCategory::kImportFile));
}

// People whose names are made of syllables Lintaro draws, so that a password of 7 letters
// holds a part of a name often without the rule.
std::vector<Person> Roster(std::size_t count) {
  const std::vector<std::string> first = {"Ana", "Eva", "Ida", "Ole", "Uma", "Ari", "Eli", "Obi"};
  const std::vector<std::string> last = {"Kato", "Sato", "Lima", "Mori", "Nodo", "Ek", "Ruiz"};
  std::vector<Person> people;
  for (std::size_t i = 0; i < count; ++i) {
    // The first name changes with each person and the last name after every 8, so all 56 pairs
    // occur before one repeats. Person 9 gets "Eva" and, from 9 / 8 % 7 = 1, "Sato".
    const std::string& a = first[i % first.size()];
    const std::string& b = last[i / first.size() % last.size()];
    // The number at the end keeps the logins apart, since a file with the same login twice is
    // refused. Person 9 becomes login "evsato9" with the name "Eva Sato-Pe", whose "Pe" is too
    // short to count as a part.
    people.push_back({Lower(a.substr(0, 2) + b) + std::to_string(i), {a + " " + b + "-Pe"}});
  }
  return people;
}

TEST(FillTest, AdPasswordsHoldNoPartOfTheirPersonsNames) {
  TempDir dir;
  std::string csv = "username,password,full_name\n";
  const std::vector<Person> people = Roster(2000);
  // Written without quoting, which works because no login or name of the roster holds a comma, a
  // quote or a line end.
  for (const Person& person : people) csv += person.login + ",," + person.names[0] + "\n";
  WriteFile(dir / "in.csv", csv);
  // Seven letters is the lowest length 'ad' takes. The column is asked for as "FULL_NAME " to show
  // that case and a blank at the end do not matter when it is looked up.
  const Result r = Fill({"--fill", (dir / "in.csv").string(), "--policy", "ad", "-l", "7",
                         "--name-column", "FULL_NAME "});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  std::string expected = "username,password,full_name\n";
  for (const Person& person : people) expected += person.login + ",<PW>," + person.names[0] + "\n";
  const std::vector<std::string> passwords = PasswordsIn(r.out, expected);
  ASSERT_EQ(passwords.size(), people.size());
  for (std::size_t i = 0; i < people.size(); ++i)
    ASSERT_EQ(Breaks("ad", passwords[i], people[i]), "") << passwords[i];

  // Windows' parts: the login whole and before its '@', the names split at its delimiters.
  const NameRule rule({.login = "Ana.Kato@x.example", .names = {"Ana-Lu O'Neil", "Kim#Li_x"}});
  const std::vector<std::string> parts(rule.parts().begin(), rule.parts().end());
  EXPECT_EQ(parts,
            (std::vector<std::string>{"ana.kato@x.example", "ana.kato", "ana", "o'neil", "kim"}));
  EXPECT_TRUE(rule.Holds("xANAx"));
  EXPECT_TRUE(rule.Holds("eKim4"));
  // "kato" occurs just inside the login, which is not split, so it is no part of its own; and
  // "ankato" does not contain "ana".
  EXPECT_FALSE(rule.Holds("anKato"));
  // Compatibility forms count as the letters they read as.
  EXPECT_TRUE(NameRule({.login = "x", .names = {"\xEF\xBC\xA1na"}}).Holds("ANA"));
}

// A source that hands out the draws it was given, for enumerating every password.
struct ScriptedSource {
  // Handed out in order whatever range is asked for, so the script has to follow the exact order
  // in which the composer and Decorate draw. One draw more than was scripted makes at() throw
  // std::out_of_range and fails the test.
  std::vector<int> draws;
  std::size_t next = 0;
  int DrawIndex(int) { return draws.at(next++); }
  int DrawUniform(int) { return draws.at(next++); }
};

// Every password of `length` letters under `rules` with its chance, made by the composer and
// Decorate themselves from every combination of draws.
std::map<std::string, double> AllPasswords(int length, const PasswordRules& rules) {
  // Keyed by the finished password, because different draws can lead to the same text. Their
  // chances are then added up, and the strength figures need that sum.
  std::map<std::string, double> all;
  // The chance that the start class drawn is a vowel one. Classes 0 to kLastConsonantStart are the
  // consonant starts, hence the + 1. If there were 5 classes and the last consonant one were
  // number 3, this would be 1 - 4/5 = 0.2. The 1.0 keeps the division from being done in integers.
  const double vowelFirst = 1 - (kLastConsonantStart + 1.0) / kStartClasses;
  // Works like an odometer: one wheel for each letter drawn, each running from 0 to kDrawnEntries
  // - 1.
  std::vector<int> letters(static_cast<std::size_t>(length), 0);
  for (const bool vowel : {true, false}) {
    for (;;) {
      // One class stands for its whole group, the last for the vowel starts and 0 for the
      // consonant ones. The weight of the group enters through `vowelFirst`, so the other classes
      // need no runs of their own.
      ScriptedSource source{{vowel ? kStartClasses - 1 : 0}};
      for (const int letter : letters) source.draws.push_back(letter);
      PasswordBuffer drawn{};
      ComposeLetters(source, std::span(drawn), length);
      const std::string_view text(drawn.data(), static_cast<std::size_t>(length));
      // The chance of the start group times 1 / kDrawnEntries for each letter drawn, as the
      // entries are equally likely.
      const double chance =
          (vowel ? vowelFirst : 1 - vowelFirst) * std::pow(1.0 / kDrawnEntries, length);
      // The number of letters the capital can fall on, which sets how many values its draw can
      // take.
      const int capitals =
          static_cast<int>(std::count_if(text.begin(), text.end(), HasPlainCapital));
      // With no letter to capitalise the loop still runs once, so such a text gets its digit and
      // is not lost from the total.
      for (int capital = 0; capital < std::max(capitals, 1); ++capital)
        for (int digit = 0; digit < 8; ++digit)
          for (int place = 0; place < length; ++place) {
            ScriptedSource decorations{{capital, digit, place}};
            // Decorate draws for a capital only when the rule asks for one and a letter can take
            // it. Otherwise the scripted draw is removed, or it would be read as the digit's and
            // shift the ones after it.
            if (!rules.upper || capitals == 0) decorations.draws.erase(decorations.draws.begin());
            std::array<char, kMaxDecoratedBytes> out{};
            const std::size_t size = Decorate(decorations, text, rules, out);
            // The text's chance is shared equally among its decorations. With 2 possible capitals
            // and a length of 3 there are 2 * 8 * 3 = 48 of them, and each adds chance / 48.
            all[std::string(out.data(), size)] += chance / std::max(capitals, 1) / 8 / length;
          }
      // Steps the odometer, first wheel fastest: a wheel that reaches kDrawnEntries goes back to 0
      // and carries to the next. When the carry runs past the last wheel, all combinations are
      // done and the wheels are all at 0 again, ready for the other start group.
      std::size_t i = 0;
      while (i < letters.size() && ++letters[i] == kDrawnEntries) letters[i++] = 0;
      if (i == letters.size()) break;
    }
  }
  return all;
}

TEST(FillTest, TheNameRulesFigureIsABoundOfWhatItLeaves) {
  const PasswordRules rules{.upper = true, .digit = true};
  // Kept this short because the number of texts grows as a power of the length, and all of them
  // are listed in memory.
  constexpr int kLength = 3;
  const std::map<std::string, double> all = AllPasswords(kLength, rules);
  double total = 0;
  for (const auto& [password, chance] : all) total += chance;
  // The chances must add up to 1, which shows that the listing leaves out no draw and weighs none
  // twice. The figures below mean nothing without it, so the test stops here if it fails.
  ASSERT_NEAR(total, 1, 1e-9);
  const Strength base = PasswordStrength(kLength, rules);
  // Covers a part found in both login and name, several parts from the names alone, and logins
  // with a digit inside. "Ru" and "Ek" are too short to count, so for the last person the login
  // "zu5" is the only part.
  for (const ImportPerson& person :
       std::vector<ImportPerson>{{.line = 2, .login = "ana", .names = {"Ana Ek"}},
                                 {.line = 3, .login = "x", .names = {"Obi", "Ida-Eli"}},
                                 {.line = 4, .login = "e2k", .names = {}},
                                 {.line = 5, .login = "zu5", .names = {"Ru Ek"}}}) {
    SCOPED_TRACE(person.login);
    const NameRule rule(person);
    // `left` is the chance that a password drawn passes the rule, and `best` the chance of the
    // likeliest one that passes.
    double left = 0, best = 0;
    for (const auto& [password, chance] : all)
      if (!rule.Holds(password)) {
        left += chance;
        best = std::max(best, chance);
      }
    // The exact Shannon entropy of what remains. Each chance is divided by `left`, since the
    // passwords that pass have to add up to 1 again.
    double shannon = 0;
    for (const auto& [password, chance] : all)
      if (!rule.Holds(password)) shannon -= chance / left * std::log2(chance / left);
    const NameRuleStrength bound = WorstNameRuleStrength({&person, 1}, kLength, rules, base, 1);
    // Shows that the rule really takes something from this person, so the bounds are tested on a
    // case where they matter.
    EXPECT_LT(left, 1);
    EXPECT_EQ(bound.line, person.line);
    // The exact worst case is that of the likeliest password left. With a best of 0.001 and 0.98
    // left it is log2(980), about 9.94 bits. The bound may lie below the exact figure but not
    // above it; 1e-9 allows for rounding.
    EXPECT_LE(bound.bound.worstCase, -std::log2(best / left) + 1e-9);
    EXPECT_LE(bound.bound.shannon, shannon + 1e-9);
    // Not a bound that says nothing.
    EXPECT_GT(bound.bound.worstCase, base.worstCase - 1);
  }
  // A person whose parts no password can hold keeps the exact figure.
  const ImportPerson nobody{.line = 7, .login = "wyq", .names = {"Jo Wyn"}};
  const NameRuleStrength exact = WorstNameRuleStrength({&nobody, 1}, kLength, rules, base, 1);
  // Compared for equality, without a tolerance: where the rule takes nothing, the base figure has
  // to come back as it is and not as the result of a new calculation.
  EXPECT_EQ(exact.bound.worstCase, base.worstCase);
  EXPECT_EQ(exact.bound.shannon, base.shannon);
}

TEST(FillTest, EntropyGivesTheFiguresOfTheRulesInForce) {
  TempDir dir;
  WriteFile(dir / "in.csv", "username,password,firstname,lastname\nana,,Ana,Kato\nwyq,,Jo,Wyn\n");
  const std::string file = (dir / "in.csv").string();
  // Returns what --entropy prints before the count of rows. A run without --fill prints no "filled
  // ", so find gives npos and the whole message is kept; the two kinds of run can then be compared
  // directly.
  const auto entropy = [](std::vector<std::string> args) {
    args.push_back("--entropy");
    const Result r = Fill(args);
    EXPECT_EQ(r.status, kExitOk) << r.err;
    return r.err.substr(0, r.err.find("filled "));
  };
  // Exactly those of the same classes, length and words without --fill.
  EXPECT_EQ(entropy({"--fill", file, "--policy", "entra"}),
            entropy({"-l", "10", "--require", "upper,digit"}));
  EXPECT_EQ(entropy({"--fill", file, "--policy", "nist"}), entropy({"-l", "15", "--avoid"}));
  // No policy is named here; the header "username" makes it a moodle file, whose policy adds a
  // symbol to the capital and the digit.
  EXPECT_EQ(entropy({"--fill", file}), entropy({"-l", "10", "--require", "upper,digit,symbol"}));
  const std::string ad = entropy({"--fill", file, "--policy", "ad", "-l", "7"});
  const std::string plain = entropy({"-l", "7", "--require", "upper,digit"});
  // Has to hold before the substr below: the ad run prints the plain figures first and then one
  // more line about the rule against names.
  ASSERT_TRUE(ad.starts_with(plain)) << ad;
  const Strength base = PasswordStrength(7, {.upper = true, .digit = true});
  // The same two people as the rows of in.csv, with the lines they stand on, so that the figures
  // worked out here match those the program prints.
  const std::vector<ImportPerson> people = {{.line = 2, .login = "ana", .names = {"Ana", "Kato"}},
                                            {.line = 3, .login = "wyq", .names = {"Jo", "Wyn"}}};
  const NameRuleStrength worst =
      WorstNameRuleStrength(people, 7, {.upper = true, .digit = true}, base, 1);
  EXPECT_EQ(worst.line, 2u);
  char line[224];
  std::snprintf(line, sizeof line,
                "with the rule against the person's names: at least %.2f bits per password "
                "(worst case at least %.2f), a bound, for the person it takes most from "
                "(line 2)\n",
                worst.bound.shannon, worst.bound.worstCase);
  EXPECT_EQ(ad.substr(plain.size()), line);
  EXPECT_LT(worst.bound.worstCase, base.worstCase);
}

// What the stand-in sheet program was given, as it writes it: "card FIELD FIELD…" lines.
std::string CardsIn(const std::string& sheet) {
  // Keeps the card lines and the --logins argument and drops the rest, so the comparisons do not
  // depend on the other arguments passed to the sheet program. getline takes off each line end,
  // which is put back here.
  std::string cards;
  std::istringstream lines(sheet);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("card ") || line.starts_with("arg --logins"))
      cards.append(line).append("\n");
  return cards;
}

// Each card of a row filled has the person's name as shown (the login where the row has
// none) and the login; the split folder's files are named from the logins.
TEST(FillTest, CardsHoldTheNamesAndLoginsOfTheRowsFilled) {
  TempDir dir;
  // Three kinds of row: one with names to fill, one that keeps its password, and one with a login
  // but no names.
  WriteFile(dir / "in.csv",
            "username,password,firstname,lastname\nana,,Ana,Lima\nbo,Kept-pass1,Bo,Li\ncid,,,\n");
  const std::string expected =
      "username,password,firstname,lastname\nana,<PW>,Ana,Lima\nbo,Kept-pass1,Bo,Li\ncid,<PW>,,\n";
  const Result r = Fill({"--fill", (dir / "in.csv").string(), "--sheet", (dir / "s.pdf").string(),
                         "--qr", "{user}:{password}"},
                        LINTARO_STAND_IN_SHEET);
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const std::vector<std::string> passwords = PasswordsIn(r.out, expected);
  ASSERT_EQ(passwords.size(), 2u);
  // The passwords on the cards have to be those written into the CSV. Bo, whose password was kept,
  // gets no card, and for cid the login stands in the place of the name.
  EXPECT_EQ(CardsIn(ReadFile(dir / "s.pdf")), "arg --logins\ncard Ana Lima ana " + passwords[0] +
                                                  "\ncard cid cid " + passwords[1] + "\n");

  // A separate run draws its own passwords, so they are read from its output again and not
  // compared with those of the first.
  const Result split = Fill({"--fill", (dir / "in.csv").string(), "--split",
                             (dir / "each").string(), "--layout", "letters"},
                            LINTARO_STAND_IN_SHEET);
  ASSERT_EQ(split.status, kExitOk) << split.err;
  const std::vector<std::string> again = PasswordsIn(split.out, expected);
  ASSERT_EQ(again.size(), 2u);
  // One file for each row filled, so there is none for bo.
  EXPECT_EQ(fixture::Entries(dir / "each"), (std::vector<std::string>{"ana.pdf", "cid.pdf"}));
  EXPECT_EQ(CardsIn(ReadFile(dir / "each" / "ana.pdf")),
            "arg --logins\ncard Ana Lima ana " + again[0] + "\n");
  EXPECT_EQ(CardsIn(ReadFile(dir / "each" / "cid.pdf")),
            "arg --logins\ncard cid cid " + again[1] + "\n");
}

// The names are checked as the card shows them, the name beside its login: a name and a
// login that each fit but not together are refused, with the row's line, before any file.
TEST(FillTest, ANameThatDoesNotFitBesideItsLoginIsRefusedFirst) {
  TempDir dir;
  // The stand-in takes more than 64 bytes, its fields joined, for more than a card holds.
  const std::string name(30, 'N'), login(34, 'l');
  WriteFile(dir / "in.csv", "username,password,firstname\nana,,Ana\n" + login + ",," + name + "\n");
  const Result r = Fill({"--fill", (dir / "in.csv").string(), "--sheet", (dir / "s.pdf").string(),
                         "-o", (dir / "out.csv").string()},
                        LINTARO_STAND_IN_SHEET);
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_EQ(r.err, "lintaro-cli: line 3: the user name '" + name + " (" + login +
                       ")' does not fit on a card, even on two lines at 7 pt\n");
  EXPECT_EQ(r.out, "");
  // Neither the CSV nor the PDF may exist after the refusal, though the row before the long one
  // was fine.
  EXPECT_EQ(fixture::Entries(dir.path()), std::vector<std::string>{"in.csv"});
}

// With --must-change, each Google row filled gets TRUE in "Change Password at Next Sign-In",
// which is added at the end of the header and of every row that is not blank where the
// file lacks it: the one change besides the passwords, with the file's own separator,
// quoting and line ends. The rows that keep their passwords keep their cells.
TEST(FillTest, MustChangeMarksTheGoogleRowsFilledAndNothingElse) {
  TempDir dir;
  // The header without the mark's column; the first case appends that column as the sixth.
  const std::string google =
      "First Name [Required],Last Name [Required],Email Address [Required],Password "
      "[Required],Org Unit Path [Required]";
  struct Case {
    const char* what;
    std::string input;
    std::string expected;  // "<PW>" for each password filled
  };
  // In the first case Di's row stops after its third cell: the password becomes the fourth, an
  // empty fifth is put in and TRUE lands in the sixth. Ed's "note" past the header stays where it
  // is. Where the column is added, a row that keeps its password gets an empty cell, so that it is
  // as long as the header.
  const std::vector<Case> cases = {
      {"the column there: CRLF, quoted cells, a blank row, a short row, a cell past it",
       google + ",Change Password at Next Sign-In\r\n"
                "Ana,Lima,ana@x.example,,/S,FALSE\r\n"
                "Bo,\"Li, Jr\",bo@x.example,Kept-pass1,/S,FALSE\r\n"
                ",,,,,\r\n"
                "Cy,Ek,cy@x.example,\"\",/S,\"FALSE\"\r\n"
                "Di,Om,di@x.example\r\n"
                "Ed,Fa,ed@x.example,,/S,,note\r\n",
       google + ",Change Password at Next Sign-In\r\n"
                "Ana,Lima,ana@x.example,<PW>,/S,TRUE\r\n"
                "Bo,\"Li, Jr\",bo@x.example,Kept-pass1,/S,FALSE\r\n"
                ",,,,,\r\n"
                "Cy,Ek,cy@x.example,\"<PW>\",/S,\"TRUE\"\r\n"
                "Di,Om,di@x.example,<PW>,,TRUE\r\n"
                "Ed,Fa,ed@x.example,<PW>,/S,TRUE,note\r\n"},
      {"the column before the passwords, ';' and LF",
       "Email Address [Required];Change Password at Next Sign-In;Password [Required]\n"
       "ana@x.example;;\n"
       "bo@x.example;false;Kept-pass1\n",
       "Email Address [Required];Change Password at Next Sign-In;Password [Required]\n"
       "ana@x.example;TRUE;<PW>\n"
       "bo@x.example;false;Kept-pass1\n"},
      {"the column added: ';', LF, a blank row, a kept row, no line end at the end",
       "First Name [Required];Last Name [Required];Email Address [Required];Password "
       "[Required]\n"
       "Ana;Lima;ana@x.example;\n"
       "\n"
       "Bo;Li;bo@x.example;Kept-pass1\n"
       "Cy;\"Ek; Jr\";cy@x.example;\"\"",
       "First Name [Required];Last Name [Required];Email Address [Required];Password "
       "[Required];Change Password at Next Sign-In\n"
       "Ana;Lima;ana@x.example;<PW>;TRUE\n"
       "\n"
       "Bo;Li;bo@x.example;Kept-pass1;\n"
       "Cy;\"Ek; Jr\";cy@x.example;\"<PW>\";TRUE"},
      {"the column added: a BOM, CRLF, a short row, a blank row of separators",
       "\xEF\xBB\xBF"
       "Email Address [Required],Password [Required],First Name [Required]\r\n"
       "ana@x.example,,Ana\r\n"
       "bo@x.example\r\n"
       ",,\r\n",
       "\xEF\xBB\xBF"
       "Email Address [Required],Password [Required],First Name [Required],Change Password at "
       "Next Sign-In\r\n"
       "ana@x.example,<PW>,Ana,TRUE\r\n"
       "bo@x.example,<PW>,,TRUE\r\n"
       ",,\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "in.csv", c.input);
    const Result r = Fill({"--fill", (dir / "in.csv").string(), "--must-change"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::vector<std::string> passwords = PasswordsIn(r.out, c.expected);
    // An empty person is enough, since the google rule in Breaks looks at neither login nor names.
    for (const std::string& password : passwords)
      EXPECT_EQ(Breaks("google", password, {}), "") << password;
    // Counts the "<PW>" marks by their '<', so no other '<' may stand in an expected text.
    EXPECT_EQ(passwords.size(),
              static_cast<std::size_t>(std::count(c.expected.begin(), c.expected.end(), '<')));
  }
}

// Entra, Moodle and Canvas files have no column for the mark, and a file of no known system
// none known: --must-change is refused, naming the system's own way where it has one; a
// Google file whose column cannot be added at the end is refused with the row's line.
TEST(FillTest, MustChangeIsRefusedWhereTheFileCannotCarryTheMark) {
  TempDir dir;
  const std::string file = (dir / "in.csv").string();
  // Without a final line end, unlike the one in OptionsFillCannotTakeAreBadUsage: the check adds
  // it, because the last case is about the file's content and carries no such hint.
  const std::string tryHelp = "\nTry 'lintaro-cli --help' for more information.";
  const std::string refused = "option '--must-change' cannot be used with '--fill' of ";
  struct Case {
    std::string content;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {FileCases()[1].input,
       {},
       refused +
           "a Microsoft Entra ID file: its bulk create template has no column for a password "
           "to be changed and ignores columns added to it; Microsoft Graph sets it for each "
           "user (passwordProfile's forceChangePasswordNextSignIn)" +
           tryHelp},
      {FileCases()[3].input,
       {},
       refused +
           "a Moodle file: its Upload users takes no column for a password to be changed; the "
           "upload's own setting 'Force password change' at 'All' marks them" +
           tryHelp},
      {FileCases()[4].input,
       {},
       refused + "a Canvas file: its SIS users.csv has no column for a password to be changed" +
           tryHelp},
      // The policy of a system is not its columns.
      {"user;secret\nana;\n",
       {"--login-column", "user", "--password-column", "secret", "--policy", "google"},
       refused +
           "a file of no known system: its headers are not those of Google Workspace, Entra "
           "ID, Moodle or Canvas, so no column of it is known to mark a password to be "
           "changed" +
           tryHelp},
      {"Email Address [Required],Password [Required]\r\nana@x.example,\r\n"
       "bo@x.example,Kept-pass1,a note\r\n",
       {},
       "'" + file +
           "', line 3: the row has more cells than the header, so the column 'Change "
           "Password at Next Sign-In' cannot be added after the header's last"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    WriteFile(dir / "in.csv", c.content);
    // Both a CSV and a sheet are asked for, so the directory listing below shows that neither was
    // begun before the refusal.
    std::vector<std::string> args = {
        "--fill",       file, "-o", (dir / "out.csv").string(), "--sheet", (dir / "s.pdf").string(),
        "--must-change"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Fill(args, LINTARO_STAND_IN_SHEET);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.err, "lintaro-cli: " + c.err + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fixture::Entries(dir.path()), std::vector<std::string>{"in.csv"});
  }
  const Result alone = Fill({"-n", "2", "--must-change"});
  EXPECT_EQ(alone.status, kExitUsage);
  EXPECT_EQ(alone.err,
            "lintaro-cli: option '--must-change' needs '--users' or '--fill'" + tryHelp + "\n");
}

// The cards and letters of a run whose Google rows are marked say so, as --users's do.
TEST(FillTest, MustChangeReachesTheCardsAndLetters) {
  TempDir dir;
  WriteFile(dir / "in.csv",
            "Email Address [Required],Password [Required],First Name [Required]\n"
            "ana@x.example,,Ana\nbo@x.example,Kept-pass1,Bo\n");
  for (const char* layout : {"cards", "letters"}) {
    for (const bool mustChange : {false, true}) {
      SCOPED_TRACE(std::string(layout) + (mustChange ? " marked" : ""));
      std::vector<std::string> args{"--fill",   (dir / "in.csv").string(),
                                    "--sheet",  (dir / "s.pdf").string(),
                                    "--layout", layout};
      if (mustChange) args.emplace_back("--must-change");
      const Result r = Fill(args, LINTARO_STAND_IN_SHEET);
      ASSERT_EQ(r.status, kExitOk) << r.err;
      const std::string sheet = ReadFile(dir / "s.pdf");
      // Checked in both directions: the argument reaches the sheet program when asked for and
      // stays away otherwise, for each layout.
      EXPECT_EQ(sheet.find("arg --must-change\n") != std::string::npos, mustChange) << sheet;
      // Asking for the mark also changes the CSV: ana's row ends in TRUE and bo's in an empty
      // cell. The expected text therefore depends on the option.
      const std::vector<std::string> passwords = PasswordsIn(
          r.out, mustChange ? "Email Address [Required],Password [Required],First Name "
                              "[Required],Change Password at Next Sign-In\n"
                              "ana@x.example,<PW>,Ana,TRUE\nbo@x.example,Kept-pass1,Bo,\n"
                            : "Email Address [Required],Password [Required],First Name "
                              "[Required]\nana@x.example,<PW>,Ana\nbo@x.example,Kept-pass1,Bo\n");
      ASSERT_EQ(passwords.size(), 1u);
      EXPECT_EQ(CardsIn(sheet), "arg --logins\ncard Ana ana@x.example " + passwords[0] + "\n");
    }
  }
}

TEST(ImportFileTest, TheCoreReadsTheColumnsAndSystemAndWritesOnlyTheCells) {
  const ImportFile file(
      "\xEF\xBB\xBF"
      "Email Address [Required];Password [Required];First Name [Required]\r\n"
      "a@x.example;\"\";Ana\r\n;;\r\nb@x.example;;\"B;o\"\r\n",
      "in.csv");
  EXPECT_EQ(file.system(), ImportSystem::kGoogle);
  EXPECT_EQ(file.separator(), ';');
  ASSERT_EQ(file.toFill().size(), 2u);
  EXPECT_EQ(file.toFill()[1].line, 4u);
  // The name comes without the quotes that guard its ';' in the file.
  EXPECT_EQ(file.toFill()[1].ShownName(), "B;o");
  // A password that holds the separator or a quote is quoted; one in a quoted cell stays so.
  const std::vector<std::string_view> passwords = {"ab;c", "d\"e"};
  const SecretBytes filled = file.Filled(passwords);
  EXPECT_EQ(std::string(filled.begin(), filled.end()),
            "\xEF\xBB\xBF"
            "Email Address [Required];Password [Required];First Name [Required]\r\n"
            "a@x.example;\"ab;c\";Ana\r\n;;\r\nb@x.example;\"d\"\"e\";\"B;o\"\r\n");
  // The second password begins with '=', which a spreadsheet would take for a formula, so Filled
  // throws and returns no bytes at all.
  const std::vector<std::string_view> formula = {"ab", "=1"};
  EXPECT_THROW(file.Filled(formula), std::invalid_argument);
  // The system is told from the header names: login_id means Canvas and username Moodle. A login
  // column given by name, here with another case, lets the file be read but does not make it one
  // of a known system.
  EXPECT_EQ(ImportFile("login_id,password\nx,\n", "-").system(), ImportSystem::kCanvas);
  EXPECT_EQ(ImportFile("username,password\nx,\n", "-").system(), ImportSystem::kMoodle);
  EXPECT_EQ(ImportFile("user,password\nx,\n", "-", {.login = "USER"}).system(),
            ImportSystem::kNone);
  // Only Google's template carries the mark; a request for it elsewhere is a fault.
  const std::vector<std::string_view> one = {"abc"};
  EXPECT_THROW(ImportFile("username,password\nx,\n", "-").Filled(one, true), std::invalid_argument);
  // A cell is written once, even where the passwords are asked for in the mark's column.
  const ImportFile odd("Email Address [Required],Change Password at Next Sign-In\nana@x.example,\n",
                       "-", {.password = "Change Password at Next Sign-In"});
  // The password takes the existing column, as asked, so the mark goes into a second column of the
  // same name added at the end. If both went to one cell, one would overwrite the other.
  const SecretBytes marked = odd.Filled(one, true);
  EXPECT_EQ(std::string(marked.begin(), marked.end()),
            "Email Address [Required],Change Password at Next Sign-In,Change Password at Next "
            "Sign-In\nana@x.example,abc,TRUE\n");
  EXPECT_EQ(MustChangeMarkOf(ImportSystem::kGoogle), MustChangeMark::kInRecords);
  for (const ImportSystem other :
       {ImportSystem::kEntra, ImportSystem::kMoodle, ImportSystem::kCanvas, ImportSystem::kNone})
    EXPECT_EQ(MustChangeMarkOf(other), MustChangeMark::kRefused);
}

}  // namespace
}  // namespace lintaro
