// The progress dialog of a long generation run.
#include "RunProgress.h"

#include "ui_ProgressDialog.h"

namespace lintaro {

RunProgress::RunProgress(QWidget* parent, RunKind kind)
    : ProgressDialog(kind == RunKind::kPairs    ? Work::kPairs
                     : kind == RunKind::kHashes ? Work::kHashes
                                                : Work::kRun,
                     "RunProgress", parent),
      kind_(kind) {}

void RunProgress::ShowProgress(std::uint64_t done, std::uint64_t total) {
  ShowCount(kind_ == RunKind::kHashes ? tr("Хешировано паролей: %1 из %2")
                                      : tr("Создано паролей: %1 из %2"),
            done, total);
}

void RunProgress::ShowWriting() {
  form().Bar->setValue(form().Bar->maximum());
  if (kind_ == RunKind::kListFile) form().Status->setText(tr("Запись файла password.txt…"));
  form().CancelButton->setEnabled(false);
}

}  // namespace lintaro
