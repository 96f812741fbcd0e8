// The progress dialog of a long sheet and the follower that drives it from the page loop.
#include "SheetProgress.h"

#include <QCoreApplication>
#include <QLocale>

#include "background_run.h"
#include "translation.h"
#include "ui_SheetProgress.h"

namespace lintaro {

SheetProgress::SheetProgress(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TSheetProgress>()) {
  ui_->setupUi(this);
}

SheetProgress::~SheetProgress() = default;

void SheetProgress::ShowProgress(qint64 done, qint64 total) {
  // The numbers are grouped as the language of the words around them groups them.
  const QLocale numbers = InterfaceLocale();
  ui_->Bar->setValue(total == 0 ? 0 : static_cast<int>(done * 1000 / total));
  ui_->Count->setText(tr("Страница %1 из %2").arg(numbers.toString(done), numbers.toString(total)));
}

void SheetProgress::ShowWriting(const QString& fileName) {
  ui_->Status->setText(tr("Запись файла %1…").arg(fileName));
}

void SheetProgress::reject() {
  cancelled_ = true;
  ui_->Status->setText(tr("Отмена…"));
  ui_->CancelButton->setEnabled(false);
}

PageFollower::PageFollower(QWidget* owner, QString writing)
    : owner_(owner), writing_(std::move(writing)) {
  started_.start();
}

PageFollower::~PageFollower() = default;

bool PageFollower::Page(qint64 done, qint64 total) {
  if (!dialog_) {
    if (started_.elapsed() < kProgressDelay.count()) return true;
    // The owner outlives the follower, which lives in one of its handlers.
    dialog_ = std::make_unique<SheetProgress>(owner_);
    if (!writing_.isEmpty()) dialog_->ShowWriting(writing_);
    dialog_->ShowProgress(done, total);
    dialog_->show();
  } else if (lastTick_.isValid() && lastTick_.elapsed() < kProgressInterval.count()) {
    return true;
  }
  dialog_->ShowProgress(done, total);
  QCoreApplication::processEvents();
  lastTick_.start();
  return !dialog_->cancelled();
}

}  // namespace lintaro
