// The progress dialog of a long sheet.
#include "SheetProgress.h"

#include "ui_ProgressDialog.h"

namespace lintaro {

SheetProgress::SheetProgress(QWidget* parent)
    : ProgressDialog(Work::kSheet, "SheetProgress", parent) {}

SheetProgress::SheetProgress(QWidget* parent, SheetWork work, QString file)
    : SheetProgress(parent) {
  work_ = work;
  file_ = std::move(file);
  if (work_ == SheetWork::kPages && !file_.isEmpty()) ShowWriting(file_);
}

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

void SheetProgress::ShowSteps(std::uint64_t done, std::uint64_t total) {
  // Pages and bytes of a file both stay far below the largest qint64.
  if (work_ == SheetWork::kReading)
    ShowReading(file_, static_cast<qint64>(done), static_cast<qint64>(total));
  else
    ShowProgress(static_cast<qint64>(done), static_cast<qint64>(total));
}

}  // namespace lintaro
