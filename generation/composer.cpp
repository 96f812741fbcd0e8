#include "generation/composer.h"

#include <algorithm>
#include <cmath>

namespace lintaro {

namespace {

template <std::size_t N>
double TableEntropy(const std::array<char, N>& table) {
  double bits = 0;
  for (std::size_t i = 1; i < N; ++i) {
    if (std::find(table.begin() + 1, table.begin() + static_cast<long>(i), table[i]) !=
        table.begin() + static_cast<long>(i))
      continue;  // each letter once, with its whole weight
    const double p =
        static_cast<double>(std::count(table.begin() + 1, table.end(), table[i])) / (N - 1);
    bits -= p * std::log2(p);
  }
  return bits;
}

}  // namespace

double PasswordEntropyBits(int length) {
  if (length <= 0) return 0;
  length = std::min(length, kPasswordLetters);
  const double vowel = TableEntropy(VowelTable);
  const double consonant = TableEntropy(ConsonantTable);
  const int firstClass = (length + 1) / 2;
  const int secondClass = length / 2;
  const double pConsonant = (kLastConsonantStart + 1.0) / kStartClasses;
  const double pVowel = 1.0 - pConsonant;
  const double start = -(pVowel * std::log2(pVowel) + pConsonant * std::log2(pConsonant));
  return start + pVowel * (firstClass * vowel + secondClass * consonant) +
         pConsonant * (firstClass * consonant + secondClass * vowel);
}

}  // namespace lintaro
