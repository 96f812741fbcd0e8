#include "generation/composer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "generation/secure_random.h"

namespace lintaro {
namespace {

std::string Compose(auto& source, int letters = kPasswordLetters) {
  PasswordBuffer buffer{};
  ComposeLetters(source, std::span(buffer), letters);
  return std::string(buffer.begin(), buffer.begin() + std::clamp(letters, 0, kPasswordLetters));
}

TEST(PasswordRandomTest, MatchesGoldenDraws) {
  PasswordRandom random(0);
  for (int expected : {346, 130, 10982, 1090, 11656}) EXPECT_EQ(random.Draw(), expected);
}

TEST(PasswordRandomTest, MatchesGoldenPasswords) {
  const std::map<std::uint32_t, std::array<std::string_view, 3>> golden = {
      {0,
       {"patopihapuzumegovarokaselezeno", "axafasutefacimegopatunociresih",
        "ohizesetafagocukapanocopopuriz"}},
      {1,
       {"sicoxosoruzilihakupasadedubuco", "ivusazilukomibicokinupogubaxoc",
        "omubadikukipofakosupopohofumuf"}},
  };
  for (const auto& [seed, passwords] : golden) {
    PasswordRandom random;
    random.Seed(seed);
    for (const auto expected : passwords) EXPECT_EQ(Compose(random), expected) << "seed " << seed;
  }
}

struct SkipCase {
  std::uint32_t seed;
  std::uint64_t draws;
};

TEST(PasswordRandomTest, SkipLandsWhereOneDrawAtATimeWould) {
  // Powers of two and their neighbours exercise every bit of the squaring.
  const SkipCase cases[] = {{0, 0},
                            {0, 1},
                            {7, 2},
                            {7, 3},
                            {7, 31},
                            {99, 1000},
                            {5, 4096},
                            {5, 4097},
                            {0xFFFFFFFF, 65535},
                            {12345, (1u << 20) + 7},
                            {3, 31 * 5462}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.draws << " draws");
    PasswordRandom stepped(c.seed);
    PasswordRandom skipped(c.seed);
    for (std::uint64_t i = 0; i < c.draws; ++i) stepped.Draw();
    skipped.Skip(c.draws);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(skipped.Draw(), stepped.Draw());
  }
}

TEST(PasswordRandomTest, SkipBeyondThirtyTwoBitsOfDraws) {
  // A long list takes more than 2^32 draws; the generator's period is exactly 2^32.
  const std::uint64_t period = std::uint64_t{1} << 32;
  for (const std::uint64_t draws : {period, 3 * period, 31 * std::uint64_t{0x7FFFFFFF}}) {
    SCOPED_TRACE(draws);
    PasswordRandom whole(42);
    PasswordRandom inParts(42);
    PasswordRandom reduced(42);
    whole.Skip(draws);
    inParts.Skip(draws / 3);
    inParts.Skip(draws - draws / 3);
    reduced.Skip(draws % period);
    const int next = whole.Draw();
    EXPECT_EQ(inParts.Draw(), next);
    EXPECT_EQ(reduced.Draw(), next);
  }
}

TEST(PasswordRandomTest, DrawIndexStaysInRangeForEveryResidue) {
  // The integer form must agree with the floating-point rule r * 0.001 * k, where r is
  // the draw mod 1000, until every residue has come.
  for (const int k : {19, 21}) {
    PasswordRandom draws(5);
    PasswordRandom indices(5);
    std::vector<bool> seen(1000, false);
    int residues = 0;
    for (int i = 0; residues < 1000 && i < 1'000'000; ++i) {
      const int r = draws.Draw() % 1000;
      const int index = indices.DrawIndex(k);
      ASSERT_EQ(index, static_cast<int>(r * 0.001 * k)) << "r=" << r << " k=" << k;
      ASSERT_GE(index, 0);
      ASSERT_LT(index, k);
      if (!seen[static_cast<std::size_t>(r)]) {
        seen[static_cast<std::size_t>(r)] = true;
        ++residues;
      }
    }
    EXPECT_EQ(residues, 1000) << k;
  }
}

// Counts the draws that a composition makes.
struct CountingSource {
  static constexpr bool kDrawsWholePassword = PasswordRandom::kDrawsWholePassword;
  PasswordRandom random{7};
  int draws = 0;
  int DrawIndex(int k) {
    ++draws;
    return random.DrawIndex(k);
  }
};

TEST(ComposerTest, ReproduciblePasswordTakesThirtyOneDrawsAtEveryLength) {
  for (int letters = -1; letters <= kPasswordLetters + 1; ++letters) {
    SCOPED_TRACE(letters);
    CountingSource source;
    for (int i = 1; i <= 10; ++i) {
      Compose(source, letters);
      EXPECT_EQ(source.draws, 31 * i);
    }
    // Each is the start of the whole password, and what follows is unmoved.
    PasswordRandom whole(7);
    PasswordRandom shortened(7);
    for (int i = 0; i < 10; ++i) {
      const std::string expected = Compose(whole).substr(0, std::clamp(letters, 0, 30));
      EXPECT_EQ(Compose(shortened, letters), expected);
    }
    EXPECT_EQ(Compose(source.random), Compose(whole));
  }
}

// The weights as written down for users, not as read from the tables: a changed
// table letter must fail here, whatever the sampling tests derive from the tables.
TEST(LetterTablesTest, DrawnEntriesGiveTheDocumentedWeights) {
  const auto weights = [](const auto& table) {
    std::map<char, int> counts;
    for (std::size_t i = 1; i < table.size(); ++i) ++counts[table[i]];
    return counts;
  };
  EXPECT_EQ(weights(VowelTable),
            (std::map<char, int>{{'a', 4}, {'e', 3}, {'i', 4}, {'o', 4}, {'u', 4}}));
  std::map<char, int> consonants;
  for (const char c : std::string_view("rtdfghklzxcvbnm")) consonants[c] = 1;
  consonants['p'] = consonants['s'] = 2;
  EXPECT_EQ(weights(ConsonantTable), consonants);  // and never w
}

bool IsVowel(char c) { return std::string_view("aeiou").find(c) != std::string_view::npos; }

template <class Source>
void ExpectAlternatingLetters(Source& source) {
  const std::string_view consonants = "rtpsdfghklzxcvbnm";
  for (int i = 0; i < 20000; ++i) {
    const std::string password = Compose(source);
    for (std::size_t j = 0; j < password.size(); ++j) {
      const char c = password[j];
      ASSERT_TRUE(IsVowel(c) || consonants.find(c) != std::string_view::npos)
          << "unexpected letter in " << password;
      if (j > 0) {
        ASSERT_NE(IsVowel(c), IsVowel(password[j - 1])) << password;
      }
    }
  }
}

TEST(ComposerTest, AlternatesClassesAndUsesOnlyTableLetters) {
  PasswordRandom reproducible(12345);
  ExpectAlternatingLetters(reproducible);
  SecureRandom secure;
  ExpectAlternatingLetters(secure);
}

// Letter frequencies against the table weights, and the vowel-start share.
struct Tally {
  std::map<char, double> vowels, consonants;
  double vowelTotal = 0, consonantTotal = 0, vowelStarts = 0, passwords = 0;

  void Add(const std::string& password) {
    ++passwords;
    if (IsVowel(password[0])) ++vowelStarts;
    for (char c : password) {
      if (IsVowel(c)) {
        ++vowels[c];
        ++vowelTotal;
      } else {
        ++consonants[c];
        ++consonantTotal;
      }
    }
  }
};

// weights[i] is the chance of table entry i + 1.
template <std::size_t N>
double ChiSquare(const std::map<char, double>& counts, double total,
                 const std::array<char, N>& table, const std::vector<double>& weights) {
  std::map<char, double> expected;
  for (std::size_t i = 1; i < N; ++i) expected[table[i]] += total * weights[i - 1];
  double chi = 0;
  for (const auto& [letter, e] : expected) {
    const auto it = counts.find(letter);
    const double observed = it == counts.end() ? 0 : it->second;
    chi += (observed - e) * (observed - e) / e;
  }
  return chi;
}

const std::vector<double> kUniform19(19, 1.0 / 19);

// Exact index chances of PasswordRandom: 15-bit draws reduced mod 1000, then
// scaled, so the buckets differ slightly from 1/19.
std::vector<double> ReproducibleWeights(int k) {
  std::vector<double> weights(static_cast<std::size_t>(k));
  for (int v = 0; v < 32768; ++v)
    weights[static_cast<std::size_t>(v % 1000 * k / 1000)] += 1.0 / 32768;
  return weights;
}

template <class Source>
Tally Sample(Source& source, int passwords) {
  Tally tally;
  for (int i = 0; i < passwords; ++i) tally.Add(Compose(source));
  return tally;
}

TEST(ComposerTest, ReproducibleLettersFollowTableWeights) {
  PasswordRandom random(2024);
  const Tally tally = Sample(random, 20000);
  EXPECT_EQ(tally.consonants.count('w'), 0u);
  // Critical values at p = 0.001 for 4 and 16 degrees of freedom.
  const auto weights = ReproducibleWeights(19);
  EXPECT_LT(ChiSquare(tally.vowels, tally.vowelTotal, VowelTable, weights), 18.47);
  EXPECT_LT(ChiSquare(tally.consonants, tally.consonantTotal, ConsonantTable, weights), 39.25);
  // A vowel start comes from index 10..20 of 21.
  const auto start = ReproducibleWeights(21);
  EXPECT_NEAR(tally.vowelStarts / tally.passwords,
              std::accumulate(start.begin() + 10, start.end(), 0.0), 0.012);
}

TEST(ComposerTest, SecureLettersFollowTableWeights) {
  SecureRandom random;
  const Tally tally = Sample(random, 100000);
  EXPECT_EQ(tally.consonants.count('w'), 0u);
  // Critical values at p = 1e-9: a correct source practically never fails them.
  EXPECT_LT(ChiSquare(tally.vowels, tally.vowelTotal, VowelTable, kUniform19), 47.88);
  EXPECT_LT(ChiSquare(tally.consonants, tally.consonantTotal, ConsonantTable, kUniform19), 75.65);
  // 11 of 21; the bound is about six standard deviations.
  EXPECT_NEAR(tally.vowelStarts / tally.passwords, 11.0 / 21.0, 0.0095);
}

TEST(ComposerTest, EntropyMatchesTableWeights) {
  EXPECT_NEAR(PasswordEntropyBits(10), 32.75, 0.01);
  // An odd length ends with a letter of the first class.
  EXPECT_NEAR(PasswordEntropyBits(1), 4.1327, 0.0001);
  EXPECT_NEAR(PasswordEntropyBits(7), 23.1853, 0.0001);
  EXPECT_EQ(PasswordEntropyBits(0), 0);
  EXPECT_EQ(PasswordEntropyBits(-3), 0);
  // Each further pair adds one vowel and one consonant.
  EXPECT_NEAR(PasswordEntropyBits(12) - PasswordEntropyBits(10), 2.3136 + 4.0374, 0.001);
}

}  // namespace
}  // namespace lintaro
