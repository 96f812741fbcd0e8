// How a list is laid out in output blocks and composed into them on one thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "generation/avoid_words.h"
#include "generation/composer.h"
#include "generation/generation_run.h"
#include "generation/list_file.h"
#include "generation/secret_bytes.h"

namespace lintaro::detail {

// How a list is laid out in output blocks: every line has the same size, and a block
// holds as many as it takes to reach kOutputBlockBytes, so block i always holds the
// same passwords, whichever thread composes it. With `avoid` (which must outlive the
// layout), a password whose letters hold a listed word is drawn again whole.
class ListLayout {
 public:
  ListLayout(std::int32_t length, std::string_view lineEnd, const WordFilter* avoid = nullptr)
      : avoid_(avoid),
        length_(std::clamp(length, 0, kPasswordLetters)),
        letters_(static_cast<std::size_t>(length_)),
        lineEnd_(lineEnd),
        lineBytes_(letters_ + lineEnd.size()),
        isShort_(lineEnd.size() <= shortEnd_.size()) {
    if (isShort_) std::copy(lineEnd.begin(), lineEnd.end(), shortEnd_.begin());
    // Lines of no bytes never fill a block: the whole list is one.
    perBlock_ = lineBytes_ == 0 ? std::numeric_limits<std::uint64_t>::max()
                                : (kOutputBlockBytes + lineBytes_ - 1) / lineBytes_;
  }

  std::uint64_t passwordsPerBlock() const noexcept { return perBlock_; }
  std::uint64_t Blocks(std::uint64_t total) const noexcept {
    return total / perBlock_ + (total % perBlock_ != 0 ? 1 : 0);
  }
  // The bytes of a full block: every block but the last is full.
  std::size_t blockBytes() const noexcept {
    return perBlock_ == std::numeric_limits<std::uint64_t>::max() ? 0 : perBlock_ * lineBytes_;
  }
  // The room a block needs past its end: a whole password's letters are composed
  // into a span of that width, though only the password's own are written.
  static constexpr std::size_t spareBytes() noexcept { return kPasswordLetters; }
  // Whether a password may take more than one password's draws.
  bool drawsAgain() const noexcept { return avoid_ != nullptr; }

  // Composes `count` lines (at most a block's) from `source` into `block` (at least
  // the lines' bytes plus spareBytes() long) and returns the bytes they take. Nothing
  // past them is written, so blocks may lie side by side.
  template <LetterSource S>
  std::size_t Compose(S& source, std::uint64_t count, std::span<char> block) const {
    return avoid_ ? ComposeLines<true>(source, count, block)
                  : ComposeLines<false>(source, count, block);
  }

 private:
  template <bool kAvoiding, LetterSource S>
  std::size_t ComposeLines(S& source, std::uint64_t count, std::span<char> block) const {
    // Locals: a char store into the block might alias the members, which would then be
    // read again from memory for every password.
    const int length = length_;
    const std::size_t letters = letters_;
    const std::string_view lineEnd = lineEnd_;
    const std::array<char, 2> shortEnd = shortEnd_;
    const bool isShort = isShort_;
    const WordFilter* const avoid = avoid_;
    std::size_t used = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      // Straight into the block, which has room for a whole password past its end.
      ComposeLetters(source, block.subspan(used).template first<kPasswordLetters>(), length);
      if constexpr (kAvoiding) {
        while (avoid->Holds({block.data() + used, letters}))
          ComposeLetters(source, block.subspan(used).template first<kPasswordLetters>(), length);
      }
      used += letters;
      // A line end of up to two bytes goes in with one fixed-size store, not a call per
      // password; the last one exactly, as the next block may follow at once.
      if (isShort && i + 1 != count) {
        std::memcpy(block.data() + used, shortEnd.data(), shortEnd.size());
      } else {
        std::memcpy(block.data() + used, lineEnd.data(), lineEnd.size());
      }
      used += lineEnd.size();
    }
    return used;
  }

  const WordFilter* avoid_;
  int length_;
  std::size_t letters_;
  std::string_view lineEnd_;
  std::size_t lineBytes_;
  std::array<char, 2> shortEnd_{};
  bool isShort_;
  std::uint64_t perBlock_;
};

// Composes request.count passwords into blocks of about kOutputBlockBytes and
// hands each block to `sink`; memory stays the same whatever the count.
template <LetterSource S, class Sink>
void ComposePasswordList(S& source, const RunRequest& request, std::string_view lineEnd,
                         Sink&& sink, const ProgressCallback& progress = {},
                         const WordFilter* avoid = nullptr) {
  if (request.count <= 0) return;
  const ListLayout layout(request.length, lineEnd, avoid);
  const auto total = static_cast<std::uint64_t>(request.count);
  SecretBytes block(layout.blockBytes() + layout.spareBytes());
  for (std::uint64_t done = 0; done < total;) {
    const std::uint64_t count = std::min(layout.passwordsPerBlock(), total - done);
    const std::size_t used = layout.Compose(source, count, block);
    done += count;
    sink(std::span<const char>(block.data(), used));
    if (progress && !progress(done, total)) throw Error(ErrorCategory::kCancelled);
  }
}

// Writes the list file for an accepted request: the old file is replaced only
// once the new one is complete.
template <LetterSource S>
void WritePasswordFile(S& source, const RunRequest& request, const std::filesystem::path& target,
                       const ProgressCallback& progress = {}, const WordFilter* avoid = nullptr) {
  AtomicFile file(target);
  ComposePasswordList(
      source, request, kFileLineEnd, [&](std::span<const char> bytes) { file.Write(bytes); },
      progress, avoid);
  file.Commit();
}

}  // namespace lintaro::detail
