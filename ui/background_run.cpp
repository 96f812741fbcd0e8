// The worker thread and the progress dialog of one generation run.
#include "background_run.h"

#include <QTimer>
#include <cstdint>
#include <future>

#include "RunProgress.h"

namespace lintaro {

namespace {

bool Finished(const std::future<void>& run) {
  return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void FollowInDialog(QWidget* owner, RunKind kind, RunState& state, const std::future<void>& run) {
  RunProgress dialog(owner, kind);
  dialog.ShowProgress(state.done(), state.total());
  QTimer ticker(&dialog);
  ticker.setInterval(kProgressInterval);
  QObject::connect(&ticker, &QTimer::timeout, &dialog, [&] {
    if (Finished(run)) {
      dialog.accept();
    } else if (state.writing()) {
      dialog.ShowWriting();
    } else {
      dialog.ShowProgress(state.done(), state.total());
    }
  });
  QObject::connect(&dialog, &RunProgress::cancelRequested, &dialog, [&] {
    if (state.Cancel()) dialog.ShowCancelling();
  });
  ticker.start();
  dialog.exec();
}

}  // namespace

void RunInBackground(QWidget* owner, RunKind kind,
                     const std::function<void(const ProgressCallback&)>& work) {
  RunState state;
  const ProgressCallback progress = [&state](std::uint64_t done, std::uint64_t total) {
    return state.Report(done, total);
  };
  std::future<void> run = std::async(std::launch::async, [&] { work(progress); });
  // However the wait below ends, the worker must not outlive what it uses, and
  // a run nobody follows any more must not go on to replace the list.
  struct StopUnfollowed {
    RunState& state;
    std::future<void>& run;
    ~StopUnfollowed() {
      if (!run.valid() || Finished(run)) return;
      state.Cancel();
      run.wait();
    }
  } stop{state, run};

  // The wait freezes the window briefly, so no second Generate can slip in.
  if (run.wait_for(kProgressDelay) != std::future_status::ready)
    FollowInDialog(owner, kind, state, run);
  if (!Finished(run)) state.Cancel();
  run.get();
}

void RunGeneration(QWidget* owner, const RunRequest& request, const std::filesystem::path& target) {
  RunInBackground(owner, RunKind::kListFile, [&](const ProgressCallback& progress) {
    GenerationOptions options;
    options.target = target;
    options.progress = progress;
    GeneratePasswordFile(request, options);
  });
}

}  // namespace lintaro
