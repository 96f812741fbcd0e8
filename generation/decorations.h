// What a password may carry besides its letters (a capital, a digit, a symbol, groups),
// and the exact strength of the result.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "generation/composer.h"

namespace lintaro {

// Digits and symbols that look like no letter and need no quoting in a shell or a
// CSV file: no 0 or 1 (o, l), no quote, comma, blank or shell operator.
inline constexpr std::string_view kDecorationDigits = "23456789";
inline constexpr std::string_view kDecorationSymbols = "%+-.@_";

struct PasswordRules {
  bool upper = false;   // one letter as a capital, never I or O
  bool digit = false;   // one of kDecorationDigits, inserted after the first letter
  bool symbol = false;  // one of kDecorationSymbols, likewise
  int group = 0;        // letters written in groups of this many; 0: one run
  char separator = '-';

  bool decorated() const { return upper || digit || symbol; }
  bool any() const { return decorated() || group > 0; }
};

// A capital that looks like no other character: any letter but i and o.
constexpr bool HasPlainCapital(char letter) { return letter != 'i' && letter != 'o'; }

// The fewest letters that can carry the rules: a capital needs a consonant, so two.
int MinimumLength(const PasswordRules& rules);

// The most a decorated, grouped password of 30 letters takes.
inline constexpr std::size_t kMaxDecoratedBytes = 2 * kPasswordLetters + 2;

struct Strength {
  double shannon = 0;    // the average information of a password
  double worstCase = 0;  // min-entropy: what the single most likely password gives
};

// The exact strength of a password of `length` letters under `rules`, from the table
// weights; the separators of groups add nothing.
Strength PasswordStrength(int length, const PasswordRules& rules);

// The shortest length (from MinimumLength to 30) whose worst case reaches `bits`: a list
// handed to many people is attacked with the likeliest passwords first, on every account.
std::optional<int> LengthForBits(double bits, const PasswordRules& rules);

// Applies `rules` to `letters` (lower case, at least MinimumLength of them), with draws
// taken from `source` after the letters': the capital's place, then the digit and its
// place, then the symbol and its place, each uniform. Writes the password to `out`
// and returns its length.
template <class S>
std::size_t Decorate(S& source, std::string_view letters, const PasswordRules& rules,
                     std::span<char, kMaxDecoratedBytes> out) {
  std::array<char, kPasswordLetters + 2> shown{};
  std::size_t size = std::min(letters.size(), static_cast<std::size_t>(kPasswordLetters));
  std::copy_n(letters.begin(), size, shown.begin());
  if (rules.upper) {
    std::array<std::size_t, kPasswordLetters> plain{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; ++i)
      if (HasPlainCapital(shown[i])) plain[count++] = i;
    if (count > 0) {
      char& letter =
          shown[plain[static_cast<std::size_t>(source.DrawUniform(static_cast<int>(count)))]];
      letter = static_cast<char>(letter - 'a' + 'A');
    }
  }
  // Anywhere after the first letter, the end included.
  const auto insert = [&](std::string_view choices) {
    const char c =
        choices[static_cast<std::size_t>(source.DrawUniform(static_cast<int>(choices.size())))];
    const auto at = 1 + static_cast<std::size_t>(source.DrawUniform(static_cast<int>(size)));
    std::copy_backward(shown.begin() + static_cast<std::ptrdiff_t>(at),
                       shown.begin() + static_cast<std::ptrdiff_t>(size),
                       shown.begin() + static_cast<std::ptrdiff_t>(size + 1));
    shown[at] = c;
    ++size;
  };
  if (rules.digit) insert(kDecorationDigits);
  if (rules.symbol) insert(kDecorationSymbols);

  std::size_t written = 0;
  int lettersInGroup = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const bool letter =
        (shown[i] >= 'a' && shown[i] <= 'z') || (shown[i] >= 'A' && shown[i] <= 'Z');
    // A separator opens each group after the first, so a digit or symbol drawn at
    // the end of a group stays with it.
    if (letter && rules.group > 0 && lettersInGroup == rules.group) {
      out[written++] = rules.separator;
      lettersInGroup = 0;
    }
    out[written++] = shown[i];
    if (letter) ++lettersInGroup;
  }
  return written;
}

}  // namespace lintaro
