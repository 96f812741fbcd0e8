// How a list is laid out in output blocks and composed into them on one thread.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "generation/avoid_words.h"
#include "generation/composer.h"
#include "generation/decorations.h"
#include "generation/generation_run.h"
#include "generation/list_file.h"
#include "generation/secret_bytes.h"

namespace lintaro::detail {

// How a list is laid out in output blocks: every line has the same size, and a block
// holds as many as it takes to reach kOutputBlockBytes, so block i always holds the
// same passwords, whichever thread composes it. With `avoid` (which must outlive the
// layout), a password whose letters hold a listed word is drawn again whole; with
// `rules`, each password is decorated and written in groups as a PasswordShape says (a
// password of one length and rules always takes the same bytes).
class ListLayout {
 public:
  ListLayout(std::int32_t length, std::string_view lineEnd, const WordFilter* avoid = nullptr,
             const PasswordRules& rules = {})
      : avoid_(avoid),
        shape_(length, rules),
        decorated_(rules.any()),
        length_(std::clamp(length, 0, kPasswordLetters)),
        letters_(static_cast<std::size_t>(length_)),
        lineEnd_(lineEnd),
        lineBytes_(shape_.size() + lineEnd.size()) {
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
  // Whether a password may take more than one password's draws from a reproducible
  // source: one drawn again, or decorations, which that source draws one by one with
  // rejections.
  bool drawsAgain() const noexcept { return avoid_ != nullptr || shape_.decorated(); }

  // Composes `count` lines (at most a block's) from `source` into `block` (at least
  // the lines' bytes plus spareBytes() long) and returns the bytes they take. Nothing
  // past them is written, so blocks may lie side by side.
  template <LetterSource S>
  std::size_t Compose(S& source, std::uint64_t count, std::span<char> block) const {
    if constexpr (DecorationSource<S>) {
      if (decorated_)
        return avoid_ ? ComposeDecorated<true>(source, count, block)
                      : ComposeDecorated<false>(source, count, block);
    } else if (decorated_) {
      throw std::invalid_argument("a source of letters alone composes no decorated list");
    }
    return avoid_ ? ComposeLines<true>(source, count, block)
                  : ComposeLines<false>(source, count, block);
  }

 private:
  struct LineEnd {
    explicit LineEnd(std::string_view text) : text(text), isShort(text.size() <= shortEnd.size()) {
      if (isShort) std::copy(text.begin(), text.end(), shortEnd.begin());
    }

    // A line end of up to two bytes goes in with one fixed-size store, not a call per
    // password; the last one exactly, as the next block may follow at once.
    void Put(char* at, bool last) const {
      if (isShort && !last) {
        std::memcpy(at, shortEnd.data(), shortEnd.size());
      } else {
        std::memcpy(at, text.data(), text.size());
      }
    }

    std::string_view text;
    std::array<char, 2> shortEnd{};
    bool isShort;
  };

  // Each password straight into its places; with words to avoid, its letters are looked
  // at in a buffer of their own first.
  template <bool kAvoiding, LetterSource S>
  std::size_t ComposeDecorated(S& source, std::uint64_t count, std::span<char> block) const {
    // Locals, as in ComposeLines.
    const PasswordShape shape = shape_;
    const LineEnd lineEnd = lineEnd_;
    const int length = length_;
    const std::size_t lineBytes = lineBytes_;
    const WordFilter* const avoid = avoid_;
    char* out = block.data();
    PasswordBuffer letters{};
    const std::string_view drawn(letters.data(), letters_);
    for (std::uint64_t i = 0; i < count; ++i, out += lineBytes) {
      if constexpr (kAvoiding) {
        // The letters are looked at before they go to their places.
        do {
          ComposeLetters(source, std::span(letters), length);
        } while (avoid->Holds(drawn));
        shape.Write(source, std::span<const char, kPasswordLetters>(letters), out);
      } else {
        // Past a password, its line end and the next lines are written after it.
        shape.Compose(source, out,
                      static_cast<std::size_t>(block.data() + count * lineBytes - out));
      }
      lineEnd.Put(out + shape.size(), i + 1 == count);
    }
    return static_cast<std::size_t>(out - block.data());
  }

  // Letters side by side, the automaton walking their pairs.
  struct WalkedLetters {
    LettersSideBySide letters;
    WordFilter::PairWalk walk;

    void Pair(std::size_t i, std::size_t table, std::uint16_t pair) {
      letters.Pair(i, table, pair);
      walk.Pair(table, pair);
    }
    void Letter(std::size_t i, char letter) {
      letters.Letter(i, letter);
      walk.Letter(letter);
    }
  };

  template <bool kAvoiding, LetterSource S>
  std::size_t ComposeLines(S& source, std::uint64_t count, std::span<char> block) const {
    // Locals: a char store into the block might alias the members, which would then be
    // read again from memory for every password.
    const int length = length_;
    const std::size_t letters = letters_;
    const LineEnd lineEnd = lineEnd_;
    const WordFilter* const avoid = avoid_;
    std::size_t used = 0;
    const auto compose = [&](std::size_t at) {
      ComposeLetters(source, block.subspan(at).template first<kPasswordLetters>(), length);
    };
    // From a source of pairs, the automaton may walk the pairs as they are drawn.
    if constexpr (kAvoiding && LetterPairSource<S>) {
      if (avoid->WalksPairs()) {
        const WordFilter::PairWalk walk = avoid->StartWalk();
        for (std::uint64_t i = 0; i < count; ++i) {
          const std::span<char, kPasswordLetters> out =
              block.subspan(used).template first<kPasswordLetters>();
          for (;;) {
            WalkedLetters into{{out}, walk};
            ComposeLettersInto(source, into, length);
            if (!into.walk.matched()) break;
          }
          used += letters;
          lineEnd.Put(block.data() + used, i + 1 == count);
          used += lineEnd.text.size();
        }
        return used;
      }
    }
    // A source whose draws stand for no place in a list (a secure one) may have several
    // passwords looked at together, each then drawn again, in its place, while it holds
    // a word: each comes out as one drawn until it holds none, as one at a time would.
    if constexpr (kAvoiding && !DrawsWholePassword<S>) {
      constexpr std::size_t kTogether = WordFilter::kSideBySide;
      const std::size_t lineBytes = lineBytes_;
      for (std::uint64_t i = 0; i + kTogether <= count; i += kTogether) {
        for (std::size_t k = 0; k < kTogether; ++k) {
          compose(used + k * lineBytes);
          lineEnd.Put(block.data() + used + k * lineBytes + letters, i + k + 1 == count);
        }
        for (unsigned holding = avoid->HoldingAmong(block.data() + used, lineBytes, letters);
             holding != 0; holding &= holding - 1) {
          const std::size_t at =
              used + static_cast<std::size_t>(std::countr_zero(holding)) * lineBytes;
          do {
            compose(at);
          } while (avoid->Holds({block.data() + at, letters}));
        }
        used += kTogether * lineBytes;
      }
      count %= kTogether;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      // Straight into the block, which has room for a whole password past its end.
      compose(used);
      if constexpr (kAvoiding) {
        while (avoid->Holds({block.data() + used, letters})) compose(used);
      }
      used += letters;
      lineEnd.Put(block.data() + used, i + 1 == count);
      used += lineEnd.text.size();
    }
    return used;
  }

  const WordFilter* avoid_;
  PasswordShape shape_;
  bool decorated_;
  int length_;
  std::size_t letters_;
  LineEnd lineEnd_;
  std::size_t lineBytes_;
  std::uint64_t perBlock_;
};

// Composes request.count passwords into blocks of about kOutputBlockBytes and
// hands each block to `sink`; memory stays the same whatever the count.
template <LetterSource S, class Sink>
void ComposePasswordList(S& source, const RunRequest& request, std::string_view lineEnd,
                         Sink&& sink, const ProgressCallback& progress = {},
                         const WordFilter* avoid = nullptr, const PasswordRules& rules = {}) {
  if (request.count <= 0) return;
  const ListLayout layout(request.length, lineEnd, avoid, rules);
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
                       const ProgressCallback& progress = {}, const WordFilter* avoid = nullptr,
                       const PasswordRules& rules = {}) {
  AtomicFile file(target);
  ComposePasswordList(
      source, request, kFileLineEnd, [&](std::span<const char> bytes) { file.Write(bytes); },
      progress, avoid, rules);
  file.Commit();
}

}  // namespace lintaro::detail
