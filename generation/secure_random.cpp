#include "generation/secure_random.h"

#include <sodium.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "generation/secret_bytes.h"

namespace lintaro {

// libsodium's own randombytes_buf aborts the process when the kernel source
// fails; reading the seed ourselves lets a run fail with a message instead.
void ReadSystemEntropy(std::span<std::uint8_t> out) {
  if (const int error = TryReadSystemEntropy(out); error != 0)
    throw Error(ErrorCategory::kSecureSource, {.error = error});
}

int TryReadSystemEntropy(std::span<std::uint8_t> out) noexcept {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    filled += static_cast<std::size_t>(got);
  }
  return 0;
}

void detail::NextStreamBlock(std::span<std::uint8_t, 32> key, std::span<std::uint8_t> stream) {
  static_assert(randombytes_SEEDBYTES == 32);
  if (stream.size() <= key.size()) throw std::invalid_argument("no room for the next key");
  randombytes_buf_deterministic(stream.data(), stream.size(), key.data());
  const auto next = stream.last<32>();
  std::copy(next.begin(), next.end(), key.begin());
  WipeBytes(next.data(), next.size());
}

SecureRandom::SecureRandom(std::uint64_t rekeyBytes)
    : block_(kBlockBytes + sizeof(key_)), rekeyBytes_(rekeyBytes) {
  if (sodium_init() < 0) throw Error(ErrorCategory::kLibsodium);
  ReadSystemEntropy(key_);
  position_ = kBlockBytes;
}

SecureRandom::~SecureRandom() {
  WipeBytes(key_.data(), key_.size());
  WipeBytes(block_.data(), block_.size());
  WipeBytes(letters_.data(), letters_.size());
  WipeBytes(pairs_.data(), sizeof pairs_);
  WipeBytes(starts_.data(), starts_.size());
  WipeBytes(halves_.data(), sizeof halves_);
}

void SecureRandom::Refill() {
  if (sinceRekey_ >= rekeyBytes_) {
    ReadSystemEntropy(key_);
    sinceRekey_ = 0;
  }
  detail::NextStreamBlock(key_, block_);
  sinceRekey_ += kBlockBytes;
  position_ = 0;
}

// Fills `out` (whole words' worth of digits) from accepted words of the stream.
template <class Decoder>
void SecureRandom::DecodeWords(std::span<typename Decoder::Digit> out) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  while (!out.empty()) {
    if (position_ == kBlockBytes) Refill();
    // Locals, so that digit stores cannot make the compiler reload the stream state.
    const std::uint8_t* word = block_.data() + position_;
    const std::uint8_t* const end = block_.data() + kBlockBytes;
    for (; word != end && !out.empty(); word += kWord) {
      std::uint64_t value;
      std::memcpy(&value, word, kWord);
      if (!Decoder::Accept(value)) continue;
      Decoder::Decode(value, out.template first<Decoder::kDigits>());
      out = out.subspan(Decoder::kDigits);
    }
    const auto taken = static_cast<std::size_t>(word - (block_.data() + position_));
    position_ += taken;
    consumed_ += taken;
  }
}

int SecureRandom::DrawUniform(int k) {
  if (k < 1) throw std::invalid_argument("an empty range");
  // One accepted word over k values, as the letters' decoders take theirs.
  const auto range = static_cast<std::uint64_t>(k);
  for (;;) {
    if (position_ == kBlockBytes) Refill();
    std::uint64_t value;
    std::memcpy(&value, block_.data() + position_, sizeof value);
    position_ += sizeof value;
    consumed_ += sizeof value;
    if (const auto index = UniformIndex<std::uint64_t, Uint128>(value, range))
      return static_cast<int>(*index);
  }
}

void SecureRandom::RefillLetters() {
  DecodeWords<LetterDigits>(letters_);
  nextLetter_ = 0;
}

void SecureRandom::RefillPairs() {
  // The few pairs left over move to the front, so none is thrown away.
  const std::size_t kept = pairsEnd_ - nextPair_;
  std::copy(pairs_.begin() + static_cast<std::ptrdiff_t>(nextPair_),
            pairs_.begin() + static_cast<std::ptrdiff_t>(pairsEnd_), pairs_.begin());
  DecodeWords<LetterPairDigits>(
      std::span(pairs_).subspan(kept, kWordsPerRefill * LetterPairDigits::kDigits));
  nextPair_ = 0;
  pairsEnd_ = kept + kWordsPerRefill * LetterPairDigits::kDigits;
}

void SecureRandom::RefillStarts() {
  DecodeWords<StartDigits>(starts_);
  nextStart_ = 0;
}

namespace {

// Every word, as its two 32-bit halves.
struct WordHalves {
  using Digit = std::uint32_t;
  static constexpr std::size_t kDigits = 2;
  static constexpr bool Accept(std::uint64_t) { return true; }
  static constexpr void Decode(std::uint64_t word, std::span<Digit, kDigits> out) {
    out[0] = static_cast<Digit>(word);
    out[1] = static_cast<Digit>(word >> 32);
  }
};

}  // namespace

void SecureRandom::RefillHalves() {
  DecodeWords<WordHalves>(halves_);
  nextHalf_ = 0;
}

}  // namespace lintaro
