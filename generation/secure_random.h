// The secure random source: a ChaCha20 stream keyed from the kernel, and its draws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "generation/composer.h"
#include "generation/detail/uniform_digits.h"
#include "generation/error.h"

namespace lintaro {

// Fills `out` from the kernel's secure source (getrandom), or throws Error(kSecureSource):
// nothing weaker is used instead.
void ReadSystemEntropy(std::span<std::uint8_t> out);
// The same read without throwing: 0, or the errno of the failed read. Only system calls,
// so that a forked worker process may use it.
int TryReadSystemEntropy(std::span<std::uint8_t> out) noexcept;

// The composer's draws, each decoded several to a 64-bit word of the stream.
using LetterDigits = WordDigits<kDrawnEntries>;
using LetterPairDigits = WordDigits<kLetterPairs>;
using StartDigits = WordDigits<kStartClasses>;
static_assert(LetterPairDigits::kRadix == detail::PairTable{}.size());

namespace detail {

// Fills `stream` from the ChaCha20 stream of `key`, then moves its last key-sized part
// into `key` and clears it there: the next key is never part of the output, so what was
// given out reveals neither the next block nor, once the key is replaced, earlier ones.
void NextStreamBlock(std::span<std::uint8_t, 32> key, std::span<std::uint8_t> stream);

}  // namespace detail

// Uniform, unbiased draws from a ChaCha20 stream keyed from the kernel.
// Each block also yields the next key, so a captured state reveals no earlier
// output, and the key is replaced from the kernel every few MiB.
class SecureRandom {
 public:
  // How much stream one key gives before the next comes from the kernel.
  static constexpr std::uint64_t kRekeyBytes = 4u << 20;

  // A shorter `rekeyBytes` (checked once per 16 KiB block) lets the streams of the
  // workers of one run renew their keys together as often as one stream does alone.
  explicit SecureRandom(std::uint64_t rekeyBytes = kRekeyBytes);
  ~SecureRandom();
  SecureRandom(const SecureRandom&) = delete;
  SecureRandom& operator=(const SecureRandom&) = delete;

  // Only the composer's ranges: k = kDrawnEntries (a letter) or kStartClasses (a start).
  int DrawIndex(int k) {
    if (k == kDrawnEntries) {
      if (nextLetter_ == letters_.size()) RefillLetters();
      return letters_[nextLetter_++];
    }
    if (k == kStartClasses) {
      if (nextStart_ == starts_.size()) RefillStarts();
      return starts_[nextStart_++];
    }
    throw std::invalid_argument("SecureRandom draws only the composer's letters and starts");
  }

  static constexpr std::size_t kMaxLetterPairs = kPasswordLetters / 2;

  // `count` (at most kMaxLetterPairs) independent uniform indices over kLetterPairs at
  // once; valid until the next draw.
  std::span<const std::uint16_t> DrawLetterPairs(std::size_t count) {
    if (count > kMaxLetterPairs) throw std::invalid_argument("too many letter pairs at once");
    if (pairsEnd_ - nextPair_ < count) RefillPairs();
    const std::size_t first = nextPair_;
    nextPair_ += count;
    return std::span(pairs_).subspan(first, count);
  }

  // An unbiased index 0..k-1 (k at least 1) for what comes besides the letters.
  int DrawUniform(int k);

  // A 32-bit word of the stream, for several indices at once: kept or rejected by
  // KeepsWord for the product of their ranges, the indices then read off in turn by
  // IndexAfter. All of a password's decorations come from one, 4 bytes in all.
  std::uint32_t DrawWord() {
    if (nextHalf_ == halves_.size()) RefillHalves();
    return halves_[nextHalf_++];
  }

  std::uint64_t bytesConsumed() const noexcept { return consumed_; }

 private:
  static constexpr std::size_t kBlockBytes = 16 * 1024;
  static constexpr std::size_t kWordsPerRefill = 64;
  static_assert(kBlockBytes % sizeof(std::uint64_t) == 0, "words never straddle two blocks");

  void Refill();
  template <class Decoder>
  void DecodeWords(std::span<typename Decoder::Digit> out);
  void RefillLetters();
  void RefillPairs();
  void RefillStarts();
  void RefillHalves();

  std::array<std::uint8_t, 32> key_{};
  std::vector<std::uint8_t> block_;  // kBlockBytes of output, then room for the next key
  std::size_t position_ = 0;
  std::uint64_t rekeyBytes_;
  std::uint64_t sinceRekey_ = 0;
  std::uint64_t consumed_ = 0;
  // Room for a refill behind the few pairs a password could not take.
  std::array<std::uint16_t, kMaxLetterPairs + kWordsPerRefill * LetterPairDigits::kDigits> pairs_{};
  std::size_t nextPair_ = 0;
  std::size_t pairsEnd_ = 0;
  // An odd length ends with a single letter, so this pool is drawn far less.
  std::array<std::uint8_t, kWordsPerRefill / 4 * LetterDigits::kDigits> letters_{};
  std::size_t nextLetter_ = letters_.size();
  std::array<std::uint8_t, kWordsPerRefill / 4 * StartDigits::kDigits> starts_{};
  std::size_t nextStart_ = starts_.size();
  // Both halves of each word, for DrawWord.
  std::array<std::uint32_t, kWordsPerRefill / 4 * 2> halves_{};
  std::size_t nextHalf_ = halves_.size();
};

}  // namespace lintaro
