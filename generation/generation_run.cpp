#include "generation_run.h"

#include <string>

#include "conversion.h"
#include "parallel_run.h"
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

template <LetterSource S>
void ComposeOnThisThread(S& source, const RunRequest& request, const GenerationOptions& options) {
  IntoTarget(options, [&](const auto& sink) {
    ComposePasswordList(source, request, LineEndOf(options), sink, options.progress);
  });
}

}  // namespace

LengthError::LengthError(std::int32_t length)
    : std::runtime_error(DescribeLength()), length_(length) {}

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
  const detail::ListLayout layout(request.length, LineEndOf(options));
  const std::uint64_t total = request.count > 0 ? static_cast<std::uint64_t>(request.count) : 0;
  const int workers = detail::WorkersFor(layout.Blocks(total));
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
