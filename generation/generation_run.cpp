#include "generation_run.h"

#include "conversion.h"
#include "secure_random.h"

namespace lintaro {

LengthError::LengthError() : std::runtime_error("Длина пароля не может превышать 30 символов") {}

GenerationCancelled::GenerationCancelled() : std::runtime_error("Генерация отменена") {}

RunRequest ParseRunRequest(std::string_view countText, std::string_view lengthText) {
  RunRequest request;
  request.count = StrToInt(countText);
  request.length = StrToInt(lengthText);
  if (request.length > kPasswordLetters) throw LengthError();
  return request;
}

void GeneratePasswordFile(std::string_view countText, std::string_view lengthText,
                          const GenerationOptions& options) {
  const RunRequest request = ParseRunRequest(countText, lengthText);
  if (options.seed) {
    PasswordRandom source(*options.seed);
    WritePasswordFile(source, request, options.target, options.progress);
  } else {
    SecureRandom source;
    WritePasswordFile(source, request, options.target, options.progress);
  }
}

}  // namespace lintaro
