// A generation run that keeps the window alive however long it takes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "generation/generation_run.h"

class QWidget;

namespace lintaro {

// A run still going after this long shows its progress dialog; a shorter one shows nothing.
inline constexpr std::chrono::milliseconds kProgressDelay{500};
// How often the dialog follows the run: about 30 times a second.
inline constexpr std::chrono::milliseconds kProgressInterval{33};

// What the worker reports and the dialog reads; the phase settles the race
// between a cancel and the last block, so a cancel never comes too late unseen.
class RunState {
 public:
  // On the worker, after each block: false stops the run.
  bool Report(std::uint64_t done, std::uint64_t total) noexcept {
    total_.store(total, std::memory_order_relaxed);
    done_.store(done, std::memory_order_relaxed);
    if (done < total) return phase_.load() != Phase::Cancelled;
    auto expected = Phase::Running;
    return phase_.compare_exchange_strong(expected, Phase::Writing);
  }

  // True when the run will stop without replacing the list; false once it is writing.
  bool Cancel() noexcept {
    auto expected = Phase::Running;
    return phase_.compare_exchange_strong(expected, Phase::Cancelled) ||
           expected == Phase::Cancelled;
  }

  bool writing() const noexcept { return phase_.load() == Phase::Writing; }
  std::uint64_t done() const noexcept { return done_.load(std::memory_order_relaxed); }
  std::uint64_t total() const noexcept { return total_.load(std::memory_order_relaxed); }

 private:
  enum class Phase { Running, Cancelled, Writing };
  std::atomic<Phase> phase_{Phase::Running};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
};

// What a run makes: the list file, the pairs of a list of names that stay in memory, or
// the hashes of those pairs for a server.
enum class RunKind { kListFile, kPairs, kHashes };

// Runs `work` on a worker thread, handing it the progress callback that the dialog
// follows, and returns when it has ended, rethrowing what it raised. Cancelling in the
// dialog makes the callback return false, so a generation run ends with Error(kCancelled).
void RunInBackground(QWidget* owner, RunKind kind,
                     const std::function<void(const ProgressCallback&)>& work);

// Runs GeneratePasswordFile for an accepted request on a worker thread and returns
// when it has ended, rethrowing what the run raised. Cancelling in the dialog ends
// the run with Error(kCancelled) and leaves the old list as it was.
void RunGeneration(QWidget* owner, const RunRequest& request, const std::filesystem::path& target);

}  // namespace lintaro
