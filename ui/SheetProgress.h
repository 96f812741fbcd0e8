// The progress dialog as a long sheet shows it while its pages are made, and the
// follower that shows it from the page loop.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <memory>

#include "ProgressDialog.h"

namespace lintaro {

class SheetProgress : public ProgressDialog {
  Q_OBJECT

 public:
  explicit SheetProgress(QWidget* parent = nullptr);

  void ShowProgress(qint64 done, qint64 total);
  void ShowWriting(const QString& fileName);
  // A list file read before its pages are made: bytes read out of its size.
  void ShowReading(const QString& fileName, qint64 done, qint64 total);
  bool cancelled() const { return cancelled_; }

 public slots:
  // The cancel button, Escape and the title bar ask; the page loop closes the dialog.
  void reject() override;

 private:
  bool cancelled_ = false;
};

// Follows pages made one after another on the window's own thread, or a list file read
// before them: work still going after kProgressDelay shows the dialog, and from then on the
// events are let through every kProgressInterval so that the dialog draws and its cancel
// button works. Before that nothing else runs, so no second command can slip in.
class PageFollower {
 public:
  enum class Shows { kPages, kReading };

  // `writing`: the file that the pages go to, if any.
  explicit PageFollower(QWidget* owner, QString writing = {});
  // `shows` kReading: the steps are the bytes of `file` read.
  PageFollower(QWidget* owner, Shows shows, QString file);
  ~PageFollower();
  PageFollower(const PageFollower&) = delete;
  PageFollower& operator=(const PageFollower&) = delete;

  // After each page (or block read); false once the dialog asked to stop.
  bool Page(qint64 done, qint64 total);

 private:
  void Show(qint64 done, qint64 total);

  QWidget* owner_;
  Shows shows_ = Shows::kPages;
  QString writing_;  // or the file being read
  QElapsedTimer started_;
  QElapsedTimer lastTick_;
  std::unique_ptr<SheetProgress> dialog_;
};

}  // namespace lintaro
