// Preloaded into lintaro-cli, besides fault_injection.cpp, only where LINTARO_FAULTS
// holds "no-memory" or "little-memory": every large allocation then fails, as when
// memory runs out, or only those the size of a parallel run's ring.
// A library of its own, since a sanitizer's allocator cannot share the process with it.
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// What the list's output block needs; smaller allocations still succeed.
constexpr size_t kLargeAllocation = 64 * 1024;
// Past a block, short of the ring of the fewest workers (8 blocks).
constexpr size_t kRingAllocation = 256 * 1024;

size_t Refused() {
  // getenv allocates nothing, so it may be asked from inside malloc.
  static const size_t refused = [] {
    const char* faults = std::getenv("LINTARO_FAULTS");
    return faults != nullptr && std::strstr(faults, "little-memory") != nullptr ? kRingAllocation
                                                                                : kLargeAllocation;
  }();
  return refused;
}

}  // namespace

extern "C" {

// glibc's own entries, not dlsym: looking a name up may itself allocate.
void* __libc_malloc(size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
  if (size >= Refused()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  if (size >= Refused()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(alignment, size);
}

}  // extern "C"
