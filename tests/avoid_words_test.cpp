// Words kept out of passwords: the lists, the automaton, the exact strength left and the
// lists drawn with them.
#include "generation/avoid_words.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "error_category.h"
#include "generation/detail/decorated_list.h"
#include "generation/generation_run.h"
#include "test_support.h"

namespace lintaro {
namespace {

using fixture::CategoryOf;

// Each class's letters and their chances, straight from the tables.
std::map<char, double> ChancesOf(const std::array<char, 20>& table) {
  std::map<char, double> chances;
  for (std::size_t i = 1; i < table.size(); ++i) chances[table[i]] += 1.0 / 19;
  return chances;
}

bool HoldsAny(const std::string& letters, std::span<const std::string> words) {
  for (const std::string& word : words)
    if (letters.find(word) != std::string::npos) return true;
  return false;
}

// The figures found by listing every password of `length` letters with its chance and
// leaving out those that hold a word by plain search: nothing shared with the programme.
StrengthLeft CountedLeft(int length, const PasswordRules& rules,
                         std::span<const std::string> words) {
  const auto vowel = ChancesOf(VowelTable);
  const auto consonant = ChancesOf(ConsonantTable);
  struct Password {
    double chance;
    std::string letters;
  };
  std::vector<Password> left;
  double share = 0;
  for (const bool vowelFirst : {true, false}) {
    std::vector<Password> strings = {{vowelFirst ? 11.0 / 21 : 10.0 / 21, ""}};
    for (int i = 0; i < length; ++i) {
      const auto& table = (i % 2 == 0) == vowelFirst ? vowel : consonant;
      std::vector<Password> longer;
      for (const auto& [chance, letters] : strings)
        for (const auto& [letter, weight] : table)
          longer.push_back({chance * weight, letters + letter});
      strings = std::move(longer);
    }
    for (auto& password : strings)
      if (!HoldsAny(password.letters, words)) {
        share += password.chance;
        left.push_back(std::move(password));
      }
  }
  double shannon = 0;
  double likeliest = 0;
  for (const auto& [drawn, letters] : left) {
    const double chance = drawn / share;
    double ways = 1;
    if (rules.upper)
      ways = static_cast<double>(std::count_if(letters.begin(), letters.end(), HasPlainCapital));
    if (rules.digit) ways *= 8.0 * length;
    if (rules.symbol) ways *= 6.0 * (length + (rules.digit ? 1 : 0));
    shannon += chance * (-std::log2(chance) + std::log2(ways));
    likeliest = std::max(likeliest, chance / ways);
  }
  return {share, {shannon, -std::log2(likeliest)}};
}

TEST(AvoidWordsTest, EveryBuiltInWordCanOccurAndNoneHoldsAnother) {
  const std::vector<std::string> words = ParseAvoidWords(BuiltInAvoidText(), "avoid-words.txt");
  ASSERT_GE(words.size(), 20u);
  EXPECT_LE(words.size(), 99u);  // reviewed, not a dictionary
  for (const std::string& word : words) {
    EXPECT_TRUE(CanOccur(word)) << word;
    for (const std::string& other : words)
      if (&other != &word) {
        EXPECT_EQ(word.find(other), std::string::npos) << word << " " << other;
      }
  }
  for (const char* word : {"sex", "fag", "cum", "anus", "suka", "nazi", "rape"})
    EXPECT_TRUE(WordFilter::BuiltIn()->Holds(word)) << word;
}

TEST(AvoidWordsTest, WhatCanOccur) {
  for (const char* word : {"a", "x", "sex", "anus", "pa", "ap"})
    EXPECT_TRUE(CanOccur(word)) << word;
  for (const char* word : {"", "aa", "st", "wax", "jam", "yes", "quo", "Sex", "se x"})
    EXPECT_FALSE(CanOccur(word)) << word;
  std::string longest;
  for (int i = 0; i < kPasswordLetters; ++i) longest += i % 2 == 0 ? 'a' : 'b';
  EXPECT_TRUE(CanOccur(longest));
  EXPECT_FALSE(CanOccur(longest + "a"));
}

TEST(AvoidWordsTest, ListFilesReadAsWrittenOrNameTheirFaultyLine) {
  EXPECT_EQ(ParseAvoidWords("# a list\n\nsex\r\n  Anus\t# and a comment\n\tRAPE", "f"),
            (std::vector<std::string>{"sex", "anus", "rape"}));
  EXPECT_EQ(ParseAvoidWords("", "f"), std::vector<std::string>{});
  EXPECT_EQ(ParseAvoidWords("\xef\xbb\xbfsex\n", "f"), std::vector<std::string>{"sex"});
  struct Case {
    std::string text;
    std::size_t line;
    AvoidFault fault;
  };
  for (const Case& c :
       std::vector<Case>{{"sex\ns\xc3\xa9x\n", 2, AvoidFault::kNotALetter},
                         {"se\x01x", 1, AvoidFault::kNotALetter},
                         {"sex\n\nse\rx\n", 3, AvoidFault::kNotALetter},
                         {"bad word\n", 1, AvoidFault::kNotALetter},
                         {"s3x\n", 1, AvoidFault::kNotALetter},
                         {"# w\nwop\n", 2, AvoidFault::kNeverDrawn},
                         {"jap", 1, AvoidFault::kNeverDrawn},
                         {"cunt", 1, AvoidFault::kNoAlternation},
                         {"anus\nsperm\n", 2, AvoidFault::kNoAlternation},
                         {"abababababababababababababababa", 1, AvoidFault::kTooLong},
                         {std::string(kMostAvoidListBytes + 1, '#'), 0, AvoidFault::kTooLarge}}) {
    try {
      ParseAvoidWords(c.text, "words.txt");
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(e.category(), ErrorCategory::kAvoidWord);
      EXPECT_EQ(e.data().line, c.line) << c.text;
      EXPECT_EQ(e.data().avoidFault, c.fault) << c.text;
      EXPECT_NE(std::string(e.what()).find("words.txt"), std::string::npos) << e.what();
    }
  }
}

// Words that overlap, hold one another, end where others begin or inside a longer
// one's beginning ("ud" in "zuda").
const std::vector<std::string> kOverlapping = {"aba", "bab", "abab", "ab",   "ek",
                                               "kek", "seb", "nazi", "zuda", "ud"};

// A list is read only up to its limit, from a file or a device that never ends alike.
TEST(AvoidWordsTest, ListsAreReadNoFurtherThanTheirLimit) {
  fixture::TempDir dir;
  const std::string words = "puta\n" + std::string(kMostAvoidListBytes - 5, '#');
  fixture::WriteFile(dir / "full.txt", words);
  EXPECT_EQ(ReadAvoidList(dir / "full.txt"), words);
  fixture::WriteFile(dir / "over.txt", words + std::string(100, '#'));
  const int fd = ::open((dir / "over.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(CategoryOf([&] { ReadAvoidList(fd, "over.txt"); }), ErrorCategory::kAvoidWord);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(kMostAvoidListBytes + 1));
  ::close(fd);
  try {
    ReadAvoidList("/dev/zero");
    ADD_FAILURE() << "an endless list was taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.data().avoidFault, AvoidFault::kTooLarge);
    EXPECT_STREQ(e.what(), "cannot read '/dev/zero': the word list is larger than 64 KiB");
  }
  EXPECT_EQ(CategoryOf([&] { ReadAvoidList(dir / "absent.txt"); }), ErrorCategory::kReadFile);
}

TEST(WordFilterTest, FindsWhatPlainSearchFinds) {
  std::vector<std::string> words = kOverlapping;
  const auto builtIn = WordFilter::BuiltIn()->words();
  words.insert(words.end(), builtIn.begin(), builtIn.end());
  const WordFilter filter(words);
  // A list long enough that its moves no longer fit in 16 bits.
  std::vector<std::string> many = words;
  std::mt19937 random(7);
  while (many.size() < 4000) {
    std::string word;
    for (int i = 0; i < 7; ++i)
      word += i % 2 == 0 ? ConsonantTable[1 + random() % 19] : VowelTable[1 + random() % 19];
    many.push_back(word);
  }
  const WordFilter large(many);
  ASSERT_GT(large.states() * 32, 65536u);
  ASSERT_LT(filter.states() * 32, 65536u);

  const std::string letters = "abeknsxziuzdoqrtp";
  // Fewer texts for the long list, which plain search takes long over.
  for (const auto& [automaton, list, texts] :
       {std::tuple{&filter, &words, 20000}, std::tuple{&large, &many, 2000}}) {
    for (int n = 0; n < texts; ++n) {
      std::string text;
      for (int i = static_cast<int>(random() % 12); i > 0; --i)
        text += letters[random() % letters.size()];
      ASSERT_EQ(automaton->Holds(text), HoldsAny(text, *list)) << text;
    }
    // Texts of one length, side by side, as a block holds passwords.
    for (int n = 0; n < texts / 4; ++n) {
      const std::size_t length = random() % 12;
      std::string block;
      unsigned expected = 0;
      for (unsigned k = 0; k < WordFilter::kSideBySide; ++k) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += letters[random() % letters.size()];
        if (HoldsAny(text, *list)) expected |= 1u << k;
        block += text + "\r\n";
      }
      ASSERT_EQ(automaton->HoldingAmong(block.data(), length + 2, length), expected) << block;
    }
  }
  // Two letters a step, on the pairs as drawn, where the list is short enough.
  ASSERT_TRUE(filter.WalksPairs());
  EXPECT_FALSE(large.WalksPairs());
  for (int n = 0; n < 20000; ++n) {
    const std::size_t table = random() % 2;
    const std::size_t length = random() % (kPasswordLetters + 1);
    WordFilter::PairWalk walk = filter.StartWalk();
    std::string text;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
      const auto pair = static_cast<std::uint16_t>(random() % kLetterPairs);
      walk.Pair(table, pair);
      text.append(detail::kPairTables[table][pair].data(), 2);
    }
    if (length % 2 != 0) {
      const auto& tail = table == 0 ? ConsonantTable : VowelTable;
      const char letter = tail[1 + random() % kDrawnEntries];
      walk.Letter(letter);
      text += letter;
    }
    ASSERT_EQ(walk.matched(), HoldsAny(text, words)) << text;
  }
  EXPECT_TRUE(filter.Holds("ANUS"));  // compared without case
  EXPECT_TRUE(filter.Holds("ipoSeX"));
  EXPECT_FALSE(WordFilter(std::vector<std::string>{}).Holds("anything"));
  EXPECT_THROW(WordFilter(std::vector<std::string>{"wax"}), std::invalid_argument);
}

struct RulesCase {
  const char* name;
  PasswordRules rules;
  int longest;
};

void PrintTo(const RulesCase& c, std::ostream* os) { *os << c.name; }

class StrengthLeftTest : public ::testing::TestWithParam<RulesCase> {};

TEST_P(StrengthLeftTest, MatchesEveryPasswordCounted) {
  const PasswordRules& rules = GetParam().rules;
  const WordFilter filter(kOverlapping);
  const auto left = StrengthsLeft(filter, rules);
  for (int length = MinimumLength(rules); length <= GetParam().longest; ++length) {
    const StrengthLeft expected = CountedLeft(length, rules, kOverlapping);
    const StrengthLeft& actual = left[static_cast<std::size_t>(length)];
    EXPECT_NEAR(actual.share, expected.share, 1e-9) << length;
    EXPECT_NEAR(actual.strength.shannon, expected.strength.shannon, 1e-9) << length;
    EXPECT_NEAR(actual.strength.worstCase, expected.strength.worstCase, 1e-9) << length;
  }
  // With no words, every length has what PasswordStrength gives.
  const auto all = StrengthsLeft(WordFilter(std::vector<std::string>{}), rules);
  for (int length = MinimumLength(rules); length <= kPasswordLetters; ++length) {
    const Strength plain = PasswordStrength(length, rules);
    EXPECT_NEAR(all[static_cast<std::size_t>(length)].share, 1.0, 1e-12);
    EXPECT_NEAR(all[static_cast<std::size_t>(length)].strength.shannon, plain.shannon, 1e-9);
    EXPECT_NEAR(all[static_cast<std::size_t>(length)].strength.worstCase, plain.worstCase, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, StrengthLeftTest,
                         ::testing::Values(RulesCase{"Letters", {}, 6},
                                           RulesCase{"Upper", {true, false, false}, 5},
                                           RulesCase{"UpperDigit", {true, true, false}, 5},
                                           RulesCase{"All", {true, true, true}, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StrengthLeftTest, KnownFiguresOfTheBuiltInList) {
  struct Known {
    int length;
    PasswordRules rules;
    double share, shannon, worstCase;
  };
  const auto filter = WordFilter::BuiltIn();
  for (const Known& k :
       std::vector<Known>{{3, {}, 0.998473, 10.479612, 8.674463},
                          {10, {}, 0.971816, 32.713514, 28.370916},
                          {30, {}, 0.899191, 96.117419, 83.217410},
                          {10, {true, true, true}, 0.971816, 48.045009, 43.059166},
                          {30, {true, true, true}, 0.899191, 116.123321, 102.570350}}) {
    const StrengthLeft left = StrengthsLeft(*filter, k.rules)[static_cast<std::size_t>(k.length)];
    EXPECT_NEAR(left.share, k.share, 1e-6) << k.length;
    EXPECT_NEAR(left.strength.shannon, k.shannon, 1e-6) << k.length;
    EXPECT_NEAR(left.strength.worstCase, k.worstCase, 1e-6) << k.length;
  }
  // 10 letters lose a few hundredths of a bit; the likeliest password, left in, gains.
  EXPECT_NEAR(PasswordStrength(10, {}).shannon - StrengthsLeft(*filter, {})[10].strength.shannon,
              0.039, 0.001);
  EXPECT_EQ(LengthForBits(64, {}, *filter), 24);
  EXPECT_EQ(LengthForBits(83.3, {}, *filter), std::nullopt);
  EXPECT_EQ(LengthForBits(83.3, {}), 30);
}

TEST(StrengthLeftTest, ListsThatLeaveLessThanHalfAreRefused) {
  const WordFilter vowels(std::vector<std::string>{"a", "e", "i", "o", "u"});
  EXPECT_EQ(CategoryOf([&] { CheckShareLeft(1, vowels); }), ErrorCategory::kAvoidLeavesTooFew);
  // A consonant start leaves one-letter passwords: 10 of 21.
  try {
    CheckShareLeft(1, vowels);
  } catch (const Error& e) {
    EXPECT_NEAR(e.data().share, 10.0 / 21, 1e-12);
    EXPECT_EQ(e.data().value, 1);
    EXPECT_STREQ(e.what(),
                 "the word list leaves 47.61% of the passwords of 1 letters; at least half must "
                 "remain");
  }
  // These leave more than half up to a length, where the share passes below half.
  const std::vector<std::string> syllables{"pa", "sa", "pu", "su"};
  const WordFilter filter(syllables);
  const auto left = StrengthsLeft(filter, {});
  int firstRefused = 0;
  for (int length = 1; length <= kPasswordLetters && firstRefused == 0; ++length)
    if (left[static_cast<std::size_t>(length)].share < kLeastShareLeft) firstRefused = length;
  ASSERT_GT(firstRefused, 2);
  EXPECT_NO_THROW(CheckShareLeft(firstRefused - 1, filter));
  EXPECT_EQ(CategoryOf([&] { CheckShareLeft(firstRefused, filter); }),
            ErrorCategory::kAvoidLeavesTooFew);
  // The run refuses it too, before it writes anything.
  GenerationOptions options;
  options.avoid = std::make_shared<const WordFilter>(syllables);
  bool written = false;
  options.target = ListStream{[&](std::span<const char>) { written = true; }};
  EXPECT_EQ(CategoryOf([&] {
              GeneratePasswordFile({5, firstRefused}, options);
            }),
            ErrorCategory::kAvoidLeavesTooFew);
  EXPECT_FALSE(written);
}

// The chance of each letter at each place among the passwords `avoid` leaves, from the
// chances of reaching each state forwards and of ending well from it backwards.
std::vector<std::map<char, double>> LetterSharesLeft(const WordFilter& avoid, int length) {
  const auto vowel = ChancesOf(VowelTable);
  const auto consonant = ChancesOf(ConsonantTable);
  const std::size_t states = avoid.states();
  std::vector<std::map<char, double>> shares(static_cast<std::size_t>(length));
  double total = 0;
  for (const bool vowelFirst : {true, false}) {
    const auto tableAt = [&](int i) -> const auto& {
      return (i % 2 == 0) == vowelFirst ? vowel : consonant;
    };
    // ahead[i][s]: the chance that letters i.. from state s hold no word.
    std::vector<std::vector<double>> ahead(static_cast<std::size_t>(length) + 1,
                                           std::vector<double>(states, 0));
    for (std::size_t s = 0; s < states; ++s)
      ahead.back()[s] = avoid.IsMatched(static_cast<WordFilter::State>(s)) ? 0 : 1;
    for (int i = length - 1; i >= 0; --i)
      for (std::size_t s = 0; s < states; ++s)
        for (const auto& [letter, chance] : tableAt(i))
          ahead[static_cast<std::size_t>(i)][s] +=
              chance * ahead[static_cast<std::size_t>(i) + 1]
                            [avoid.Next(static_cast<WordFilter::State>(s), letter)];
    std::vector<double> reach(states, 0);
    reach[WordFilter::kStart] = vowelFirst ? 11.0 / 21 : 10.0 / 21;
    total += reach[WordFilter::kStart] * ahead[0][WordFilter::kStart];
    for (int i = 0; i < length; ++i) {
      std::vector<double> next(states, 0);
      for (std::size_t s = 0; s < states; ++s)
        for (const auto& [letter, chance] : tableAt(i)) {
          const auto to = avoid.Next(static_cast<WordFilter::State>(s), letter);
          shares[static_cast<std::size_t>(i)][letter] +=
              reach[s] * chance * ahead[static_cast<std::size_t>(i) + 1][to];
          if (!avoid.IsMatched(to)) next[to] += reach[s] * chance;
        }
      reach = std::move(next);
    }
  }
  for (auto& place : shares)
    for (auto& [letter, share] : place) share /= total;
  return shares;
}

// A secure list on workers: none of its passwords holds a word, and every place's
// letters are spread as the exact shares of the passwords left say. For the built-in
// list those are close to the table's own weights; for syllables that leave little more
// than half, far from them, so that any redraw but of the whole password shows.
TEST(AvoidedListTest, HoldsNoWordAndKeepsTheRelativeChances) {
  constexpr int kPasswords = 300000;
  const auto syllables =
      std::make_shared<const WordFilter>(std::vector<std::string>{"pa", "sa", "pu", "su"});
  for (const auto& [filter, length] :
       {std::pair{WordFilter::BuiltIn(), 10}, std::pair{syllables, 5}}) {
    ASSERT_GE(StrengthsLeft(*filter, {})[static_cast<std::size_t>(length)].share, kLeastShareLeft);
    std::string list;
    GenerationOptions options;
    options.avoid = filter;
    options.target =
        ListStream{[&](std::span<const char> bytes) { list.append(bytes.data(), bytes.size()); }};
    GeneratePasswordFile({kPasswords, length}, options);
    const auto line = static_cast<std::size_t>(length) + 1;
    ASSERT_EQ(list.size(), kPasswords * line);
    std::vector<std::map<char, int>> counts(static_cast<std::size_t>(length));
    for (std::size_t at = 0; at < list.size(); at += line) {
      const std::string password = list.substr(at, line - 1);
      ASSERT_FALSE(HoldsAny(password, filter->words())) << password;
      for (std::size_t i = 0; i < password.size(); ++i) ++counts[i][password[i]];
    }
    const auto shares = LetterSharesLeft(*filter, length);
    for (std::size_t i = 0; i < shares.size(); ++i) {
      double chiSquare = 0;
      for (const auto& [letter, share] : shares[i]) {
        const double expected = share * kPasswords;
        const double seen = counts[i][letter];
        chiSquare += (seen - expected) * (seen - expected) / expected;
      }
      ASSERT_EQ(shares[i].size(), 22u);
      // 21 degrees of freedom: above 62 one time in a million.
      EXPECT_LT(chiSquare, 62) << length << " letters, place " << i;
    }
  }
}

std::size_t FirstDifference(std::string_view a, std::string_view b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                  a.begin());
}

// A seeded list with words left out is the one of drawing each password again from the
// same generator, however long, decorated or not.
TEST(AvoidedListTest, SeededListsAreReproducible) {
  const auto filter = WordFilter::BuiltIn();
  const auto run = [&](std::int32_t count, const PasswordRules& rules) {
    std::string list;
    GenerationOptions options;
    options.seed = 99;
    options.rules = rules;
    options.avoid = filter;
    options.target =
        ListStream{[&](std::span<const char> bytes) { list.append(bytes.data(), bytes.size()); }};
    GeneratePasswordFile({count, 10}, options);
    return list;
  };
  // Long enough that a plain list would go to the workers.
  constexpr int kCount = 200000;
  const std::string plain = run(kCount, {});
  PasswordRandom source(99);
  std::string expected;
  PasswordBuffer letters{};
  int drawnAgain = 0;
  for (int n = 0; n < kCount; ++n) {
    for (;;) {
      ComposeLetters(source, std::span(letters), 10);
      if (!HoldsAny(std::string(letters.data(), 10), filter->words())) break;
      ++drawnAgain;
    }
    expected.append(letters.data(), 10).append("\n");
  }
  EXPECT_GT(drawnAgain, kCount / 100);
  // Compared whole, not by gtest's diff, which takes far too long on lists this size.
  EXPECT_TRUE(plain == expected) << "first difference at byte " << FirstDifference(plain, expected);
  EXPECT_TRUE(run(kCount, {}) == plain);

  const PasswordRules rules{true, true, false};
  const std::string decorated = run(20000, rules);
  EXPECT_TRUE(run(20000, rules) == decorated);
  for (std::size_t at = 0; at < decorated.size(); at += 12) {
    std::string lower;
    for (const char c : decorated.substr(at, 11))
      if (std::isalpha(static_cast<unsigned char>(c))) lower += static_cast<char>(std::tolower(c));
    ASSERT_EQ(lower.size(), 10u);
    ASSERT_FALSE(HoldsAny(lower, filter->words())) << decorated.substr(at, 11);
  }
}

}  // namespace
}  // namespace lintaro
