// What a password may carry besides its letters (a capital, a digit, a symbol, groups),
// and the exact strength of the result.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "generation/composer.h"
#include "generation/detail/byte_row.h"
#include "generation/detail/uniform_digits.h"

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

// A source that can draw decorations: raw words for several indices at once
// (SecureRandom), or one uniform index at a time.
template <class S>
concept WordSource = requires(S& source) {
  { source.DrawWord() } -> std::same_as<std::uint32_t>;
};
template <class S>
concept DecorationSource = WordSource<S> || requires(S& source, int k) {
  { source.DrawUniform(k) } -> std::convertible_to<int>;
};

namespace detail {

// The set bits of each byte: a popcount instruction is not there on every x86-64, and
// the library call costs more than the tables.
struct ByteBits {
  std::array<std::uint8_t, 256> count{};
  std::array<std::array<std::uint8_t, 8>, 256> place{};  // of each set bit, in order

  constexpr ByteBits() {
    for (std::size_t byte = 0; byte < count.size(); ++byte)
      for (std::uint8_t bit = 0; bit < 8; ++bit)
        if ((byte >> bit & 1) != 0) place[byte][count[byte]++] = bit;
  }
};
inline constexpr ByteBits kByteBits{};

// Which letters of each pair of kPairTables may be a capital: bit 0 the first, bit 1 the
// second.
constexpr std::array<std::array<std::uint8_t, kLetterPairs>, 2> MakePlainInPair() {
  std::array<std::array<std::uint8_t, kLetterPairs>, 2> plain{};
  for (std::size_t table = 0; table < plain.size(); ++table)
    for (std::size_t pair = 0; pair < plain[table].size(); ++pair)
      plain[table][pair] =
          static_cast<std::uint8_t>((HasPlainCapital(kPairTables[table][pair][0]) ? 1 : 0) |
                                    (HasPlainCapital(kPairTables[table][pair][1]) ? 2 : 0));
  return plain;
}
inline constexpr auto kPlainInPair = MakePlainInPair();

}  // namespace detail

// Where each character of a password goes, for one length (0 to 30 letters; none takes
// no decoration) under one set of rules: worked out once for a run, so that each
// password is written straight into its places, every character once, without a scan
// of what is there or a move of it.
class PasswordShape {
 public:
  PasswordShape(int length, const PasswordRules& rules);

  std::size_t length() const noexcept { return length_; }
  bool decorated() const noexcept { return upper_ || digit_ || symbol_; }
  // The bytes of every password of this shape.
  std::size_t size() const noexcept { return size_; }

  // Decorates the first length() of `letters` (lower case) with draws taken from `source`
  // after the letters' and writes the password's size() bytes to `out`, nothing past
  // them. The draws: the capital's place among the letters that may take one, the digit,
  // its place, the symbol and its place, each uniform; from a source of words all from
  // one (a password's decorations take 4 bytes), from any other one draw each, in that
  // order, as every seeded list always was.
  template <DecorationSource S>
  void Write(S& source, std::span<const char, kPasswordLetters> letters, char* out) const {
#if defined(LINTARO_BYTE_ROW)
    if constexpr (WordSource<S>) {
      if (short_) {
        PutTogether(source, detail::ByteRow::Load(letters.data(), length_), out, 0);
        return;
      }
    }
#endif
    const std::uint32_t length = length_;
    std::uint32_t plain = 0;
    if (upper_) {
      for (std::uint32_t i = 0; i < length; ++i) plain |= PlainBit(i, letters[i]);
    }
    Places places;
    if constexpr (WordSource<S>) {
      places = DrawnPlaces(source, plain);
    } else {
      places = PlacesOf(0);
      const auto draw = [&](std::uint32_t range) {
        return static_cast<std::uint32_t>(source.DrawUniform(static_cast<int>(range)));
      };
      const std::uint32_t plainCount = PlainCount(plain);
      if (plainCount > 0) places.capital = SelectPlain(plain, draw(plainCount));
      if (digit_) {
        places.digit = draw(kDigits);
        places.digitAfter = 1 + draw(length);
      }
      if (symbol_) {
        places.symbol = draw(kSymbols);
        SetSymbolPlace(places, draw(length + (digit_ ? 1 : 0)));
      }
    }
    Placed<false> into{out, base_.data(), places.digitAfter, places.symbolAfter};
    for (std::uint32_t i = 0; i < length; ++i) into.Letter(i, letters[i]);
    Finish(places, out);
  }

  // Composes a password's letters from `source` (as ComposeLetters draws them) and
  // writes the password as Write does. A short one from a source of pairs and words is
  // put together in a register, its word drawn after its letters; otherwise each letter
  // goes straight to its place, and from a source of words the decorations' word is drawn
  // first, so that the places are known. Where the caller lets `room` bytes from `out` be
  // written (and writes those past the password again), a short one may take them all.
  template <class S>
  requires LetterSource<S> && DecorationSource<S>
  [[gnu::always_inline]] void Compose(S& source, char* out, std::size_t room = 0) const {
#if defined(LINTARO_BYTE_ROW)
    if constexpr (WordSource<S> && LetterPairSource<S>) {
      if (short_) {
        detail::LettersInRow into;
        ComposeLettersInto(source, into, static_cast<int>(length_));
        PutTogether(source, into.row, out, room);
        return;
      }
    }
#else
    static_cast<void>(room);
#endif
    if constexpr (WordSource<S>) {
      if (decorated()) {
        std::uint32_t word = source.DrawWord();
        Places places = PlacesOf(word);
        std::uint32_t plain = 0;
        if (upper_) {
          Placed<true> into{out, base_.data(), places.digitAfter, places.symbolAfter};
          ComposeLettersInto(source, into, static_cast<int>(length_));
          plain = into.plain;
        } else {
          ComposeLettersInto(
              source, Placed<false>{out, base_.data(), places.digitAfter, places.symbolAfter},
              static_cast<int>(length_));
        }
        Settle(source, word, places, plain, out);
        Finish(places, out);
        return;
      }
    } else if (decorated()) {
      PasswordBuffer letters{};
      ComposeLetters(source, std::span(letters), static_cast<int>(length_));
      Write(source, letters, out);
      return;
    }
    ComposeLettersInto(source, Placed<false>{out, base_.data(), kNowhere, kNowhere},
                       static_cast<int>(length_));
    Finish(PlacesOf(0), out);
  }

 private:
  static constexpr std::uint32_t kNowhere = 2 * kPasswordLetters;
  static constexpr auto kDigits = static_cast<std::uint32_t>(kDecorationDigits.size());
  static constexpr auto kSymbols = static_cast<std::uint32_t>(kDecorationSymbols.size());

  // What one password's decorations drew: how many letters stand before the digit and
  // before the symbol (more than there are when there is none), the characters, the
  // letter that is the capital, and the word they came from.
  struct Places {
    std::uint32_t digitAfter = kNowhere;
    std::uint32_t symbolAfter = kNowhere;
    // The symbol is inserted among the letters and the digit, so it comes first where
    // its place is at or before the digit's.
    bool symbolFirst = false;
    std::uint32_t digit = 0;
    std::uint32_t symbol = 0;
    std::uint32_t capital = kNowhere;
    std::uint32_t word = 0;
  };

  // Writes each letter to its place, and notes which may be the capital.
  template <bool kNotePlain>
  struct Placed {
    char* out;
    const std::uint8_t* base;
    std::uint32_t digitAfter;
    std::uint32_t symbolAfter;
    std::uint32_t plain = 0;

    void Letter(std::size_t i, char letter) {
      out[Place(i)] = letter;
      if constexpr (kNotePlain) plain |= PlainBit(static_cast<std::uint32_t>(i), letter);
    }
    void Pair(std::size_t i, std::size_t table, std::uint16_t pair) {
      const std::array<char, 2>& letters = detail::kPairTables[table][pair];
      out[Place(2 * i)] = letters[0];
      out[Place(2 * i + 1)] = letters[1];
      if constexpr (kNotePlain)
        plain |= std::uint32_t{detail::kPlainInPair[table][pair]} << (2 * i);
    }
    std::uint32_t Place(std::size_t i) const {
      return base[i] + (i >= digitAfter ? 1u : 0u) + (i >= symbolAfter ? 1u : 0u);
    }
  };

#if defined(LINTARO_BYTE_ROW)
  // A password of 8 to 16 bytes put together in one register from its letters side by
  // side, as Write would place them: the capital first, then the separators, then the
  // digit after its letter among the separated ones (so one that follows a group's last
  // letter stays in that group), then the symbol after its letter, and after the digit
  // where that goes first.
  template <WordSource S>
  [[gnu::always_inline]] void PutTogether(S& source, detail::ByteRow row, char* out,
                                          std::size_t room) const {
    Places places = PlacesOf(0);
    if (decorated()) {
      // The capital among the letters that may take one, counted and chosen in the row:
      // with none, the range is 1 and no letter is chosen.
      const detail::ByteRow::Ones plain = row.Neither('i', 'o', length_);
      const std::uint32_t capitals = upper_ ? std::max(detail::ByteRow::Count(plain), 1u) : 1u;
      std::uint32_t word;
      do {
        word = source.DrawWord();
      } while (!KeepsWord<std::uint32_t, std::uint64_t>(word, capitals * placesRange_));
      places = PlacesOf(word);
      if (upper_)
        row.FlipCaseOf(plain,
                       IndexAfter<std::uint32_t, std::uint64_t>(word, placesRange_, capitals));
    }
    for (std::size_t i = 0; i < groupStarts_; ++i)
      row.Insert(base_[groupStart_[i]] - 1u, separator_);
    const auto at = [&](std::uint32_t after) -> std::size_t { return base_[after - 1] + 1u; };
    static constexpr auto kDigitSplats = detail::Splats<kDigits>(kDecorationDigits);
    static constexpr auto kSymbolSplats = detail::Splats<kSymbols>(kDecorationSymbols);
    if (digit_) row.Insert(at(places.digitAfter), kDigitSplats[places.digit]);
    if (symbol_) {
      row.Insert(at(places.symbolAfter) + (digit_ && !places.symbolFirst ? 1u : 0u),
                 kSymbolSplats[places.symbol]);
    }
    row.Store(out, room >= 16 ? 16 : size_);
  }
#endif

  static std::uint32_t PlainBit(std::uint32_t i, char letter) {
    return (HasPlainCapital(letter) ? 1u : 0u) << i;
  }

  // By bytes, as many as the letters take.
  std::uint32_t PlainCount(std::uint32_t plain) const {
    std::uint32_t count = 0;
    for (std::uint32_t byte = 0; byte < letterBytes_; ++byte)
      count += detail::kByteBits.count[plain >> (8 * byte) & 0xFF];
    return count;
  }

  // The place of the `index`th letter (from 0) of those in `plain`: the byte it is in,
  // by the counts of the bytes before, without a branch, then its place in that byte.
  std::uint32_t SelectPlain(std::uint32_t plain, std::uint32_t index) const {
    std::uint32_t byte = 0;
    std::uint32_t before = 0;
    for (std::uint32_t b = 0, seen = 0; b + 1 < letterBytes_; ++b) {
      seen += detail::kByteBits.count[plain >> (8 * b) & 0xFF];
      const bool past = index >= seen;
      byte += past ? 1 : 0;
      before = past ? seen : before;
    }
    return 8 * byte + detail::kByteBits.place[plain >> (8 * byte) & 0xFF][index - before];
  }

  void SetSymbolPlace(Places& places, std::uint32_t place) const {
    const std::uint32_t at = 1 + place;
    places.symbolFirst = at <= places.digitAfter;
    places.symbolAfter = places.symbolFirst ? at : at - 1;
  }

  // The digit, the symbol and their places, the most significant indices of `word`; the
  // capital's comes last, as its range is known only once the letters are.
  Places PlacesOf(std::uint32_t word) const {
    Places places;
    places.word = word;
    const auto index = [&](std::uint32_t before, std::uint32_t range) {
      return IndexAfter<std::uint32_t, std::uint64_t>(word, before, range);
    };
    const std::uint32_t digitPlaces = length_;
    const std::uint32_t symbolPlaces = length_ + (digit_ ? 1 : 0);
    const std::uint32_t beforeSymbol = digit_ ? kDigits * digitPlaces : 1;
    if (digit_) {
      places.digit = index(1, kDigits);
      places.digitAfter = 1 + index(kDigits, digitPlaces);
    }
    if (symbol_) {
      places.symbol = index(beforeSymbol, kSymbols);
      SetSymbolPlace(places, index(beforeSymbol * kSymbols, symbolPlaces));
    }
    return places;
  }

  // The capital among the letters in `plain`, the last index of the places' word.
  std::uint32_t CapitalOf(const Places& places, std::uint32_t plain, std::uint32_t capitals) const {
    return SelectPlain(
        plain, IndexAfter<std::uint32_t, std::uint64_t>(places.word, placesRange_, capitals));
  }

  // The places from one word that KeepsWord keeps for every draw, the capital's last.
  template <WordSource S>
  [[gnu::always_inline]] Places DrawnPlaces(S& source, std::uint32_t plain) const {
    const std::uint32_t capitals = std::max(PlainCount(plain), 1u);
    for (;;) {
      const std::uint32_t word = source.DrawWord();
      if (!KeepsWord<std::uint32_t, std::uint64_t>(word, capitals * placesRange_)) continue;
      Places places = PlacesOf(word);
      if (plain != 0) places.capital = CapitalOf(places, plain, capitals);
      return places;
    }
  }

  // Once the letters are in the places of `word`'s decorations: keeps the word if
  // KeepsWord does for every draw, the capital's included, and otherwise (rarely: at
  // most one word in 3,000) draws words until one is kept and moves the letters to its
  // places. Then draws the capital from the word.
  template <WordSource S>
  void Settle(S& source, std::uint32_t word, Places& places, std::uint32_t plain, char* out) const {
    const std::uint32_t capitals = std::max(PlainCount(plain), 1u);
    if (!KeepsWord<std::uint32_t, std::uint64_t>(word, capitals * placesRange_)) {
      PasswordBuffer letters{};
      const Placed<false> from{out, base_.data(), places.digitAfter, places.symbolAfter};
      for (std::uint32_t i = 0; i < length_; ++i) letters[i] = out[from.Place(i)];
      places = DrawnPlaces(source, plain);
      Placed<false> into{out, base_.data(), places.digitAfter, places.symbolAfter};
      for (std::uint32_t i = 0; i < length_; ++i) into.Letter(i, letters[i]);
      return;
    }
    if (plain != 0) places.capital = CapitalOf(places, plain, capitals);
  }

  // The separators, the digit and the symbol, and the capital, once the letters are in.
  void Finish(const Places& places, char* out) const {
    const Placed<false> at{out, base_.data(), places.digitAfter, places.symbolAfter};
    // A separator opens each group after the first, so a digit or symbol drawn at the
    // end of a group stays with it.
    for (std::size_t i = 0; i < groupStarts_; ++i) out[at.Place(groupStart_[i]) - 1] = separator_;
    // Each right after the letter before it, and after the other where that one goes first.
    if (digit_)
      out[base_[places.digitAfter - 1] + 1u + (places.symbolFirst ? 1u : 0u)] =
          kDecorationDigits[places.digit];
    if (symbol_)
      out[base_[places.symbolAfter - 1] + 1u + (places.symbolFirst ? 0u : 1u)] =
          kDecorationSymbols[places.symbol];
    if (places.capital != kNowhere) out[at.Place(places.capital)] -= 'a' - 'A';
  }

  std::uint32_t length_;
  bool upper_;
  bool digit_;
  bool symbol_;
  char separator_;
  std::size_t size_;
  // The ways to draw the digit, the symbol and their places (1 without them).
  std::uint32_t placesRange_;
  // The bytes of a mask of a bit a letter.
  std::uint32_t letterBytes_;
  // Each letter's place with only the separators before it.
  std::array<std::uint8_t, kPasswordLetters> base_{};
  // The letters that open a group after the first.
  std::array<std::uint8_t, kPasswordLetters> groupStart_{};
  std::size_t groupStarts_ = 0;
  // Of 8 to 16 bytes, which PutTogether makes where the processor has the instructions.
  bool short_ = false;
};

// Applies `rules` to `letters` (lower case, at least MinimumLength of them), with draws
// taken from `source` after the letters' (PasswordShape::Write). Writes the password to
// `out` and returns its length.
template <DecorationSource S>
std::size_t Decorate(S& source, std::string_view letters, const PasswordRules& rules,
                     std::span<char, kMaxDecoratedBytes> out) {
  const PasswordShape shape(
      static_cast<int>(std::min(letters.size(), static_cast<std::size_t>(kPasswordLetters))),
      rules);
  PasswordBuffer shown{};
  std::copy_n(letters.begin(), shape.length(), shown.begin());
  shape.Write(source, std::span<const char, kPasswordLetters>(shown), out.data());
  return shape.size();
}

}  // namespace lintaro
