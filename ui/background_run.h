// The window's one way to do long work and show its progress: on a worker thread, or in
// steps on the window's own thread.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "generation/generation_run.h"

class QWidget;

namespace lintaro {

class ProgressDialog;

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

  bool cancelled() const noexcept { return phase_.load() == Phase::Cancelled; }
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

// A sheet's pages, made (and written to a file, if one is named), or a list file read
// before them.
enum class SheetWork { kPages, kReading };

// One piece of long work and its progress dialog: work still going after kProgressDelay
// shows the dialog, which follows it every kProgressInterval and asks it to stop when
// cancelled. Until the dialog shows, the window takes no input, and the dialog is
// modal, so no second command can slip in. One piece of work per object.
class BackgroundProgress {
 public:
  // A run on a worker thread: a list, the pairs of a list of names or their hashes.
  BackgroundProgress(QWidget* owner, RunKind kind);
  // A sheet's steps on the window's own thread; `file`: the PDF that the pages go to, if
  // any, or the list file read.
  BackgroundProgress(QWidget* owner, SheetWork work, QString file = {});
  ~BackgroundProgress();
  BackgroundProgress(const BackgroundProgress&) = delete;
  BackgroundProgress& operator=(const BackgroundProgress&) = delete;

  // Runs `work` on a worker thread, handing it the progress callback that the dialog
  // follows, and returns when it has ended, rethrowing what it raised; meanwhile the
  // window's events go through the dialog's own loop. Cancelling makes the callback
  // return false, so a generation run ends with Error(kCancelled).
  void Run(const std::function<void(const ProgressCallback&)>& work);

  // For work that must stay on the window's thread (painting pages), after each step:
  // from the delay on the dialog shows, and the events go through between steps so that
  // it draws and its cancel works. False once cancelled.
  bool Step(std::uint64_t done, std::uint64_t total);

 private:
  void ShowDialog(std::uint64_t done, std::uint64_t total);
  // Shows the dialog in its own loop until `run` has ended.
  void FollowInDialog(const std::future<void>& run);

  std::function<std::unique_ptr<ProgressDialog>()> makeDialog_;
  RunState state_;
  QElapsedTimer started_;
  QElapsedTimer lastStep_;
  std::unique_ptr<ProgressDialog> dialog_;
};

// Runs `work` on a worker thread with the progress dialog of `kind` (BackgroundProgress::Run).
void RunInBackground(QWidget* owner, RunKind kind,
                     const std::function<void(const ProgressCallback&)>& work);

// Runs GeneratePasswordFile for an accepted request on a worker thread and returns
// when it has ended, rethrowing what the run raised. Cancelling in the dialog ends
// the run with Error(kCancelled) and leaves the old list as it was.
void RunGeneration(QWidget* owner, const RunRequest& request, const std::filesystem::path& target);

}  // namespace lintaro
