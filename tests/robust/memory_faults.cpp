// Preloaded into lintaro-cli, besides fault_injection.cpp, only where LINTARO_FAULTS
// holds "no-memory": every large allocation then fails, as when memory runs out.
// A library of its own, since a sanitizer's allocator cannot share the process with it.
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// What the list's output block needs; smaller allocations still succeed.
constexpr size_t kLargeAllocation = 64 * 1024;

}  // namespace

extern "C" {

// glibc's own entry, not dlsym: looking a name up may itself allocate.
void* __libc_malloc(size_t size);

void* malloc(size_t size) {
  if (size >= kLargeAllocation) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

}  // extern "C"
