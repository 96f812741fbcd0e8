/*
 * Draws one password for each name and turns the resulting pairs into list text. The request is
 * checked and its strength worked out before the first draw; one template then composes from
 * either the seeded or the secure source. Names and passwords are matched by index alone from
 * there on, so neither may be reordered without the other.
 */
#include "generation/pairs.h"

#include <utility>

#include "generation/composer.h"
#include "generation/detail/decorated_list.h"
#include "generation/secure_random.h"

namespace lintaro {

namespace {

// How often a long list tells its progress: often enough for a bar, rarely enough to cost
// nothing.
constexpr std::size_t kPairsPerReport = 4096;

template <LetterSource S>
std::vector<SecretString> ComposePasswords(S& source, std::size_t count,
                                           const PairsRequest& request,
                                           const ProgressCallback& progress) {
  std::vector<SecretString> passwords;
  passwords.reserve(count);
  detail::DecoratedPassword composer(request.length, request.rules);
  for (std::size_t done = 1; done <= count; ++done) {
    passwords.emplace_back(composer.Compose(source, request.avoid.get()));
    // With 5000 names this reports at 4096 and at 5000; an empty list never reports. A cancel
    // throws, so no partial list is returned.
    if (progress && (done % kPairsPerReport == 0 || done == count) && !progress(done, count))
      throw Error(ErrorCategory::kCancelled);
  }
  return passwords;
}

}  // namespace

Pairs MakePairs(UserList users, const PairsRequest& request, const ProgressCallback& progress) {
  Validate(RunRequest{0, request.length}, request.rules, EmptyPasswords::kRefused);
  if (request.avoid) CheckShareLeft(request.length, *request.avoid);
  const Strength strength = PasswordStrength(request.length, request.rules, request.avoid.get());
  const std::size_t count = users.names.size();
  std::vector<SecretString> passwords;
  // Tests whether a seed is present, not its value: a seed of 0 also gives the reproducible list.
  if (request.seed) {
    PasswordRandom source(*request.seed);
    passwords = ComposePasswords(source, count, request, progress);
  } else {
    SecureRandom source;
    passwords = ComposePasswords(source, count, request, progress);
  }
  return Pairs{std::move(users), std::move(passwords), strength};
}

void WriteUserList(const Pairs& pairs, UserListFormat format,
                   const std::function<void(std::span<const char>)>& sink,
                   const DirectoryRecords& directory) {
  SecretString block;
  // A block is handed over only after the record that reaches the limit, so the extra 1024 bytes
  // take that overshoot without regrowing.
  block.reserve(kOutputBlockBytes + 1024);
  block.append(UserListHeader(format));
  const std::vector<std::string>& names = pairs.users.names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With fewer passwords than names, at() throws, though earlier blocks may already have reached
    // the sink.
    AppendUserRecord(block, format, names[i], pairs.passwords.at(i), directory);
    if (block.size() >= kOutputBlockBytes) {
      sink(std::span<const char>(block.data(), block.size()));
      block.clear();
    }
  }
  // Hands over the remainder, skipped when the last record just emptied the block.
  if (!block.empty()) sink(std::span<const char>(block.data(), block.size()));
}

SecretString UserListText(const Pairs& pairs, UserListFormat format) {
  SecretString text;
  // Passes no directory, so the default one applies to the records.
  WriteUserList(pairs, format, [&text](std::span<const char> bytes) {
    text.append(std::string_view(bytes.data(), bytes.size()));
  });
  return text;
}

}  // namespace lintaro
