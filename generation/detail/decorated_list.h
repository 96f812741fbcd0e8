// Composing a list whose passwords carry decorations or groups, one password at a time.
#pragma once

#include <algorithm>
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
  // For passwords of `length` letters (0 to kPasswordLetters) under `rules`.
  DecoratedPassword(int length, const PasswordRules& rules)
      : length_(std::clamp(length, 0, kPasswordLetters)), shape_(length_, rules) {}
  ~DecoratedPassword() {
    WipeBytes(letters_.data(), letters_.size());
    WipeBytes(shown_.data(), shown_.size());
  }
  DecoratedPassword(const DecoratedPassword&) = delete;
  DecoratedPassword& operator=(const DecoratedPassword&) = delete;

  // The next password: its letters first, drawn again while they hold a word of `avoid`,
  // then its decorations in the places of its shape. Valid until the next.
  template <LetterSource S>
  std::string_view Compose(S& source, const WordFilter* avoid) {
    const std::string_view drawn(letters_.data(), static_cast<std::size_t>(length_));
    do {
      ComposeLetters(source, std::span(letters_), length_);
    } while (avoid && avoid->Holds(drawn));
    shape_.Write(source, std::span<const char, kPasswordLetters>(letters_), shown_.data());
    return {shown_.data(), shape_.size()};
  }

 private:
  int length_;
  PasswordShape shape_;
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
  SecretString block;
  block.reserve(kOutputBlockBytes + 1024);
  DecoratedPassword composer(request.length, rules);
  for (std::uint64_t done = 1; done <= total; ++done) {
    const std::string_view password = composer.Compose(source, avoid);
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
