// The preview's pages, its PDF button and the way a print reaches a printer or a file.
#include "SheetPreview.h"

#include "ui_SheetPreview.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScopedValueRollback>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <stdexcept>

#include "SheetProgress.h"
#include "error_display.h"
#include "sheet/password_sheet.h"
#include "translation.h"
#include "window_placement.h"

namespace lintaro {

namespace {

// Suggested in the save dialog, beside the list.
constexpr char kPdfFile[] = "password.pdf";

void ShowNothingToPrint(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(kApplicationTitle), text,
                  QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// Keeps a widget from drawing for as long as it lives.
class NoUpdates {
 public:
  explicit NoUpdates(QWidget* widget) : widget_(widget) {
    if (widget_) widget_->setUpdatesEnabled(false);
  }
  ~NoUpdates() {
    if (widget_) widget_->setUpdatesEnabled(true);
  }
  NoUpdates(const NoUpdates&) = delete;
  NoUpdates& operator=(const NoUpdates&) = delete;

 private:
  QWidget* widget_;
};

// The page loop's progress, as `follower` shows it.
PageProgress Following(PageFollower& follower) {
  return [&follower](qint64 done, qint64 total) { return follower.Page(done, total); };
}

// Qt's Print action has neither a name nor a shortcut: it gets Ctrl+P, as the main window's
// Print item has, shown in its tool tip as the PDF button shows its own.
void ReachPrintByKeyboard(QToolBar& tools) {
  // Qt's own text in Qt's catalogue, named apart so that ours does not take it up.
  constexpr char kQtContext[] = "QPrintPreviewDialog";
  constexpr char kQtPrint[] = "Print";
  const QString text = QCoreApplication::translate(kQtContext, kQtPrint);
  for (QAction* action : tools.actions()) {
    if (action->text() != text) continue;
    action->setObjectName(QStringLiteral("Print"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    action->setToolTip(
        QStringLiteral("%1 (%2)").arg(text, action->shortcut().toString(QKeySequence::NativeText)));
    return;
  }
}

}  // namespace

SheetPreview::SheetPreview(QPrinter* printer, CardSource& cards, QWidget* parent,
                           qint64 previewPages, std::optional<Strength> strength, bool mustChange)
    : QPrintPreviewDialog(printer, parent),
      ui_(std::make_unique<Ui::TSheetPreview>()),
      list_(cards),
      previewPages_(previewPages),
      strength_(strength),
      mustChange_(mustChange),
      date_(QDate::currentDate()) {
  ui_->setupUi(this);
  title_ = windowTitle();
  // The preview's tool bar is its own; the button goes at its end, after Print.
  if (auto* tools = findChild<QToolBar*>()) {
    ReachPrintByKeyboard(*tools);
    tools->addSeparator();
    tools->addAction(ui_->SaveAsPdf);
    // Qt's tool buttons take no focus; these do, so that Tab reaches each of them.
    for (auto* button : tools->findChildren<QToolButton*>()) button->setFocusPolicy(Qt::TabFocus);
  } else {
    addAction(ui_->SaveAsPdf);
  }
  CentreOnScreenWhenShown(this, OuterSize::Keep);
}

SheetPreview::~SheetPreview() = default;

void SheetPreview::PaintRequested(QPrinter* printer) {
  AloneGuarded([this, printer] { Paint(*printer); });
}

void SheetPreview::SaveAsPdfClick() {
  AloneGuarded([this] { SaveAsPdf(); });
}

void SheetPreview::AloneGuarded(const std::function<void()>& body) {
  // The page loop lets events through for its progress dialog. A request for pages that
  // comes meanwhile is dropped: the pages read the list from its one reading place, and
  // the printer is already painted on.
  if (makingPages_) return;
  const QScopedValueRollback making(makingPages_, true);
  Guarded(body);
}

void SheetPreview::Paint(QPrinter& printer) {
  // The preview records its pages through a picture engine of its own.
  if (printer.paintEngine()->type() == QPaintEngine::Picture) {
    PaintPreview(printer);
  } else if (printer.outputFormat() == QPrinter::PdfFormat) {
    // Print to a file from the print dialog, or no printer at all: the file is as
    // secret as the list, so it goes through the same writer as the PDF button.
    if (!printer.outputFileName().isEmpty())
      WritePdf(printer.outputFileName(), printer.pageLayout(), printer.pageRanges());
  } else {
    Print(printer);
  }
}

void SheetPreview::PaintPreview(QPrinter& printer) {
  // Making pages again drops the preview's old ones at once, before it has the new:
  // the events let through for the progress dialog must not draw it meanwhile.
  const NoUpdates frozen(findChild<QPrintPreviewWidget*>());
  // The page setup may have changed the number of pages.
  const qint64 pages = SheetPages(list_.count(), GridFor(printer.pageLayout()));
  const QLocale numbers = InterfaceLocale();
  setWindowTitle(pages <= previewPages_
                     ? title_
                     : tr("%1: на экране первые %2 из %3 страниц")
                           .arg(title_, numbers.toString(previewPages_), numbers.toString(pages)));
  QPainter painter;
  if (!painter.begin(&printer))
    throw std::runtime_error(tr("Не удалось подготовить страницы").toStdString());
  PageFollower follower(this);
  if (!PaintSheet(painter, printer, list_, Options(), Following(follower), previewPages_)) {
    // Cancelled: no preview of a part, back to the main window. Queued, since the
    // dialog may be on its way to being shown.
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
  }
}

void SheetPreview::Print(QPrinter& printer) {
  QPainter painter;
  if (!painter.begin(&printer))
    throw std::runtime_error(
        tr("Не удалось начать печать на принтере \"%1\"").arg(printer.printerName()).toStdString());
  PageFollower follower(this);
  try {
    if (!PaintSheet(painter, printer, list_, Options(), Following(follower))) printer.abort();
  } catch (...) {
    // No part of a sheet goes to the printer.
    printer.abort();
    throw;
  }
}

void SheetPreview::SaveAsPdf() {
  QFileDialog dialog(this, tr("Сохранить в PDF"), QDir::currentPath(), tr("Файлы PDF (*.pdf)"));
  dialog.setObjectName(QStringLiteral("SavePdfDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("pdf"));
  dialog.selectFile(QString::fromLatin1(kPdfFile));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  WritePdf(dialog.selectedFiles().front(), printer()->pageLayout());
  // Saved, as Print closes the preview once printed.
  accept();
}

SheetOptions SheetPreview::Options() const {
  return {.date = date_,
          .strength = strength_,
          .language = InterfaceLocale().language(),
          .mustChange = mustChange_};
}

void SheetPreview::WritePdf(const QString& file, const QPageLayout& layout,
                            const QPageRanges& chosen) {
  PageFollower follower(this, QFileInfo(file).fileName());
  WriteSheetPdf(std::filesystem::path(QFile::encodeName(file).toStdString()), list_, layout,
                Options(), Following(follower), chosen);
}

void PrintPasswordList(QWidget* owner, const QString& listFile) {
  std::optional<PasswordList> list;
  {
    PageFollower follower(owner, PageFollower::Shows::kReading, listFile);
    list = PasswordList::Open(
        listFile, [&follower](qint64 read, qint64 size) { return follower.Page(read, size); });
  }
  if (!list) {
    ShowNothingToPrint(owner,
                       QObject::tr("Нечего печатать: файла %1 в текущей папке нет.").arg(listFile));
    return;
  }
  if (list->count() == 0) {
    ShowNothingToPrint(owner,
                       QObject::tr("Нечего печатать: в файле %1 нет паролей.").arg(listFile));
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(DefaultSheetLayout());
  printer.setDocName(listFile);
  SheetPreview preview(&printer, *list, owner);
  preview.exec();
}

void PrintCards(QWidget* owner, CardSource& cards, const QString& title, const Strength& strength,
                bool mustChange) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(DefaultSheetLayout());
  printer.setDocName(title);
  SheetPreview preview(&printer, cards, owner, kPreviewPages, strength, mustChange);
  preview.exec();
}

}  // namespace lintaro
