#include "secure_random.h"

#include <sodium.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace lintaro {

// libsodium's own randombytes_buf aborts the process when the kernel source
// fails; reading the seed ourselves lets a run fail with a message instead.
void ReadSystemEntropy(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw SecureRandomError(std::string("Системный источник случайных чисел недоступен: ") +
                              std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
}

SecureRandom::SecureRandom() : block_(kBlockBytes + sizeof(key_)) {
  if (sodium_init() < 0) throw SecureRandomError("Не удалось инициализировать libsodium");
  ReadSystemEntropy(key_);
  position_ = kBlockBytes;
}

SecureRandom::~SecureRandom() {
  sodium_memzero(key_.data(), key_.size());
  sodium_memzero(block_.data(), block_.size());
}

void SecureRandom::Refill() {
  if (sinceRekey_ >= kRekeyBytes) {
    ReadSystemEntropy(key_);
    sinceRekey_ = 0;
  }
  // One stream gives the block and, after it, the key for the next one.
  static_assert(sizeof(key_) == randombytes_SEEDBYTES);
  randombytes_buf_deterministic(block_.data(), block_.size(), key_.data());
  std::memcpy(key_.data(), block_.data() + kBlockBytes, key_.size());
  sodium_memzero(block_.data() + kBlockBytes, key_.size());
  sinceRekey_ += kBlockBytes;
  position_ = 0;
}

}  // namespace lintaro
