#include "generation/generation_run.h"

#include <string>

#include "generation/conversion.h"
#include "generation/detail/decorated_list.h"
#include "generation/detail/list_layout.h"
#include "generation/detail/parallel_run.h"
#include "generation/pairs.h"
#include "generation/secure_random.h"

namespace lintaro {

namespace {

// Hands `compose` the sink of the run's target: a file that replaces the old list only
// once complete, or the stream.
template <class Compose>
void IntoTarget(const GenerationOptions& options, Compose&& compose) {
  if (const auto* file = std::get_if<std::filesystem::path>(&options.target)) {
    AtomicFile list(*file);
    compose([&](std::span<const char> bytes) { list.Write(bytes); });
    list.Commit();
  } else {
    compose(std::get<ListStream>(options.target).write);
  }
}

std::string_view LineEndOf(const GenerationOptions& options) {
  const auto* stream = std::get_if<ListStream>(&options.target);
  return stream ? stream->lineEnd : kFileLineEnd;
}

// Whether the run goes through the one-thread composer that sees each password.
bool GoesOneByOne(const GenerationOptions& options) { return options.eachPassword != nullptr; }

template <LetterSource S>
void ComposeOnThisThread(S& source, const RunRequest& request, const GenerationOptions& options) {
  const WordFilter* avoid = options.avoid.get();
  if (!GoesOneByOne(options)) {
    if (const auto* file = std::get_if<std::filesystem::path>(&options.target)) {
      detail::WritePasswordFile(source, request, *file, options.progress, avoid, options.rules);
    } else {
      const ListStream& stream = std::get<ListStream>(options.target);
      detail::ComposePasswordList(source, request, stream.lineEnd, stream.write, options.progress,
                                  avoid, options.rules);
    }
    return;
  }
  // A program told each password.
  IntoTarget(options, [&](const auto& sink) {
    detail::ComposeDecoratedList(source, request, options.rules, avoid, LineEndOf(options), sink,
                                 options.progress, options.eachPassword);
  });
}

}  // namespace

RunRequest ParseRunRequest(std::string_view countText, std::string_view lengthText) {
  RunRequest request;
  request.count = StrToInt(countText);
  request.length = StrToInt(lengthText);
  return request;
}

void Validate(const RunRequest& request, const PasswordRules& rules, EmptyPasswords empty) {
  const std::int32_t length = request.length;
  if (length > kPasswordLetters)
    throw Error(ErrorCategory::kLengthAboveLimit, {.value = length, .limit = kPasswordLetters});
  // A decoration goes after the first letter, so it needs one.
  if (length < 1 && (empty == EmptyPasswords::kRefused || rules.decorated()))
    throw Error(ErrorCategory::kNoLetters, {.value = length, .limit = 1});
  if (rules.decorated() && length < MinimumLength(rules))
    throw Error(ErrorCategory::kTooShortForCapital,
                {.value = length, .limit = MinimumLength(rules)});
}

void GeneratePasswordFile(const RunRequest& request, const GenerationOptions& options) {
  // Whatever a program checked, the run takes only what it can make.
  Validate(request, options.rules, EmptyPasswords::kWritten);
  if (options.avoid) CheckShareLeft(request.length, *options.avoid);
  if (options.users) {
    // The pairs as every program makes them; a user list's records carry their own line ends.
    IntoTarget(options, [&](const auto& sink) {
      const Pairs pairs =
          MakePairs(*options.users, {request.length, options.rules, options.avoid, options.seed},
                    options.progress);
      if (options.eachPassword)
        for (std::size_t i = 0; i < pairs.passwords.size(); ++i)
          options.eachPassword(pairs.users.names[i], pairs.passwords[i]);
      WriteUserList(pairs, options.users->format, sink, options.users->directory);
    });
    return;
  }
  const detail::ListLayout layout(request.length, LineEndOf(options), options.avoid.get(),
                                  options.rules);
  const std::uint64_t total = request.count > 0 ? static_cast<std::uint64_t>(request.count) : 0;
  // Passwords a program sees one by one stay on one thread. A seeded list is split among
  // workers by the draws each password takes, which a password drawn again, or decorated,
  // breaks.
  const bool oneThread = GoesOneByOne(options) || (options.seed && layout.drawsAgain());
  const int workers = oneThread ? 0 : detail::WorkersFor(layout.Blocks(total));
  if (workers > 0) {
    const detail::ParallelList list(layout, total, workers, options.seed);
    IntoTarget(options, [&](const auto& sink) { list.Compose(sink, options.progress); });
  } else if (options.seed) {
    PasswordRandom source(*options.seed);
    ComposeOnThisThread(source, request, options);
  } else {
    SecureRandom source;
    ComposeOnThisThread(source, request, options);
  }
}

}  // namespace lintaro
