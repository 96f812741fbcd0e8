// The preview's pages, its PDF button and the way a print reaches a printer or a file.
#include "SheetPreview.h"

#include "ui_SheetPreview.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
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

#include "background_run.h"
#include "error_display.h"
#include "sheet/handout_layouts.h"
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

// A sheet's steps (its pages, or the bytes of its list read) as `progress` follows them;
// they are never negative.
PageProgress Following(BackgroundProgress& progress) {
  return [&progress](qint64 done, qint64 total) {
    return progress.Step(static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(total));
  };
}

// Qt's action of the tool bar whose text is `source` in Qt's catalogue.
QAction* QtAction(const QToolBar& tools, const char* source) {
  // Qt's own text, named apart so that our catalogue does not take it up.
  constexpr char kQtContext[] = "QPrintPreviewDialog";
  const QString text = QCoreApplication::translate(kQtContext, source);
  for (QAction* action : tools.actions())
    if (action->text() == text) return action;
  return nullptr;
}

// Qt's Print action has neither a name nor a shortcut: it gets Ctrl+P, as the main window's
// Print item has, shown in its tool tip as the PDF button shows its own.
void ReachPrintByKeyboard(QAction& print) {
  print.setObjectName(QStringLiteral("Print"));
  print.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  print.setToolTip(QStringLiteral("%1 (%2)").arg(
      print.text(), print.shortcut().toString(QKeySequence::NativeText)));
}

// Page setup and Print leave Qt's crowded tool bar for ours, before the PDF button.
void GatherPrintActions(QToolBar& qtTools, QToolBar& printTools) {
  QAction* const first = printTools.actions().value(0);
  for (const char* source : {"Page setup", "Print"}) {
    QAction* action = QtAction(qtTools, source);
    if (!action) continue;
    qtTools.removeAction(action);
    printTools.insertAction(first, action);
  }
  // The separator that stood before them.
  const QList<QAction*> left = qtTools.actions();
  if (!left.isEmpty() && left.back()->isSeparator()) qtTools.removeAction(left.back());
}

// The button a tool bar shows for the buttons it has no room for.
QToolButton* OverflowButton(const QToolBar& tools) {
  return tools.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"),
                                       Qt::FindDirectChildrenOnly);
}

// Where Tab stops in `tools`, left to right: each button and field, then the overflow's button.
QWidgetList TabStops(const QToolBar& tools) {
  QWidgetList stops;
  for (QAction* action : tools.actions()) {
    QWidget* widget = tools.widgetForAction(action);
    if (!widget) continue;
    if (qobject_cast<QAbstractButton*>(widget) || (widget->focusPolicy() & Qt::TabFocus)) {
      stops << widget;
      continue;
    }
    // Qt's page field stands in a box of its own beside its label.
    for (auto* field : widget->findChildren<QLineEdit*>()) stops << field;
  }
  if (QToolButton* more = OverflowButton(tools)) stops << more;
  return stops;
}

// Qt's tool bar and ours share a row while both fit in it, else ours takes a row of its
// own: then neither hides a button behind its overflow where a second row would hold it.
class ToolBarRows : public QObject {
 public:
  ToolBarRows(QMainWindow* window, QToolBar* first, QToolBar* second)
      : QObject(window), window_(window), first_(first), second_(second) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
      Arrange();
    return false;
  }

 private:
  void Arrange() {
    const bool oneRow =
        first_->sizeHint().width() + second_->sizeHint().width() <= window_->width();
    if (oneRow != window_->toolBarBreak(second_)) return;
    if (oneRow)
      window_->removeToolBarBreak(second_);
    else
      window_->insertToolBarBreak(second_);
  }

  QMainWindow* window_;
  QToolBar* first_;
  QToolBar* second_;
};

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
  auto* frame = findChild<QMainWindow*>();
  auto* qtTools = frame ? frame->findChild<QToolBar*>() : nullptr;
  if (!qtTools) {
    // Not the preview Qt 6.4 makes: the PDF button keeps at least its shortcut.
    ui_->PrintTools->hide();
    addAction(ui_->SaveAsPdf);
  } else {
    frame->addToolBar(Qt::TopToolBarArea, ui_->PrintTools);
    new ToolBarRows(frame, qtTools, ui_->PrintTools);  // owned by the frame
    GatherPrintActions(*qtTools, *ui_->PrintTools);
    if (QAction* print = QtAction(*ui_->PrintTools, "Print")) ReachPrintByKeyboard(*print);
    // Qt's zoom and page fields have no names of their own. A combo box's name on Linux is
    // its value; a screen reader there takes its label's, here one that is never shown.
    for (auto* zoom : qtTools->findChildren<QComboBox*>()) {
      zoom->setAccessibleName(property("zoomName").toString());
      if (zoom->lineEdit()) zoom->lineEdit()->setAccessibleName(zoom->accessibleName());
      auto* label = new QLabel(zoom->accessibleName(), zoom->parentWidget());  // owned there
      label->setBuddy(zoom);
      label->hide();
    }
    for (auto* page : qtTools->findChildren<QLineEdit*>())
      if (!qobject_cast<QComboBox*>(page->parentWidget()))
        page->setAccessibleName(property("pageName").toString());
    // From the page on the screen, Tab goes through both tool bars left to right; Qt's
    // tool buttons take no focus, these do.
    QWidget* previous = findChild<QGraphicsView*>();
    if (previous) previous->setFocus();
    for (const QToolBar* tools : {qtTools, ui_->PrintTools}) {
      if (QToolButton* more = OverflowButton(*tools))
        more->setAccessibleName(property("moreButtonsName").toString());
      for (QWidget* stop : TabStops(*tools)) {
        stop->setFocusPolicy(Qt::FocusPolicy(stop->focusPolicy() | Qt::TabFocus));
        if (previous) QWidget::setTabOrder(previous, stop);
        previous = stop;
      }
    }
  }
  CentreOnScreenWhenShown(this, OuterSize::Keep);
}

SheetPreview::~SheetPreview() = default;

void SheetPreview::OfferLayouts(const QStringList& note) {
  note_ = note;
  if (auto* tools = findChild<QToolBar*>()) {
    tools->addSeparator();
    tools->addWidget(ui_->Layout);
  }
  ui_->Layout->setVisible(true);
}

void SheetPreview::LayoutChanged() {
  AloneGuarded([this] {
    const auto chosen = static_cast<SheetLayout>(ui_->Layout->currentIndex());
    if (layout_ == SheetLayout::kReceipt && chosen != SheetLayout::kReceipt)
      printer()->setPageLayout(paper_);
    if (layout_ != SheetLayout::kReceipt) paper_ = printer()->pageLayout();
    layout_ = chosen;
    // A receipt's page is the roll's width and as high as its tallest voucher.
    if (layout_ == SheetLayout::kReceipt)
      printer()->setPageLayout(HandoutPageLayout(list_, paper_, Options()));
  });
  if (auto* pages = findChild<QPrintPreviewWidget*>()) pages->updatePreview();
}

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
  const qint64 pages = SheetPageCount(list_.count(), printer.pageLayout(), Options());
  const QLocale numbers = InterfaceLocale();
  setWindowTitle(pages <= previewPages_
                     ? title_
                     : tr("%1: на экране первые %2 из %3 страниц")
                           .arg(title_, numbers.toString(previewPages_), numbers.toString(pages)));
  QPainter painter;
  if (!painter.begin(&printer))
    throw std::runtime_error(tr("Не удалось подготовить страницы").toStdString());
  BackgroundProgress progress(this, SheetWork::kPages);
  if (!PaintSheet(painter, printer, list_, Options(), Following(progress), previewPages_)) {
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
  BackgroundProgress progress(this, SheetWork::kPages);
  try {
    if (!PaintSheet(painter, printer, list_, Options(), Following(progress)))
      printer.abort();
    else
      delivered_ = true;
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
          .layout = layout_,
          .note = note_,
          .mustChange = mustChange_};
}

void SheetPreview::WritePdf(const QString& file, const QPageLayout& layout,
                            const QPageRanges& chosen) {
  BackgroundProgress progress(this, SheetWork::kPages, QFileInfo(file).fileName());
  WriteSheetPdf(std::filesystem::path(QFile::encodeName(file).toStdString()), list_, layout,
                Options(), Following(progress), chosen);
  delivered_ = true;
}

void PrintPasswordList(QWidget* owner, const QString& listFile) {
  std::optional<PasswordList> list;
  {
    BackgroundProgress progress(owner, SheetWork::kReading, listFile);
    list = PasswordList::Open(listFile, Following(progress));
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

bool PrintCards(QWidget* owner, CardSource& cards, const QString& title, const Strength& strength,
                const QStringList& note, bool mustChange) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(DefaultSheetLayout());
  printer.setDocName(title);
  SheetPreview preview(&printer, cards, owner, kPreviewPages, strength, mustChange);
  preview.OfferLayouts(note);
  preview.exec();
  return preview.Delivered();
}

}  // namespace lintaro
