// The letter tables, the reproducible generator and the composer of one password.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <span>

namespace lintaro {

// Entry 0 of each table is never drawn (indices are 1..19), so w never occurs and
// the duplicated entries give e 3/19, other vowels 4/19, p and s 2/19.
inline constexpr std::array<char, 20> VowelTable{'e', 'u', 'i', 'o', 'a', 'e', 'u', 'i', 'o', 'a',
                                                 'e', 'u', 'i', 'o', 'a', 'e', 'u', 'i', 'o', 'a'};
inline constexpr std::array<char, 20> ConsonantTable{'w', 'r', 't', 'p', 's', 'd', 'f',
                                                     'g', 'h', 'k', 'l', 'z', 'x', 'c',
                                                     'v', 'b', 'n', 'm', 'p', 's'};

// Letters of a class are entries 1..kDrawnEntries of its table, one draw each.
inline constexpr int kDrawnEntries = 19;
static_assert(VowelTable.size() == kDrawnEntries + 1 && ConsonantTable.size() == kDrawnEntries + 1);
// Both letters of a pair from one draw, for a source that hands out pairs.
inline constexpr int kLetterPairs = kDrawnEntries * kDrawnEntries;
// The first letter's class is a draw over kStartClasses: a vowel above kLastConsonantStart,
// so 11 of the 21 start with a vowel.
inline constexpr int kStartClasses = 21;
inline constexpr int kLastConsonantStart = 9;
static_assert(kLastConsonantStart >= 0 && kLastConsonantStart + 1 < kStartClasses);

inline constexpr int kPasswordLetters = 30;
using PasswordBuffer = std::array<char, kPasswordLetters>;

// A source of uniform indices 0..k-1; the composer asks only for k = kStartClasses and
// k = kDrawnEntries.
template <class S>
concept LetterSource = requires(S& source, int k) {
  { source.DrawIndex(k) } -> std::convertible_to<int>;
};

// The reproducible 32-bit generator: a given seed always yields the same list.
// Predictable by design; real secrets come from SecureRandom.
class PasswordRandom {
 public:
  // A reproducible list depends on every password taking all 31 draws,
  // whatever length the caller writes.
  static constexpr bool kDrawsWholePassword = true;

  explicit PasswordRandom(std::uint32_t seed = 0) { Seed(seed); }

  void Seed(std::uint32_t value) {
    state_ = value;
    Draw();
  }

  int Draw() {
    state_ = state_ * kMultiplier + kIncrement;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }

  int DrawIndex(int k) { return Draw() % 1000 * k / 1000; }

  // An unbiased index 0..k-1 (k at most 32768) for what comes besides the letters:
  // a draw that would favour some values is drawn again.
  int DrawUniform(int k) {
    const int limit = 32768 - 32768 % k;
    for (;;) {
      const int r = Draw();
      if (r < limit) return r % k;
    }
  }

  // Moves on as `draws` calls of Draw() would, in O(log draws): k steps of the affine
  // map x -> a x + c are one affine map, built by squaring, so a list can be split
  // into parts that each start exactly where the one-by-one run would be.
  void Skip(std::uint64_t draws) {
    std::uint32_t multiplier = 1;
    std::uint32_t increment = 0;
    std::uint32_t stepMultiplier = kMultiplier;
    std::uint32_t stepIncrement = kIncrement;
    for (; draws != 0; draws >>= 1) {
      if ((draws & 1) != 0) {
        multiplier *= stepMultiplier;
        increment = increment * stepMultiplier + stepIncrement;
      }
      stepIncrement *= stepMultiplier + 1;
      stepMultiplier *= stepMultiplier;
    }
    state_ = state_ * multiplier + increment;
  }

 private:
  static constexpr std::uint32_t kMultiplier = 22695477u;
  static constexpr std::uint32_t kIncrement = 1u;

  std::uint32_t state_ = 0;
};

template <class S>
inline constexpr bool DrawsWholePassword = requires {
  requires S::kDrawsWholePassword;
};

// What one password takes from such a source: the start, then every letter.
inline constexpr std::uint64_t kDrawsPerWholePassword = kPasswordLetters + 1;

// A source that hands out pairs of letters (indices over kLetterPairs) in bulk,
// so ComposeLetters takes two letters from each index.
template <class S>
concept LetterPairSource = requires(S& source, std::size_t count) {
  { source.DrawLetterPairs(count) } -> std::convertible_to<std::span<const std::uint16_t>>;
};

namespace detail {

// Both letters of a pair for index kDrawnEntries * a + b: entry a + 1 of the first
// class, entry b + 1 of the second; [0] starts with a consonant, [1] with a vowel.
using PairTable = std::array<std::array<char, 2>, kLetterPairs>;
constexpr std::array<PairTable, 2> MakePairTables() {
  std::array<PairTable, 2> tables{};
  constexpr std::size_t kEntries = kDrawnEntries;
  for (std::size_t i = 0; i < tables[0].size(); ++i) {
    tables[0][i] = {ConsonantTable[i / kEntries + 1], VowelTable[i % kEntries + 1]};
    tables[1][i] = {VowelTable[i / kEntries + 1], ConsonantTable[i % kEntries + 1]};
  }
  return tables;
}
inline constexpr std::array<PairTable, 2> kPairTables = MakePairTables();

// Where ComposeLetters puts a password's letters: side by side into a buffer of its own.
struct LettersSideBySide {
  std::span<char, kPasswordLetters> out;

  void Pair(std::size_t i, std::size_t table, std::uint16_t pair) const {
    std::copy_n(kPairTables[table][pair].data(), 2, &out[2 * i]);
  }
  void Letter(std::size_t i, char letter) const { out[i] = letter; }
};

}  // namespace detail

// Hands the first `letters` (at most 30) letters of a new password to `into`: pairs of
// them, the first of a pair at 2 × i, by into.Pair(i, table, pair) for the pair
// kPairTables[table][pair], single ones by into.Letter(i, letter). A source that draws whole
// passwords always takes all 31 draws, whatever `letters` is, so that every later password of a
// reproducible list stays where it was. An `into` with Pairs(pairs, table) takes all the pairs
// at once instead. Always inlined, so that `into` can live in registers: its
// char stores might otherwise alias its own members.
template <LetterSource S, class Into>
[[gnu::always_inline]] inline void ComposeLettersInto(S& source, Into&& into,
                                                      int letters = kPasswordLetters) {
  const auto count = static_cast<std::size_t>(std::clamp(letters, 0, kPasswordLetters));
  const std::size_t drawn = DrawsWholePassword<S> ? kPasswordLetters : count;
  if (drawn == 0) return;
  const bool vowelFirst = source.DrawIndex(kStartClasses) > kLastConsonantStart;
  const auto& first = vowelFirst ? VowelTable : ConsonantTable;
  const auto& second = vowelFirst ? ConsonantTable : VowelTable;
  if constexpr (LetterPairSource<S>) {
    static_assert(!DrawsWholePassword<S>, "a source of pairs draws only the letters it gives");
    const int last = count % 2 != 0 ? source.DrawIndex(kDrawnEntries) + 1 : 0;
    const std::span<const std::uint16_t> pairs = source.DrawLetterPairs(count / 2);
    const std::size_t table = vowelFirst ? 1 : 0;
    if constexpr (requires { into.Pairs(pairs, table); }) {
      into.Pairs(pairs, table);
    } else {
      for (std::size_t i = 0; i < pairs.size(); ++i) into.Pair(i, table, pairs[i]);
    }
    if (count % 2 != 0) into.Letter(count - 1, first[static_cast<std::size_t>(last)]);
  } else {
    // Draws first, into a local array: a char store to `out` might alias the
    // source's state and would force it through memory on every letter.
    std::array<std::uint8_t, kPasswordLetters> entry;
    for (std::size_t i = 0; i < drawn; ++i)
      entry[i] = static_cast<std::uint8_t>(source.DrawIndex(kDrawnEntries) + 1);
    for (std::size_t i = 0; i < count; ++i) into.Letter(i, (i % 2 == 0 ? first : second)[entry[i]]);
  }
}

// Writes the first `letters` (at most 30) letters of a new password to `out`, as
// ComposeLettersInto draws them.
template <LetterSource S>
[[gnu::always_inline]] inline void ComposeLetters(S& source, std::span<char, kPasswordLetters> out,
                                                  int letters = kPasswordLetters) {
  const detail::LettersSideBySide into{out};
  ComposeLettersInto(source, into, letters);
}

// Shannon entropy in bits of one password of `length` letters, from the table
// weights and the 11-to-10 chance of a vowel start (the start shows in the first letter).
double PasswordEntropyBits(int length);

}  // namespace lintaro
