// The progress dialog of a long generation run.
#include "RunProgress.h"

#include <QLocale>

#include "translation.h"
#include "ui_RunProgress.h"

namespace lintaro {

RunProgress::RunProgress(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TRunProgress>()) {
  ui_->setupUi(this);
}

RunProgress::~RunProgress() = default;

void RunProgress::ShowProgress(std::uint64_t done, std::uint64_t total) {
  // The numbers are grouped as the language of the words around them groups them.
  const QLocale numbers = InterfaceLocale();
  ui_->Bar->setValue(total == 0 ? 0 : static_cast<int>(done * 1000 / total));
  ui_->Count->setText(tr("Создано паролей: %1 из %2")
                          .arg(numbers.toString(static_cast<qulonglong>(done)),
                               numbers.toString(static_cast<qulonglong>(total))));
}

void RunProgress::ShowWriting() {
  ui_->Bar->setValue(ui_->Bar->maximum());
  ui_->Status->setText(tr("Запись файла password.txt…"));
  ui_->CancelButton->setEnabled(false);
}

void RunProgress::ShowCancelling() {
  ui_->Status->setText(tr("Отмена…"));
  ui_->CancelButton->setEnabled(false);
}

void RunProgress::reject() { emit cancelRequested(); }

}  // namespace lintaro
