// Sign-in policies: the rules that a system accepts passwords by, as a floor under the
// password rules, Windows' rule against a person's own names, and the passwords of an
// import file's rows drawn under them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generation/avoid_words.h"
#include "generation/decorations.h"
#include "generation/import_file.h"
#include "generation/secret_bytes.h"

namespace lintaro {

enum class SignInPolicy { kGoogle, kEntra, kMoodle, kCanvas, kAd, kNist };

// "google", "entra", "moodle", "canvas", "ad", "nist".
std::optional<SignInPolicy> ParseSignInPolicy(std::string_view name);
std::string_view SignInPolicyName(SignInPolicy policy);

// The policy a system applies by default to the accounts of its import file.
std::optional<SignInPolicy> PolicyOf(ImportSystem system);

// What a policy asks of every password, by the systems' documented defaults: Google
// Workspace and Canvas 8 characters; Entra ID 8 with three of lower case, upper case, digits
// and symbols; Moodle 8 with a digit, a lower-case, an upper-case and a non-alphanumeric
// one; Active Directory's complexity 7 with three of its five classes, and no part of the
// person's names; NIST SP 800-63B-4 for a password used alone 15, with a list of words
// that are refused and no composition rule. Every system takes Lintaro's digits, symbols
// and any ASCII separator (Entra ID refuses only what is not ASCII, which Lintaro never
// draws), so no policy leaves a symbol out.
struct PolicyFloor {
  int leastLetters = 1;
  PasswordRules classes{};  // its upper, digit and symbol
  bool avoidWords = false;  // the built-in word list
  bool nameRule = false;    // NameRule
};

PolicyFloor FloorOf(SignInPolicy policy);

// `rules` with the policy's classes added (a class both name counts once).
PasswordRules WithPolicy(PasswordRules rules, SignInPolicy policy);

// The length a run takes under the policy: one the user gave (`explicitLength`) is refused
// below its least with Error(kBelowPolicyLength); the default or one from a strength is
// raised to it.
int LengthUnder(SignInPolicy policy, int length, bool explicitLength);

// Windows' rule against a person's names: a password must not hold, in any letter case,
// the login (of 3 or more characters) or any part of 3 or more characters of the names,
// split at blanks and , . - _ #. The part of a login before its '@' (the account name of
// a user principal name) counts as a login too. Compared after NFKC and case folding, so
// that a name that reads as a part is one.
class NameRule {
 public:
  explicit NameRule(const ImportPerson& person);

  bool Holds(std::string_view password) const;
  // Folded, lower case; at least 3 characters each.
  std::span<const std::string> parts() const { return parts_; }

 private:
  std::vector<std::string> parts_;
};

// The strength left under the name rule for the person it takes most from, as a bound:
// `base` is the exact strength without it (passwords of `length` letters under `rules`,
// of which the word list, if any, leaves `share`). A person's rule refuses at most a
// chance q (each part's chance to occur, summed: no more than its rarest letter run's or
// its digit's and symbol's); so the worst case is at least base's plus log2(1 - q), and the
// average at least base's less h(q) and q times the bits of every password of the length
// (from the chain rule). Where q reaches 1/2 the bound is 0.
struct NameRuleStrength {
  Strength bound;
  std::size_t line = 0;  // the person's, 0 for no person
};

NameRuleStrength WorstNameRuleStrength(std::span<const ImportPerson> people, int length,
                                       const PasswordRules& rules, const Strength& base,
                                       double share);

// A password for each person from the system's secure source: its letters drawn again while
// they hold a word of `avoid`, then decorated by `rules`, and the whole drawn again while
// the person's NameRule holds it, where `nameRule` is set.
std::vector<SecretBytes> DrawImportPasswords(std::span<const ImportPerson> people, int length,
                                             const PasswordRules& rules, const WordFilter* avoid,
                                             bool nameRule);

}  // namespace lintaro
