// A generation run: the request, its options and the one call that makes the list.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include "generation/composer.h"
#include "generation/decorations.h"
#include "generation/list_file.h"
#include "generation/user_list.h"

namespace lintaro {

// A length the buffer cannot hold.
class LengthError : public std::runtime_error {
 public:
  explicit LengthError(std::int32_t length);
  std::int32_t length() const noexcept { return length_; }
  static constexpr int limit() noexcept { return kPasswordLetters; }

 private:
  std::int32_t length_;
};

// A length too short to carry the decorations asked for (a capital needs a consonant).
class ShortLengthError : public std::runtime_error {
 public:
  ShortLengthError(std::int32_t length, int minimum);
  std::int32_t length() const noexcept { return length_; }
  int minimum() const noexcept { return minimum_; }

 private:
  std::int32_t length_;
  int minimum_;
};

// The caller's progress callback asked to stop; nothing was replaced.
class GenerationCancelled : public std::runtime_error {
 public:
  GenerationCancelled();
};

struct RunRequest {
  std::int32_t count = 0;
  std::int32_t length = 0;
};

// Converts and checks both texts; throws ConversionError or LengthError.
RunRequest ParseRunRequest(std::string_view countText, std::string_view lengthText);

// Called after each block with the passwords done so far and the total; false stops the run.
using ProgressCallback = std::function<bool(std::uint64_t done, std::uint64_t total)>;

inline constexpr std::string_view kFileLineEnd = "\r\n";
inline constexpr std::size_t kOutputBlockBytes = 64 * 1024;

// A list that is read as it is made (standard output): it goes to `write` in order, a
// block or, from a run on several workers, a few blocks at a time.
struct ListStream {
  std::function<void(std::span<const char>)> write;
  std::string_view lineEnd = "\n";
};

struct GenerationOptions {
  // A file is replaced all at once, with CRLF line ends.
  std::variant<std::filesystem::path, ListStream> target{std::filesystem::path("password.txt")};
  // A reproducible, predictable list; without it the secure source is used.
  std::optional<std::uint32_t> seed;
  ProgressCallback progress;
  // Decorations and groups; none leaves the list exactly as it always was.
  PasswordRules rules;
  // A password for each name, in the list's format (which sets its line ends too).
  std::optional<UserList> users;
};

// One generation run of a checked request; the only place that chooses the random source.
void GeneratePasswordFile(const RunRequest& request, const GenerationOptions& options = {});

}  // namespace lintaro
