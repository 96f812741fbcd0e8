// The main window's commands.
#include "Unit1.h"

#include "ui_Unit1.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QUrl>

#include "NamesDialog.h"
#include "SheetPreview.h"
#include "Unit2.h"
#include "Unit3.h"
#include "background_run.h"
#include "error_display.h"
#include "reading_order.h"
#include "translation.h"
#include "window_placement.h"

namespace lintaro {

TForm1* Form1 = nullptr;

namespace {

// Relative, so that it resolves against the current directory.
constexpr char kListFile[] = "password.txt";

// A line edit takes some keys before the window's shortcuts do: on a Linux desktop Ctrl+U
// deletes its line. In the main window's fields the window's own items come first.
class LeavesShortcutsToWindow : public QObject {
 public:
  explicit LeavesShortcutsToWindow(QWidget* window) : QObject(window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const QAction* action : window_->findChildren<QAction*>())
      if (!action->shortcut().isEmpty() && action->shortcut() == pressed) return true;
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()) {
  ui_->setupUi(this);
  // The caption is the application title, which carries the build's version.
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  // The form gives the length's label the place of its Russian text; a translation is
  // centred on it, as the Russian text stands in its frame.
  const QRect place = ui_->Label1->geometry();
  for (auto* label : {ui_->Label1, ui_->Label2}) label->adjustSize();
  if (InterfaceLocale().language() != QLocale::Russian)
    ui_->Label1->move(place.x() + (place.width() - ui_->Label1->width()) / 2, place.y());
  auto* shortcuts = new LeavesShortcutsToWindow(this);
  for (auto* field : {ui_->Edit1, ui_->Edit2}) field->installEventFilter(shortcuts);
  ReadInVisualOrder(centralWidget());
  CentreOnScreenWhenShown(this, OuterSize::Keep);
}

TForm1::~TForm1() = default;

void TForm1::Button1Click() {
  Guarded([this] { Generate(); });
}

void TForm1::N2Click() {
  Guarded([this] { Generate(); });
}

void TForm1::N4Click() {
  Guarded([] {
    if (AboutBox) AboutBox->exec();
  });
}

void TForm1::N6Click() {
  Guarded([] {
    if (Form3) Form3->exec();
  });
}

void TForm1::N8Click() {
  Guarded([this] { close(); });
}

void TForm1::Button2Click() {
  Guarded([this] { ViewPasswords(); });
}

void TForm1::N9Click() {
  Guarded([this] { ViewPasswords(); });
}

void TForm1::N10Click() {
  Guarded([this] { PrintPasswordList(this, QString::fromLatin1(kListFile)); });
}

void TForm1::N11Click() {
  Guarded([this] {
    NamesDialog dialog(this);
    dialog.exec();
  });
}

void TForm1::Generate() {
  // The run's modal dialog already blocks input; this stops a call from elsewhere.
  if (running_) return;
  // Here, before any worker starts, so that a typo's box comes at once.
  const RunRequest request =
      ParseRunRequest(ui_->Edit1->text().toStdString(), ui_->Edit2->text().toStdString());
  Validate(request, {}, EmptyPasswords::kWritten);
  const QScopedValueRollback busy(running_, true);
  RunGeneration(this, request, kListFile);
}

void TForm1::ViewPasswords() {
  const QFileInfo list(QDir::current(), QString::fromLatin1(kListFile));
  // Without a list there is nothing to show, and no message either.
  if (!list.isFile()) return;
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(list.absoluteFilePath())))
    ShowError(tr("Не удалось открыть файл \"password.txt\" для просмотра").toStdString());
}

}  // namespace lintaro
