// The progress dialog of a long sheet and the follower that drives it from the page loop.
#include "SheetProgress.h"

#include <QCoreApplication>

#include "background_run.h"
#include "ui_ProgressDialog.h"

namespace lintaro {

SheetProgress::SheetProgress(QWidget* parent)
    : ProgressDialog(Work::kSheet, "SheetProgress", parent) {}

void SheetProgress::ShowProgress(qint64 done, qint64 total) {
  // Never negative: pages done out of pages to make.
  ShowCount(tr("Страница %1 из %2"), static_cast<std::uint64_t>(done),
            static_cast<std::uint64_t>(total));
}

void SheetProgress::ShowWriting(const QString& fileName) {
  form().Status->setText(tr("Запись файла %1…").arg(fileName));
}

void SheetProgress::ShowReading(const QString& fileName, qint64 done, qint64 total) {
  form().Status->setText(tr("Чтение файла %1…").arg(fileName));
  // In whole mebibytes: a list read this long has many of them.
  ShowCount(tr("Прочитано %1 из %2 МиБ"), static_cast<std::uint64_t>(done) >> 20,
            static_cast<std::uint64_t>(total) >> 20);
}

void SheetProgress::reject() {
  cancelled_ = true;
  ShowCancelling();
}

PageFollower::PageFollower(QWidget* owner, QString writing)
    : owner_(owner), writing_(std::move(writing)) {
  started_.start();
}

PageFollower::PageFollower(QWidget* owner, Shows shows, QString file)
    : owner_(owner), shows_(shows), writing_(std::move(file)) {
  started_.start();
}

PageFollower::~PageFollower() = default;

void PageFollower::Show(qint64 done, qint64 total) {
  if (shows_ == Shows::kReading)
    dialog_->ShowReading(writing_, done, total);
  else
    dialog_->ShowProgress(done, total);
}

bool PageFollower::Page(qint64 done, qint64 total) {
  if (!dialog_) {
    if (started_.elapsed() < kProgressDelay.count()) return true;
    // The owner outlives the follower, which lives in one of its handlers.
    dialog_ = std::make_unique<SheetProgress>(owner_);
    if (shows_ == Shows::kPages && !writing_.isEmpty()) dialog_->ShowWriting(writing_);
    Show(done, total);
    dialog_->show();
  } else if (lastTick_.isValid() && lastTick_.elapsed() < kProgressInterval.count()) {
    return true;
  }
  Show(done, total);
  QCoreApplication::processEvents();
  lastTick_.start();
  return !dialog_->cancelled();
}

}  // namespace lintaro
