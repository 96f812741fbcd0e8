#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "generation/composer.h"
#include "generation/detail/uniform_digits.h"
#include "generation/secure_random.h"

namespace lintaro {
namespace {

// The digits read as one number, most significant first.
template <class Decoder>
Uint128 DecodedValue(typename Decoder::Word word) {
  std::array<typename Decoder::Digit, Decoder::kDigits> digits{};
  Decoder::Decode(word, digits);
  Uint128 value = 0;
  for (const auto digit : digits) {
    EXPECT_LT(digit, Decoder::kRadix);
    value = value * Decoder::kRadix + digit;
  }
  return value;
}

// Every 16-bit word through a decoder built as the 64-bit ones are: each value
// (digit tuple) must come from exactly floor(2^16 / N) accepted words.
template <class Decoder>
void ExpectEveryWordAccountedFor() {
  SCOPED_TRACE(testing::Message() << Decoder::kRadix << "^" << Decoder::kDigits);
  const auto range = static_cast<std::uint32_t>(Decoder::kRange);
  std::vector<std::uint32_t> seen(range, 0);
  for (std::uint32_t r = 0; r < 65536; ++r) {
    const auto word = static_cast<std::uint16_t>(r);
    if (!Decoder::Accept(word)) continue;
    const auto value = static_cast<std::uint32_t>(DecodedValue<Decoder>(word));
    ASSERT_EQ(value, r * range >> 16) << "word " << r;
    ++seen[value];
  }
  for (std::uint32_t x = 0; x < range; ++x) ASSERT_EQ(seen[x], 65536 / range) << "value " << x;
}

TEST(UniformDigitsTest, EveryValueGetsTheSameNumberOfWords) {
  using W = std::uint16_t;
  using D = std::uint32_t;
  ExpectEveryWordAccountedFor<UniformDigits<W, D, 19, 3>>();   // 9 words each, 3805 rejected
  ExpectEveryWordAccountedFor<UniformDigits<W, D, 21, 3>>();   // 7 each
  ExpectEveryWordAccountedFor<UniformDigits<W, D, 361, 1>>();  // pairs, as in 361^7
  ExpectEveryWordAccountedFor<UniformDigits<W, D, 19, 1>>();
  ExpectEveryWordAccountedFor<UniformDigits<W, D, 16, 4>>();  // fills the word: none rejected
}

// The 64-bit decoders, at their real width: the words that stand for value x
// are the r with floor(r * N / 2^64) = x; exactly floor(2^64 / N) of them must
// be accepted, and each must decode to x.
template <class Decoder>
void ExpectShareOfEveryWord() {
  SCOPED_TRACE(testing::Message() << Decoder::kRadix << "^" << Decoder::kDigits);
  const Uint128 n = Decoder::kRange;
  const Uint128 share = (Uint128{1} << 64) / n;
  std::vector<Uint128> values = {0, 1, 2, n / 3, n / 2, n - 2, n - 1};
  std::uint64_t state = 0x9e3779b97f4a7c15u;  // spread the rest over the range
  for (int i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    values.push_back((static_cast<Uint128>(state) * n) >> 64);
  }
  for (const Uint128 x : values) {
    const Uint128 first = ((x << 64) + n - 1) / n;
    const Uint128 end = (((x + 1) << 64) + n - 1) / n;
    Uint128 accepted = 0;
    for (Uint128 r = first; r < end; ++r) {
      const auto word = static_cast<std::uint64_t>(r);
      if (!Decoder::Accept(word)) continue;
      ++accepted;
      ASSERT_TRUE(DecodedValue<Decoder>(word) == x);
    }
    ASSERT_TRUE(accepted == share) << "value " << static_cast<std::uint64_t>(x);
  }
}

TEST(UniformDigitsTest, SixtyFourBitDecodersGiveEveryValueItsShare) {
  ExpectShareOfEveryWord<LetterDigits>();
  ExpectShareOfEveryWord<LetterPairDigits>();
  ExpectShareOfEveryWord<StartDigits>();
}

// Every word through the rule SecureRandom::DrawUniform takes its 64-bit words by, here
// on 8- and 16-bit words: each index must come from exactly floor(2^W / k) accepted
// words, and be the one the word stands for, floor(r * k / 2^W).
template <class Word, class Wide>
void ExpectEveryIndexGetsItsShare(std::uint32_t k) {
  SCOPED_TRACE(testing::Message() << std::numeric_limits<Word>::digits << "-bit words, k = " << k);
  constexpr int kBits = std::numeric_limits<Word>::digits;
  constexpr std::uint32_t kWords = std::uint32_t{1} << kBits;
  std::vector<std::uint32_t> seen(k, 0);
  for (std::uint32_t r = 0; r < kWords; ++r) {
    const auto index = UniformIndex<Word, Wide>(static_cast<Word>(r), static_cast<Word>(k));
    if (!index) continue;
    ASSERT_EQ(*index, r * k >> kBits) << "word " << r;
    ++seen[*index];
  }
  for (std::uint32_t x = 0; x < k; ++x) ASSERT_EQ(seen[x], kWords / k) << "index " << x;
}

TEST(UniformIndexTest, EveryIndexGetsTheSameNumberOfWords) {
  for (std::uint32_t k = 1; k < 256; ++k) {
    ExpectEveryIndexGetsItsShare<std::uint8_t, std::uint16_t>(k);
    if (HasFatalFailure()) return;
  }
  // Every range a password's decorations take and more, then some that leave large,
  // small or no remainders.
  std::vector<std::uint32_t> ranges;
  for (std::uint32_t k = 1; k <= 300; ++k) ranges.push_back(k);
  for (const std::uint32_t k : {1000u, 4096u, 21845u, 21846u, 32767u, 32768u, 32769u, 65535u})
    ranges.push_back(k);
  for (const std::uint32_t k : ranges) {
    ExpectEveryIndexGetsItsShare<std::uint16_t, std::uint32_t>(k);
    if (HasFatalFailure()) return;
  }
}

// Several indices from one word, as a password's decorations take theirs, on 16-bit
// words: for ranges whose product N fits, each tuple of indices must come from exactly
// floor(2^16 / N) kept words, whichever order the indices are read in.
TEST(UniformIndexTest, IndicesFromOneWordAreIndependentAndEven) {
  const std::vector<std::vector<std::uint16_t>> rangeLists = {
      {8, 10, 6, 11}, {7, 8, 9, 6, 2}, {1, 8, 1, 1}, {3}, {5, 5, 5, 5, 5, 5}, {255, 257}};
  for (const auto& ranges : rangeLists) {
    std::uint32_t product = 1;
    for (const auto range : ranges) product *= range;
    SCOPED_TRACE(testing::Message() << ranges.size() << " ranges, " << product << " tuples");
    const auto n = static_cast<std::uint16_t>(product);
    std::vector<std::uint32_t> seen(product, 0);
    for (std::uint32_t r = 0; r < 65536; ++r) {
      const auto word = static_cast<std::uint16_t>(r);
      if (!KeepsWord<std::uint16_t, std::uint32_t>(word, n)) continue;
      // Last index first: each is found on its own.
      std::uint32_t tuple = 0;
      std::uint32_t scale = 1;
      std::uint16_t before = n;
      for (std::size_t j = ranges.size(); j-- > 0;) {
        before = static_cast<std::uint16_t>(before / ranges[j]);
        const auto index = IndexAfter<std::uint16_t, std::uint32_t>(word, before, ranges[j]);
        ASSERT_LT(index, ranges[j]);
        tuple += index * scale;
        scale *= ranges[j];
      }
      // The tuple read as a number, first index most significant, is the value the word
      // stands for.
      ASSERT_EQ(tuple, r * product >> 16) << "word " << r;
      ++seen[tuple];
    }
    for (std::uint32_t x = 0; x < product; ++x) ASSERT_EQ(seen[x], 65536 / product) << x;
  }
}

TEST(SecureRandomTest, DrawsStayInRangeAndTakeFewBytes) {
  struct Case {
    int k;                   // kLetterPairs: one pair at a time
    double maxBytesPerDraw;  // the ideal is about 1.5% lower
  };
  for (const Case c :
       {Case{kDrawnEntries, 0.58}, Case{kStartClasses, 0.625}, Case{kLetterPairs, 1.16}}) {
    SCOPED_TRACE(c.k);
    SecureRandom source;
    constexpr int kDraws = 100'000;
    for (int i = 0; i < kDraws; ++i) {
      const int index = c.k == kLetterPairs ? source.DrawLetterPairs(1)[0] : source.DrawIndex(c.k);
      ASSERT_GE(index, 0);
      ASSERT_LT(index, c.k);
    }
    EXPECT_LE(static_cast<double>(source.bytesConsumed()) / kDraws, c.maxBytesPerDraw);
  }
  // Nothing but the composer's ranges: any other would be decoded wrongly.
  SecureRandom source;
  for (const int k : {1, 7, 20, 256, kLetterPairs})
    EXPECT_THROW(source.DrawIndex(k), std::invalid_argument) << k;
}

TEST(SecureRandomTest, DecodersFillTheirWordsAsTightlyAsPossible) {
  EXPECT_EQ(LetterDigits::kDigits, 14u);
  EXPECT_EQ(LetterPairDigits::kDigits, 7u);
  EXPECT_EQ(StartDigits::kDigits, 13u);
}

// The next key must come from past the output: a key taken from the block's own bytes
// would let anyone who saw one block compute every later one.
TEST(SecureRandomTest, NextKeyIsNotPartOfTheOutput) {
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const auto first = key;
  std::vector<std::uint8_t> block(4096 + key.size());
  detail::NextStreamBlock(key, block);
  EXPECT_NE(key, first);
  const std::span<const std::uint8_t> output(block.data(), 4096);
  EXPECT_EQ(std::search(output.begin(), output.end(), key.begin(), key.end()), output.end());
  EXPECT_TRUE(std::all_of(block.begin() + 4096, block.end(), [](auto b) { return b == 0; }));

  // The same key gives the same block, so the stream is the key's alone.
  auto again = first;
  std::vector<std::uint8_t> same(block.size());
  detail::NextStreamBlock(again, same);
  EXPECT_EQ(same, block);
  EXPECT_EQ(again, key);
}

TEST(SecureRandomTest, LetterPairsInBulkCoverEveryPairEvenly) {
  SecureRandom source;
  std::vector<int> seen(19 * 19, 0);
  constexpr int kPerPair = 2000;
  std::size_t count = 1;
  // Counts of 1 to 15 leave different remainders at each refill; a lost,
  // repeated or zeroed pair would tilt the counts far beyond chance (sd ~45).
  for (int drawn = 0; drawn < 19 * 19 * kPerPair; drawn += static_cast<int>(count)) {
    count = count % SecureRandom::kMaxLetterPairs + 1;
    const auto pairs = source.DrawLetterPairs(count);
    ASSERT_EQ(pairs.size(), count);
    for (const auto pair : pairs) {
      ASSERT_LT(pair, 19 * 19);
      ++seen[pair];
    }
    if (count == 7) source.DrawIndex(19);  // as an odd length does
  }
  for (int pair = 0; pair < 19 * 19; ++pair) {
    EXPECT_NEAR(seen[pair], kPerPair, 400) << "pair " << pair;
  }
  EXPECT_THROW(source.DrawLetterPairs(SecureRandom::kMaxLetterPairs + 1), std::invalid_argument);
}

TEST(SecureRandomTest, PairTablesHoldEveryPairOfTheClassesOnce) {
  const auto check = [](const detail::PairTable& table, const auto& first, const auto& second) {
    std::vector<std::array<char, 2>> expected;
    for (std::size_t a = 1; a < first.size(); ++a)
      for (std::size_t b = 1; b < second.size(); ++b) expected.push_back({first[a], second[b]});
    std::vector<std::array<char, 2>> actual(table.begin(), table.end());
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
  };
  check(detail::kPairTables[0], ConsonantTable, VowelTable);
  check(detail::kPairTables[1], VowelTable, ConsonantTable);
}

TEST(SecureRandomTest, ComposedLettersAlternateAndStayWithinTheLength) {
  constexpr std::string_view kVowels = "aeiou";
  constexpr std::string_view kConsonants = "rtpsdfghklzxcvbnm";
  SecureRandom source;
  for (int length = 1; length <= kPasswordLetters; ++length) {
    SCOPED_TRACE(length);
    for (int n = 0; n < 200; ++n) {
      PasswordBuffer buffer;
      buffer.fill('#');
      ComposeLetters(source, std::span(buffer), length);
      const std::string_view password(buffer.data(), static_cast<std::size_t>(length));
      const bool vowelFirst = kVowels.find(password[0]) != std::string_view::npos;
      for (std::size_t i = 0; i < password.size(); ++i) {
        const bool vowel = (i % 2 == 0) == vowelFirst;
        ASSERT_NE((vowel ? kVowels : kConsonants).find(password[i]), std::string_view::npos)
            << password;
      }
      ASSERT_TRUE(
          std::all_of(buffer.begin() + length, buffer.end(), [](char c) { return c == '#'; }));
    }
  }
}

}  // namespace
}  // namespace lintaro
