#include "generation/decorations.h"

#include <cmath>
#include <vector>

namespace lintaro {

namespace {

// What the drawn entries of a class give: each letter's chance, the chance that a
// letter has a plain capital, and the best chances with and without one.
struct ClassWeights {
  double plainShare = 0;
  double bestPlain = 0;
  double bestOther = 0;
  double best = 0;
};

template <std::size_t N>
ClassWeights WeightsOf(const std::array<char, N>& table) {
  ClassWeights weights;
  for (std::size_t i = 1; i < N; ++i) {
    const double chance =
        static_cast<double>(std::count(table.begin() + 1, table.end(), table[i])) / (N - 1);
    weights.best = std::max(weights.best, chance);
    if (HasPlainCapital(table[i])) {
      weights.plainShare += 1.0 / (N - 1);
      weights.bestPlain = std::max(weights.bestPlain, chance);
    } else {
      weights.bestOther = std::max(weights.bestOther, chance);
    }
  }
  return weights;
}

// The chances of 0..n successes in n trials of chance p.
std::vector<double> Binomial(int n, double p) {
  std::vector<double> chances;
  double ways = 1;  // n choose k
  for (int k = 0; k <= n; ++k) {
    chances.push_back(ways * std::pow(p, k) * std::pow(1 - p, n - k));
    ways = ways * (n - k) / (k + 1);
  }
  return chances;
}

// One class of start: how many letters of each class, and how likely the start is.
struct Start {
  double chance;
  int vowels;
  int consonants;
};

std::array<Start, 2> Starts(int length) {
  const double consonantFirst = (kLastConsonantStart + 1.0) / kStartClasses;
  const int first = (length + 1) / 2;
  const int second = length / 2;
  return {Start{1 - consonantFirst, first, second}, Start{consonantFirst, second, first}};
}

}  // namespace

int MinimumLength(const PasswordRules& rules) { return rules.upper ? 2 : 1; }

PasswordShape::PasswordShape(int length, const PasswordRules& rules)
    : length_(static_cast<std::uint32_t>(std::clamp(length, 0, kPasswordLetters))),
      upper_(rules.upper && length_ > 0),
      digit_(rules.digit && length_ > 0),
      symbol_(rules.symbol && length_ > 0),
      separator_(rules.separator),
      size_(length_ + (digit_ ? 1 : 0) + (symbol_ ? 1 : 0)),
      placesRange_((digit_ ? static_cast<std::uint32_t>(kDecorationDigits.size()) * length_ : 1) *
                   (symbol_ ? static_cast<std::uint32_t>(kDecorationSymbols.size()) *
                                  (length_ + (digit_ ? 1 : 0))
                            : 1)),
      letterBytes_((length_ + 7) / 8) {
  const auto group = static_cast<std::uint32_t>(std::max(rules.group, 0));
  for (std::uint32_t letter = 0; letter < length_; ++letter) {
    const std::uint32_t separators = group > 0 ? letter / group : 0;
    base_[letter] = static_cast<std::uint8_t>(letter + separators);
    if (group > 0 && letter > 0 && letter % group == 0)
      groupStart_[groupStarts_++] = static_cast<std::uint8_t>(letter);
  }
  size_ += groupStarts_;
  short_ = size_ >= 8 && size_ <= 16;
}

Strength PasswordStrength(int length, const PasswordRules& rules) {
  length = std::clamp(length, 0, kPasswordLetters);
  Strength strength{PasswordEntropyBits(length), 0};
  const ClassWeights vowel = WeightsOf(VowelTable);
  const ClassWeights consonant = WeightsOf(ConsonantTable);

  // The most likely password: the likelier start with the likeliest letters, except
  // that with a capital, letters without a plain one make its place surer.
  double mostLikely = 0;
  for (const Start& start : Starts(length)) {
    double best = 0;
    if (!rules.upper) {
      best = std::pow(vowel.best, start.vowels) * std::pow(consonant.best, start.consonants);
    } else {
      for (int plainVowels = 0; plainVowels <= start.vowels; ++plainVowels)
        for (int plainConsonants = 0; plainConsonants <= start.consonants; ++plainConsonants) {
          const int plain = plainVowels + plainConsonants;
          if (plain == 0) continue;
          best = std::max(
              best, std::pow(vowel.bestPlain, plainVowels) *
                        std::pow(vowel.bestOther, start.vowels - plainVowels) *
                        std::pow(consonant.bestPlain, plainConsonants) *
                        std::pow(consonant.bestOther, start.consonants - plainConsonants) / plain);
        }
    }
    mostLikely = std::max(mostLikely, start.chance * best);
  }

  if (rules.upper) {
    // The capital's place adds the expected log of how many letters could take it.
    double place = 0;
    for (const Start& start : Starts(length)) {
      const auto vowels = Binomial(start.vowels, vowel.plainShare);
      const auto consonants = Binomial(start.consonants, consonant.plainShare);
      for (std::size_t v = 0; v < vowels.size(); ++v)
        for (std::size_t c = 0; c < consonants.size(); ++c)
          if (v + c > 0) place += start.chance * vowels[v] * consonants[c] * std::log2(v + c);
    }
    strength.shannon += place;
  }
  // A digit and a symbol each add their choice and their place among what is there.
  int size = length;
  for (const auto& [wanted, choices] :
       {std::pair{rules.digit, kDecorationDigits}, std::pair{rules.symbol, kDecorationSymbols}}) {
    if (!wanted || length == 0) continue;
    const double ways = static_cast<double>(choices.size()) * size;
    strength.shannon += std::log2(ways);
    mostLikely /= ways;
    ++size;
  }
  strength.worstCase = length == 0 ? 0 : -std::log2(mostLikely);
  return strength;
}

std::optional<int> LengthForBits(double bits, const PasswordRules& rules) {
  for (int length = MinimumLength(rules); length <= kPasswordLetters; ++length)
    if (PasswordStrength(length, rules).worstCase >= bits) return length;
  return std::nullopt;
}

}  // namespace lintaro
