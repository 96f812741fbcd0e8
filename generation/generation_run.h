// A generation run: the request, its options and the one call that makes the list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "generation/avoid_words.h"
#include "generation/composer.h"
#include "generation/decorations.h"
#include "generation/error.h"
#include "generation/list_file.h"
#include "generation/user_list.h"

namespace lintaro {

struct RunRequest {
  std::int32_t count = 0;
  std::int32_t length = 0;
};

// Converts both texts, the count first; throws Error(kNotANumber). Validate checks the rest.
RunRequest ParseRunRequest(std::string_view countText, std::string_view lengthText);

// What a program makes of a length of no letters: the window has always written an
// empty line for each password, the companion refuses it.
enum class EmptyPasswords { kWritten, kRefused };

// The one check of a request's length, which each program calls before its run and the
// run repeats: at most kPasswordLetters, at least one letter unless `empty` writes empty
// lines (decorations always need one), and as many as a capital needs. Throws Error:
// kLengthAboveLimit, kNoLetters or kTooShortForCapital.
void Validate(const RunRequest& request, const PasswordRules& rules, EmptyPasswords empty);

// Called after each block with the passwords done so far and the total; false stops the
// run with Error(kCancelled).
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
  // A password for each name, in the list's format (which sets its line ends too), made by
  // MakePairs (generation/pairs.h), which also refuses passwords of no letters.
  std::optional<UserList> users;
  // Told each password in order with its name (empty without names), for a program that
  // also shows or prints them; the run then stays on one thread, its list unchanged.
  std::function<void(std::string_view name, std::string_view password)> eachPassword;
  // Passwords whose letters hold one of its words are drawn again whole, so that every
  // other keeps its relative chance; the run refuses a list that leaves less than
  // kLeastShareLeft (CheckShareLeft). WordFilter::BuiltIn() is the built-in list.
  std::shared_ptr<const WordFilter> avoid;
};

// One generation run of a request, checked by Validate as it writes empty lines (and by
// CheckShareLeft with `avoid`); the only place that chooses the random source.
void GeneratePasswordFile(const RunRequest& request, const GenerationOptions& options = {});

}  // namespace lintaro
