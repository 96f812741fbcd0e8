// The pairs of a list of names, and the user,password list they are written as and read from.
#include "generation/pairs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error_category.h"

namespace lintaro {
namespace {

using fixture::CategoryOf;
constexpr auto kCsv = UserListFormat::kCsv;

// The pairs each seed has always given, whatever composes them: a seeded list of users
// must stay the same list.
TEST(MakePairsTest, ASeedGivesThePairsItAlwaysGave) {
  struct Case {
    const char* name;
    PasswordRules rules;
    bool avoid;
    std::vector<std::string_view> passwords;
  };
  const Case cases[] = {
      {"Plain",
       {},
       false,
       {"patopihapu", "axafasutef", "ohizesetaf", "bafuvopagu", "desavoziso", "linepalapi",
        "fagupibusu"}},
      // The seventh holds a listed word, and is drawn again.
      {"AvoidingWords",
       {},
       true,
       {"patopihapu", "axafasutef", "ohizesetaf", "bafuvopagu", "desavoziso", "linepalapi",
        "ofavosesos"}},
      {"CapitalAndDigit", {.upper = true, .digit = true}, false, {"pato5Pihapu", "usaziluKom7"}},
      {"SymbolInGroups",
       {.symbol = true, .group = 3, .separator = '.'},
       false,
       {"pat.opi+.hap.u", "afa.sut.efa@.c"}},
      {"CapitalAvoidingWords", {.upper = true}, true, {"patoPihapu", "ivusaziLuk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pairs pairs = MakePairs(ParseUserList("alice\nbob\nc\nd\ne\nf\ng\n", kCsv),
                                  {.length = 10,
                                   .rules = c.rules,
                                   .avoid = c.avoid ? WordFilter::BuiltIn() : nullptr,
                                   .seed = 0});
    EXPECT_EQ(pairs.users.names,
              (std::vector<std::string>{"alice", "bob", "c", "d", "e", "f", "g"}));
    ASSERT_EQ(pairs.passwords.size(), 7u);
    for (std::size_t i = 0; i < c.passwords.size(); ++i)
      EXPECT_EQ(pairs.passwords[i].view(), c.passwords[i]);
  }
}

// Checked once, before any password: the length, the share the words leave; the strength
// as the run's rules and words give it; a cancel ends the run.
TEST(MakePairsTest, ChecksTheRequestAndGivesItsStrength) {
  const UserList names = ParseUserList("alice\nbob\ncarol\n", kCsv);
  EXPECT_EQ(CategoryOf([&] { MakePairs(names, {.length = 0}); }), ErrorCategory::kNoLetters);
  EXPECT_EQ(CategoryOf([&] { MakePairs(names, {.length = 31}); }),
            ErrorCategory::kLengthAboveLimit);
  EXPECT_EQ(CategoryOf([&] { MakePairs(names, {.length = 1, .rules = {.upper = true}}); }),
            ErrorCategory::kTooShortForCapital);
  const std::vector<std::string> vowels{"a", "e", "i", "o", "u"};
  const auto everything = std::make_shared<const WordFilter>(vowels);
  EXPECT_EQ(CategoryOf([&] { MakePairs(names, {.length = 6, .avoid = everything}); }),
            ErrorCategory::kAvoidLeavesTooFew);

  for (const bool avoid : {false, true}) {
    const PairsRequest request{
        .length = 12, .rules = {.digit = true}, .avoid = avoid ? WordFilter::BuiltIn() : nullptr};
    std::vector<std::uint64_t> told;
    const Pairs pairs = MakePairs(names, request, [&](std::uint64_t done, std::uint64_t total) {
      EXPECT_EQ(total, 3u);
      told.push_back(done);
      return true;
    });
    const Strength expected = PasswordStrength(12, request.rules, request.avoid.get());
    EXPECT_EQ(pairs.strength.shannon, expected.shannon);
    EXPECT_EQ(pairs.strength.worstCase, expected.worstCase);
    EXPECT_EQ(told, std::vector<std::uint64_t>{3});
    for (const SecretString& password : pairs.passwords) EXPECT_EQ(password.size(), 13u);
  }
  EXPECT_EQ(CategoryOf([&] { MakePairs(names, {}, [](auto, auto) { return false; }); }),
            ErrorCategory::kCancelled);
}

// What the list writes, its reader gives back: quotes and commas in the fields, CRLF line
// ends, names that look like formulas, and a header after a byte-order mark.
TEST(UserCsvTest, WhatIsWrittenReadsBackAsGiven) {
  const UserList users = ParseUserList(
      "\xEF\xBB\xBF"
      "alice\r\n\"q,uo\"te\r\nСмирнов, Иван\r\nx=1+2\r\n'=cmd\r\n",
      kCsv);
  const std::vector<std::string_view> passwords{"patopihapu", "pa,ss", "\"quoted\"", "a\"b,c",
                                                "Ab3-cd"};
  Pairs pairs{users, {}, {}};
  for (const std::string_view password : passwords) pairs.passwords.emplace_back(password);
  const SecretString list = UserListText(pairs, kCsv);

  std::string_view rest = list;
  std::vector<std::string_view> lines;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    ASSERT_NE(end, std::string_view::npos) << "every line ends with CRLF";
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  ASSERT_EQ(lines.size(), users.names.size() + 1);
  EXPECT_TRUE(IsUserListHeader(lines[0]));
  for (std::size_t i = 0; i < users.names.size(); ++i) {
    SCOPED_TRACE(users.names[i]);
    EXPECT_EQ(lines[i + 1].find('\n'), std::string_view::npos);
    const std::optional<UserRecord> record = ParseUserRecord(lines[i + 1]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, users.names[i]);
    EXPECT_EQ(record->password.view(), passwords[i]);
  }
  EXPECT_EQ(lines[2], "\"\"\"q,uo\"\"te\",\"pa,ss\"");

  // A formula never reaches the list: its name is refused before any password.
  EXPECT_EQ(CategoryOf([] { ParseUserList("alice\n=HYPERLINK(\"x\")\n", kCsv); }),
            ErrorCategory::kUserName);
  // The header as the companion and spreadsheets write it, and nothing else.
  EXPECT_TRUE(IsUserListHeader("\xEF\xBB\xBFuser,password"));
  for (const std::string_view other :
       {"user,password,", "User,Password", " user,password", "user;password", ""})
    EXPECT_FALSE(IsUserListHeader(other)) << other;
}

// A line is a record only as the list writes one: two fields, a password, whole quotes.
TEST(UserCsvTest, ReadsOnlyWholeRecords) {
  struct Case {
    std::string_view line;
    std::optional<std::pair<std::string_view, std::string_view>> record;
  };
  const Case cases[] = {
      {"alice,abc", {{"alice", "abc"}}},
      {",abc", {{"", "abc"}}},
      {"\"\",\"a\"\"\"", {{"", "a\""}}},
      {"=1+2,abc", {{"=1+2", "abc"}}},
      {"alice", {}},
      {"alice,", {}},
      {"alice,\"\"", {}},
      {"a,b,c", {}},
      {"\"alice,abc", {}},
      {"al\"ice,abc", {}},
      {"\"al\"ice,abc", {}},
      {"alice,\"abc\"x", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const std::optional<UserRecord> record = ParseUserRecord(c.line);
    ASSERT_EQ(record.has_value(), c.record.has_value());
    if (!record) continue;
    EXPECT_EQ(record->name, c.record->first);
    EXPECT_EQ(record->password.view(), c.record->second);
  }
}

}  // namespace
}  // namespace lintaro
