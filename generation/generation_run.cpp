#include "generation_run.h"

#include <string>

#include "conversion.h"
#include "decorated_list.h"
#include "secure_random.h"

namespace lintaro {

namespace {

std::string DescribeLength() {
  std::string message = "the length cannot exceed ";
  message.append(std::to_string(LengthError::limit())).append(" letters");
  return message;
}

void CheckLength(std::int32_t length) {
  if (length > kPasswordLetters) throw LengthError(length);
}

// Lists with decorations, groups or user names; the plain list keeps its own path.
template <LetterSource S>
void ProduceDecorated(S& source, const RunRequest& request, const GenerationOptions& options) {
  const UserList* users = options.users ? &*options.users : nullptr;
  const auto* file = std::get_if<std::filesystem::path>(&options.target);
  const std::string_view lineEnd =
      users ? UserListLineEnd(users->format)
            : (file ? kFileLineEnd : std::get<ListStream>(options.target).lineEnd);
  if (file) {
    AtomicFile list(*file);
    ComposeDecoratedList(
        source, request, options.rules, users, lineEnd,
        [&](std::span<const char> bytes) { list.Write(bytes); }, options.progress);
    list.Commit();
  } else {
    ComposeDecoratedList(source, request, options.rules, users, lineEnd,
                         std::get<ListStream>(options.target).write, options.progress);
  }
}

template <LetterSource S>
void Produce(S& source, const RunRequest& request, const GenerationOptions& options) {
  if (options.rules.any() || options.users) {
    ProduceDecorated(source, request, options);
  } else if (const auto* file = std::get_if<std::filesystem::path>(&options.target)) {
    WritePasswordFile(source, request, *file, options.progress);
  } else {
    const auto& stream = std::get<ListStream>(options.target);
    ComposePasswordList(source, request, stream.lineEnd, stream.write, options.progress);
  }
}

}  // namespace

LengthError::LengthError(std::int32_t length)
    : std::runtime_error(DescribeLength()), length_(length) {}

ShortLengthError::ShortLengthError(std::int32_t length, int minimum)
    : std::runtime_error("what is required needs passwords of at least " + std::to_string(minimum) +
                         " letters"),
      length_(length),
      minimum_(minimum) {}

GenerationCancelled::GenerationCancelled() : std::runtime_error("generation cancelled") {}

RunRequest ParseRunRequest(std::string_view countText, std::string_view lengthText) {
  RunRequest request;
  request.count = StrToInt(countText);
  request.length = StrToInt(lengthText);
  CheckLength(request.length);
  return request;
}

void GeneratePasswordFile(const RunRequest& request, const GenerationOptions& options) {
  // A request made without ParseRunRequest gets the same check.
  CheckLength(request.length);
  if (options.rules.decorated() && request.length < MinimumLength(options.rules))
    throw ShortLengthError(request.length, MinimumLength(options.rules));
  if (options.seed) {
    PasswordRandom source(*options.seed);
    Produce(source, request, options);
  } else {
    SecureRandom source;
    Produce(source, request, options);
  }
}

}  // namespace lintaro
