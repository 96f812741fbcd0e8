// Printing from the main window as a person does it: Ctrl+P or the menu, the preview,
// its PDF button and file dialog, the box when there is nothing to print, failures,
// and a long sheet's progress and cancel.
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "SheetPreview.h"
#include "SheetProgress.h"
#include "Unit1.h"
#include "error_display.h"
#include "sheet/password_sheet.h"
#include "sheet_test_support.h"
#include "window_test_support.h"

using namespace lintaro;
using namespace lintaro::test;

namespace {

const QString kListFile = QStringLiteral("password.txt");

// What the preview does when it comes to the front the first time; every later
// time (after the file dialog, a box or the progress) it is closed.
enum class OnPreview { kClose, kSave, kWait };

// Answers the windows that printing opens, each as it comes to the front, and
// records what they showed.
class PrintAnswerer : public ModalAnswerer {
 public:
  struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
  };

  explicit PrintAnswerer(OnPreview onPreview, QString fileName = {}, bool cancel = false)
      : ModalAnswerer([this](QWidget* modal) { Answer(modal); }),
        onPreview_(onPreview),
        fileName_(std::move(fileName)),
        cancel_(cancel) {}

  QStringList seen;  // each window as it came to the front
  QString previewTitle;
  int previewPages = -1;
  QString saveText;
  QString saveShortcut;
  bool saveInToolBar = false;
  QString fileDialogFolder;
  QString suggestedName;
  QList<Box> boxes;
  QString progressTitle;
  QString progressStatus;
  QString progressCount;
  // Done when the progress dialog first comes to the front, before it is answered.
  std::function<void(QWidget*)> onProgress;

 private:
  void Answer(QWidget* modal) {
    if (modal == front_) return;
    front_ = modal;
    // Each window is recorded once; the preview comes to the front again whenever
    // a window opened over it closes.
    const bool first = FirstTime(modal);
    if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
      if (first) {
        seen << QStringLiteral("preview");
        RecordPreview(preview);
      }
      if (first && onPreview_ == OnPreview::kSave) {
        // Later, since the file dialog it opens waits in a loop of its own.
        QTimer::singleShot(0, preview,
                           [preview] { QTest::keyClick(preview, Qt::Key_S, Qt::ControlModifier); });
      } else if ((first && onPreview_ == OnPreview::kClose) || closeWhenBack_) {
        QTimer::singleShot(0, preview, &QDialog::reject);
      }
      return;
    }
    if (!first) return;
    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      seen << QStringLiteral("file dialog");
      auto* name = Find<QLineEdit>(files, "fileNameEdit");
      fileDialogFolder = files->directory().absolutePath();
      suggestedName = name ? name->text() : QString();
      QTimer::singleShot(0, files, [name, text = fileName_] {
        if (!text.isEmpty()) TypeInto(name, text);
        QTest::keyClick(name, Qt::Key_Return);
      });
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen << QStringLiteral("box");
      boxes.append({box->windowTitle(), box->text(), box->icon()});
      // Yes to replacing a file; OK to a message, after which the preview may close.
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
        QTest::mouseClick(yes, Qt::LeftButton);
      } else {
        closeWhenBack_ = true;
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
      }
    } else if (modal->objectName() == QLatin1String("SheetProgress")) {
      // Where a PDF is saved, its progress is the one answered: the list's reading and the
      // preview's own pages show one too on a slow machine, and are left to end.
      if (!fileName_.isEmpty() &&
          !Find<QLabel>(modal, "Status")->text().startsWith(QStringLiteral("Запись файла")))
        return;
      seen << QStringLiteral("progress");
      progressTitle = modal->windowTitle();
      progressStatus = Find<QLabel>(modal, "Status")->text();
      progressCount = Find<QLabel>(modal, "Count")->text();
      if (onProgress) onProgress(modal);
      if (cancel_) {
        closeWhenBack_ = true;
        QTest::mouseClick(Find<QPushButton>(modal, "CancelButton"), Qt::LeftButton);
      }
    } else {
      seen << modal->objectName();
      modal->close();
    }
  }

  void RecordPreview(QPrintPreviewDialog* preview) {
    previewTitle = preview->windowTitle();
    if (auto* pages = preview->findChild<QPrintPreviewWidget*>()) previewPages = pages->pageCount();
    if (auto* save = Find<QAction>(preview, "SaveAsPdf")) {
      saveText = save->text();
      saveShortcut = save->shortcut().toString(QKeySequence::PortableText);
      const auto* tools = Find<QToolBar>(preview, "PrintTools");
      saveInToolBar = tools && tools->actions().contains(save);
    }
  }

  bool FirstTime(QWidget* modal) {
    if (answeredWindows_.contains(modal)) return false;
    answeredWindows_.append(modal);
    return true;
  }

  OnPreview onPreview_;
  QString fileName_;
  bool cancel_;
  bool closeWhenBack_ = false;
  QPointer<QWidget> front_;
  QList<QPointer<QWidget>> answeredWindows_;
};

// The preview of every page of a list of 100,000 made in the current folder, so that making
// them takes long enough to be cancelled.
struct WholeSheetPreview {
  explicit WholeSheetPreview(QWidget* owner) : list(LongList()), printer(QPrinter::HighResolution) {
    printer.setPageLayout(DefaultSheetLayout(QPageSize::A4));
    preview =
        std::make_unique<SheetPreview>(&printer, list, owner, std::numeric_limits<qint64>::max());
  }

  static PasswordList LongList() {
    WriteGeneratedList(kListFile, 100000, 10);
    std::optional<PasswordList> list = PasswordList::Open(kListFile);
    if (!list) throw std::runtime_error("the list was not written");
    return std::move(*list);
  }

  int Exec() {
    QTimer::singleShot(60000, preview.get(), &QDialog::accept);  // should the cancel not work
    return preview->exec();
  }

  PasswordList list;
  QPrinter printer;
  std::unique_ptr<SheetPreview> preview;
};

// The passwords in a PDF's text: the lines that are plain passwords.
QStringList PasswordsIn(const QString& text) {
  QStringList passwords;
  for (const QString& line : text.split(u'\n'))
    if (IsPlainPassword(line)) passwords << line;
  return passwords;
}

}  // namespace

class TestPrint : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TemporaryCurrentDir> dir_;
  std::unique_ptr<Forms> forms_;

  QAction* printItem() const { return Find<QAction>(Form1, "N10"); }

  void pressCtrlP() { QTest::keyClick(Form1, Qt::Key_P, Qt::ControlModifier); }

 private slots:
  void init() {
    FailOnUnmatchedConnections();
    MakeWindows(dir_, forms_);
    if (QTest::currentTestFailed()) return;
    ShowActive(Form1);
  }

  void cleanup() { CloseWindows(dir_, forms_); }

  void printItemOpensThePreview_data() {
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("Ctrl+P") << false;
    QTest::newRow("File menu") << true;
  }

  void printItemOpensThePreview() {
    QFETCH(bool, byMenu);
    QVERIFY(printItem());
    QCOMPARE(printItem()->text(), QStringLiteral("Печать…"));
    QCOMPARE(printItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    TypeAndGenerate(Form1, QStringLiteral("13"), QStringLiteral("8"));
    const QByteArray list = ReadAll(kListFile);

    PrintAnswerer answerer(OnPreview::kClose);
    if (byMenu)
      QVERIFY(ChooseMenuItem(Find<QMenuBar>(Form1, "MainMenu1"), Find<QMenu>(Form1, "N1"),
                             printItem()));
    else
      pressCtrlP();

    QCOMPARE(answerer.seen, QStringList{"preview"});
    QCOMPARE(answerer.previewTitle, QStringLiteral("Печать паролей"));
    QCOMPARE(answerer.previewPages, 2);
    QCOMPARE(answerer.saveText, QStringLiteral("Сохранить в PDF…"));
    QCOMPARE(answerer.saveShortcut, QStringLiteral("Ctrl+S"));
    QVERIFY(answerer.saveInToolBar);
    QCOMPARE(ReadAll(kListFile), list);
    QCOMPARE(dir_->entries(), QStringList{kListFile});
    QVERIFY(Form1->isVisible());
  }

  void printsByKeyboard_data() {
    QTest::addColumn<bool>("byTab");
    QTest::newRow("Ctrl+P in the preview") << false;
    QTest::newRow("Tab to Print and Space") << true;
  }

  // Printing to a file through the print dialog, the way a printer is reached, with the
  // keyboard alone from the preview on.
  void printsByKeyboard() {
    QFETCH(bool, byTab);
    TypeAndGenerate(Form1, QStringLiteral("14"), QStringLiteral("9"));
    const QStringList passwords = ReadLines(kListFile);
    const QString target = dir_->path() + QStringLiteral("/printed.pdf");

    QStringList seen;
    QString printName;
    QString printToolTip;
    int tabs = 0;
    QPointer<QWidget> front;
    ModalAnswerer answerer([&](QWidget* modal) {
      if (modal == front) return;
      front = modal;
      if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
        seen << QStringLiteral("preview");
        auto* print = Find<QAction>(preview, "Print");
        if (!print) {
          preview->close();
          return;
        }
        printName = print->objectName();
        printToolTip = print->toolTip();
        QWidget* button = Find<QToolBar>(preview, "PrintTools")->widgetForAction(print);
        // Should the keys reach no Print, the preview closes and the checks below fail.
        QTimer::singleShot(20000, preview, &QWidget::close);
        QTimer::singleShot(0, preview, [&, preview, button] {
          if (!byTab) return QTest::keyClick(preview, Qt::Key_P, Qt::ControlModifier);
          while (QApplication::focusWidget() != button && tabs < 60) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ++tabs;
          }
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        });
      } else if (auto* dialog = qobject_cast<QPrintDialog*>(modal)) {
        seen << QStringLiteral("print dialog");
        QTimer::singleShot(0, dialog, [dialog, target] {
          // The last printer is the file; its name is typed, and Enter prints.
          auto* printers = Find<QComboBox>(dialog, "printers");
          printers->setFocus();
          QTest::keyClick(printers, Qt::Key_End);
          auto* file = Find<QLineEdit>(dialog, "filename");
          file->setFocus();
          QTest::keyClick(file, Qt::Key_A, Qt::ControlModifier);
          QTest::keyClicks(file, target);
          QTest::keyClick(file, Qt::Key_Return);
        });
      } else {
        seen << modal->objectName();
        modal->close();
      }
    });
    pressCtrlP();

    QCOMPARE(seen, (QStringList{"preview", "print dialog"}));
    QCOMPARE(printName, QStringLiteral("Print"));
    QCOMPARE(printToolTip, QStringLiteral("Печать (Ctrl+P)"));
    if (byTab) QVERIFY2(tabs > 0 && tabs < 60, qPrintable(QString::number(tabs)));
    QCOMPARE(Mode(target), 0600u);
    QCOMPARE(PdfPages(target), 2);
    QCOMPARE(PasswordsIn(PdfText(target)), passwords);
  }

  void nothingToPrint_data() {
    QTest::addColumn<QString>("list");  // "none", "folder" or the file's bytes
    QTest::addColumn<QString>("text");
    const QString noFile =
        QStringLiteral("Нечего печатать: файла password.txt в текущей папке нет.");
    const QString empty = QStringLiteral("Нечего печатать: в файле password.txt нет паролей.");
    QTest::newRow("no list") << "none" << noFile;
    QTest::newRow("a folder named like the list") << "folder" << noFile;
    QTest::newRow("an empty list") << "" << empty;
    QTest::newRow("only line ends and blanks") << "\r\n  \r\n\t\r\n" << empty;
  }

  void nothingToPrint() {
    QFETCH(QString, list);
    QFETCH(QString, text);
    if (list == QLatin1String("folder")) {
      QVERIFY(QDir().mkdir(kListFile));
    } else if (list != QLatin1String("none")) {
      QFile file(kListFile);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(list.toUtf8());
    }
    const QStringList entries = dir_->entries();

    PrintAnswerer answerer(OnPreview::kClose);
    pressCtrlP();

    QCOMPARE(answerer.seen, QStringList{"box"});
    QCOMPARE(answerer.boxes.front().title, QString::fromUtf8(kApplicationTitle));
    QCOMPARE(answerer.boxes.front().icon, QMessageBox::Information);
    QCOMPARE(answerer.boxes.front().text, text);
    QCOMPARE(dir_->entries(), entries);
  }

  void savesThePdf_data() {
    QTest::addColumn<QString>("typed");  // empty: Enter on the suggested name
    QTest::addColumn<QString>("saved");
    QTest::newRow("the suggested name") << ""
                                        << "password.pdf";
    QTest::newRow("a name without .pdf") << "sheet"
                                         << "sheet.pdf";
    QTest::newRow("a Russian name") << "листы.pdf"
                                    << "листы.pdf";
  }

  void savesThePdf() {
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    TypeAndGenerate(Form1, QStringLiteral("15"), QStringLiteral("10"));
    const QStringList passwords = ReadLines(kListFile);
    QCOMPARE(passwords.size(), 15);

    PrintAnswerer answerer(OnPreview::kSave, typed);
    pressCtrlP();

    // Saved, the preview closes as it does once printed.
    QCOMPARE(answerer.seen, (QStringList{"preview", "file dialog"}));
    QCOMPARE(answerer.fileDialogFolder, dir_->path());
    QCOMPARE(answerer.suggestedName, QStringLiteral("password.pdf"));
    QStringList entries{kListFile, saved};
    entries.sort();
    QCOMPARE(dir_->entries(), entries);
    QCOMPARE(Mode(saved), 0600u);
    QCOMPARE(PdfPages(saved), 2);
    QCOMPARE(PasswordsIn(PdfText(saved)), passwords);
  }

  void replacesAnExistingPdf() {
    TypeAndGenerate(Form1, QStringLiteral("3"), QStringLiteral("6"));
    QVERIFY(WriteList(QStringLiteral("password.pdf"), {"old"}));
    PrintAnswerer answerer(OnPreview::kSave);
    pressCtrlP();

    // The file dialog asks before it replaces a file.
    QCOMPARE(answerer.seen, (QStringList{"preview", "file dialog", "box"}));
    QCOMPARE(answerer.boxes.size(), 1);
    QVERIFY2(answerer.boxes.front().text.contains(QStringLiteral("password.pdf")),
             qPrintable(answerer.boxes.front().text));
    QCOMPARE(PasswordsIn(PdfText(QStringLiteral("password.pdf"))), ReadLines(kListFile));
    QCOMPARE(Mode(QStringLiteral("password.pdf")), 0600u);
  }

  void failedSaveShowsTheReasonAndKeepsThePdf() {
    TypeAndGenerate(Form1, QStringLiteral("30"), QStringLiteral("10"));
    const QString folder = dir_->path() + QStringLiteral("/disk");
    QVERIFY(QDir().mkdir(folder));
    std::unique_ptr<Tmpfs> disk;
    if (::geteuid() == 0) {
      // Permission bits do not stop root; a read-only disk does.
      disk = std::make_unique<Tmpfs>(LocalPath(folder), "size=1m");
      if (!disk->mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + QString::fromLocal8Bit(disk->error())));
    }
    const QString target = folder + QStringLiteral("/password.pdf");
    const QByteArray previous("%PDF-1.4 the previous sheet\n");
    {
      QFile file(target);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(previous);
    }
    if (disk)
      QVERIFY(disk->RemountReadOnly());
    else
      QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    PrintAnswerer answerer(OnPreview::kSave, QStringLiteral("disk/password.pdf"));
    pressCtrlP();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Asked to replace it, then told why it could not; the preview stays for another try.
    QCOMPARE(answerer.seen, (QStringList{"preview", "file dialog", "box", "box"}));
    QCOMPARE(answerer.boxes.size(), 2);
    const auto& failure = answerer.boxes.back();
    QCOMPARE(failure.title, QString::fromUtf8(kApplicationTitle));
    QCOMPARE(failure.icon, QMessageBox::Critical);
    QCOMPARE(failure.text, QStringLiteral("Не удалось записать файл \"%1\": %2.")
                               .arg(target, disk ? QStringLiteral("Read-only file system")
                                                 : QStringLiteral("Permission denied")));
    QCOMPARE(ReadAll(target), previous);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"password.pdf"});
  }

  void longListShowsItsFirstPagesAndACancelledSaveLeavesNoFile() {
    WriteGeneratedList(kListFile, 100000, 10);
    const QStringList entries = dir_->entries();

    PrintAnswerer answerer(OnPreview::kSave, QStringLiteral("long"), true);
    pressCtrlP();

    QCOMPARE(answerer.previewPages, int(kPreviewPages));
    QCOMPARE(answerer.previewTitle,
             QStringLiteral("Печать паролей: на экране первые 100 из 8\u00a0334 страниц"));
    QCOMPARE(answerer.seen, (QStringList{"preview", "file dialog", "progress"}));
    QCOMPARE(answerer.progressTitle, QStringLiteral("Печать паролей"));
    QCOMPARE(answerer.progressStatus, QStringLiteral("Запись файла long.pdf…"));
    QVERIFY2(answerer.progressCount.endsWith(QStringLiteral(" из 8\u00a0334")),
             qPrintable(answerer.progressCount));
    QVERIFY(answerer.boxes.isEmpty());  // a cancel is no error
    QCOMPARE(dir_->entries(), entries);
  }

  void cancelledPreviewShowsNothing() {
    WholeSheetPreview whole(Form1);
    PrintAnswerer answerer(OnPreview::kWait, {}, true);
    const int result = whole.Exec();

    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY2(answerer.seen.startsWith(QStringLiteral("progress")),
             qPrintable(answerer.seen.join(u',')));
    QVERIFY(answerer.boxes.isEmpty());
    QVERIFY(!whole.preview->isVisible());
    QCOMPARE(dir_->entries(), QStringList{kListFile});
  }

  // The events let through for the progress dialog may ask the preview for pages again
  // while its pages are being made; no second page run starts inside the first.
  void previewAskedAgainWhileThePdfIsWrittenLeavesThePdfWhole() {
    WriteGeneratedList(kListFile, 30000, 10);
    PrintAnswerer answerer(OnPreview::kSave, QStringLiteral("sheet"));
    bool askedWhileWriting = false;
    answerer.onProgress = [&](QWidget* progress) {
      // Only from the PDF's progress: on a slow machine the preview's own pages show one
      // too, and Qt's preview does not survive an update asked inside its update.
      if (!Find<QLabel>(progress, "Status")->text().contains(QLatin1String("sheet.pdf"))) return;
      askedWhileWriting = true;
      progress->parentWidget()->findChild<QPrintPreviewWidget*>()->updatePreview();
    };
    pressCtrlP();

    QVERIFY(askedWhileWriting);
    QCOMPARE(answerer.seen.first(), QStringLiteral("preview"));
    QVERIFY(answerer.seen.contains(QStringLiteral("file dialog")));
    QVERIFY(answerer.boxes.isEmpty());
    // A second run would have read the list from its start in the middle of the PDF's.
    QCOMPARE(PasswordsIn(PdfText(QStringLiteral("sheet.pdf"))), ReadLines(kListFile));
  }

  void previewAskedAgainWhileItsPagesAreMadeStartsNoSecondRun() {
    WholeSheetPreview whole(Form1);
    // Asked by the signal itself: Qt's own preview does not survive an update made inside
    // its update. Asked from the page loop's events, then cancelled; a second run would
    // find the printer painted on and say so in a box.
    PrintAnswerer answerer(OnPreview::kWait);
    bool askedAgain = false;
    answerer.onProgress = [&](QWidget* progress) {
      QTimer::singleShot(0, whole.preview.get(), [&, progress = QPointer<QWidget>(progress)] {
        emit whole.preview->paintRequested(&whole.printer);
        askedAgain = true;
        if (progress)
          QTest::mouseClick(Find<QPushButton>(progress, "CancelButton"), Qt::LeftButton);
      });
    };
    const int result = whole.Exec();

    QVERIFY(askedAgain);
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(answerer.seen.count(QStringLiteral("progress")), 1);
    QVERIFY(answerer.boxes.isEmpty());
  }

  // A list of users, as the companion writes it from a names file, prints each name on its
  // password's card; its header is no card.
  void listOfUsersPrintsTheNames() {
    GenerationOptions options;
    options.target = LocalPath(kListFile);
    options.seed = 5;
    options.users = ParseUserList("alice\nСмирнов, Иван\nbob\n", UserListFormat::kCsv);
    GeneratePasswordFile({3, 9}, options);
    QStringList records = ReadLines(kListFile);
    QCOMPARE(records.takeFirst(), QStringLiteral("user,password"));
    PrintAnswerer answerer(OnPreview::kSave, QStringLiteral("cards"));
    pressCtrlP();

    QCOMPARE(answerer.seen, (QStringList{"preview", "file dialog"}));
    QVERIFY(answerer.boxes.isEmpty());
    const QString text = PdfText(QStringLiteral("cards.pdf"));
    QVERIFY2(text.contains(PasswordCount(3)), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("user,password")), qPrintable(text));
    const QStringList lines = text.split(u'\n');
    QCOMPARE(PasswordsIn(text).size(), 3);
    for (const QString& record : records) {
      const qsizetype comma = record.lastIndexOf(u',');
      QString name = record.left(comma);
      if (name.startsWith(u'"')) name = name.mid(1, name.size() - 2);
      const QString password = record.mid(comma + 1);
      const qsizetype at = lines.indexOf(password);
      QVERIFY2(at >= 0, qPrintable(password));
      QVERIFY2(lines.mid(at + 1, 3).join(u'\n').contains(name), qPrintable(name));
    }
  }

  // A list long enough to read that its reading shows its progress; a cancel there opens
  // no preview, and is no error.
  void longListReadingShowsProgressAndACancelOpensNoPreview() {
    WriteGeneratedList(kListFile, 40000000, 1);
    PrintAnswerer answerer(OnPreview::kClose, {}, true);
    pressCtrlP();

    QCOMPARE(answerer.seen, QStringList{"progress"});
    QCOMPARE(answerer.progressTitle, QStringLiteral("Печать паролей"));
    QCOMPARE(answerer.progressStatus, QStringLiteral("Чтение файла password.txt…"));
    QVERIFY2(answerer.progressCount.endsWith(QStringLiteral(" из 114 МиБ")),
             qPrintable(answerer.progressCount));
    QVERIFY(answerer.boxes.isEmpty());
    QCOMPARE(dir_->entries(), QStringList{kListFile});
  }
};

LINTARO_UI_TEST_MAIN(TestPrint)
#include "tst_print.moc"
