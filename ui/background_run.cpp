// The worker thread, the steps and the progress dialog of the window's long work.
#include "background_run.h"

#include <QCoreApplication>
#include <QTimer>
#include <future>
#include <thread>

#include "RunProgress.h"
#include "SheetProgress.h"
#include "generation/process_guard.h"

namespace lintaro {

namespace {

bool Finished(const std::future<void>& run) {
  return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// As every thread the core starts, the worker holds the ending signals back, so that
// they reach the window's own thread.
std::thread StartWorker(std::packaged_task<void()> task) {
  const EndingSignalsHeld held;
  return std::thread(std::move(task));
}

}  // namespace

BackgroundProgress::BackgroundProgress(QWidget* owner, RunKind kind)
    : makeDialog_([owner, kind] { return std::make_unique<RunProgress>(owner, kind); }) {
  started_.start();
}

BackgroundProgress::BackgroundProgress(QWidget* owner, SheetWork work, QString file)
    : makeDialog_([owner, work, file = std::move(file)] {
        // The owner outlives the progress, which lives in one of its handlers.
        return std::make_unique<SheetProgress>(owner, work, file);
      }) {
  started_.start();
}

BackgroundProgress::~BackgroundProgress() = default;

void BackgroundProgress::ShowDialog(std::uint64_t done, std::uint64_t total) {
  dialog_ = makeDialog_();
  dialog_->ShowSteps(done, total);
  QObject::connect(dialog_.get(), &ProgressDialog::cancelRequested, dialog_.get(), [this] {
    if (state_.Cancel()) dialog_->ShowCancelling();
  });
}

void BackgroundProgress::FollowInDialog(const std::future<void>& run) {
  ShowDialog(state_.done(), state_.total());
  QTimer ticker(dialog_.get());
  ticker.setInterval(kProgressInterval);
  QObject::connect(&ticker, &QTimer::timeout, dialog_.get(), [&] {
    if (Finished(run)) {
      dialog_->accept();
    } else if (state_.writing()) {
      dialog_->ShowPastLastStep();
    } else {
      dialog_->ShowSteps(state_.done(), state_.total());
    }
  });
  ticker.start();
  dialog_->exec();
}

void BackgroundProgress::Run(const std::function<void(const ProgressCallback&)>& work) {
  const ProgressCallback progress = [this](std::uint64_t done, std::uint64_t total) {
    return state_.Report(done, total);
  };
  std::packaged_task<void()> task([&] { work(progress); });
  std::future<void> run = task.get_future();
  std::thread worker = StartWorker(std::move(task));
  // However the wait below ends, the worker must not outlive what it uses, and
  // a run nobody follows any more must not go on to replace the list.
  struct StopUnfollowed {
    RunState& state;
    const std::future<void>& run;
    std::thread& worker;
    ~StopUnfollowed() {
      if (!Finished(run)) state.Cancel();
      worker.join();
    }
  };
  {
    const StopUnfollowed stop{state_, run, worker};
    // The wait freezes the window briefly, so no second Generate can slip in.
    if (run.wait_for(kProgressDelay) != std::future_status::ready) FollowInDialog(run);
  }
  dialog_.reset();
  run.get();
}

bool BackgroundProgress::Step(std::uint64_t done, std::uint64_t total) {
  if (!dialog_) {
    if (started_.elapsed() < kProgressDelay.count()) return true;
    ShowDialog(done, total);
    dialog_->show();
  } else if (lastStep_.isValid() && lastStep_.elapsed() < kProgressInterval.count()) {
    return true;
  }
  dialog_->ShowSteps(done, total);
  QCoreApplication::processEvents();
  lastStep_.start();
  return !state_.cancelled();
}

void RunInBackground(QWidget* owner, RunKind kind,
                     const std::function<void(const ProgressCallback&)>& work) {
  BackgroundProgress(owner, kind).Run(work);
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
