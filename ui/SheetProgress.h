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
  bool cancelled() const { return cancelled_; }

 public slots:
  // The cancel button, Escape and the title bar ask; the page loop closes the dialog.
  void reject() override;

 private:
  bool cancelled_ = false;
};

// Follows pages made one after another on the window's own thread: a sheet still
// going after kProgressDelay shows the dialog, and from then on the events are let
// through every kProgressInterval so that the dialog draws and its cancel button
// works. Before that nothing else runs, so no second command can slip in.
class PageFollower {
 public:
  // `writing`: the file that the pages go to, if any.
  explicit PageFollower(QWidget* owner, QString writing = {});
  ~PageFollower();
  PageFollower(const PageFollower&) = delete;
  PageFollower& operator=(const PageFollower&) = delete;

  // After each page; false once the dialog asked to stop.
  bool Page(qint64 done, qint64 total);

 private:
  QWidget* owner_;
  QString writing_;
  QElapsedTimer started_;
  QElapsedTimer lastTick_;
  std::unique_ptr<SheetProgress> dialog_;
};

}  // namespace lintaro
