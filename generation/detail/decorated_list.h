// Composing a list whose passwords carry decorations or groups, one password at a time.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "generation/avoid_words.h"
#include "generation/decorations.h"
#include "generation/detail/list_layout.h"
#include "generation/secret_bytes.h"

namespace lintaro::detail {

// Where one password after another is composed, as every list with rules or names draws
// it; wiped when it goes.
class DecoratedPassword {
 public:
  DecoratedPassword() = default;
  ~DecoratedPassword() {
    WipeBytes(letters_.data(), letters_.size());
    WipeBytes(shown_.data(), shown_.size());
  }
  DecoratedPassword(const DecoratedPassword&) = delete;
  DecoratedPassword& operator=(const DecoratedPassword&) = delete;

  // The next password of `length` letters (0 to kPasswordLetters): its letters first, drawn
  // again while they hold a word of `avoid`, then its decorations. Valid until the next.
  template <LetterSource S>
  std::string_view Compose(S& source, int length, const PasswordRules& rules,
                           const WordFilter* avoid) {
    const std::string_view drawn(letters_.data(), static_cast<std::size_t>(length));
    do {
      ComposeLetters(source, std::span(letters_), length);
    } while (avoid && avoid->Holds(drawn));
    return {shown_.data(), Decorate(source, drawn, rules, shown_)};
  }

 private:
  PasswordBuffer letters_{};
  std::array<char, kMaxDecoratedBytes> shown_{};
};

// Hands the list to `sink` in blocks of about kOutputBlockBytes, as ComposePasswordList
// does: one password per line ended by `lineEnd`, composed by DecoratedPassword. `each`,
// when set, is told every password (with no name) as it is composed.
template <LetterSource S, class Sink>
void ComposeDecoratedList(
    S& source, const RunRequest& request, const PasswordRules& rules, const WordFilter* avoid,
    std::string_view lineEnd, Sink&& sink, const ProgressCallback& progress = {},
    const std::function<void(std::string_view, std::string_view)>& each = {}) {
  const std::uint64_t total = static_cast<std::uint64_t>(std::max(request.count, 0));
  const int length = std::clamp(request.length, 0, kPasswordLetters);
  SecretString block;
  block.reserve(kOutputBlockBytes + 1024);
  DecoratedPassword composer;
  for (std::uint64_t done = 1; done <= total; ++done) {
    const std::string_view password = composer.Compose(source, length, rules, avoid);
    if (each) each(std::string_view(), password);
    block.append(password).append(lineEnd);
    if (block.size() >= kOutputBlockBytes || done == total) {
      sink(std::span<const char>(block.data(), block.size()));
      block.clear();
      if (progress && !progress(done, total)) throw Error(ErrorCategory::kCancelled);
    }
  }
}

}  // namespace lintaro::detail
