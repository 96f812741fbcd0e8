// The names dialog from the main window as a person uses it: names pasted or opened, rules
// ticked, the unwanted words kept out or not, the pairs made, saved in either format and as
// hashes for a server, printed on cards, refused names, a long run's cancel, and the pairs
// gone once it closes.
#include <crypt.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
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
  QList<Box> boxes;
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
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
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
      // Should a step have left a window of its own open, the close waits for it.
      QTimer::singleShot(0, dialog, &QDialog::reject);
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
    QCOMPARE(answerer.seen, (QStringList{"box", "preview"}));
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
};

LINTARO_UI_TEST_MAIN(TestNames)
#include "tst_names.moc"
