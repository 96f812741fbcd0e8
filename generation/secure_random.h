#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "uniform_digits.h"

namespace lintaro {

// The operating system's secure source could not deliver; nothing weaker is used instead.
class SecureRandomError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fills `out` from the kernel's secure source (getrandom), or throws SecureRandomError.
void ReadSystemEntropy(std::span<std::uint8_t> out);

// Uniform, unbiased indices from a ChaCha20 stream keyed from the kernel.
// Each block also yields the next key, so a captured state reveals no earlier
// output, and the key is replaced from the kernel every few MiB.
class SecureRandom {
 public:
  SecureRandom();
  ~SecureRandom();
  SecureRandom(const SecureRandom&) = delete;
  SecureRandom& operator=(const SecureRandom&) = delete;

  // k in 1..256, or 19 * 19. Rejection keeps every index equally likely; the
  // composer's letters (19), letter pairs (361) and starts (21) are decoded
  // several to a 64-bit word, the rest from single bytes.
  int DrawIndex(int k) {
    if (k == 19 * 19) return DrawLetterPairs(1)[0];
    if (k == 19) {
      if (nextLetter_ == letters_.size()) RefillLetters();
      return letters_[nextLetter_++];
    }
    if (k == 21) {
      if (nextStart_ == starts_.size()) RefillStarts();
      return starts_[nextStart_++];
    }
    const unsigned bound = 256u - 256u % static_cast<unsigned>(k);
    for (;;) {
      const unsigned byte = NextByte();
      if (byte < bound) return static_cast<int>(byte % static_cast<unsigned>(k));
    }
  }

  static constexpr std::size_t kMaxLetterPairs = 15;

  // `count` (at most kMaxLetterPairs) indices over 19 * 19 at once, as many
  // DrawIndex(19 * 19) would give; valid until the next draw.
  std::span<const std::uint16_t> DrawLetterPairs(std::size_t count) {
    if (count > kMaxLetterPairs) throw std::invalid_argument("too many letter pairs at once");
    if (pairsEnd_ - nextPair_ < count) RefillPairs();
    const std::size_t first = nextPair_;
    nextPair_ += count;
    return std::span(pairs_).subspan(first, count);
  }

  std::uint64_t bytesConsumed() const noexcept { return consumed_; }

 private:
  static constexpr std::size_t kBlockBytes = 16 * 1024;
  static constexpr std::uint64_t kRekeyBytes = 4u << 20;
  static constexpr std::size_t kWordsPerRefill = 64;

  std::uint8_t NextByte() {
    if (position_ == kBlockBytes) Refill();
    ++consumed_;
    return block_[position_++];
  }
  void Refill();
  template <class Decoder>
  void DecodeWords(std::span<typename Decoder::Digit> out);
  void RefillLetters();
  void RefillPairs();
  void RefillStarts();

  std::array<std::uint8_t, 32> key_{};
  std::vector<std::uint8_t> block_;  // kBlockBytes of output, then the next key
  std::size_t position_ = 0;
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
};

}  // namespace lintaro
