#pragma once

#include <array>
#include <concepts>
#include <cstdint>

namespace lintaro {

// Entry 0 of each table is never drawn (indices are 1..19), so w never occurs and
// the duplicated entries give e 3/19, other vowels 4/19, p and s 2/19.
inline constexpr std::array<char, 20> VowelTable{'e', 'u', 'i', 'o', 'a', 'e', 'u', 'i', 'o', 'a',
                                                 'e', 'u', 'i', 'o', 'a', 'e', 'u', 'i', 'o', 'a'};
inline constexpr std::array<char, 20> ConsonantTable{'w', 'r', 't', 'p', 's', 'd', 'f',
                                                     'g', 'h', 'k', 'l', 'z', 'x', 'c',
                                                     'v', 'b', 'n', 'm', 'p', 's'};

inline constexpr int kPasswordLetters = 30;
using PasswordBuffer = std::array<char, kPasswordLetters>;

// A source of uniform indices 0..k-1; the composer asks only for k = 21 and k = 19.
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
    state_ = state_ * 22695477u + 1u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }

  int DrawIndex(int k) { return Draw() % 1000 * k / 1000; }

 private:
  std::uint32_t state_ = 0;
};

template <class S>
inline constexpr bool DrawsWholePassword = requires {
  requires S::kDrawsWholePassword;
};

// Fills the first `letters` entries (at most 30) of `buffer`; with letters = 30
// this is the whole password, made with exactly 31 draws.
template <LetterSource S>
const PasswordBuffer& ComposePassword(S& source, PasswordBuffer& buffer,
                                      int letters = kPasswordLetters) {
  if (letters <= 0) return buffer;
  const bool vowelFirst = source.DrawIndex(21) > 9;
  const auto& first = vowelFirst ? VowelTable : ConsonantTable;
  const auto& second = vowelFirst ? ConsonantTable : VowelTable;
  for (int i = 0; i < letters; ++i) {
    const auto& table = i % 2 == 0 ? first : second;
    buffer[static_cast<std::size_t>(i)] = table[static_cast<std::size_t>(source.DrawIndex(19) + 1)];
  }
  return buffer;
}

// Shannon entropy in bits of one password of `length` letters, from the table
// weights and the 11-to-10 chance of a vowel start (the start shows in the first letter).
double PasswordEntropyBits(int length);

}  // namespace lintaro
