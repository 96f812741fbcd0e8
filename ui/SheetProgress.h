// The progress dialog as a long sheet shows it while its pages are made.
#pragma once

#include <QString>
#include <cstdint>

#include "ProgressDialog.h"
#include "background_run.h"

namespace lintaro {

class SheetProgress : public ProgressDialog {
  Q_OBJECT

 public:
  explicit SheetProgress(QWidget* parent = nullptr);
  // `file`: for kPages the file that the pages go to, if any; for kReading the list file
  // whose bytes are the steps.
  SheetProgress(QWidget* parent, SheetWork work, QString file);

  void ShowProgress(qint64 done, qint64 total);
  void ShowWriting(const QString& fileName);
  // A list file read before its pages are made: bytes read out of its size.
  void ShowReading(const QString& fileName, qint64 done, qint64 total);

  void ShowSteps(std::uint64_t done, std::uint64_t total) override;

 private:
  SheetWork work_ = SheetWork::kPages;
  QString file_;
};

}  // namespace lintaro
