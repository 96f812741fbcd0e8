/*
 * Decides which words a password of alternating vowels and consonants could hold, and measures
 * what is left of the passwords once those words are kept out. ParseAvoidWords turns a list into
 * checked lower-case words, and WordFilter builds from them a table of moves, one state per letter
 * read, with a single matched state that is never left. StrengthsLeft walks that table with the
 * chance of each letter in place of real passwords, dropping what reaches the matched state.
 * LengthForBits, PasswordStrength and CheckShareLeft read their answers from its figures.
 */
#include "generation/avoid_words.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>

#include "generation/detail/bounded_read.h"
#include "generation/error.h"

namespace lintaro {

namespace {

template <std::size_t N>
bool Draws(const std::array<char, N>& table, char letter) {
  // The letter tables count from 1, so entry 0 is no letter to be drawn and is skipped here and in
  // LettersOf.
  return std::find(table.begin() + 1, table.end(), letter) != table.end();
}

bool IsVowel(char letter) { return Draws(VowelTable, letter); }
bool IsDrawn(char letter) { return IsVowel(letter) || Draws(ConsonantTable, letter); }

// The order of the checks decides which fault is reported. Drawn letters are checked before
// alternation because IsVowel is false for anything outside the vowel table, so the last loop may
// take every other letter for a consonant.
std::optional<AvoidFault> FaultOf(std::string_view word) {
  if (word.empty()) return AvoidFault::kNotALetter;
  for (const char c : word)
    if (c < 'a' || c > 'z') return AvoidFault::kNotALetter;
  if (word.size() > static_cast<std::size_t>(kPasswordLetters)) return AvoidFault::kTooLong;
  if (!std::all_of(word.begin(), word.end(), IsDrawn)) return AvoidFault::kNeverDrawn;
  // Two vowels or two consonants side by side can never be drawn. A word of one letter has no pair
  // to compare and passes.
  for (std::size_t i = 1; i < word.size(); ++i)
    if (IsVowel(word[i]) == IsVowel(word[i - 1])) return AvoidFault::kNoAlternation;
  return std::nullopt;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One letter of a class with its chance, and whether it may be the capital.
struct Letter {
  char letter;
  double chance;
  double log2Chance;
  bool plain;
};

// Gives each distinct letter once, its chance being its share of the N - 1 usable entries: a
// letter filling 2 of 20 entries has the chance 0.1. Listing it once per entry would count one
// password as several, which overstates the entropy and understates the likeliest password.
template <std::size_t N>
std::vector<Letter> LettersOf(const std::array<char, N>& table) {
  std::vector<Letter> letters;
  for (std::size_t i = 1; i < N; ++i) {
    // An earlier entry with the same letter has already counted this one.
    if (std::find(table.begin() + 1, table.begin() + static_cast<long>(i), table[i]) !=
        table.begin() + static_cast<long>(i))
      continue;
    const double chance =
        static_cast<double>(std::count(table.begin() + 1, table.end(), table[i])) / (N - 1);
    letters.push_back({table[i], chance, std::log2(chance), HasPlainCapital(table[i])});
  }
  return letters;
}

// The passwords that reach one state (and number of plain letters) after some letters.
struct Reach {
  double mass = 0;     // their chance
  double massLog = 0;  // the sum of chance × log2 chance over them
  double best = 0;     // the chance of the likeliest
};

// A list of exactly kMostAvoidListBytes passes; one byte more throws.
void CheckAvoidListSize(std::size_t bytes, const std::filesystem::path& file) {
  if (bytes > kMostAvoidListBytes)
    throw Error(ErrorCategory::kAvoidWord,
                {.file = file, .limit = kMostAvoidListBytes, .avoidFault = AvoidFault::kTooLarge});
}

}  // namespace

bool CanOccur(std::string_view word) { return !FaultOf(word).has_value(); }

std::string ReadAvoidList(int fd, const std::filesystem::path& file) {
  std::string text = detail::ReadAtMost(fd, file, kMostAvoidListBytes);
  CheckAvoidListSize(text.size(), file);
  return text;
}

std::string ReadAvoidList(const std::filesystem::path& file) {
  std::string text = detail::ReadAtMost(file, kMostAvoidListBytes);
  CheckAvoidListSize(text.size(), file);
  return text;
}

std::vector<std::string> ParseAvoidWords(std::string_view text, const std::filesystem::path& file) {
  // Checked here as well, since text may arrive without passing through ReadAvoidList.
  CheckAvoidListSize(text.size(), file);
  // As an editor may save it, and as a list of names may start.
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  std::vector<std::string> words;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    // Counts blank and comment lines too, so that the number in an error matches the line in the
    // file.
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A list saved with CRLF line ends reads as the same list.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Without a "#" find gives npos and the whole line stays. Blanks are trimmed after this, so
    // those between a word and its comment go too.
    line = line.substr(0, line.find('#'));
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    if (line.empty()) continue;
    std::string word(line);
    // Only A to Z are lowered. Any other byte stays as it is and FaultOf refuses it, while the
    // error still quotes the line as it was written.
    for (char& c : word)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (const auto fault = FaultOf(word))
      throw Error(
          ErrorCategory::kAvoidWord,
          {.text = std::string(line), .file = file, .line = lineNumber, .avoidFault = *fault});
    words.push_back(std::move(word));
  }
  return words;
}

WordFilter::WordFilter(std::span<const std::string> words) : words_(words.begin(), words.end()) {
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
  // The trie below indexes its moves with c - 'a', which stays within 26 only because CanOccur
  // admits nothing but lower-case letters. It also refuses the empty word, which would make the
  // start state a matched one.
  for (const std::string& word : words_)
    if (!CanOccur(word)) throw std::invalid_argument("a word that no password can hold: " + word);

  // The trie of the words, then its failure links breadth first, which complete every
  // state's moves: a state whose longest suffix in the trie ends a word ends one too.
  constexpr int kLetters = 26;
  constexpr int kNone = -1;
  std::vector<std::array<int, kLetters>> move(1);
  move[0].fill(kNone);
  std::vector<bool> ends(1, false);
  for (const std::string& word : words_) {
    int state = 0;
    for (const char c : word) {
      int& child = move[static_cast<std::size_t>(state)][static_cast<std::size_t>(c - 'a')];
      if (child == kNone) {
        // The new state's number is stored before the vector grows, because emplace_back may move
        // the rows and leave the reference child dangling.
        child = static_cast<int>(move.size());
        move.emplace_back().fill(kNone);
        ends.push_back(false);
      }
      // Read afresh from the table, not through child, for the same reason.
      state = move[static_cast<std::size_t>(state)][static_cast<std::size_t>(c - 'a')];
    }
    ends[static_cast<std::size_t>(state)] = true;
  }
  std::vector<int> fail(move.size(), 0);
  std::vector<int> order;  // breadth first
  std::deque<int> queue;
  // From the start, a letter that begins no word leads back to the start. The start's children
  // keep the failure link 0 they were given above.
  for (int& child : move[0]) {
    if (child == kNone) {
      child = 0;
    } else {
      queue.push_back(child);
    }
  }
  while (!queue.empty()) {
    const auto state = static_cast<std::size_t>(queue.front());
    queue.pop_front();
    order.push_back(static_cast<int>(state));
    // The failure state stands for a shorter suffix, so breadth-first order has already settled
    // its own mark and its moves.
    if (ends[static_cast<std::size_t>(fail[state])]) ends[state] = true;
    for (int letter = 0; letter < kLetters; ++letter) {
      int& child = move[state][static_cast<std::size_t>(letter)];
      const int fallback =
          move[static_cast<std::size_t>(fail[state])][static_cast<std::size_t>(letter)];
      // A missing move is borrowed from the failure state. With the words "bada" and "ado", the
      // state "bad" has no child for "o", so it takes the move of "ad" and reaches the end of
      // "ado".
      if (child == kNone) {
        child = fallback;
      } else {
        fail[static_cast<std::size_t>(child)] = fallback;
        queue.push_back(child);
      }
    }
  }

  // Every state that ends a word is one: the last, which keeps every move.
  std::vector<State> number(move.size());
  // The start is number 0 and the kept states follow in breadth-first order. The start is not in
  // order, so it is numbered by itself.
  State kept = 0;
  number[0] = kept++;
  for (const int state : order)
    if (!ends[static_cast<std::size_t>(state)]) number[static_cast<std::size_t>(state)] = kept++;
  matched_ = kept;
  for (const int state : order)
    if (ends[static_cast<std::size_t>(state)]) number[static_cast<std::size_t>(state)] = matched_;
  // Column 0 belongs to no letter, as a letter's column is its place in the alphabet from 1; in
  // the unmatched rows it stays kStart.
  next_.assign(static_cast<std::size_t>(matched_ + 1) * kColumns, kStart);
  std::fill_n(next_.begin() + static_cast<std::ptrdiff_t>(matched_ * kColumns), kColumns, matched_);
  for (std::size_t state = 0; state < move.size(); ++state) {
    if (ends[state]) continue;
    for (int letter = 0; letter < kLetters; ++letter)
      next_[number[state] * kColumns + static_cast<State>(letter + 1)] =
          number[static_cast<std::size_t>(move[state][static_cast<std::size_t>(letter)])];
  }
  // Holds where the next state's row begins instead of its number, so that a walk adds a column
  // without multiplying.
  rows_.resize(next_.size());
  std::transform(next_.begin(), next_.end(), rows_.begin(), [](State s) { return s * kColumns; });
  // The largest value is the start of the matched row, which lies below the table's size, so a
  // table of up to 65536 entries fits 16 bits. A larger one leaves narrowRows_ empty.
  if (rows_.size() <= std::size_t{std::numeric_limits<std::uint16_t>::max()} + 1)
    narrowRows_.assign(rows_.begin(), rows_.end());

  // The pair tables store states in single bytes, so kMostPairWalkStates must keep every state
  // number within 255.
  if (states() <= kMostPairWalkStates) {
    const std::size_t tableRows = states() * kPairCodes;
    pairCodes_.assign(detail::kPairTables.size() * kLetterPairs, 0);
    pairRows_.assign(detail::kPairTables.size() * tableRows, 0);
    for (std::size_t table = 0; table < detail::kPairTables.size(); ++table) {
      // Each distinct pair its code, in the order first met.
      std::vector<std::array<char, 2>> distinct;
      for (std::size_t pair = 0; pair < kLetterPairs; ++pair) {
        const auto& letters = detail::kPairTables[table][pair];
        auto found = std::find(distinct.begin(), distinct.end(), letters);
        if (found == distinct.end()) found = distinct.insert(distinct.end(), letters);
        pairCodes_[table * kLetterPairs + pair] =
            static_cast<std::uint8_t>(found - distinct.begin());
      }
      // Checked before the rows are filled, as a code beyond kPairCodes would write into the row
      // of the next state.
      if (distinct.size() > kPairCodes) throw std::logic_error("more pairs of letters than codes");
      // Takes both letters of a pair in one step. A word that ends at the first letter is still
      // noticed after the second, because the matched state keeps every move.
      for (State state = 0; state < states(); ++state)
        for (std::size_t code = 0; code < distinct.size(); ++code)
          pairRows_[table * tableRows + state * kPairCodes + code] =
              static_cast<std::uint8_t>(Next(Next(state, distinct[code][0]), distinct[code][1]));
    }
  }
}

std::shared_ptr<const WordFilter> WordFilter::BuiltIn() {
  // Parsed and built once, at the first call, and shared by all later ones.
  static const auto builtIn = [] {
    const std::vector<std::string> words = ParseAvoidWords(BuiltInAvoidText(), "avoid-words.txt");
    return std::make_shared<const WordFilter>(words);
  }();
  return builtIn;
}

std::shared_ptr<const WordFilter> WordFilter::BuiltInAnd(std::string_view text,
                                                         const std::filesystem::path& file) {
  // The given text is parsed first, so its faults are reported with its own file and line. Words
  // found in both lists are merged by the constructor.
  std::vector<std::string> words = ParseAvoidWords(text, file);
  const auto builtIn = BuiltIn()->words();
  words.insert(words.end(), builtIn.begin(), builtIn.end());
  return std::make_shared<const WordFilter>(words);
}

std::array<StrengthLeft, kPasswordLetters + 1> StrengthsLeft(const WordFilter& avoid,
                                                             const PasswordRules& rules) {
  const std::array<std::vector<Letter>, 2> classes{LettersOf(ConsonantTable),
                                                   LettersOf(VowelTable)};
  // The matched state has the last number, so leaving out one state leaves out exactly that one.
  const auto states = static_cast<std::size_t>(avoid.states() - 1);  // all but the matched
  // The capital's place depends on how many letters may take it, so with one the
  // passwords are told apart by that number too.
  const std::size_t plainCounts = rules.upper ? kPasswordLetters + 1 : 1;

  // Per length, summed over both starts: the chance, chance × log2 chance, the chance ×
  // log2 of the capital's places, and the likeliest password over its capital's places.
  struct Totals {
    double mass = 0;
    double massLog = 0;
    double placeLog = 0;
    double best = 0;
  };
  std::array<Totals, kPasswordLetters + 1> totals{};

  // Start classes count from 0, hence the added 1: if the last consonant class were 2 of 5
  // classes, the chance would be 3/5.
  const double consonantFirst = (kLastConsonantStart + 1.0) / kStartClasses;
  for (const bool vowelFirst : {false, true}) {
    const double start = vowelFirst ? 1 - consonantFirst : consonantFirst;
    std::vector<Reach> reach(states * plainCounts);
    std::vector<Reach> next(reach.size());
    reach[0] = {start, start * std::log2(start), start};
    for (int length = 1; length <= kPasswordLetters; ++length) {
      // Index 1 is the vowels. A password that starts with a vowel has them at odd lengths, one
      // that starts with a consonant at even lengths.
      const auto& letters = classes[((length - 1) % 2 == 0) == vowelFirst ? 1 : 0];
      std::fill(next.begin(), next.end(), Reach{});
      const std::size_t most = rules.upper ? static_cast<std::size_t>(length - 1) : 0;
      for (std::size_t state = 0; state < states; ++state)
        for (std::size_t plain = 0; plain <= most; ++plain) {
          const Reach& from = reach[state * plainCounts + plain];
          if (from.mass == 0) continue;
          for (const Letter& letter : letters) {
            const WordFilter::State to =
                avoid.Next(static_cast<WordFilter::State>(state), letter.letter);
            // What would complete a word is dropped, so the mass falls below 1 by just the share
            // that the filter refuses.
            if (avoid.IsMatched(to)) continue;
            Reach& into = next[to * plainCounts + plain + (rules.upper && letter.plain ? 1 : 0)];
            // Each password's chance times the letter's: sum p c log2(p c) = c (sum p log2 p
            // + log2 c sum p).
            into.mass += from.mass * letter.chance;
            into.massLog += letter.chance * (from.massLog + letter.log2Chance * from.mass);
            into.best = std::max(into.best, from.best * letter.chance);
          }
        }
      reach.swap(next);
      Totals& total = totals[static_cast<std::size_t>(length)];
      for (std::size_t state = 0; state < states; ++state)
        for (std::size_t plain = 0; plain < plainCounts; ++plain) {
          const Reach& at = reach[state * plainCounts + plain];
          // Without a plain letter no capital is drawn.
          const double places = static_cast<double>(std::max<std::size_t>(plain, 1));
          total.mass += at.mass;
          total.massLog += at.massLog;
          total.placeLog += at.mass * std::log2(places);
          // The capital's place divides the chance before the comparison, so a likelier run of
          // letters with more places may lose to another.
          total.best = std::max(total.best, at.best / places);
        }
    }
  }

  std::array<StrengthLeft, kPasswordLetters + 1> left{};
  for (int length = 1; length <= kPasswordLetters; ++length) {
    const Totals& total = totals[static_cast<std::size_t>(length)];
    StrengthLeft& figures = left[static_cast<std::size_t>(length)];
    figures.share = total.mass;
    // With no password left there is nothing to divide by, and the strength keeps its default.
    if (total.mass == 0) continue;
    // A digit and a symbol each add their choice and their place among what is there.
    double ways = 1;
    // With 8 letters, 8 digits and 5 symbols to choose from, a digit gives 8 × 8 = 64 ways and a
    // symbol after it 5 × 9 more, 2880 in all.
    if (rules.digit) ways *= static_cast<double>(kDecorationDigits.size()) * length;
    if (rules.symbol)
      ways *= static_cast<double>(kDecorationSymbols.size()) * (length + (rules.digit ? 1 : 0));
    // Drawn again until none is held, each password left has its chance over the mass.
    figures.strength.shannon = -total.massLog / total.mass + std::log2(total.mass) +
                               total.placeLog / total.mass + std::log2(ways);
    // If half the mass is left and the likeliest password had the chance 1/1024, it now has 1/512:
    // 9 bits, not 10.
    figures.strength.worstCase = -std::log2(total.best / total.mass / ways);
  }
  return left;
}

// One call of StrengthsLeft covers all lengths, and the shortest that reaches the bits in the
// worst case, not on average, is taken. None means that even kPasswordLetters letters fall short.
std::optional<int> LengthForBits(double bits, const PasswordRules& rules, const WordFilter& avoid) {
  const auto left = StrengthsLeft(avoid, rules);
  for (int length = MinimumLength(rules); length <= kPasswordLetters; ++length)
    if (left[static_cast<std::size_t>(length)].strength.worstCase >= bits) return length;
  return std::nullopt;
}

Strength PasswordStrength(int length, const PasswordRules& rules, const WordFilter* avoid) {
  if (!avoid) return PasswordStrength(length, rules);
  // Unlike CheckShareLeft, which clamps, at() throws std::out_of_range for a length beyond
  // kPasswordLetters or below 0.
  return StrengthsLeft(*avoid, rules).at(static_cast<std::size_t>(length)).strength;
}

void CheckShareLeft(int length, const WordFilter& avoid) {
  length = std::clamp(length, 0, kPasswordLetters);
  // Default rules are enough, since a capital, digit or symbol does not change which letters are
  // refused and so leaves the share as it is.
  const double share = StrengthsLeft(avoid, {})[static_cast<std::size_t>(length)].share;
  if (share < kLeastShareLeft)
    throw Error(ErrorCategory::kAvoidLeavesTooFew, {.value = length, .share = share});
}

}  // namespace lintaro
