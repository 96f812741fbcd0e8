// The progress dialog's form and what both its flavours show alike.
#include "ProgressDialog.h"

#include <QLocale>

#include "translation.h"
#include "ui_ProgressDialog.h"

namespace lintaro {

namespace {

// Gives each "prefix_name" property of the dialog and its children to the property `name`.
void TakeVariant(QObject& dialog, QByteArrayView prefix) {
  QList<QObject*> objects = dialog.findChildren<QObject*>();
  objects.prepend(&dialog);
  for (QObject* object : objects)
    for (const QByteArray& name : object->dynamicPropertyNames())
      if (name.startsWith(prefix))
        object->setProperty(name.mid(prefix.size()).constData(),
                            object->property(name.constData()));
}

}  // namespace

ProgressDialog::ProgressDialog(Work work, const char* name, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TProgressDialog>()) {
  setObjectName(QLatin1String(name));
  ui_->setupUi(this);
  if (work == Work::kSheet) TakeVariant(*this, "sheet_");
  if (work == Work::kPairs) TakeVariant(*this, "pairs_");
  if (work == Work::kHashes) TakeVariant(*this, "hashes_");
}

ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::ShowCancelling() {
  ui_->Status->setText(tr("Отмена…"));
  ui_->CancelButton->setEnabled(false);
}

void ProgressDialog::reject() { emit cancelRequested(); }

void ProgressDialog::ShowCount(const QString& count, std::uint64_t done, std::uint64_t total) {
  const QLocale numbers = InterfaceLocale();
  ui_->Bar->setValue(total == 0 ? 0 : static_cast<int>(done * 1000 / total));
  ui_->Count->setText(count.arg(numbers.toString(static_cast<qulonglong>(done)),
                                numbers.toString(static_cast<qulonglong>(total))));
}

}  // namespace lintaro
