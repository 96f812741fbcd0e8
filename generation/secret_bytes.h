// Storage for secrets: wiped whenever it is given back, a buffer's growth included; the
// one place that overwrites them.
#pragma once

#include <string.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace lintaro {

// Overwrites `size` bytes at `bytes` with zeros, a store that no compiler drops for being
// read no more.
inline void WipeBytes(void* bytes, std::size_t size) noexcept {
  if (bytes != nullptr && size > 0) ::explicit_bzero(bytes, size);
}

// Takes its blocks from `Upstream` and wipes each before giving it back. `Upstream` is for
// tests that look at a block as it goes.
template <class T, class Upstream = std::allocator<T>>
struct WipingAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other =
        WipingAllocator<U, typename std::allocator_traits<Upstream>::template rebind_alloc<U>>;
  };

  WipingAllocator() = default;
  template <class U, class V>
  WipingAllocator(const WipingAllocator<U, V>&) noexcept {}

  T* allocate(std::size_t n) { return Upstream().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    WipeBytes(p, n * sizeof(T));
    Upstream().deallocate(p, n);
  }

  friend bool operator==(const WipingAllocator&, const WipingAllocator&) = default;
};

using SecretBytes = std::vector<char, WipingAllocator<char>>;

// Text that holds a secret. Unlike std::string, whose small-string buffer inside the object
// no allocator sees (a short password would stay wherever such a string was moved from or
// destroyed), every byte lives in wiping storage, which is wiped whole when it goes;
// clear() wipes at once.
template <class Allocator = WipingAllocator<char>>
class BasicSecretString {
 public:
  BasicSecretString() = default;
  explicit BasicSecretString(std::string_view text) : bytes_(text.begin(), text.end()) {}
  // For literals, as tests write them.
  BasicSecretString(const char* text) : BasicSecretString(std::string_view(text)) {}
  BasicSecretString(const BasicSecretString&) = default;
  BasicSecretString(BasicSecretString&&) noexcept = default;
  // A shorter text would leave the end of the longer one in the buffer until it goes.
  BasicSecretString& operator=(const BasicSecretString& other) {
    if (this != &other) {
      clear();
      append(other.view());
    }
    return *this;
  }
  BasicSecretString& operator=(BasicSecretString&&) noexcept = default;
  ~BasicSecretString() = default;

  BasicSecretString& append(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  void push_back(char c) { bytes_.push_back(c); }
  void reserve(std::size_t size) { bytes_.reserve(size); }
  // Wipes the text; the buffer stays for what comes next.
  void clear() noexcept {
    WipeBytes(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

  const char* data() const noexcept { return bytes_.data(); }
  const char* begin() const noexcept { return bytes_.data(); }
  const char* end() const noexcept { return bytes_.data() + bytes_.size(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  std::size_t capacity() const noexcept { return bytes_.capacity(); }
  bool empty() const noexcept { return bytes_.empty(); }
  std::string_view view() const noexcept { return {bytes_.data(), bytes_.size()}; }
  operator std::string_view() const noexcept { return view(); }

  friend bool operator==(const BasicSecretString& a, std::string_view b) noexcept {
    return a.view() == b;
  }

 private:
  std::vector<char, Allocator> bytes_;
};

using SecretString = BasicSecretString<>;

}  // namespace lintaro
