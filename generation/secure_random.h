#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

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

  // k in 1..256. Rejection keeps every index equally likely.
  int DrawIndex(int k) {
    const unsigned bound = 256u - 256u % static_cast<unsigned>(k);
    for (;;) {
      const unsigned byte = NextByte();
      if (byte < bound) return static_cast<int>(byte % static_cast<unsigned>(k));
    }
  }

  std::uint64_t bytesConsumed() const noexcept { return consumed_; }

 private:
  static constexpr std::size_t kBlockBytes = 16 * 1024;
  static constexpr std::uint64_t kRekeyBytes = 4u << 20;

  std::uint8_t NextByte() {
    if (position_ == kBlockBytes) Refill();
    ++consumed_;
    return block_[position_++];
  }
  void Refill();

  std::array<std::uint8_t, 32> key_{};
  std::vector<std::uint8_t> block_;  // kBlockBytes of output, then the next key
  std::size_t position_ = 0;
  std::uint64_t sinceRekey_ = 0;
  std::uint64_t consumed_ = 0;
};

}  // namespace lintaro
