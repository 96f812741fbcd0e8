#include "generation_run.h"

#include <string>

#include "conversion.h"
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

template <LetterSource S>
void Produce(S& source, const RunRequest& request, const GenerationOptions& options) {
  if (const auto* file = std::get_if<std::filesystem::path>(&options.target)) {
    WritePasswordFile(source, request, *file, options.progress);
  } else {
    const auto& stream = std::get<ListStream>(options.target);
    ComposePasswordList(source, request, stream.lineEnd, stream.write, options.progress);
  }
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
  if (options.seed) {
    PasswordRandom source(*options.seed);
    Produce(source, request, options);
  } else {
    SecureRandom source;
    Produce(source, request, options);
  }
}

}  // namespace lintaro
