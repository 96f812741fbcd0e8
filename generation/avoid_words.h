// Words a password must not hold: the lists, the automaton that finds them in a
// password's letters, and the exact strength of the passwords they leave.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generation/composer.h"
#include "generation/decorations.h"

namespace lintaro {

// Whether `word` can occur in a password's letters: lower-case letters that the tables
// draw, vowels and consonants alternating, at most kPasswordLetters of them. A word that
// cannot would never be found.
bool CanOccur(std::string_view word);

// The most a word list file may hold: lists are short, and the automaton grows with them.
inline constexpr std::size_t kMostAvoidListBytes = 64 * 1024;

// The words of a list's text: one a line, ASCII capitals taken as lower case, blanks
// around a word, from a '#' to the line's end and a leading byte-order mark ignored. Throws
// Error(kAvoidWord), naming `file` and the line, for any other byte, a word of two parts, one that
// cannot occur (CanOccur) or a text over kMostAvoidListBytes.
std::vector<std::string> ParseAvoidWords(std::string_view text, const std::filesystem::path& file);

// A word list's text as ParseAvoidWords takes it, read from `fd` (not closed) or from the
// file at `file`, which errors name. Throws Error: kReadFile with the errno, and
// kAvoidWord (kTooLarge) past kMostAvoidListBytes, without reading further.
std::string ReadAvoidList(int fd, const std::filesystem::path& file);
std::string ReadAvoidList(const std::filesystem::path& file);

// The built-in list's text, as the source tree holds it (avoid-words.txt), compiled in.
std::string_view BuiltInAvoidText();

// Whether a password's letters hold any of a list of words, by one Aho–Corasick
// automaton over them all: a step a letter, each a lookup in a dense table, so that a
// password costs the same however many words there are.
class WordFilter {
 public:
  using State = std::uint32_t;
  static constexpr State kStart = 0;

  // Every word must be one that CanOccur (throws std::invalid_argument otherwise).
  explicit WordFilter(std::span<const std::string> words);

  // The built-in list, made once and shared.
  static std::shared_ptr<const WordFilter> BuiltIn();
  // The built-in list and the words of a list file's `text` (see ParseAvoidWords).
  static std::shared_ptr<const WordFilter> BuiltInAnd(std::string_view text,
                                                      const std::filesystem::path& file);

  // After `letter` (a-z, or A-Z, which counts as lower case): kMatched once any word is
  // complete, and for good.
  State Next(State state, char letter) const noexcept {
    return next_[state * kColumns + (static_cast<unsigned char>(letter) & (kColumns - 1))];
  }
  bool IsMatched(State state) const noexcept { return state == matched_; }
  State states() const noexcept { return matched_ + 1; }

  // Whether `letters` (letters only) hold a listed word. The matched state keeps every
  // move, so the loop need not look at each step; its moves are kept as rows' offsets,
  // which spares a multiplication on the chain of lookups, in 16 bits where they fit,
  // so that the table of a list of a few hundred words stays in the nearest cache.
  bool Holds(std::string_view letters) const noexcept {
    return narrowRows_.empty() ? HoldsIn(rows_.data(), letters)
                               : HoldsIn(narrowRows_.data(), letters);
  }

  // How many passwords HoldingAmong looks at together.
  static constexpr std::size_t kSideBySide = 8;

  // Which of kSideBySide passwords of `letters` lower-case letters each (a-z only), from
  // `first` on and `stride` bytes apart, hold a listed word: bit k for the kth. Their
  // automata walk side by side, so that the lookups of each step overlap rather than
  // wait on one another.
  unsigned HoldingAmong(const char* first, std::size_t stride, std::size_t letters) const noexcept {
    return narrowRows_.empty() ? HoldingIn(rows_.data(), first, stride, letters)
                               : HoldingIn(narrowRows_.data(), first, stride, letters);
  }

  // A walk of the automaton two letters a step, on the pairs as the secure source draws
  // them (pair `pair` of detail::kPairTables[table]), so that no letter is read back; its
  // tables in plain pointers, which a store of a letter cannot be taken to change. Only
  // for a list of at most kMostPairWalkStates states, whose tables stay in the nearest
  // cache.
  static constexpr State kMostPairWalkStates = 256;
  bool WalksPairs() const noexcept { return !pairRows_.empty(); }
  struct PairWalk {
    const std::uint8_t* codes;  // kLetterPairs a table
    const std::uint8_t* rows;   // kPairCodes a state, one table after the other
    const State* next;
    std::size_t tableRows;
    std::size_t matchedState;
    std::size_t state = kStart;

    void Pair(std::size_t table, std::uint16_t pair) {
      state = rows[table * tableRows + state * kPairCodes + codes[table * kLetterPairs + pair]];
    }
    void Letter(char letter) { state = next[state * kColumns + Column(letter)]; }
    bool matched() const { return state == matchedState; }
  };
  PairWalk StartWalk() const noexcept {
    return {pairCodes_.data(), pairRows_.data(), next_.data(), states() * kPairCodes, matched_};
  }

  std::span<const std::string> words() const noexcept { return words_; }

 private:
  // 'a'..'z' and 'A'..'Z' share their low five bits, 1..26.
  static constexpr State kColumns = 32;

  std::vector<std::string> words_;
  std::vector<State> next_;  // kColumns entries a state
  static State Column(char letter) {
    return static_cast<State>(static_cast<unsigned char>(letter) & (kColumns - 1));
  }

  template <class Row>
  bool HoldsIn(const Row* rows, std::string_view letters) const noexcept {
    State row = kStart;
    for (const char letter : letters) row = rows[row + Column(letter)];
    return row == matched_ * kColumns;
  }

  template <class Row>
  unsigned HoldingIn(const Row* rows, const char* first, std::size_t stride,
                     std::size_t letters) const noexcept {
    // Full-width offsets, so that a lower-case letter's 0x60 over its column goes into
    // the lookup's address.
    std::array<std::size_t, kSideBySide> row{};
    for (std::size_t i = 0; i < letters; ++i) {
#pragma GCC unroll 8
      for (std::size_t k = 0; k < kSideBySide; ++k)
        row[k] = rows[row[k] + static_cast<unsigned char>(first[k * stride + i]) - 0x60];
    }
    unsigned holding = 0;
#pragma GCC unroll 8
    for (std::size_t k = 0; k < kSideBySide; ++k)
      holding |= (row[k] == matched_ * kColumns ? 1u : 0u) << k;
    return holding;
  }

  // The distinct pairs of letters of one table: 17 consonants times 5 vowels, with room.
  static constexpr std::size_t kPairCodes = 128;
  std::vector<std::uint8_t> pairCodes_;  // of each table's pairs, one table after the other
  std::vector<std::uint8_t> pairRows_;   // the state after a pair, by code

  std::vector<State> rows_;                // next_ times kColumns
  std::vector<std::uint16_t> narrowRows_;  // the same, where every one fits
  State matched_ = 0;                      // the last state, which every word ends in
};

// The passwords of one length that a list leaves, and their strength.
struct StrengthLeft {
  double share = 1;   // the chance that a drawn password holds no listed word
  Strength strength;  // of a password drawn again until it holds none, decorations included
};

// The exact figures for every length 0..kPasswordLetters at once, by a dynamic programme
// over the automaton's states and the letter tables: for each state (and, for a
// capital, the number of letters that may take it), the chance of reaching it, the sum
// of chance × log2 chance, and the likeliest way there. With no words it gives
// PasswordStrength.
std::array<StrengthLeft, kPasswordLetters + 1> StrengthsLeft(const WordFilter& avoid,
                                                             const PasswordRules& rules);

// The strength of a password of `length` letters (0 to kPasswordLetters) under `rules`:
// over the passwords `avoid` leaves where it is given, else PasswordStrength's.
Strength PasswordStrength(int length, const PasswordRules& rules, const WordFilter* avoid);

// The shortest length (from MinimumLength to 30) whose worst case among the passwords
// `avoid` leaves reaches `bits`.
std::optional<int> LengthForBits(double bits, const PasswordRules& rules, const WordFilter& avoid);

// Drawing again must stay the exception: a list must leave at least this share.
inline constexpr double kLeastShareLeft = 0.5;

// Throws Error(kAvoidLeavesTooFew) where `avoid` leaves less than kLeastShareLeft of
// the passwords of `length` letters.
void CheckShareLeft(int length, const WordFilter& avoid);

}  // namespace lintaro
