// A thread that a run can do without, started without allocating anything of its own.
#pragma once

#include <pthread.h>

#include "generation/process_guard.h"

namespace lintaro::detail {

// std::thread allocates its state with operator new, and where memory is short the
// process's new handler may end the process there (the companion's does). This one
// keeps its state in itself, so that a run short of memory or threads simply goes on
// without it. It must stay where it is while its thread runs.
class SpareThread {
 public:
  using Run = void (*)(void*) noexcept;

  SpareThread() = default;
  ~SpareThread() { Join(); }
  SpareThread(const SpareThread&) = delete;
  SpareThread& operator=(const SpareThread&) = delete;

  // Runs `run(arg)` on a new thread, which holds the ending signals back; false, with
  // none started, where the system has none to give. `arg` must outlive the thread.
  bool Start(Run run, void* arg) noexcept {
    Join();
    run_ = run;
    arg_ = arg;
    const EndingSignalsHeld held;
    started_ = ::pthread_create(&id_, nullptr, &Enter, this) == 0;
    return started_;
  }

  void Join() noexcept {
    if (started_) ::pthread_join(id_, nullptr);
    started_ = false;
  }

 private:
  static void* Enter(void* self) noexcept {
    const auto& thread = *static_cast<const SpareThread*>(self);
    thread.run_(thread.arg_);
    return nullptr;
  }

  pthread_t id_{};
  Run run_ = nullptr;
  void* arg_ = nullptr;
  bool started_ = false;
};

}  // namespace lintaro::detail
