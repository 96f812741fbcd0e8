// The names dialog from the main window as a person uses it: names pasted or opened, rules
// ticked, the unwanted words kept out or not, the pairs made, saved in either format and as
// hashes for a server, printed on cards, refused names, a long run's cancel, and the pairs
// gone once it closes.
#include <crypt.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QWindow>
#include <chrono>
#include <functional>
#include <memory>

#include "NamesDialog.h"
#include "Unit1.h"
#include "generation/avoid_words.h"
#include "sheet_test_support.h"
#include "window_test_support.h"

using namespace lintaro;
using namespace lintaro::test;

namespace {

struct Pair {
  QString name;
  QString password;
  bool operator==(const Pair&) const = default;
};

// The pairs as the dialog's table shows them.
QList<Pair> TablePairs(const NamesDialog* dialog) {
  QList<Pair> pairs;
  const QAbstractItemModel* model = Find<QTableView>(dialog, "Pairs")->model();
  for (int row = 0; row < model->rowCount(); ++row)
    pairs.append({model->index(row, 0).data().toString(), model->index(row, 1).data().toString()});
  return pairs;
}

// Pastes `text` into the names field, as from another program.
void PasteNames(NamesDialog* dialog, const QString& text) {
  auto* names = Find<QPlainTextEdit>(dialog, "Names");
  QApplication::clipboard()->setText(text);
  QTest::mouseClick(names->viewport(), Qt::LeftButton);
  QTest::keyClick(names, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(names, Qt::Key_V, Qt::ControlModifier);
}

void Tick(NamesDialog* dialog, const char* box) {
  auto* check = Find<QCheckBox>(dialog, box);
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(4, check->height() / 2));
}

void Click(NamesDialog* dialog, const char* button) {
  QTest::mouseClick(Find<QPushButton>(dialog, button), Qt::LeftButton);
}

QString StrengthText(const Strength& strength) {
  const QLocale russian(QLocale::Russian);
  return QStringLiteral("%1 бит (в худшем случае %2)")
      .arg(russian.toString(strength.shannon, 'f', 2),
           russian.toString(strength.worstCase, 'f', 2));
}

Strength FilteredStrength(int length, const PasswordRules& rules) {
  return StrengthsLeft(*WordFilter::BuiltIn(), rules).at(static_cast<std::size_t>(length)).strength;
}

// Whether crypt(3) takes `password` for `hash`.
bool CryptTakes(const QString& password, const QString& hash) {
  const auto data = std::make_unique<crypt_data>();
  const QByteArray setting = hash.toUtf8();
  const char* again = ::crypt_r(password.toUtf8().constData(), setting.constData(), data.get());
  return again && setting == again;
}

// The server dialog's choices, made as a person makes them with the keyboard.
struct ServerChoice {
  int format;  // 0 chpasswd, 1 htpasswd, 2 LDIF, 3 AD's LDIF, as the form lists them
  QString method;
  QString base;
};

void Choose(QDialog* server, const ServerChoice& choice) {
  auto* format = Find<QComboBox>(server, "Format");
  format->setFocus();
  while (format->currentIndex() < choice.format) QTest::keyClick(format, Qt::Key_Down);
  auto* base = Find<QLineEdit>(server, "Base");
  if (!choice.base.isEmpty()) TypeInto(base, choice.base);
  auto* method = Find<QComboBox>(server, "Method");
  method->setCurrentIndex(method->findText(choice.method));
  QTest::mouseClick(Find<QDialogButtonBox>(server, "Buttons")->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
}

// What the windows opened over the names dialog showed, and how each is answered: a file
// dialog gets a name and a filter, a box its OK, the progress its cancel.
class DialogAnswerer : public ModalAnswerer {
 public:
  struct Box {
    QString text;
    QMessageBox::Icon icon;
  };

  DialogAnswerer() : ModalAnswerer([this](QWidget* modal) { Answer(modal); }) {}

  QString fileName;  // typed into the next file dialog
  QString filter;    // chosen in it, when not empty
  QStringList seen;
  QList<Box> boxes;       // the messages, questions aside
  QStringList questions;  // whether the pairs may go, each answered as `agree` says
  bool agree = true;
  // Done when the preview comes to the front; it must close it.
  std::function<void(QPrintPreviewDialog*)> onPreview;
  // Done when the run's progress comes to the front.
  std::function<void(QWidget*)> onProgress;
  // Done when the server list's choices come to the front; it must close them.
  std::function<void(QDialog*)> onServer;

 private:
  void Answer(QWidget* modal) {
    if (qobject_cast<NamesDialog*>(modal) || modal == front_) return;
    front_ = modal;
    if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
      if (!answered_.contains(modal)) {
        seen << QStringLiteral("preview");
        answered_.append(modal);
        if (onPreview)
          return QTimer::singleShot(0, preview, [this, preview] { onPreview(preview); });
      }
      QTimer::singleShot(0, preview, &QDialog::reject);
      return;
    }
    if (answered_.contains(modal)) return;
    answered_.append(modal);
    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      seen << files->objectName();
      auto* name = Find<QLineEdit>(files, "fileNameEdit");
      QTimer::singleShot(0, files, [this, files, name] {
        if (!filter.isEmpty()) files->selectNameFilter(filter);
        if (!fileName.isEmpty()) TypeInto(name, fileName);
        QTest::keyClick(name, Qt::Key_Return);
      });
    } else if (auto* box = qobject_cast<QMessageBox*>(modal);
               box && box->objectName() == QLatin1String("DropPairsQuestion")) {
      seen << QStringLiteral("question");
      questions << box->text();
      QTest::mouseClick(box->button(agree ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
    } else if (box) {
      seen << QStringLiteral("box");
      boxes.append({box->text(), box->icon()});
      QAbstractButton* answer = box->button(QMessageBox::Yes);
      QTest::mouseClick(answer ? answer : box->button(QMessageBox::Ok), Qt::LeftButton);
    } else if (modal->objectName() == QLatin1String("ServerSaveDialog") && onServer) {
      seen << modal->objectName();
      // Out of the answering timer's call, so that a box the choice brings is answered.
      auto* server = qobject_cast<QDialog*>(modal);
      QTimer::singleShot(0, server, [this, server] { onServer(server); });
    } else if (modal->objectName() == QLatin1String("RunProgress")) {
      seen << modal->objectName();
      if (onProgress) onProgress(modal);
    } else {
      seen << modal->objectName();
      modal->close();
    }
  }

  QPointer<QWidget> front_;
  QList<QPointer<QWidget>> answered_;
};

// What another program reads from the clipboard: xclip's on an X server, where the window
// must answer it from its event loop meanwhile, else Qt's own clipboard.
QString ClipboardText() {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    return QApplication::clipboard()->text();
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
  if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
    xclip.kill();
    xclip.waitForFinished();
    return QStringLiteral("<xclip had no answer>");
  }
  return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Another program's copy: xclip's, which holds the clipboard until it is ended, on an X
// server; else a copy into Qt's own clipboard.
class OtherProgramsCopy {
 public:
  explicit OtherProgramsCopy(const QString& text) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      QApplication::clipboard()->setText(text);
      return;
    }
    xclip_.start(QStringLiteral("xclip"), {"-i", "-quiet", "-selection", "clipboard"});
    xclip_.write(text.toUtf8());
    xclip_.closeWriteChannel();
  }
  ~OtherProgramsCopy() {
    if (xclip_.state() == QProcess::NotRunning) return;
    xclip_.kill();
    xclip_.waitForFinished();
  }
  OtherProgramsCopy(const OtherProgramsCopy&) = delete;
  OtherProgramsCopy& operator=(const OtherProgramsCopy&) = delete;

 private:
  QProcess xclip_;
};

// What a set of pairs became before the dialog is asked to let it go.
enum Made { kUnsaved, kSaved, kPrinted, kPreviewOnly, kServerOnly };

// The rows as the table shows them, a cell each column.
QList<QStringList> TableRows(const NamesDialog* dialog) {
  QList<QStringList> rows;
  const QAbstractItemModel* model = Find<QTableView>(dialog, "Pairs")->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    QStringList cells;
    for (int column = 0; column < model->columnCount(); ++column)
      cells << model->index(row, column).data().toString();
    rows << cells;
  }
  return rows;
}

QStringList TableHeaders(const NamesDialog* dialog) {
  QStringList headers;
  const QAbstractItemModel* model = Find<QTableView>(dialog, "Pairs")->model();
  for (int column = 0; column < model->columnCount(); ++column)
    headers << model->headerData(column, Qt::Horizontal).toString();
  return headers;
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// `out` is `expected` with a password where each "<PW>" stands: the passwords, in order;
// a byte anywhere else that differs fails the test.
QStringList PasswordsIn(QByteArray out, QByteArray expected) {
  QStringList passwords;
  const QByteArray mark("<PW>");
  for (;;) {
    const qsizetype at = expected.indexOf(mark);
    const QByteArray piece = at < 0 ? expected : expected.left(at);
    if (!out.startsWith(piece) || at < 0) {
      if (out != piece) QTest::qFail(out.constData(), __FILE__, __LINE__);
      return passwords;
    }
    out.remove(0, piece.size());
    expected.remove(0, at + mark.size());
    qsizetype end = 0;
    while (end < out.size() && !QByteArray(",;\t\"\r\n").contains(out.at(end))) ++end;
    passwords << QString::fromUtf8(out.left(end));
    out.remove(0, end);
  }
}

// Why `password` breaks what the system's documentation says its default policy takes, or
// nothing: written from the documentation, not from Lintaro's code.
QString PolicyBreaks(const QString& policy, const QString& password) {
  int lower = 0, upper = 0, digit = 0, symbol = 0;
  for (const QChar c : password) {
    // Entra ID takes A-Z, a-z, 0-9 and ASCII's punctuation, nothing else.
    if (c.unicode() < 0x21 || c.unicode() > 0x7E) return QStringLiteral("not printable ASCII");
    lower += c.isLower();
    upper += c.isUpper();
    digit += c.isDigit();
    symbol += c.isPunct() || c.isSymbol();
  }
  // A spreadsheet takes a cell that starts so for a formula.
  if (password.isEmpty() || QStringLiteral("=+-@").contains(password.front()))
    return QStringLiteral("a formula");
  if (policy == QLatin1String("google"))
    return password.size() >= 8 ? QString() : QStringLiteral("shorter than 8");
  if (policy == QLatin1String("entra"))
    return password.size() >= 8 && password.size() <= 256 &&
                   (lower > 0) + (upper > 0) + (digit > 0) + (symbol > 0) >= 3
               ? QString()
               : QStringLiteral("not 8 to 256 with 3 of 4 classes");
  return QStringLiteral("no such policy");
}

// Google Workspace's template as the admin filled it in: a byte-order mark, CRLF, quoted
// cells, a blank row and a password kept; Entra ID's with its version row, LF and no line
// end at the end.
const char kGoogleImport[] =
    "\xEF\xBB\xBF"
    "First Name [Required],Last Name [Required],Email Address [Required],Password "
    "[Required],Password Hash Function [UPLOAD ONLY],Org Unit Path [Required],Change "
    "Password at Next Sign-In\r\n"
    "Ana,Lima,ana.lima@school.example,,,/Students,TRUE\r\n"
    "Bo,\"Smith, Jr\",bo@school.example,Kept-pass1,,/Staff,FALSE\r\n"
    ",,,,,,\r\n"
    "\"Zoë \"\"Z\"\"\",Ng,zoe@school.example,\"\",,/Students,TRUE\r\n";
const char kGoogleFilled[] =
    "\xEF\xBB\xBF"
    "First Name [Required],Last Name [Required],Email Address [Required],Password "
    "[Required],Password Hash Function [UPLOAD ONLY],Org Unit Path [Required],Change "
    "Password at Next Sign-In\r\n"
    "Ana,Lima,ana.lima@school.example,<PW>,,/Students,TRUE\r\n"
    "Bo,\"Smith, Jr\",bo@school.example,Kept-pass1,,/Staff,FALSE\r\n"
    ",,,,,,\r\n"
    "\"Zoë \"\"Z\"\"\",Ng,zoe@school.example,\"<PW>\",,/Students,TRUE\r\n";
const char kEntraImport[] =
    "version:v1.0\n"
    "Name [displayName] Required,User name [userPrincipalName] Required,Initial password "
    "[passwordProfile] Required,Block sign in (Yes/No) [accountEnabled] Required\n"
    "Chris Green,chris@contoso.example,myPassword1234,No\n"
    "Eva Kato-Moro,eva.kato@contoso.example,,No\n"
    "Ida Sato,ida@contoso.example";
const char kEntraFilled[] =
    "version:v1.0\n"
    "Name [displayName] Required,User name [userPrincipalName] Required,Initial password "
    "[passwordProfile] Required,Block sign in (Yes/No) [accountEnabled] Required\n"
    "Chris Green,chris@contoso.example,myPassword1234,No\n"
    "Eva Kato-Moro,eva.kato@contoso.example,<PW>,No\n"
    "Ida Sato,ida@contoso.example,<PW>";

}  // namespace

class TestNames : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TemporaryCurrentDir> dir_;
  std::unique_ptr<Forms> forms_;

  QAction* namesItem() const { return Find<QAction>(Form1, "N11"); }

  // Opens the dialog (from the File menu, or with Ctrl+U in the count field) and runs
  // `steps` in it once it is the active window; then closes it, and checks that the
  // closing wiped the pairs.
  void inDialog(const std::function<void(NamesDialog*)>& steps, bool byKey = false) {
    bool ran = false;
    int rowsWhenClosed = -1;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      auto* dialog = qobject_cast<NamesDialog*>(QApplication::activeModalWidget());
      if (ran || !dialog || !dialog->isActiveWindow()) return;
      ran = true;
      poll.stop();
      const QAbstractItemModel* model = Find<QTableView>(dialog, "Pairs")->model();
      connect(dialog, &QDialog::finished, this, [&, model] { rowsWhenClosed = model->rowCount(); });
      steps(dialog);
      // Should a step have left a window of its own open, the close waits for it. Past the
      // question over unsaved pairs, which tests of their own answer.
      QTimer::singleShot(0, dialog, [dialog] { dialog->done(QDialog::Rejected); });
    });
    poll.start(10);
    if (byKey) {
      auto* count = Find<QLineEdit>(Form1, "Edit1");
      count->setFocus();
      QTest::keyClick(count, Qt::Key_U, Qt::ControlModifier);
    } else {
      QVERIFY(ChooseMenuItem(Find<QMenuBar>(Form1, "MainMenu1"), Find<QMenu>(Form1, "N1"),
                             namesItem()));
    }
    QTRY_VERIFY(ran);
    QTRY_COMPARE(rowsWhenClosed, 0);
  }

 private slots:
  void init() {
    FailOnUnmatchedConnections();
    MakeWindows(dir_, forms_);
    if (QTest::currentTestFailed()) return;
    ShowActive(Form1);
  }

  void cleanup() { CloseWindows(dir_, forms_); }

  // Ctrl+U reaches the item even from the count field, which keeps its text.
  void ctrlUFromTheCountFieldOpensTheDialog() {
    QCOMPARE(namesItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
    auto* count = Find<QLineEdit>(Form1, "Edit1");
    TypeInto(count, QStringLiteral("12"));
    QString title;
    inDialog([&](NamesDialog* dialog) { title = dialog->windowTitle(); }, true);
    QCOMPARE(title, QStringLiteral("Пароли для списка имён"));
    QCOMPARE(count->text(), QStringLiteral("12"));
  }

  // Names pasted, a capital and a digit ticked, the pairs made, saved in both formats (the
  // filter, not the name, decides which) and printed with each name on its password's card
  // and the strength that the unwanted words leave in the header.
  void createSaveAndPrint() {
    const QStringList names{QStringLiteral("alice"), QStringLiteral("Смирнов, Иван"),
                            QStringLiteral("bob")};
    const PasswordRules rules{.upper = true, .digit = true};
    const Strength strength = FilteredStrength(12, rules);
    DialogAnswerer answerer;
    QList<Pair> pairs;
    QString plainStrength;
    QString shownStrength;
    bool saveEnabledBefore = true;
    QString pdfText;
    inDialog([&](NamesDialog* dialog) {
      PasteNames(dialog, names.join(u'\n') + u'\n');
      auto* length = Find<QSpinBox>(dialog, "Length");
      length->setValue(12);
      plainStrength = Find<QLabel>(dialog, "Strength")->text();
      Tick(dialog, "Capital");
      Tick(dialog, "Digit");
      shownStrength = Find<QLabel>(dialog, "Strength")->text();
      saveEnabledBefore = Find<QPushButton>(dialog, "SaveButton")->isEnabled();
      Click(dialog, "CreateButton");
      pairs = TablePairs(dialog);

      answerer.filter = QStringLiteral("Список CSV (*.csv)");
      answerer.fileName = QStringLiteral("accounts");
      Click(dialog, "SaveButton");
      answerer.filter = QStringLiteral("Строки для chpasswd (*.txt)");
      answerer.fileName = QStringLiteral("lines.csv");
      Click(dialog, "SaveButton");

      answerer.filter.clear();
      answerer.fileName = QStringLiteral("cards.pdf");
      answerer.onPreview = [](QPrintPreviewDialog* preview) {
        QTest::keyClick(preview, Qt::Key_S, Qt::ControlModifier);
      };
      Click(dialog, "PrintButton");
    });
    QVERIFY(!saveEnabledBefore);
    QCOMPARE(shownStrength, StrengthText(strength));
    QVERIFY(plainStrength != shownStrength);
    QCOMPARE(answerer.seen,
             (QStringList{"SavePairsDialog", "SavePairsDialog", "preview", "SavePdfDialog"}));
    QCOMPARE(answerer.boxes.size(), 0);

    QCOMPARE(pairs.size(), names.size());
    QString csv = QStringLiteral("user,password\r\n");
    QString chpasswd;
    const QRegularExpression decorated(QStringLiteral("\\A[a-zA-Z2-9]{13}\\z"));
    for (qsizetype i = 0; i < pairs.size(); ++i) {
      const Pair& pair = pairs.at(i);
      QCOMPARE(pair.name, names.at(i));
      QVERIFY2(decorated.match(pair.password).hasMatch(), qPrintable(pair.password));
      QCOMPARE(pair.password.count(QRegularExpression(QStringLiteral("[A-Z]"))), 1);
      QCOMPARE(pair.password.count(QRegularExpression(QStringLiteral("[2-9]"))), 1);
      const QString field = pair.name.contains(u',') ? u'"' + pair.name + u'"' : pair.name;
      csv += field + u',' + pair.password + QStringLiteral("\r\n");
      chpasswd += pair.name + u':' + pair.password + u'\n';
    }
    QCOMPARE(QString::fromUtf8(ReadAll(QStringLiteral("accounts.csv"))), csv);
    QCOMPARE(QString::fromUtf8(ReadAll(QStringLiteral("lines.csv"))), chpasswd);
    for (const char* file : {"accounts.csv", "lines.csv", "cards.pdf"})
      QCOMPARE(Mode(QString::fromLatin1(file)), 0600u);

    // Each password's card carries its name: on the lines drawn after the password.
    const QString pdf = PdfText(QStringLiteral("cards.pdf"));
    QVERIFY2(pdf.contains(QStringLiteral("3 пароля, ") + StrengthText(strength)), qPrintable(pdf));
    const QStringList lines = pdf.split(u'\n');
    for (const Pair& pair : pairs) {
      const qsizetype at = lines.indexOf(pair.password);
      QVERIFY2(at >= 0, qPrintable(pair.password));
      const QStringList after = lines.mid(at + 1, 3);
      QVERIFY2(after.join(u'\n').contains(pair.name), qPrintable(after.join(u'|')));
    }
  }

  void namesShowWhole_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("points");  // the windows' font size; 0: as it is
    QTest::newRow("light") << false << 0;
    QTest::newRow("dark palette") << true << 0;
    // Too wide for the screen: the window stops at its edge and the table scrolls sideways.
    QTest::newRow("dark palette, large font") << true << 16;
  }

  // Every name and password in the table shows whole, however long the longest name and
  // wherever it stands: the name column takes its width and the window grows for it, within
  // the screen; at least eight rows show.
  void namesShowWhole() {
    QFETCH(bool, dark);
    QFETCH(int, points);
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    const auto restore = qScopeGuard([&] {
      QApplication::setPalette(palette);
      QApplication::setFont(font);
    });
    if (dark) {
      QPalette night(QColor(0x35, 0x35, 0x35), QColor(0x2a, 0x2a, 0x2a));
      night.setColor(QPalette::WindowText, Qt::white);
      night.setColor(QPalette::Text, Qt::white);
      night.setColor(QPalette::ButtonText, Qt::white);
      QApplication::setPalette(night);
    }
    if (points) {
      QFont larger = font;
      larger.setPointSize(points);
      QApplication::setFont(larger);
    }
    // Many names, so that most are only estimated; the longest far down, others with
    // letters drawn as one and wide ones.
    QStringList names;
    for (int i = 0; i < 300; ++i) names << QStringLiteral("ученик%1").arg(i);
    names[40] = QStringLiteral("Zoe\u0308 Ngu\u0323\u0302y\u0303n Wolfgang");
    names[150] = QStringLiteral("ЩЖШЮЩЖШЮ ЩЖШЮЩЖШЮ");
    names[290] =
        QStringLiteral("Константинопольская-Щербацкая Александра Владимировна фон Гогенцоллерн");
    QStringList cut;
    int rowsShown = 0;
    bool onScreen = false;
    bool sideways = false;
    inDialog([&](NamesDialog* dialog) {
      Find<QPlainTextEdit>(dialog, "Names")->setPlainText(names.join(u'\n'));
      Tick(dialog, "Groups");
      Click(dialog, "CreateButton");
      auto* table = Find<QTableView>(dialog, "Pairs");
      const QAbstractItemModel* model = table->model();
      for (int row = 0; row < model->rowCount(); ++row)
        for (int column : {0, 1})
          if (table->sizeHintForIndex(model->index(row, column)).width() >
              table->columnWidth(column))
            cut << model->index(row, column).data().toString();
      QTest::qWait(50);
      for (int row = 0; row < model->rowCount(); ++row)
        if (table->rowViewportPosition(row) + table->rowHeight(row) <= table->viewport()->height())
          rowsShown = row + 1;
      onScreen = dialog->screen()->availableGeometry().contains(dialog->frameGeometry());
      sideways = table->columnWidth(0) + table->columnWidth(1) > table->viewport()->width();
    });
    QCOMPARE(cut, QStringList());
    QVERIFY(onScreen);
    // The sideways scrolling only where the screen has no room.
    QCOMPARE(sideways, points != 0);
    if (!points) QVERIFY2(rowsShown >= 8, qPrintable(QString::number(rowsShown)));
  }

  // The note goes on every layout the preview offers, each painted (at the scale the run
  // has: ui.names at 1, ui.names.scale2 at 2); receipts save as 80 mm pages, and the folder
  // of a letter each holds one PDF a person, named from the name.
  void layoutsNoteAndAFileEach() {
    const QStringList names{QStringLiteral("alice"), QStringLiteral("../x"),
                            QStringLiteral("Смирнов, Иван")};
    const QString note = QStringLiteral("Sign in at https://school.example\nКомната 12");
    DialogAnswerer answerer;
    QList<Pair> pairs;
    QList<int> previewPages;
    QList<bool> painted;
    inDialog([&](NamesDialog* dialog) {
      PasteNames(dialog, names.join(u'\n') + u'\n');
      Click(dialog, "CreateButton");
      pairs = TablePairs(dialog);
      Find<QPlainTextEdit>(dialog, "Note")->setPlainText(note);
      answerer.fileName = QStringLiteral("vouchers.pdf");
      answerer.onPreview = [&](QPrintPreviewDialog* preview) {
        auto* layout = Find<QComboBox>(preview, "Layout");
        auto* pages = preview->findChild<QPrintPreviewWidget*>();
        for (int index = 0; index < layout->count(); ++index) {
          layout->setCurrentIndex(index);
          QCoreApplication::processEvents();
          previewPages << pages->pageCount();
          const QImage shown = pages->grab().toImage();
          painted << (!shown.isNull() && shown.width() > 0);
        }
        QTest::keyClick(preview, Qt::Key_S, Qt::ControlModifier);
      };
      Click(dialog, "PrintButton");
      answerer.fileName = QStringLiteral("letters");
      Click(dialog, "SplitButton");
    });
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(answerer.seen, (QStringList{"preview", "SavePdfDialog", "SaveSplitDialog"}));
    QCOMPARE(previewPages, (QList<int>{1, 3, 3}));
    QCOMPARE(painted, (QList<bool>{true, true, true}));

    const QString vouchers = PdfText(QStringLiteral("vouchers.pdf"));
    QCOMPARE(PdfPages(QStringLiteral("vouchers.pdf")), 3);
    QVERIFY2(RunPoppler(QStringLiteral("pdfinfo"), {QStringLiteral("vouchers.pdf")})
                 .contains(QStringLiteral("Page size:       227 x ")),
             "receipts are 80 mm wide");
    QCOMPARE(vouchers.count(QStringLiteral("Sign in at https://school.example")), 3);
    QCOMPARE(vouchers.count(QStringLiteral("Комната 12")), 3);
    for (const Pair& pair : pairs) QVERIFY2(vouchers.contains(pair.password), qPrintable(vouchers));

    QCOMPARE(QDir(QStringLiteral("letters")).entryList(QDir::Files, QDir::Name),
             (QStringList{"_._x.pdf", "alice.pdf", "Смирнов, Иван.pdf"}));
    const QStringList files{"alice.pdf", "_._x.pdf", "Смирнов, Иван.pdf"};
    for (qsizetype i = 0; i < pairs.size(); ++i) {
      const QString file = QStringLiteral("letters/") + files.at(i);
      QCOMPARE(Mode(file), 0600u);
      const QString text = PdfText(file);
      QVERIFY2(text.contains(pairs.at(i).name) && text.contains(pairs.at(i).password) &&
                   text.contains(QStringLiteral("Комната 12")),
               qPrintable(text));
    }
  }

  // The box is ticked from the start: the strength shown is what the built-in words leave,
  // and no password holds one of them. Unticked, the strength is the rules' own and the
  // words turn up as often as chance has them (about 2% of 10 letters: some among 2000).
  void unwantedWords_data() {
    QTest::addColumn<bool>("untick");
    QTest::newRow("ticked") << false;
    QTest::newRow("unticked") << true;
  }

  void unwantedWords() {
    QFETCH(bool, untick);
    bool tickedAtFirst = false;
    QString shown;
    QList<Pair> pairs;
    inDialog([&](NamesDialog* dialog) {
      tickedAtFirst = Find<QCheckBox>(dialog, "Avoid")->isChecked();
      if (untick) Tick(dialog, "Avoid");
      QStringList names;
      for (int i = 0; i < 2000; ++i) names << QStringLiteral("user%1").arg(i);
      Find<QPlainTextEdit>(dialog, "Names")->setPlainText(names.join(u'\n'));
      shown = Find<QLabel>(dialog, "Strength")->text();
      Click(dialog, "CreateButton");
      pairs = TablePairs(dialog);
    });
    QVERIFY(tickedAtFirst);
    QCOMPARE(shown, StrengthText(untick ? PasswordStrength(10, {}) : FilteredStrength(10, {})));
    QCOMPARE(pairs.size(), 2000);
    const auto avoid = WordFilter::BuiltIn();
    qsizetype holding = 0;
    for (const Pair& pair : pairs) holding += avoid->Holds(pair.password.toStdString()) ? 1 : 0;
    if (untick) {
      QVERIFY2(holding > 0, "no word among 2000 unfiltered passwords");
    } else {
      QCOMPARE(holding, 0);
    }
  }

  // The pairs' hashes saved for a server in each format, checked by what takes them: every
  // password by crypt(3), and by Apache's own htpasswd; the file is the owner's only.
  void saveForServer_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("chpasswd, yescrypt") << 0 << "yescrypt"
                                        << "hashes.txt"
                                        << "$y$";
    QTest::newRow("htpasswd, sha512crypt") << 1 << "sha512crypt"
                                           << ".htpasswd"
                                           << "$6$";
    QTest::newRow("LDIF, yescrypt") << 2 << "yescrypt"
                                    << "people.ldif"
                                    << "$y$";
  }

  void saveForServer() {
    QFETCH(int, format);
    QFETCH(QString, method);
    QFETCH(QString, file);
    QFETCH(QString, prefix);
    const QString base = QStringLiteral("ou=people,dc=example,dc=org");
    DialogAnswerer answerer;
    answerer.onServer = [&](QDialog* server) {
      Choose(server, {format, method, format == 2 ? base : QString()});
    };
    answerer.fileName = file;
    QList<Pair> pairs;
    bool enabledBefore = true;
    bool enabledAfter = false;
    inDialog([&](NamesDialog* dialog) {
      PasteNames(dialog, QStringLiteral("alice\nsmith, john\nbob\n"));
      // htpasswd keeps no mark for a password to be changed.
      if (format == 1) Tick(dialog, "MustChange");
      enabledBefore = Find<QPushButton>(dialog, "ServerButton")->isEnabled();
      Click(dialog, "CreateButton");
      pairs = TablePairs(dialog);
      enabledAfter = Find<QPushButton>(dialog, "ServerButton")->isEnabled();
      Click(dialog, "ServerButton");
    });
    QVERIFY(!enabledBefore && enabledAfter);
    // The hashing's progress shows only on a machine slow enough to take half a second.
    QStringList seen = answerer.seen;
    seen.removeAll(QStringLiteral("RunProgress"));
    QCOMPARE(seen, (QStringList{"ServerSaveDialog", "SaveServerDialog"}));
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(Mode(file), 0600u);
    QCOMPARE(pairs.size(), 3);

    // Each name's hash, as the format carries it.
    QList<Pair> hashes;
    const QString text = QString::fromUtf8(ReadAll(file));
    if (format == 2) {
      QVERIFY(text.startsWith(QStringLiteral("version: 1\n\n")) && text.endsWith("-\n"));
      const QStringList records = text.split(QStringLiteral("\n\n")).mid(1);
      QCOMPARE(records.size(), pairs.size());
      for (qsizetype i = 0; i < records.size(); ++i) {
        const QStringList lines = records.at(i).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QString uid = pairs.at(i).name;
        uid.replace(u',', QStringLiteral("\\,"));
        QCOMPARE(lines.at(0), QStringLiteral("dn: uid=") + uid + u',' + base);
        QCOMPARE(lines.mid(1, 2), (QStringList{"changetype: modify", "replace: userPassword"}));
        const QString password = QStringLiteral("userPassword: {CRYPT}");
        QVERIFY2(lines.at(3).startsWith(password), qPrintable(lines.at(3)));
        QCOMPARE(lines.at(4), QStringLiteral("-"));
        hashes.append({pairs.at(i).name, lines.at(3).mid(password.size())});
      }
    } else {
      QVERIFY(text.endsWith(u'\n') && !text.contains(u'\r'));
      for (const QString& line : text.chopped(1).split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        hashes.append({line.left(colon), line.mid(colon + 1)});
      }
    }
    QCOMPARE(hashes.size(), pairs.size());
    for (qsizetype i = 0; i < pairs.size(); ++i) {
      const Pair& pair = pairs.at(i);
      const QString& hash = hashes.at(i).password;
      QCOMPARE(hashes.at(i).name, pair.name);
      QVERIFY2(hash.startsWith(prefix), qPrintable(hash));
      QVERIFY2(CryptTakes(pair.password, hash), qPrintable(pair.name));
      QVERIFY(!CryptTakes(pair.password + u'x', hash));
      if (format != 1) continue;
      for (const QString& password : {pair.password, pair.password.chopped(1)}) {
        QProcess htpasswd;
        htpasswd.start(QStringLiteral("htpasswd"), {"-vb", file, pair.name, password});
        QVERIFY(htpasswd.waitForFinished());
        QCOMPARE(htpasswd.exitStatus(), QProcess::NormalExit);
        QCOMPARE(htpasswd.exitCode() == 0, password == pair.password);
      }
    }
  }

  // Active Directory's list carries the passwords themselves, each the UTF-16LE of the
  // password in quotes, under the CN of its name; pwdLastSet 0 while the tick to change them
  // at the first sign-in is on, as it is at first.
  void saveForActiveDirectory_data() {
    QTest::addColumn<bool>("untick");
    QTest::newRow("to be changed") << false;
    QTest::newRow("kept") << true;
  }

  void saveForActiveDirectory() {
    QFETCH(bool, untick);
    const QString base = QStringLiteral("CN=Users,DC=x,DC=test");
    DialogAnswerer answerer;
    bool methodEnabled = true;
    answerer.onServer = [&](QDialog* server) {
      Choose(server, {3, QStringLiteral("yescrypt"), base});
      methodEnabled = Find<QComboBox>(server, "Method")->isEnabled();
    };
    answerer.fileName = QStringLiteral("ad.ldif");
    QList<Pair> pairs;
    bool tickedAtFirst = false;
    inDialog([&](NamesDialog* dialog) {
      tickedAtFirst = Find<QCheckBox>(dialog, "MustChange")->isChecked();
      PasteNames(dialog, QStringLiteral("alice\nsmith, john\n"));
      Tick(dialog, "Capital");
      Tick(dialog, "Digit");
      if (untick) Tick(dialog, "MustChange");
      Click(dialog, "CreateButton");
      pairs = TablePairs(dialog);
      Click(dialog, "ServerButton");
    });
    QVERIFY(tickedAtFirst);
    QVERIFY(!methodEnabled);
    QCOMPARE(answerer.seen, (QStringList{"ServerSaveDialog", "SaveServerDialog"}));
    QCOMPARE(Mode(QStringLiteral("ad.ldif")), 0600u);
    const QString text = QString::fromUtf8(ReadAll(QStringLiteral("ad.ldif")));
    QVERIFY2(text.startsWith(QStringLiteral("\ndn: ")), qPrintable(text));
    const QStringList records = text.split(QStringLiteral("\n\n"));
    QCOMPARE(records.size(), pairs.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
      const QStringList lines = records.at(i).split(u'\n', Qt::SkipEmptyParts);
      QString cn = pairs.at(i).name;
      cn.replace(u',', QStringLiteral("\\,"));
      QStringList expected{QStringLiteral("dn: CN=") + cn + u',' + base, "changetype: modify",
                           "replace: unicodePwd"};
      // UTF-16 in this machine's order, little-endian as AD wants it.
      const QString quoted = u'"' + pairs.at(i).password + u'"';
      const QByteArray utf16(reinterpret_cast<const char*>(quoted.utf16()), 2 * quoted.size());
      expected << QStringLiteral("unicodePwd:: ") + QString::fromLatin1(utf16.toBase64()) << "-";
      if (!untick)
        expected << "replace: pwdLastSet"
                 << "pwdLastSet: 0"
                 << "-";
      QCOMPARE(lines, expected);
    }
  }

  // The passwords are to be changed at the first sign-in, which htpasswd cannot mark, and
  // AD refuses passwords without a capital and a digit: each is refused with its box while
  // the choices stay open, and nothing is written.
  void serverFormatRefusesWhatItCannotTake() {
    DialogAnswerer answerer;
    QStringList stayedOpen;
    answerer.onServer = [&](QDialog* server) {
      Choose(server, {1, QStringLiteral("yescrypt"), QString()});
      if (server->isVisible()) stayedOpen << QStringLiteral("htpasswd");
      Choose(server, {3, QStringLiteral("yescrypt"), QStringLiteral("CN=Users,DC=x")});
      if (server->isVisible()) stayedOpen << QStringLiteral("AD");
      server->reject();
    };
    inDialog([&](NamesDialog* dialog) {
      PasteNames(dialog, QStringLiteral("alice\nbob"));
      Click(dialog, "CreateButton");
      Click(dialog, "ServerButton");
    });
    QCOMPARE(stayedOpen, (QStringList{"htpasswd", "AD"}));
    QCOMPARE(answerer.seen, (QStringList{"ServerSaveDialog", "box", "box"}));
    QCOMPARE(answerer.boxes.size(), 2);
    QCOMPARE(answerer.boxes.at(0).text,
             QStringLiteral("htpasswd не хранит отметку о смене пароля: снимите флажок "
                            "«Сменить при первом входе»."));
    QCOMPARE(answerer.boxes.at(1).text,
             QStringLiteral("Active Directory не примет эти пароли: создайте их с заглавной "
                            "буквой и цифрой, от 7 букв."));
    QCOMPARE(dir_->entries(), QStringList());
  }

  // A base DN that LDAP would not take is refused with its box, and the choices stay open
  // for another; given up, nothing is hashed or written.
  void badLdapBaseWritesNothing() {
    DialogAnswerer answerer;
    bool stayedOpen = false;
    answerer.onServer = [&](QDialog* server) {
      Choose(server, {2, QStringLiteral("yescrypt"), QStringLiteral("people, example")});
      stayedOpen = server->isVisible();
      server->reject();
    };
    inDialog([&](NamesDialog* dialog) {
      PasteNames(dialog, QStringLiteral("alice\nbob"));
      Click(dialog, "CreateButton");
      Click(dialog, "ServerButton");
    });
    QVERIFY(stayedOpen);
    QCOMPARE(answerer.seen, (QStringList{"ServerSaveDialog", "box"}));
    QCOMPARE(answerer.boxes.size(), 1);
    QVERIFY2(answerer.boxes.front().text.contains(QStringLiteral("people, example")),
             qPrintable(answerer.boxes.front().text));
    QCOMPARE(answerer.boxes.front().icon, QMessageBox::Critical);
    QCOMPARE(dir_->entries(), QStringList());
  }

  // A name that the chosen format cannot carry (htpasswd reads a line that starts with '#'
  // as a comment) is refused with its line while the choices stay open, before any
  // hashing; another format takes it.
  void serverFormatRefusesItsNames() {
    DialogAnswerer answerer;
    bool stayedOpen = false;
    answerer.onServer = [&](QDialog* server) {
      Choose(server, {1, QStringLiteral("yescrypt"), QString()});
      stayedOpen = server->isVisible();
      QTest::keyClick(Find<QComboBox>(server, "Format"), Qt::Key_Up);
      QTest::mouseClick(Find<QDialogButtonBox>(server, "Buttons")->button(QDialogButtonBox::Ok),
                        Qt::LeftButton);
    };
    answerer.fileName = QStringLiteral("hashes.txt");
    inDialog([&](NamesDialog* dialog) {
      PasteNames(dialog, QStringLiteral("alice\n#admin\n"));
      Click(dialog, "CreateButton");
      Click(dialog, "ServerButton");
    });
    QVERIFY(stayedOpen);
    QStringList seen = answerer.seen;
    seen.removeAll(QStringLiteral("RunProgress"));
    QCOMPARE(seen, (QStringList{"ServerSaveDialog", "box", "SaveServerDialog"}));
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.front().text,
             QStringLiteral("Строка 2: имя \"#admin\" начинается с «#», и в списке htpasswd его "
                            "строка станет комментарием."));
    QCOMPARE(answerer.boxes.front().icon, QMessageBox::Critical);
    // The chpasswd list carries the name.
    QVERIFY(ReadAll(QStringLiteral("hashes.txt")).contains("\n#admin:$y$"));
  }

  // A name that no card shows whole, even on two lines at 7 pt, is refused with its line
  // before the preview makes any page; a long one that two lines hold is printed.
  void printRefusesANameNoCardShowsWhole() {
    DialogAnswerer answerer;
    const QString wide(95, u'W');
    inDialog([&](NamesDialog* dialog) {
      PasteNames(dialog, QStringLiteral("alice\n\n") + wide + QStringLiteral("\nbob"));
      Click(dialog, "CreateButton");
      Click(dialog, "PrintButton");
      PasteNames(dialog, QStringLiteral("alice\nИванов Иван Иванович, 11 «Б» класс, школа 1234"));
      Click(dialog, "CreateButton");
      Click(dialog, "PrintButton");
    });
    // The refused set was never printed, so the second Create asks before it replaces it.
    QCOMPARE(answerer.seen, (QStringList{"box", "question", "preview"}));
    QCOMPARE(answerer.boxes.size(), 1);
    // The box shows the start and the end of a long message.
    const QString box = answerer.boxes.front().text;
    QVERIFY2(box.startsWith(QStringLiteral("Строка 3: имя \"WWW")), qPrintable(box));
    QVERIFY2(box.endsWith(QStringLiteral("на карточке даже в две строки шрифтом 7 пт.")),
             qPrintable(box));
  }

  // Hashing long enough for its progress, cancelled there: no file, no box.
  void cancelledHashingWritesNothing() {
    DialogAnswerer answerer;
    answerer.onServer = [](QDialog* server) {
      Choose(server, {1, QStringLiteral("bcrypt"), QString()});
    };
    answerer.fileName = QStringLiteral("web.htpasswd");
    QString status;
    QString cancelling;
    qsizetype pairs = 0;
    inDialog([&](NamesDialog* dialog) {
      QStringList names;
      // bcrypt's 200 ms a hash: more than half a second on every core there may be.
      for (int i = 0; i < 1000; ++i) names << QStringLiteral("user%1").arg(i);
      Find<QPlainTextEdit>(dialog, "Names")->setPlainText(names.join(u'\n'));
      // htpasswd keeps no mark for a password to be changed.
      Tick(dialog, "MustChange");
      Click(dialog, "CreateButton");
      pairs = TablePairs(dialog).size();
      answerer.seen.clear();
      answerer.onProgress = [&](QWidget* progress) {
        auto* label = Find<QLabel>(progress, "Status");
        status = label->text();
        QTest::mouseClick(Find<QPushButton>(progress, "CancelButton"), Qt::LeftButton);
        cancelling = label->text();
      };
      Click(dialog, "ServerButton");
    });
    QCOMPARE(pairs, 1000);
    QCOMPARE(answerer.seen, (QStringList{"ServerSaveDialog", "SaveServerDialog", "RunProgress"}));
    QCOMPARE(status, QStringLiteral("Хеширование паролей для сервера…"));
    QCOMPARE(cancelling, QStringLiteral("Отмена…"));
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(dir_->entries(), QStringList());
  }

  // A name that either saved format refuses is refused at Create, its line in the box, and
  // nothing is made: the pairs made before are gone too.
  void refusedNameMakesNothing_data() {
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("box");
    QTest::newRow("a formula for CSV")
        << "alice\n=cmd\nbob"
        << "Строка 2: имя \"=cmd\" начинается с «=», и электронная таблица прочтёт ячейку CSV "
           "как формулу.";
    QTest::newRow("a colon for chpasswd")
        << "alice\n\nda:ve"
        << "Строка 3: имя \"da:ve\" содержит «:», которого не может быть в "
           "списке chpasswd.";
    QTest::newRow("the earlier of two lines")
        << "alice\nda:ve\n+1"
        << "Строка 2: имя \"da:ve\" содержит «:», которого не может быть в "
           "списке chpasswd.";
    QTest::newRow("given twice") << "Alice\nbob\nalice"
                                 << "Строка 3: имя \"alice\" повторяется (впервые в строке 1)";
    QTest::newRow("no names") << " \n\n"
                              << "Нет имён: вставьте их по одному в строке или откройте файл имён.";
  }

  void refusedNameMakesNothing() {
    QFETCH(QString, names);
    QFETCH(QString, box);
    DialogAnswerer answerer;
    qsizetype madeFirst = 0;
    qsizetype madeThen = -1;
    bool saveEnabled = true;
    bool printEnabled = true;
    inDialog([&](NamesDialog* dialog) {
      PasteNames(dialog, QStringLiteral("carol\ndave"));
      Click(dialog, "CreateButton");
      madeFirst = TablePairs(dialog).size();
      PasteNames(dialog, names);
      Click(dialog, "CreateButton");
      madeThen = TablePairs(dialog).size();
      saveEnabled = Find<QPushButton>(dialog, "SaveButton")->isEnabled();
      printEnabled = Find<QPushButton>(dialog, "PrintButton")->isEnabled();
    });
    QCOMPARE(madeFirst, 2);
    // The pairs made first were neither saved nor printed.
    QCOMPARE(answerer.questions, QStringList{"Заменить пароли, которые ещё не сохранены?"});
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.front().text, box);
    QCOMPARE(answerer.boxes.front().icon, QMessageBox::Critical);
    QCOMPARE(madeThen, 0);
    QVERIFY(!saveEnabled && !printEnabled);
    QCOMPARE(dir_->entries(), QStringList());
  }

  // A run long enough for its progress, cancelled there: no pairs, no file, no box.
  void cancelledLongRunMakesNothing() {
    DialogAnswerer answerer;
    QString title;
    answerer.onProgress = [&](QWidget* progress) {
      title = progress->windowTitle();
      QTest::mouseClick(Find<QPushButton>(progress, "CancelButton"), Qt::LeftButton);
    };
    qsizetype made = -1;
    bool saveEnabled = true;
    inDialog([&](NamesDialog* dialog) {
      QStringList names;
      for (int i = 0; i < 1000000; ++i) names << QStringLiteral("user%1").arg(i);
      Find<QPlainTextEdit>(dialog, "Names")->setPlainText(names.join(u'\n'));
      Click(dialog, "CreateButton");
      made = TablePairs(dialog).size();
      saveEnabled = Find<QPushButton>(dialog, "SaveButton")->isEnabled();
    });
    QCOMPARE(answerer.seen, QStringList{"RunProgress"});
    QCOMPARE(title, QStringLiteral("Пароли для списка имён"));
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(made, 0);
    QVERIFY(!saveEnabled);
    QCOMPARE(dir_->entries(), QStringList());
  }

  // Enter in any field, box or button of the dialog makes no new set: the names box takes it
  // for a new line, the rest for nothing.
  void enterCreatesNothing() {
    DialogAnswerer answerer;
    QList<Pair> made;
    QList<Pair> after;
    QStringList reached;
    QString names;
    bool open = false;
    inDialog([&](NamesDialog* dialog) {
      PasteNames(dialog, QStringLiteral("alice\nbob"));
      Click(dialog, "CreateButton");
      made = TablePairs(dialog);
      // So that the group size takes the keyboard too.
      Tick(dialog, "Groups");
      QWidget* first = Find<QPlainTextEdit>(dialog, "Names");
      QWidget* widget = first;
      do {
        if (widget->isVisibleTo(dialog) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) && widget->window() == dialog) {
          widget->setFocus();
          reached << widget->objectName();
          QTest::keyClick(widget, Qt::Key_Return);
          QTest::keyClick(widget, Qt::Key_Enter, Qt::KeypadModifier);
        }
        widget = widget->nextInFocusChain();
      } while (widget != first);
      names = Find<QPlainTextEdit>(dialog, "Names")->toPlainText();
      after = TablePairs(dialog);
      open = dialog->isVisible();
    });
    for (const char* field : {"Names", "Length", "Capital", "Digit", "Symbol", "Groups",
                              "GroupSize", "Avoid", "Strength", "CreateButton", "Pairs",
                              "SaveButton", "ServerButton", "PrintButton", "CloseButton"})
      QVERIFY2(reached.contains(QString::fromLatin1(field)), field);
    QVERIFY(open);
    QCOMPARE(made.size(), 2);
    QCOMPARE(after, made);
    QCOMPARE(answerer.seen, QStringList());
    QCOMPARE(names, QStringLiteral("alice\nbob\n\n"));
  }

  // Pairs neither saved nor printed go only once the user agrees, whichever way they would
  // go: a new set, Escape, «Закрыть», the title bar. Saved or printed, they go at once; hashes
  // for a server, or a preview closed unprinted, keep no password for the people.
  void unsavedPairsAskBeforeTheyGo_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("made");
    QTest::addColumn<bool>("agree");
    QTest::addColumn<bool>("asked");
    for (const char* way : {"Create", "Escape", "Close", "title bar"}) {
      QTest::addRow("%s, unsaved, kept", way) << way << int(kUnsaved) << false << true;
      QTest::addRow("%s, unsaved, let go", way) << way << int(kUnsaved) << true << true;
      QTest::addRow("%s, saved", way) << way << int(kSaved) << false << false;
      QTest::addRow("%s, printed", way) << way << int(kPrinted) << false << false;
    }
    QTest::newRow("Escape, preview closed unprinted")
        << "Escape" << int(kPreviewOnly) << false << true;
    QTest::newRow("Escape, hashes only") << "Escape" << int(kServerOnly) << false << true;
    QTest::newRow("Create, hashes only") << "Create" << int(kServerOnly) << false << true;
  }

  void unsavedPairsAskBeforeTheyGo() {
    QFETCH(QString, way);
    QFETCH(int, made);
    QFETCH(bool, agree);
    QFETCH(bool, asked);
    DialogAnswerer answerer;
    QList<Pair> first;
    QList<Pair> after;
    bool open = false;
    inDialog([&](NamesDialog* dialog) {
      PasteNames(dialog, QStringLiteral("alice\nbob"));
      Click(dialog, "CreateButton");
      first = TablePairs(dialog);
      switch (made) {
        case kSaved:
          answerer.fileName = QStringLiteral("kept.csv");
          Click(dialog, "SaveButton");
          break;
        case kPrinted:
          answerer.fileName = QStringLiteral("cards.pdf");
          answerer.onPreview = [](QPrintPreviewDialog* preview) {
            QTest::keyClick(preview, Qt::Key_S, Qt::ControlModifier);
          };
          Click(dialog, "PrintButton");
          break;
        case kPreviewOnly:
          Click(dialog, "PrintButton");
          break;
        case kServerOnly:
          answerer.fileName = QStringLiteral("hashes.txt");
          answerer.onServer = [](QDialog* server) {
            Choose(server, {0, QStringLiteral("yescrypt"), QString()});
          };
          Click(dialog, "ServerButton");
          break;
      }
      answerer.agree = agree;
      if (way == QLatin1String("Create"))
        Click(dialog, "CreateButton");
      else if (way == QLatin1String("Escape"))
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
      else if (way == QLatin1String("Close"))
        Click(dialog, "CloseButton");
      else
        dialog->windowHandle()->close();
      open = dialog->isVisible();
      if (open) after = TablePairs(dialog);
    });
    const QString question = way == QLatin1String("Create")
                                 ? QStringLiteral("Заменить пароли, которые ещё не сохранены?")
                                 : QStringLiteral(
                                       "Закрыть окно? Пароли, которые ещё не "
                                       "сохранены, пропадут.");
    QCOMPARE(answerer.questions, asked ? QStringList{question} : QStringList());
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(first.size(), 2);
    if (way == QLatin1String("Create")) {
      QVERIFY(open);
      QCOMPARE(after.size(), 2);
      QCOMPARE(after == first, asked && !agree);
    } else {
      QCOMPARE(open, asked && !agree);
      if (open) QCOMPARE(after, first);
    }
  }

  // A password copied from the table (Ctrl+C) leaves the clipboard when the dialog closes or
  // its time is up, unless something else was copied since; a name is no secret and stays.
  void copiedPasswordLeavesTheClipboard_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("timeOut");     // whether the time runs out with the dialog open
    QTest::addColumn<bool>("copiedOver");  // whether another program copies meanwhile
    QTest::newRow("password, dialog closed") << 1 << false << false;
    QTest::newRow("password, time out") << 1 << true << false;
    QTest::newRow("password copied over") << 1 << true << true;
    QTest::newRow("name") << 0 << true << false;
  }

  void copiedPasswordLeavesTheClipboard() {
    QFETCH(int, column);
    QFETCH(bool, timeOut);
    QFETCH(bool, copiedOver);
    const QString other = QStringLiteral("чужой текст");
    DialogAnswerer answerer;
    std::unique_ptr<OtherProgramsCopy> otherCopy;
    QString copied;
    QString whenCopied;
    QString whileOpen;
    inDialog([&](NamesDialog* dialog) {
      PasteNames(dialog, QStringLiteral("alice\nbob"));
      Click(dialog, "CreateButton");
      using namespace std::chrono_literals;
      dialog->SetClipboardTimeout(timeOut ? 1500ms : 1h);
      auto* table = Find<QTableView>(dialog, "Pairs");
      table->setFocus();
      table->setCurrentIndex(table->model()->index(1, column));
      copied = table->currentIndex().data().toString();
      QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
      whenCopied = ClipboardText();
      if (copiedOver) {
        otherCopy = std::make_unique<OtherProgramsCopy>(other);
        QTRY_COMPARE(ClipboardText(), other);
      }
      if (timeOut) {
        const QString expected = copiedOver || column == 0 ? ClipboardText() : QString();
        if (column == 1 && !copiedOver) QTRY_COMPARE_WITH_TIMEOUT(ClipboardText(), expected, 10000);
        // Past the time-out, which takes nothing that is not the password copied.
        QTest::qWait(3000);
      }
      whileOpen = ClipboardText();
    });
    QVERIFY(!copied.isEmpty());
    QCOMPARE(whenCopied, copied);
    const QString kept = copiedOver ? other : column == 0 ? copied : QString();
    if (timeOut) QCOMPARE(whileOpen, kept);
    QCOMPARE(ClipboardText(), kept);
  }

  // The strength's figure is in its accessible description after every change; its name
  // says what the figure is.
  void strengthIsHeard() {
    QStringList described;
    QStringList shown;
    QStringList names;
    inDialog([&](NamesDialog* dialog) {
      auto* strength = Find<QLabel>(dialog, "Strength");
      const auto hear = [&] {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(strength);
        described << reader->text(QAccessible::Description);
        names << reader->text(QAccessible::Name);
        shown << strength->text();
      };
      hear();
      Find<QSpinBox>(dialog, "Length")->setValue(12);
      hear();
      Tick(dialog, "Capital");
      hear();
      Tick(dialog, "Avoid");
      hear();
      Find<QSpinBox>(dialog, "Length")->setValue(1);
      hear();
    });
    QCOMPARE(described, shown);
    QCOMPARE(shown.at(0), StrengthText(FilteredStrength(10, {})));
    QCOMPARE(shown.at(1), StrengthText(FilteredStrength(12, {})));
    QCOMPARE(shown.at(2), StrengthText(FilteredStrength(12, {.upper = true})));
    QCOMPARE(shown.at(3), StrengthText(PasswordStrength(12, {.upper = true})));
    QCOMPARE(shown.at(4), QStringLiteral("с заглавной буквой — не короче 2 символов"));
    QCOMPARE(names, QStringList(5, QStringLiteral("Стойкость пароля")));
  }

  // An import file opened, filled and saved: the table shows each row to fill by login and
  // name, the strength is that of the window's rules under the policy of the file's system,
  // and the saved file (a new one, or the file itself replaced) is the one opened byte for
  // byte but for the passwords, the owner's only, with passwords the system takes; the
  // cards carry each person's name and login.
  void importFileRoundTrip_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QList<QStringList>>("rows");  // login and name
    QTest::addColumn<QString>("strength");
    QTest::addColumn<QString>("saveAs");  // empty: over the file opened
    QTest::newRow("google, saved as a new file")
        << QByteArray(kGoogleImport) << QByteArray(kGoogleFilled) << "google"
        << QList<QStringList>{{"ana.lima@school.example", "Ana Lima"},
                              {"zoe@school.example", "Zoë \"Z\" Ng"}}
        << StrengthText(FilteredStrength(10, {})) + QStringLiteral(" по правилам google")
        << "filled.csv";
    QTest::newRow("entra, saved over the file opened")
        << QByteArray(kEntraImport) << QByteArray(kEntraFilled) << "entra"
        << QList<QStringList>{{"eva.kato@contoso.example", "Eva Kato-Moro"},
                              {"ida@contoso.example", "Ida Sato"}}
        << StrengthText(FilteredStrength(10, {.upper = true, .digit = true})) +
               QStringLiteral(" по правилам entra")
        << QString();
  }

  void importFileRoundTrip() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QFETCH(QString, policy);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, strength);
    QFETCH(QString, saveAs);
    const QString opened = QStringLiteral("import.csv");
    QVERIFY(WriteBytes(opened, input));
    QVERIFY(QFile::setPermissions(
        opened, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    DialogAnswerer answerer;
    QStringList headers;
    QList<QStringList> shown;
    QList<QStringList> filled;
    QString shownStrength;
    bool namesEnabled = true;
    bool saveEnabledBefore = true;
    int rowsWhenClosed = -1;
    inDialog([&](NamesDialog* dialog) {
      answerer.fileName = opened;
      Click(dialog, "OpenImportButton");
      const QAbstractItemModel* model = Find<QTableView>(dialog, "Pairs")->model();
      connect(dialog, &QDialog::finished, this, [&, model] { rowsWhenClosed = model->rowCount(); });
      headers = TableHeaders(dialog);
      shown = TableRows(dialog);
      shownStrength = Find<QLabel>(dialog, "Strength")->text();
      namesEnabled = Find<QPlainTextEdit>(dialog, "Names")->isEnabled();
      saveEnabledBefore = Find<QPushButton>(dialog, "SaveButton")->isEnabled();
      Click(dialog, "CreateButton");
      filled = TableRows(dialog);
      answerer.fileName = saveAs;
      Click(dialog, "SaveButton");
      answerer.fileName = QStringLiteral("cards.pdf");
      answerer.onPreview = [](QPrintPreviewDialog* preview) {
        QTest::keyClick(preview, Qt::Key_S, Qt::ControlModifier);
      };
      Click(dialog, "PrintButton");
    });
    QCOMPARE(rowsWhenClosed, 0);
    QCOMPARE(headers, (QStringList{"Логин", "Имя", "Пароль"}));
    QCOMPARE(shown.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
      QCOMPARE(shown.at(i), rows.at(i) + QStringList{QString()});
    QCOMPARE(shownStrength, strength);
    QVERIFY(!namesEnabled && !saveEnabledBefore);
    // Replacing the file opened, Qt's file dialog asks first.
    const QStringList save =
        saveAs.isEmpty() ? QStringList{"SaveImportDialog", "box"} : QStringList{"SaveImportDialog"};
    QCOMPARE(answerer.seen,
             (QStringList{"OpenImportDialog"} + save + QStringList{"preview", "SavePdfDialog"}));
    QCOMPARE(answerer.boxes.size(), saveAs.isEmpty() ? 1 : 0);
    // Saved and printed: closing asked nothing.
    QCOMPARE(answerer.questions, QStringList());

    const QString saved = saveAs.isEmpty() ? opened : saveAs;
    const QStringList passwords = PasswordsIn(ReadAll(saved), expected);
    QCOMPARE(passwords.size(), rows.size());
    for (qsizetype i = 0; i < passwords.size(); ++i) {
      QCOMPARE(filled.at(i), rows.at(i) + QStringList{passwords.at(i)});
      QCOMPARE(PolicyBreaks(policy, passwords.at(i)), QString());
    }
    QCOMPARE(Mode(saved), 0600u);
    if (!saveAs.isEmpty()) QCOMPARE(ReadAll(opened), input);

    const QString pdf = PdfText(QStringLiteral("cards.pdf"));
    const QString figures = strength.left(strength.indexOf(QStringLiteral(" по правилам")));
    QVERIFY2(pdf.contains(QStringLiteral("2 пароля, ") + figures), qPrintable(pdf));
    const QStringList lines = pdf.split(u'\n');
    for (qsizetype i = 0; i < passwords.size(); ++i) {
      const qsizetype at = lines.indexOf(passwords.at(i));
      QVERIFY2(at >= 0, qPrintable(passwords.at(i)));
      const QString card = lines.mid(at + 1, 3).join(u' ');
      QVERIFY2(card.contains(rows.at(i).at(1)) && card.contains(rows.at(i).at(0)),
               qPrintable(card));
    }
  }

  // A file the dialog cannot fill is refused with its box, in the window's words, and what
  // the dialog held stays: the names mode, or an import file filled before.
  void importFileRefused_data() {
    QTest::addColumn<bool>("filledBefore");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("box");
    QTest::newRow("no password column")
        << false << QByteArray("First Name,Last Name,Email\nAna,Lima,ana@school.example\n")
        << "Файл \"bad.csv\": нет столбца пароля; его столбцы: \"First Name\", \"Last Name\", "
           "\"Email\"";
    QTest::newRow("no password column, over a file filled")
        << true << QByteArray("login;name\r\nana;Ana\r\n")
        << "Файл \"bad.csv\": нет столбца пароля; его столбцы: \"login\", \"name\"";
    QTest::newRow("a hash function named")
        << true
        << QByteArray(
               "Email Address [Required],Password [Required],Password Hash Function "
               "[UPLOAD ONLY]\nana@school.example,,SHA-1\n")
        << "Файл \"bad.csv\", строка 2: указана функция хеширования \"SHA-1\", и пароль здесь "
           "прочтут как хеш.";
    QTest::newRow("every row filled") << true << QByteArray("username,password\nana,Kept-pass1\n")
                                      << "В файле \"bad.csv\" нет строк с пустым паролем.";
  }

  void importFileRefused() {
    QFETCH(bool, filledBefore);
    QFETCH(QByteArray, content);
    QFETCH(QString, box);
    QVERIFY(WriteBytes(QStringLiteral("good.csv"), QByteArray(kEntraImport)));
    QVERIFY(WriteBytes(QStringLiteral("bad.csv"), content));
    DialogAnswerer answerer;
    QList<QStringList> before;
    QList<QStringList> after;
    QString strengthBefore;
    QString strengthAfter;
    bool namesEnabled = false;
    inDialog([&](NamesDialog* dialog) {
      if (filledBefore) {
        answerer.fileName = QStringLiteral("good.csv");
        Click(dialog, "OpenImportButton");
        Click(dialog, "CreateButton");
      }
      before = TableRows(dialog);
      strengthBefore = Find<QLabel>(dialog, "Strength")->text();
      answerer.fileName = QStringLiteral("bad.csv");
      Click(dialog, "OpenImportButton");
      after = TableRows(dialog);
      strengthAfter = Find<QLabel>(dialog, "Strength")->text();
      namesEnabled = Find<QPlainTextEdit>(dialog, "Names")->isEnabled();
    });
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.front().text, box);
    QCOMPARE(answerer.boxes.front().icon, QMessageBox::Critical);
    QCOMPARE(after, before);
    QCOMPARE(before.size(), filledBefore ? 2 : 0);
    QCOMPARE(strengthAfter, strengthBefore);
    QCOMPARE(namesEnabled, !filledBefore);
    QCOMPARE(answerer.questions, QStringList());
  }

  // While an import file is open its passwords are guarded as the pairs are: a length below
  // its policy's least is refused, a new fill or a close over passwords not saved asks first,
  // a password copied leaves the clipboard on closing. Opening names leaves the mode, once
  // the user agrees, and the dialog makes and saves pairs as before.
  void importModeAndItsWayOut() {
    QVERIFY(WriteBytes(QStringLiteral("import.csv"), QByteArray(kGoogleImport)));
    QVERIFY(WriteBytes(QStringLiteral("names.txt"), "alice\nbob\n"));
    DialogAnswerer answerer;
    QString belowHint;
    QList<QStringList> first;
    QList<QStringList> kept;
    QString copied;
    QString whileOpen;
    bool open = false;
    QStringList headersAfter;
    QString namesAfter;
    bool namesEnabledAfter = false;
    bool saveEnabledAfter = true;
    QString strengthAfter;
    QList<Pair> pairs;
    inDialog([&](NamesDialog* dialog) {
      answerer.fileName = QStringLiteral("import.csv");
      Click(dialog, "OpenImportButton");
      auto* length = Find<QSpinBox>(dialog, "Length");
      length->setValue(6);
      belowHint = Find<QLabel>(dialog, "Strength")->text();
      Click(dialog, "CreateButton");
      length->setValue(10);
      Click(dialog, "CreateButton");
      first = TableRows(dialog);

      auto* table = Find<QTableView>(dialog, "Pairs");
      table->setFocus();
      table->setCurrentIndex(table->model()->index(1, 2));
      QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
      copied = QApplication::clipboard()->text();

      answerer.agree = false;
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
      open = dialog->isVisible();
      Click(dialog, "CreateButton");
      answerer.fileName = QStringLiteral("names.txt");
      Click(dialog, "OpenNamesButton");
      kept = TableRows(dialog);

      answerer.agree = true;
      Click(dialog, "OpenNamesButton");
      headersAfter = TableHeaders(dialog);
      namesAfter = Find<QPlainTextEdit>(dialog, "Names")->toPlainText();
      namesEnabledAfter = Find<QPlainTextEdit>(dialog, "Names")->isEnabled();
      saveEnabledAfter = Find<QPushButton>(dialog, "SaveButton")->isEnabled();
      strengthAfter = Find<QLabel>(dialog, "Strength")->text();
      whileOpen = QApplication::clipboard()->text();
      Click(dialog, "CreateButton");
      pairs = TablePairs(dialog);
      answerer.fileName = QStringLiteral("pairs.csv");
      answerer.filter = QStringLiteral("Список CSV (*.csv)");
      Click(dialog, "SaveButton");
    });
    QCOMPARE(belowHint, QStringLiteral("по правилам google — не короче 8 символов"));
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(
        answerer.boxes.front().text,
        QStringLiteral("Политика входа \"google\" требует пароль не короче 8 символов, а не 6."));
    QCOMPARE(first.size(), 2);
    QCOMPARE(first.at(1).at(2).size(), 10);
    QCOMPARE(copied, first.at(1).at(2));
    QVERIFY(open);
    const QString replace = QStringLiteral("Заменить пароли, которые ещё не сохранены?");
    QCOMPARE(answerer.questions,
             (QStringList{"Закрыть окно? Пароли, которые ещё не сохранены, пропадут.", replace,
                          replace, replace}));
    QCOMPARE(kept, first);
    QCOMPARE(headersAfter, (QStringList{"Имя", "Пароль"}));
    QCOMPARE(namesAfter, QStringLiteral("alice\nbob\n"));
    QVERIFY(namesEnabledAfter && !saveEnabledAfter);
    QCOMPARE(strengthAfter, StrengthText(FilteredStrength(10, {})));
    // The copy stays until the dialog closes, as a password copied from pairs does.
    QCOMPARE(whileOpen, copied);
    QCOMPARE(QApplication::clipboard()->text(), QString());
    QCOMPARE(pairs.size(), 2);
    QCOMPARE(QString::fromUtf8(ReadAll(QStringLiteral("pairs.csv"))),
             QStringLiteral("user,password\r\nalice,") + pairs.at(0).password +
                 QStringLiteral("\r\nbob,") + pairs.at(1).password + QStringLiteral("\r\n"));
    QCOMPARE(ReadAll(QStringLiteral("import.csv")), QByteArray(kGoogleImport));
  }
};

LINTARO_UI_TEST_MAIN(TestNames)
#include "tst_names.moc"
