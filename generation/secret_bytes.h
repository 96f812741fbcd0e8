// Storage for secrets: wiped whenever it is given back, a vector's growth included.
#pragma once

#include <string.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace lintaro {

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    if (p != nullptr) ::explicit_bzero(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  friend bool operator==(const WipingAllocator&, const WipingAllocator&) = default;
};

using SecretBytes = std::vector<char, WipingAllocator<char>>;

}  // namespace lintaro
