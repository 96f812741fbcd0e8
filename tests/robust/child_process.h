#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace lintaro::robust {

using TempFolder = fixture::TempDir;
using fixture::Entries;
using fixture::Mode;
using fixture::ReadFile;
using fixture::WriteFile;

// A sanitizer's runtime allocates before any interposer can, and reserves its shadow
// memory at the start, far more than any address-space limit here leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

struct Launch {
  std::vector<std::string> args;  // after the program name
  std::filesystem::path folder;   // the child's current directory
  std::string faults;             // LINTARO_FAULTS for the preloaded interposer; empty: none
  int stdoutFd = -1;              // -1: /dev/null
  bool ignoreSigpipe = false;
  std::string program = LINTARO_CLI;
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; -1: as inherited
  long long memoryLimit = -1;    // RLIMIT_AS (ulimit -v) in bytes; -1: as inherited
  long long stackLimit = -1;     // RLIMIT_STACK, the threads' stacks too; -1: as inherited
  bool allowCore = false;        // RLIMIT_CORE unlimited, so only the program can stop a dump
  int uid = -1;                  // run as this user and group (needs root); -1: as the test
};

// A started child; its standard error is kept in memory until it has ended.
class Child {
 public:
  explicit Child(const Launch& launch);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void Kill();
  // Waits for the end (killing the child after `limitSeconds`); returns the wait status.
  int Wait(double limitSeconds = 600);
  std::string Stderr() const;
  bool timedOut() const { return timedOut_; }

 private:
  pid_t pid_ = -1;
  int errFd_ = -1;
  int status_ = 0;
  bool timedOut_ = false;
};

struct Outcome {
  int status = 0;  // as from waitpid
  std::string err;
};

Outcome RunToEnd(const Launch& launch);

// count lines of exactly `length` letters a-z, each ended by CR LF.
bool IsCompleteList(std::string_view content, long long count, int length);

// The writer's own temporary names: ".NAME.<12 hex digits>.tmp".
bool IsTemporaryOf(std::string_view entry, std::string_view name);

std::string DescribeStatus(int status);

}  // namespace lintaro::robust
