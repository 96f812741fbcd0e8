// Composing a list whose passwords carry decorations or groups, or go with user names.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "generation/avoid_words.h"
#include "generation/decorations.h"
#include "generation/detail/list_layout.h"
#include "generation/user_list.h"

namespace lintaro::detail {

// Hands the list to `sink` in blocks of about kOutputBlockBytes, as ComposePasswordList
// does: one password per line ended by `lineEnd`, or with `users`, one record per name
// in the list's own format. Each password's letters come first, drawn again while they
// hold a word of `avoid`, then its decorations. `each`, when set, is told every password
// with its name as it is composed.
template <LetterSource S, class Sink>
void ComposeDecoratedList(
    S& source, const RunRequest& request, const PasswordRules& rules, const UserList* users,
    const WordFilter* avoid, std::string_view lineEnd, Sink&& sink,
    const ProgressCallback& progress = {},
    const std::function<void(std::string_view, std::string_view)>& each = {}) {
  const std::uint64_t total =
      users ? users->names.size() : static_cast<std::uint64_t>(std::max(request.count, 0));
  const int length = std::clamp(request.length, 0, kPasswordLetters);
  std::string block;
  block.reserve(kOutputBlockBytes + 1024);
  if (users) block.append(UserListHeader(users->format));
  const PasswordShape shape(length, rules);
  PasswordBuffer letters{};
  std::array<char, kMaxDecoratedBytes> shown{};
  const std::string_view password(shown.data(), shape.size());
  for (std::uint64_t done = 1; done <= total; ++done) {
    const std::string_view drawn(letters.data(), static_cast<std::size_t>(length));
    do {
      ComposeLetters(source, std::span(letters), length);
    } while (avoid && avoid->Holds(drawn));
    shape.Write(source, std::span<const char, kPasswordLetters>(letters), shown.data());
    if (each) each(users ? std::string_view(users->names[done - 1]) : std::string_view(), password);
    if (users) {
      AppendUserRecord(block, users->format, users->names[done - 1], password, users->directory);
    } else {
      block.append(password).append(lineEnd);
    }
    if (block.size() >= kOutputBlockBytes || done == total) {
      sink(std::span<const char>(block.data(), block.size()));
      block.clear();
      if (progress && !progress(done, total)) throw Error(ErrorCategory::kCancelled);
    }
  }
  // A user list of no names still has its header.
  if (total == 0 && !block.empty()) sink(std::span<const char>(block.data(), block.size()));
}

}  // namespace lintaro::detail
