// The print preview of the list's sheet, with a button that saves it as a PDF.
#pragma once

#include <QDate>
#include <QPageRanges>
#include <QPrintPreviewDialog>
#include <functional>
#include <memory>
#include <optional>

#include "generation/decorations.h"
#include "sheet/password_sheet.h"

namespace Ui {
class TSheetPreview;
}  // namespace Ui

#include <QPageLayout>
class QPrinter;

namespace lintaro {

class CardSource;
struct SheetOptions;

// The preview keeps every page it shows in memory, about 30 KB each, so a long list
// shows only its first pages; Print and the PDF button still give every page.
inline constexpr qint64 kPreviewPages = 100;

class SheetPreview : public QPrintPreviewDialog {
  Q_OBJECT

 public:
  // `printer` and `cards` must outlive the dialog. `strength`: that of the rules the
  // passwords were made with, when they are known; `mustChange`: each card asks for a new
  // password at the first sign-in.
  SheetPreview(QPrinter* printer, CardSource& cards, QWidget* parent = nullptr,
               qint64 previewPages = kPreviewPages, std::optional<Strength> strength = {},
               bool mustChange = false);
  // The names dialog's preview: its note on every page, and a choice of the three layouts.
  void OfferLayouts(const QStringList& note);
  ~SheetPreview() override;

  // Whether the sheet went to a printer or a PDF file, whole.
  bool Delivered() const { return delivered_; }

 private slots:
  void PaintRequested(QPrinter* printer);
  void SaveAsPdfClick();
  void LayoutChanged();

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
  CardSource& list_;
  qint64 previewPages_;
  std::optional<Strength> strength_;
  bool mustChange_;
  QString title_;
  QDate date_;  // the day in every page's header, the same on each page made again
  QStringList note_;
  SheetLayout layout_ = SheetLayout::kCards;
  QPageLayout paper_;  // the page of cards and letters, kept while receipts have their own
  bool makingPages_ = false;
  bool delivered_ = false;
};

// Opens the preview of the sheet of `listFile`, or says that there is nothing to print. A long
// list's reading shows its progress, and a cancel there opens no preview.
void PrintPasswordList(QWidget* owner, const QString& listFile);

// Opens the preview of the sheet of cards in memory, whose passwords `strength` describes;
// true when the sheet was printed or saved. The names dialog's, whose preview offers the
// three layouts, with `note` on every page; with `mustChange`, each card asks for a new
// password at the first sign-in.
bool PrintCards(QWidget* owner, CardSource& cards, const QString& title, const Strength& strength,
                const QStringList& note = {}, bool mustChange = false);

}  // namespace lintaro
