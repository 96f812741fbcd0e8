#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include "composer.h"
#include "decorations.h"
#include "list_file.h"
#include "user_list.h"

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

// Composes request.count passwords into blocks of about kOutputBlockBytes and
// hands each block to `sink`; memory stays the same whatever the count.
template <LetterSource S, class Sink>
void ComposePasswordList(S& source, const RunRequest& request, std::string_view lineEnd,
                         Sink&& sink, const ProgressCallback& progress = {}) {
  if (request.count <= 0) return;
  const int length = std::clamp(request.length, 0, kPasswordLetters);
  const auto letters = static_cast<std::size_t>(length);
  const auto total = static_cast<std::uint64_t>(request.count);
  // A line end of up to two bytes goes in with one fixed-size store, not a call per password.
  std::array<char, 2> shortEnd{};
  const bool isShort = lineEnd.size() <= shortEnd.size();
  if (isShort) std::copy(lineEnd.begin(), lineEnd.end(), shortEnd.begin());
  std::vector<char> block(kOutputBlockBytes + kPasswordLetters +
                          std::max(lineEnd.size(), shortEnd.size()));
  std::size_t used = 0;
  for (std::uint64_t done = 1; done <= total; ++done) {
    // Straight into the block, which has room for a whole password past its end.
    ComposeLetters(source, std::span(block).subspan(used).template first<kPasswordLetters>(),
                   length);
    used += letters;
    if (isShort) {
      std::memcpy(block.data() + used, shortEnd.data(), shortEnd.size());
    } else {
      std::memcpy(block.data() + used, lineEnd.data(), lineEnd.size());
    }
    used += lineEnd.size();
    if (used >= kOutputBlockBytes || done == total) {
      sink(std::span<const char>(block.data(), used));
      used = 0;
      if (progress && !progress(done, total)) throw GenerationCancelled();
    }
  }
}

// Writes the list file for an accepted request: the old file is replaced only
// once the new one is complete.
template <LetterSource S>
void WritePasswordFile(S& source, const RunRequest& request, const std::filesystem::path& target,
                       const ProgressCallback& progress = {}) {
  AtomicFile file(target);
  ComposePasswordList(
      source, request, kFileLineEnd, [&](std::span<const char> bytes) { file.Write(bytes); },
      progress);
  file.Commit();
}

// A list that is read as it is made (standard output): each block goes to `write`.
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
