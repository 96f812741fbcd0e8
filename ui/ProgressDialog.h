// The one progress dialog of the window's long work, a generation run or a sheet's pages.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

namespace Ui {
class TProgressDialog;
}

namespace lintaro {

// The form holds a run's texts and, in "sheet_", "pairs_" and "hashes_" properties beside
// them, a sheet's, a names run's and a server list's; the flavours below add their counts and what
// a cancel does.
class ProgressDialog : public QDialog {
  Q_OBJECT

 public:
  ~ProgressDialog() override;

  // The cancel is under way: nothing more to ask.
  void ShowCancelling();
  // The work's figures, as BackgroundProgress follows them.
  virtual void ShowSteps(std::uint64_t done, std::uint64_t total) = 0;
  // The work is past its last step, too late to cancel; work that ends with its last
  // step shows nothing more.
  virtual void ShowPastLastStep() {}

 signals:
  // The cancel button, Escape and the title bar ask; the work decides when the dialog closes.
  void cancelRequested();

 public slots:
  void reject() override;

 protected:
  enum class Work { kRun, kSheet, kPairs, kHashes };

  // `name` is the object name that the windows' tests and answerers know the dialog by.
  ProgressDialog(Work work, const char* name, QWidget* parent);

  // The bar at the share done, and `count` with the two numbers grouped as the
  // language of the words around them groups them.
  void ShowCount(const QString& count, std::uint64_t done, std::uint64_t total);

  Ui::TProgressDialog& form() { return *ui_; }

 private:
  std::unique_ptr<Ui::TProgressDialog> ui_;
};

}  // namespace lintaro
