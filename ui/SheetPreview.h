// The print preview of the list's sheet, with a button that saves it as a PDF.
#pragma once

#include <QDate>
#include <QPageRanges>
#include <QPrintPreviewDialog>
#include <functional>
#include <memory>

namespace Ui {
class TSheetPreview;
}  // namespace Ui

class QPageLayout;
class QPrinter;

namespace lintaro {

class PasswordList;
struct SheetOptions;

// The preview keeps every page it shows in memory, about 30 KB each, so a long list
// shows only its first pages; Print and the PDF button still give every page.
inline constexpr qint64 kPreviewPages = 100;

class SheetPreview : public QPrintPreviewDialog {
  Q_OBJECT

 public:
  // `printer` and `list` must outlive the dialog.
  SheetPreview(QPrinter* printer, PasswordList& list, QWidget* parent = nullptr,
               qint64 previewPages = kPreviewPages);
  ~SheetPreview() override;

 private slots:
  void PaintRequested(QPrinter* printer);
  void SaveAsPdfClick();

 private:
  // Runs a handler that makes pages, unless pages are being made already.
  void AloneGuarded(const std::function<void()>& body);
  void Paint(QPrinter& printer);
  void PaintPreview(QPrinter& printer);
  void Print(QPrinter& printer);
  void SaveAsPdf();
  // The sheet's header and words: the day it was opened, the windows' language.
  SheetOptions Options() const;
  void WritePdf(const QString& file, const QPageLayout& layout, const QPageRanges& chosen = {});

  std::unique_ptr<Ui::TSheetPreview> ui_;  // the form's components
  PasswordList& list_;
  qint64 previewPages_;
  QString title_;
  QDate date_;  // the day in every page's header, the same on each page made again
  bool makingPages_ = false;
};

// Opens the preview of the sheet of `listFile`, or says that there is nothing to print.
void PrintPasswordList(QWidget* owner, const QString& listFile);

}  // namespace lintaro
