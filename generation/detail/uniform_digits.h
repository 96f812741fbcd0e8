#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

namespace lintaro {

// Turns one random word into `Digits` independent, exactly uniform digits in base
// `Radix`, so a letter costs about log2(Radix) bits instead of a whole byte.
//
// A word r stands for x = floor(r * N / 2^W) with N = Radix^Digits. Each x has
// floor or ceil of 2^W / N words; rejecting the words whose low product half
// r * N mod 2^W is below 2^W mod N leaves exactly floor(2^W / N) for each x
// (Lemire's method), so x is uniform on 0..N-1, and so is every digit tuple.
// Digit j of x, most significant first, is the high half of the running
// fraction times Radix; no division is needed.
template <class WordType, class Wide, unsigned Radix, unsigned Digits>
struct UniformDigits {
  using Word = WordType;
  static_assert(std::numeric_limits<Word>::is_integer && !std::numeric_limits<Word>::is_signed);
  static constexpr int kWordBits = std::numeric_limits<Word>::digits;
  static_assert(std::numeric_limits<Wide>::digits >= 2 * kWordBits);
  static_assert(Radix >= 2 && Radix <= 65536 && Digits >= 1);
  using Digit = std::conditional_t<(Radix <= 256), std::uint8_t, std::uint16_t>;

  static constexpr Wide Range() {
    Wide n = 1;
    for (unsigned i = 0; i < Digits; ++i) n *= Radix;
    return n;
  }
  static constexpr Wide kRange = Range();
  static_assert(kRange <= (Wide{1} << kWordBits), "the digits must fit one word");
  static constexpr Word kRejectBelow = static_cast<Word>((Wide{1} << kWordBits) % kRange);
  static constexpr unsigned kRadix = Radix;
  static constexpr std::size_t kDigits = Digits;

  static constexpr bool Accept(Word r) {
    return static_cast<Word>(static_cast<Wide>(r) * kRange) >= kRejectBelow;
  }

  // Only for an accepted word.
  static constexpr void Decode(Word r, std::span<Digit, Digits> out) {
    for (std::size_t j = 0; j < Digits; ++j) {
      const Wide product = static_cast<Wide>(r) * Radix;
      r = static_cast<Word>(product);
      out[j] = static_cast<Digit>(product >> kWordBits);
    }
  }
};

// One index over k values (1 <= k) from one word r, or nothing for a rejected word:
// r stands for floor(r * k / 2^W), and rejecting the words whose low product half is
// below 2^W mod k leaves exactly floor(2^W / k) words for each index (Lemire's method,
// as for the digits above, with k known only at run time). That remainder is below k,
// so the division that finds it is made only for a low half below k. KeepsWord tells
// whether a word is kept.
template <class Word, class Wide>
constexpr bool KeepsWord(Word r, Word k) {
  static_assert(std::numeric_limits<Word>::is_integer && !std::numeric_limits<Word>::is_signed);
  constexpr int kWordBits = std::numeric_limits<Word>::digits;
  static_assert(std::numeric_limits<Wide>::digits >= 2 * kWordBits);
  const auto low = static_cast<Word>(static_cast<Wide>(r) * k);
  // 2^W - k in the word's own width, even where the word is promoted to int.
  const auto words = static_cast<Word>(0 - k);
  return low >= k || low >= static_cast<Word>(words % k);
}

template <class Word, class Wide>
constexpr std::optional<Word> UniformIndex(Word r, Word k) {
  if (!KeepsWord<Word, Wide>(r, k)) return std::nullopt;
  return static_cast<Word>((static_cast<Wide>(r) * k) >> std::numeric_limits<Word>::digits);
}

// Several indices from one word that KeepsWord kept for the product N of their ranges:
// r stands for x = floor(r * N / 2^W), uniform on 0..N-1, and the indices are x's digits
// in the mixed base of the ranges, most significant first. The one over `range` that
// follows those whose ranges multiply to `before` is the high half of the fraction that
// taking them one by one (as UniformDigits takes its digits) would leave, r × before
// mod 2^W, times its range; so each is found on its own, not after the others.
template <class Word, class Wide>
constexpr Word IndexAfter(Word r, Word before, Word range) {
  const auto fraction = static_cast<Word>(static_cast<Wide>(r) * before);
  return static_cast<Word>((static_cast<Wide>(fraction) * range) >>
                           std::numeric_limits<Word>::digits);
}

__extension__ using Uint128 = unsigned __int128;

// The number of base-`radix` digits per 64-bit word that gives the most digits per
// word once the rejected words are counted (19^14 and 21^13 fill a word to within
// 0.4% and 0.1%; one digit more would reject far more words).
constexpr unsigned BestDigitsPerWord(unsigned radix) {
  constexpr Uint128 kWords = Uint128{1} << 64;
  unsigned best = 1;
  Uint128 bestDigits = 0;  // digits from all 2^64 words
  Uint128 range = radix;
  for (unsigned digits = 1; range <= kWords; ++digits, range *= radix) {
    const Uint128 total = (kWords - kWords % range) * digits;
    if (total > bestDigits) {
      best = digits;
      bestDigits = total;
    }
  }
  return best;
}

template <unsigned Radix>
using WordDigits = UniformDigits<std::uint64_t, Uint128, Radix, BestDigitsPerWord(Radix)>;

}  // namespace lintaro
