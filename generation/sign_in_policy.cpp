#include "generation/sign_in_policy.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "generation/composer.h"
#include "generation/detail/decorated_list.h"
#include "generation/error.h"
#include "generation/secret_bytes.h"
#include "generation/secure_random.h"
#include "generation/user_list.h"

namespace lintaro {

namespace {

struct Named {
  SignInPolicy policy;
  std::string_view name;
};
constexpr std::array<Named, 6> kPolicies = {{{SignInPolicy::kGoogle, "google"},
                                             {SignInPolicy::kEntra, "entra"},
                                             {SignInPolicy::kMoodle, "moodle"},
                                             {SignInPolicy::kCanvas, "canvas"},
                                             {SignInPolicy::kAd, "ad"},
                                             {SignInPolicy::kNist, "nist"}}};

// Where Windows splits a display name into the parts it looks for.
constexpr std::string_view kNameDelimiters = " \t,.-_#";

std::size_t CodePoints(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The chance that a drawn letter of a class is `letter`.
template <std::size_t N>
double LetterChance(const std::array<char, N>& table, char letter) {
  return static_cast<double>(std::count(table.begin() + 1, table.end(), letter)) / (N - 1);
}

// At most the chance that `run` (lower-case letters) stands anywhere in the letters of a
// password of `length`: the sum over its places and both starts.
double RunChance(std::string_view run, int length) {
  const auto size = static_cast<int>(run.size());
  double chance = 0;
  const double consonantFirst = (kLastConsonantStart + 1.0) / kStartClasses;
  for (const auto& [start, vowelFirst] :
       {std::pair{1 - consonantFirst, true}, std::pair{consonantFirst, false}}) {
    for (int at = 0; at + size <= length; ++at) {
      double here = start;
      for (int i = 0; i < size && here > 0; ++i) {
        const bool vowel = ((at + i) % 2 == 0) == vowelFirst;
        here *= vowel ? LetterChance(VowelTable, run[static_cast<std::size_t>(i)])
                      : LetterChance(ConsonantTable, run[static_cast<std::size_t>(i)]);
      }
      chance += here;
    }
  }
  return chance;
}

// At most the chance that a password holds `part`: each of its characters that is no
// letter is the password's one digit, its one symbol or a separator, and each letter run
// stands in the letters (of which the word list leaves `share`).
double PartChance(std::string_view part, int length, const PasswordRules& rules, double share) {
  double decorations = 1;
  bool digitTaken = false, symbolTaken = false;
  double letters = 1;
  std::size_t runStart = 0;
  for (std::size_t i = 0; i <= part.size(); ++i) {
    const bool letter = i < part.size() && part[i] >= 'a' && part[i] <= 'z';
    if (letter) continue;
    if (i > runStart)
      letters = std::min(letters, RunChance(part.substr(runStart, i - runStart), length) / share);
    runStart = i + 1;
    if (i == part.size()) break;
    const char c = part[i];
    if (rules.group > 0 && c == rules.separator) continue;
    if (rules.digit && !digitTaken && kDecorationDigits.find(c) != std::string_view::npos) {
      digitTaken = true;
      decorations /= static_cast<double>(kDecorationDigits.size());
    } else if (rules.symbol && !symbolTaken &&
               kDecorationSymbols.find(c) != std::string_view::npos) {
      symbolTaken = true;
      decorations /= static_cast<double>(kDecorationSymbols.size());
    } else {
      // Upper case was folded away; anything else no password holds.
      return 0;
    }
  }
  return std::min({decorations, letters, 1.0});
}

// Bits of the number of passwords a length and rules can give at all, as draws count them.
double AllPasswordBits(int length, const PasswordRules& rules) {
  const double vowels = 5, consonants = 17;
  double bits = 1 + (length + 1) / 2 * std::log2(consonants) + length / 2 * std::log2(vowels);
  if (rules.upper) bits += std::log2(length);
  if (rules.digit) bits += std::log2(static_cast<double>(kDecorationDigits.size()) * length);
  if (rules.symbol)
    bits += std::log2(static_cast<double>(kDecorationSymbols.size()) * (length + 1));
  return bits;
}

}  // namespace

std::optional<SignInPolicy> ParseSignInPolicy(std::string_view name) {
  for (const Named& named : kPolicies)
    if (named.name == name) return named.policy;
  return std::nullopt;
}

std::string_view SignInPolicyName(SignInPolicy policy) {
  for (const Named& named : kPolicies)
    if (named.policy == policy) return named.name;
  return {};
}

std::optional<SignInPolicy> PolicyOf(ImportSystem system) {
  switch (system) {
    case ImportSystem::kGoogle:
      return SignInPolicy::kGoogle;
    case ImportSystem::kEntra:
      return SignInPolicy::kEntra;
    case ImportSystem::kMoodle:
      return SignInPolicy::kMoodle;
    case ImportSystem::kCanvas:
      return SignInPolicy::kCanvas;
    case ImportSystem::kNone:
      break;
  }
  return std::nullopt;
}

PolicyFloor FloorOf(SignInPolicy policy) {
  switch (policy) {
    case SignInPolicy::kGoogle:
    case SignInPolicy::kCanvas:
      return {.leastLetters = 8};
    case SignInPolicy::kEntra:
      return {.leastLetters = 8, .classes = {.upper = true, .digit = true}};
    case SignInPolicy::kMoodle:
      return {.leastLetters = 8, .classes = {.upper = true, .digit = true, .symbol = true}};
    case SignInPolicy::kAd:
      return {.leastLetters = 7, .classes = {.upper = true, .digit = true}, .nameRule = true};
    case SignInPolicy::kNist:
      return {.leastLetters = 15, .avoidWords = true};
  }
  return {};
}

PasswordRules WithPolicy(PasswordRules rules, SignInPolicy policy) {
  const PasswordRules classes = FloorOf(policy).classes;
  rules.upper = rules.upper || classes.upper;
  rules.digit = rules.digit || classes.digit;
  rules.symbol = rules.symbol || classes.symbol;
  return rules;
}

int LengthUnder(SignInPolicy policy, int length, bool explicitLength) {
  const int least = FloorOf(policy).leastLetters;
  if (length >= least) return length;
  if (explicitLength)
    throw Error(ErrorCategory::kBelowPolicyLength,
                {.text = std::string(SignInPolicyName(policy)), .value = length, .limit = least});
  return least;
}

NameRule::NameRule(const ImportPerson& person) {
  const auto add = [this](std::string_view part) {
    if (CodePoints(part) >= 3 && std::find(parts_.begin(), parts_.end(), part) == parts_.end())
      parts_.emplace_back(part);
  };
  const std::string login = FoldedUserName(person.login);
  add(login);
  if (const std::size_t at = login.find('@'); at != std::string::npos)
    add(std::string_view(login).substr(0, at));
  for (const std::string& name : person.names) {
    const std::string folded = FoldedUserName(name);
    std::string_view rest = folded;
    while (!rest.empty()) {
      const std::size_t end = rest.find_first_of(kNameDelimiters);
      add(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
}

bool NameRule::Holds(std::string_view password) const {
  std::array<char, kMaxDecoratedBytes> lowered{};
  const std::size_t size = std::min(password.size(), lowered.size());
  for (std::size_t i = 0; i < size; ++i) {
    const char c = password[i];
    lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view shown(lowered.data(), size);
  const bool holds = std::any_of(parts_.begin(), parts_.end(), [&](const std::string& part) {
    return shown.find(part) != std::string_view::npos;
  });
  WipeBytes(lowered.data(), lowered.size());
  return holds;
}

NameRuleStrength WorstNameRuleStrength(std::span<const ImportPerson> people, int length,
                                       const PasswordRules& rules, const Strength& base,
                                       double share) {
  double worst = 0;
  NameRuleStrength result{base, 0};
  for (const ImportPerson& person : people) {
    double refused = 0;
    const NameRule rule(person);
    for (const std::string& part : rule.parts()) refused += PartChance(part, length, rules, share);
    if (result.line != 0 && refused <= worst) continue;
    worst = refused;
    result.line = person.line;
  }
  if (worst >= 0.5) {
    result.bound = {};
  } else if (worst > 0) {
    const double binary = -worst * std::log2(worst) - (1 - worst) * std::log2(1 - worst);
    result.bound.shannon =
        std::max(0.0, base.shannon - binary - worst * AllPasswordBits(length, rules));
    result.bound.worstCase = std::max(0.0, base.worstCase + std::log2(1 - worst));
  }
  return result;
}

std::vector<SecretBytes> DrawImportPasswords(std::span<const ImportPerson> people, int length,
                                             const PasswordRules& rules, const WordFilter* avoid,
                                             bool nameRule) {
  length = std::clamp(length, 0, kPasswordLetters);
  SecureRandom source;
  std::vector<SecretBytes> passwords;
  passwords.reserve(people.size());
  detail::DecoratedPassword composer(length, rules);
  for (const ImportPerson& person : people) {
    const std::optional<NameRule> rule =
        nameRule ? std::optional<NameRule>(person) : std::optional<NameRule>();
    std::string_view password;
    do {
      password = composer.Compose(source, avoid);
    } while (rule && rule->Holds(password));
    passwords.emplace_back(password.begin(), password.end());
  }
  return passwords;
}

}  // namespace lintaro
