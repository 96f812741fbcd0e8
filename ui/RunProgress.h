// The modal dialog that a long generation run shows while it goes on.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

namespace Ui {
class TRunProgress;
}

namespace lintaro {

class RunProgress : public QDialog {
  Q_OBJECT

 public:
  explicit RunProgress(QWidget* parent = nullptr);
  ~RunProgress() override;

  void ShowProgress(std::uint64_t done, std::uint64_t total);
  // The last passwords are composed and the file is being put in place: too late to cancel.
  void ShowWriting();
  void ShowCancelling();

 signals:
  // The cancel button, Escape and the title bar ask; the run decides when the dialog closes.
  void cancelRequested();

 public slots:
  void reject() override;

 private:
  std::unique_ptr<Ui::TRunProgress> ui_;
};

}  // namespace lintaro
