// The windows driven as a person would: fields, buttons, menus, boxes and links.
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "error_display.h"
#include "generation/version.h"
#include "maker.h"
#include "window_placement.h"
#include "window_test_support.h"

using namespace lintaro;
using namespace lintaro::test;

namespace {

const QString kListFile = QStringLiteral("password.txt");

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat format = Qt::AutoText;
  QSize size;
  QRect screen;
};

// Answers every modal window: an error box by its OK button, recording what it showed.
class BoxAnswerer : public ModalAnswerer {
 public:
  BoxAnswerer()
      : ModalAnswerer([this](QWidget* modal) {
          auto* box = qobject_cast<QMessageBox*>(modal);
          if (!box) {
            modal->close();
            return;
          }
          boxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                        box->textFormat(), box->frameGeometry().size(),
                        box->screen()->availableGeometry()});
          QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }) {}
  QList<SeenBox> boxes;
};

QRegularExpression ListOf(int count, int length) {
  return QRegularExpression(QStringLiteral("\\A(?:[a-z]{%1}\\r\\n){%2}\\z").arg(length).arg(count));
}

struct ReadText {
  QString text;
  QRect place;  // on the screen
};

// The texts a screen reader reads in a window, in the order it reads them: its
// accessible tree depth first, the name of each static text and button.
void ReadingOrder(QAccessibleInterface* node, QList<ReadText>& read) {
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (!child) continue;
    const QString name = child->text(QAccessible::Name);
    if ((child->role() == QAccessible::StaticText || child->role() == QAccessible::Button) &&
        !name.isEmpty())
      read.append({name, child->rect()});
    ReadingOrder(child, read);
  }
}

QStringList LabelTexts(const QWidget* window) {
  QStringList texts;
  for (const auto* label : window->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

}  // namespace

class TestWindows : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TemporaryCurrentDir> dir_;
  std::unique_ptr<Forms> forms_;

  QLineEdit* count() const { return Find<QLineEdit>(Form1, "Edit1"); }
  QLineEdit* length() const { return Find<QLineEdit>(Form1, "Edit2"); }
  QPushButton* button(const char* name) const { return Find<QPushButton>(Form1, name); }
  QAction* item(const char* name) const { return Find<QAction>(Form1, name); }

  // Generate or View, from the button or through the File menu.
  void command(bool generate, bool byMenu) {
    if (byMenu)
      QVERIFY(ChooseMenuItem(Find<QMenuBar>(Form1, "MainMenu1"), Find<QMenu>(Form1, "N1"),
                             item(generate ? "N2" : "N9")));
    else
      QTest::mouseClick(button(generate ? "Button1" : "Button2"), Qt::LeftButton);
  }

  void openFromHelpMenu(const char* itemName) {
    QVERIFY(ChooseMenuItem(Find<QMenuBar>(Form1, "MainMenu1"), Find<QMenu>(Form1, "N3"),
                           item(itemName)));
  }

  QString listPath() const { return QDir::current().absoluteFilePath(kListFile); }

 private slots:
  void init() {
    FailOnUnmatchedConnections();
    MakeWindows(dir_, forms_);
    if (QTest::currentTestFailed()) return;
    QVERIFY(Form1);
    ShowActive(Form1);
  }

  void cleanup() { CloseWindows(dir_, forms_); }

  void mainWindowLayout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("frameShape");  // -1: not a frame
    QTest::newRow("Bevel4") << "Bevel4" << QRect(8, 8, 297, 241) << int(QFrame::Box);
    QTest::newRow("Bevel2") << "Bevel2" << QRect(8, 0, 297, 2) << int(QFrame::HLine);
    QTest::newRow("Bevel1") << "Bevel1" << QRect(24, 24, 265, 81) << int(QFrame::Box);
    QTest::newRow("Bevel3") << "Bevel3" << QRect(24, 112, 265, 81) << int(QFrame::Box);
    QTest::newRow("Edit1") << "Edit1" << QRect(136, 64, 65, 27) << -1;
    QTest::newRow("Edit2") << "Edit2" << QRect(136, 144, 65, 27) << -1;
    QTest::newRow("Button1") << "Button1" << QRect(24, 208, 113, 25) << -1;
    QTest::newRow("Button2") << "Button2" << QRect(144, 208, 145, 25) << -1;
  }

  void mainWindowLayout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(int, frameShape);
    auto* widget = Form1->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget(), Form1->centralWidget());
    QCOMPARE(widget->geometry(), geometry);
    if (frameShape >= 0) {
      auto* frame = qobject_cast<QFrame*>(widget);
      QVERIFY(frame);
      QCOMPARE(int(frame->frameShape()), frameShape);
      QCOMPARE(frame->frameShadow(), QFrame::Sunken);
    }
  }

  void mainWindowTexts() {
    QCOMPARE(Form1->windowTitle(), QString::fromUtf8(kApplicationTitle));
    const struct {
      const char* name;
      QPoint position;
      QString text;
      QLineEdit* buddy;
    } labels[] = {{"Label2", {88, 40}, QStringLiteral("Количество паролей"), count()},
                  {"Label1", {56, 120}, QStringLiteral("Длина пароля в символах 1-30"), length()}};
    for (const auto& expected : labels) {
      auto* label = Find<QLabel>(Form1, expected.name);
      QVERIFY(label);
      QCOMPARE(label->text(), expected.text);
      QCOMPARE(label->pos(), expected.position);
      QCOMPARE(label->font().family(), QStringLiteral("Times New Roman"));
      QVERIFY(label->font().bold());
      QVERIFY2(label->width() >= label->sizeHint().width(), expected.name);  // not clipped
      QCOMPARE(label->buddy(), expected.buddy);
      // A screen reader names each field by its label.
      QCOMPARE(QAccessible::queryAccessibleInterface(expected.buddy)->text(QAccessible::Name),
               expected.text);
    }
    for (auto* field : {count(), length()}) {
      QCOMPARE(field->text(), QStringLiteral("0"));
      QCOMPARE(field->font().family(), QStringLiteral("Times New Roman"));
    }
    QCOMPARE(button("Button1")->text(), QStringLiteral("Генерация"));
    QCOMPARE(button("Button2")->text(), QStringLiteral("Смотреть пароли"));
    QCOMPARE(
        button("Button1")->toolTip(),
        QStringLiteral("Формирование файла password.txt в каталоге где находится lintaro.exe"));
    QVERIFY(button("Button2")->toolTip().isEmpty());
    for (auto* pushButton : {button("Button1"), button("Button2")}) {
      QCOMPARE(pushButton->font().family(), QStringLiteral("MS Sans Serif"));
      QVERIFY(pushButton->font().bold());
      QCOMPARE(QAccessible::queryAccessibleInterface(pushButton)->text(QAccessible::Name),
               pushButton->text());
    }
    for (auto* frame : Form1->findChildren<QFrame*>(QRegularExpression("^Bevel")))
      QVERIFY(frame->toolTip().isEmpty());

    const auto menuItems = [](const QMenu* menu) {
      QStringList items;
      for (const auto* action : menu->actions()) {
        items << action->objectName() + QLatin1Char('=') +
                     (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (!action->shortcut().isEmpty())
          items << QStringLiteral("shortcut ") +
                       action->shortcut().toString(QKeySequence::PortableText);
      }
      return items;
    };
    auto* bar = Find<QMenuBar>(Form1, "MainMenu1");
    QVERIFY(bar);
    QCOMPARE(Form1->menuBar(), bar);
    auto* file = Find<QMenu>(Form1, "N1");
    auto* help = Find<QMenu>(Form1, "N3");
    QVERIFY(file && help);
    QCOMPARE(bar->actions(), (QList<QAction*>{file->menuAction(), help->menuAction()}));
    QCOMPARE(file->title(), QStringLiteral("Файл     "));
    QCOMPARE(help->title(), QStringLiteral("Справка"));
    QCOMPARE(menuItems(file),
             (QStringList{"N2=Генерация", "N9=Смотреть пароли", "N10=Печать…", "shortcut Ctrl+P",
                          "N11=Пароли для списка имён…", "shortcut Ctrl+U", "N7=-", "N8=В&ыход"}));
    QCOMPARE(menuItems(help), (QStringList{"N6=Помощь", "N5=-", "N4=О программе"}));
  }

  void windowsFacesAreDrawnInLiberation_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("face");
    QTest::newRow("main window's label") << "Form1"
                                         << "Label1"
                                         << "Liberation Serif";
    QTest::newRow("main window's field") << "Form1"
                                         << "Edit2"
                                         << "Liberation Serif";
    QTest::newRow("main window's button") << "Form1"
                                          << "Button2"
                                          << "Liberation Sans";
    QTest::newRow("main window's menu bar") << "Form1"
                                            << "MainMenu1"
                                            << "Liberation Sans";
    QTest::newRow("help line") << "Form3"
                               << "Label6"
                               << "Liberation Serif";
  }

  // The forms name Windows faces (MS Sans Serif, Times New Roman); Debian's
  // metric-compatible Liberation faces draw them.
  void windowsFacesAreDrawnInLiberation() {
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(QString, face);
    const QWidget* root = window == QLatin1String("Form1") ? static_cast<QWidget*>(Form1)
                                                           : static_cast<QWidget*>(Form3);
    const auto* widget = root->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(QFontInfo(widget->font()).family(), face);
  }

  void tabOrderAndNoDefaultButton() {
    QTRY_COMPARE(QApplication::focusWidget(), count());
    for (const char* next : {"Edit2", "Button1", "Button2"}) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(next));
    }
    // Enter in either field starts nothing.
    BoxAnswerer answerer;
    for (auto* field : {count(), length()}) {
      TypeInto(field, QStringLiteral("3"));
      for (auto* pushButton : {button("Button1"), button("Button2")})
        QVERIFY(!pushButton->isDefault());
      QTest::keyClick(field, Qt::Key_Return);
      QTest::keyClick(field, Qt::Key_Enter);
    }
    QVERIFY(!QFile::exists(kListFile));
    QCOMPARE(answerer.answered(), 0);
  }

  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
  }

  void enterPressesTheFocusedButton() {
    QFETCH(int, key);
    TypeInto(count(), QStringLiteral("3"));
    TypeInto(length(), QStringLiteral("6"));
    UrlRecorder recorder;
    const UrlHandlerScope handler(QStringLiteral("file"), &recorder);
    BoxAnswerer answerer;
    // Tab, Tab, Enter generates; one more Tab and Enter shows the list.
    QTest::keyClick(length(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button("Button1"));
    QTest::keyClick(button("Button1"), Qt::Key(key));
    QVERIFY(ListOf(3, 6).match(QString::fromLatin1(ReadAll(kListFile))).hasMatch());
    QVERIFY(recorder.urls.isEmpty());
    QTest::keyClick(button("Button1"), Qt::Key_Tab);
    QTest::keyClick(button("Button2"), Qt::Key(key));
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(listPath())});
    QCOMPARE(answerer.answered(), 0);
  }

  void generate_data() {
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<QString>("countText");  // a null text leaves the field untouched
    QTest::addColumn<QString>("lengthText");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("letters");
    QTest::newRow("button, 3 of 8") << false << "3"
                                    << "8" << 3 << 8;
    QTest::newRow("menu, 5 of 10") << true << "5"
                                   << "10" << 5 << 10;
    QTest::newRow("button, untouched fields") << false << QString() << QString() << 0 << 0;
    QTest::newRow("menu, count 0") << true << "0"
                                   << "12" << 0 << 12;
    QTest::newRow("button, negative count") << false << "-4"
                                            << "10" << 0 << 10;
    QTest::newRow("menu, length 0") << true << "2"
                                    << "0" << 2 << 0;
    QTest::newRow("button, leading blank, 30 letters") << false << " 5"
                                                       << "30" << 5 << 30;
    QTest::newRow("menu, hexadecimal") << true << "$A"
                                       << "0x7" << 10 << 7;
  }

  void generate() {
    QFETCH(bool, byMenu);
    QFETCH(QString, countText);
    QFETCH(QString, lengthText);
    QFETCH(int, lines);
    QFETCH(int, letters);
    if (!countText.isNull()) TypeInto(count(), countText);
    if (!lengthText.isNull()) TypeInto(length(), lengthText);
    const QString countBefore = count()->text();
    const QString lengthBefore = length()->text();

    BoxAnswerer answerer;
    command(true, byMenu);

    const QByteArray list = ReadAll(kListFile);
    QVERIFY2(ListOf(lines, letters).match(QString::fromLatin1(list)).hasMatch(), list.left(200));
    QCOMPARE(dir_->entries(), QStringList{kListFile});
    QCOMPARE(answerer.answered(), 0);  // nothing is shown on success
    QCOMPARE(count()->text(), countBefore);
    QCOMPARE(length()->text(), lengthBefore);
  }

  void rejectedField_data() {
    QTest::addColumn<QString>("countText");
    QTest::addColumn<QString>("lengthText");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letters for the count") << "abc"
                                           << "8"
                                           << "'abc' is not a valid integer value.";
    QTest::newRow("letters for the length") << "3"
                                            << "abc"
                                            << "'abc' is not a valid integer value.";
    QTest::newRow("empty count") << ""
                                 << "8"
                                 << "'' is not a valid integer value.";
    QTest::newRow("trailing blank") << "5 "
                                    << "8"
                                    << "'5 ' is not a valid integer value.";
    QTest::newRow("length above 30") << "3"
                                     << "31"
                                     << "Длина пароля не может превышать 30 символов.";
    QTest::newRow("Cyrillic") << "пять"
                              << "8"
                              << "'пять' is not a valid integer value.";
    QTest::newRow("Chinese") << "五"
                             << "8"
                             << "'五' is not a valid integer value.";
    QTest::newRow("Arabic") << "3"
                            << "خمسة"
                            << "'خمسة' is not a valid integer value.";
    QTest::newRow("markup") << "<b>5</b>"
                            << "8"
                            << "'<b>5</b>' is not a valid integer value.";
  }

  void rejectedField() {
    QFETCH(QString, countText);
    QFETCH(QString, lengthText);
    QFETCH(QString, shown);
    TypeAndGenerate(Form1, QStringLiteral("4"), QStringLiteral("9"));
    const QByteArray previous = ReadAll(kListFile);
    QVERIFY(ListOf(4, 9).match(QString::fromLatin1(previous)).hasMatch());

    TypeInto(count(), countText);
    TypeInto(length(), lengthText);
    BoxAnswerer answerer;
    command(true, false);

    QCOMPARE(answerer.boxes.size(), 1);
    const SeenBox& box = answerer.boxes.front();
    QCOMPARE(box.title, QString::fromUtf8(kApplicationTitle));
    QCOMPARE(box.text, shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(count()->text(), countText);
    QCOMPARE(length()->text(), lengthText);
    QCOMPARE(ReadAll(kListFile), previous);
    QCOMPARE(dir_->entries(), QStringList{kListFile});

    // The window goes on working.
    TypeAndGenerate(Form1, QStringLiteral("2"), QStringLiteral("5"));
    QVERIFY(ListOf(2, 5).match(QString::fromLatin1(ReadAll(kListFile))).hasMatch());
    QCOMPARE(answerer.boxes.size(), 1);
  }

  void everyGenerateHandlerHasItsOwnGuard() {
    // Called directly, not from an event, so the application's last-resort net cannot
    // catch what a handler lets through.
    TypeInto(count(), QStringLiteral("abc"));
    BoxAnswerer answerer;
    item("N2")->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    button("Button1")->click();
    QCOMPARE(answerer.boxes.size(), 2);
    for (const SeenBox& box : answerer.boxes)
      QCOMPARE(box.text, QStringLiteral("'abc' is not a valid integer value."));
  }

  void unwritableListShowsTheFileAndTheReason() {
    // A folder where the list should be: the new list cannot take its name.
    QVERIFY(QDir().mkdir(kListFile));
    TypeInto(count(), QStringLiteral("2"));
    TypeInto(length(), QStringLiteral("5"));
    BoxAnswerer answerer;
    command(true, true);

    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.front().text,
             QStringLiteral("Не удалось записать файл \"password.txt\": это папка, а не обычный "
                            "файл."));
    QCOMPARE(answerer.boxes.front().title, QString::fromUtf8(kApplicationTitle));
    QCOMPARE(dir_->entries(), QStringList{kListFile});
    QVERIFY(QFileInfo(kListFile).isDir());
  }

  void hostileField_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");   // the field's text afterwards
    QTest::addColumn<QString>("shown");  // empty: check only that it is bounded
    const QString letters(40000, QLatin1Char('x'));
    QTest::newRow("40,000 letters, the field keeps 32,767")
        << letters << QString(32767, QLatin1Char('x')) << QString();
    QTest::newRow("control characters")
        << QStringLiteral("1\t2\x1b[0m\x07") << QStringLiteral("1\t2\x1b[0m\x07")
        << QStringLiteral("'1␉2␛[0m␇' is not a valid integer value.");
    QTest::newRow("direction override")
        << QStringLiteral("\u202e12") << QStringLiteral("\u202e12")
        << QStringLiteral("'<U+202E>12' is not a valid integer value.");
    const QString mixed = QStringLiteral("五пять خمسة 😀");
    QTest::newRow("other scripts")
        << mixed << mixed << QStringLiteral("'%1' is not a valid integer value.").arg(mixed);
  }

  void hostileField() {
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    QFETCH(QString, shown);
    TypeAndGenerate(Form1, QStringLiteral("3"), QStringLiteral("6"));
    const QByteArray previous = ReadAll(kListFile);

    QGuiApplication::clipboard()->setText(pasted);
    QTest::mouseClick(count(), Qt::LeftButton);
    QTest::keyClick(count(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(count(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(count()->text(), kept);

    BoxAnswerer answerer;
    command(true, true);

    QCOMPARE(answerer.boxes.size(), 1);
    const SeenBox& box = answerer.boxes.front();
    if (!shown.isEmpty()) {
      QCOMPARE(box.text, shown);
    } else {
      QVERIFY(static_cast<std::size_t>(box.text.size()) <= kMaxShownCharacters);
      QVERIFY(box.text.startsWith(QStringLiteral("'xxxxxxxxxx")));
      QVERIFY(box.text.contains(QChar(u'…')));
      QVERIFY(box.text.endsWith(QStringLiteral("x' is not a valid integer value.")));
    }
    QVERIFY2(box.size.width() <= box.screen.width() && box.size.height() <= box.screen.height(),
             qPrintable(QStringLiteral("%1×%2").arg(box.size.width()).arg(box.size.height())));
    QCOMPARE(count()->text(), kept);
    QCOMPARE(ReadAll(kListFile), previous);

    TypeAndGenerate(Form1, QStringLiteral("1"), QStringLiteral("3"));
    QVERIFY(ListOf(1, 3).match(QString::fromLatin1(ReadAll(kListFile))).hasMatch());
    QCOMPARE(answerer.boxes.size(), 1);
  }

  void viewPasswords_data() {
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<bool>("listExists");
    QTest::addColumn<bool>("desktopOpens");
    QTest::newRow("button") << false << true << true;
    QTest::newRow("menu") << true << true << true;
    QTest::newRow("button, no list yet") << false << false << true;
    QTest::newRow("menu, no list yet") << true << false << true;
    QTest::newRow("button, desktop cannot open") << false << true << false;
  }

  void viewPasswords() {
    QFETCH(bool, byMenu);
    QFETCH(bool, listExists);
    QFETCH(bool, desktopOpens);
    if (listExists) TypeAndGenerate(Form1, QStringLiteral("2"), QStringLiteral("4"));
    UrlRecorder recorder;
    std::unique_ptr<UrlHandlerScope> handler;
    if (desktopOpens)
      handler = std::make_unique<UrlHandlerScope>(QStringLiteral("file"), &recorder);

    BoxAnswerer answerer;
    command(false, byMenu);

    const QList<QUrl> expected =
        listExists && desktopOpens ? QList<QUrl>{QUrl::fromLocalFile(listPath())} : QList<QUrl>{};
    QCOMPARE(recorder.urls, expected);
    // Without a list there is nothing to show; a list no viewer could open is said so.
    if (listExists && !desktopOpens) {
      QCOMPARE(answerer.boxes.size(), 1);
      QCOMPARE(answerer.boxes.front().text,
               QStringLiteral("Не удалось открыть файл \"password.txt\" для просмотра."));
      QCOMPARE(answerer.boxes.front().title, QString::fromUtf8(kApplicationTitle));
    } else {
      QCOMPARE(answerer.answered(), 0);
    }
    QVERIFY(Form1->isVisible());
  }

  void helpAndAbout_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<QString>("closeBy");
    QTest::newRow("help, OK") << "Form3"
                              << "N6"
                              << "OK";
    QTest::newRow("help, title bar") << "Form3"
                                     << "N6"
                                     << "title bar";
    QTest::newRow("About, OK") << "AboutBox"
                               << "N4"
                               << "OK";
    QTest::newRow("About, Enter") << "AboutBox"
                                  << "N4"
                                  << "Enter";
    QTest::newRow("About, title bar") << "AboutBox"
                                      << "N4"
                                      << "title bar";
  }

  void helpAndAbout() {
    QFETCH(QString, window);
    QFETCH(QString, itemName);
    QFETCH(QString, closeBy);
    QDialog* expected = window == QLatin1String("Form3") ? static_cast<QDialog*>(Form3)
                                                         : static_cast<QDialog*>(AboutBox);
    TypeInto(count(), QStringLiteral("7"));
    TypeInto(length(), QStringLiteral("9"));

    QList<QStringList> contents;
    QList<QWidget*> shownWindows;
    QList<QRect> frames;
    QRect screen;
    ModalAnswerer answerer([&](QWidget* modal) {
      shownWindows << modal;
      contents << LabelTexts(modal);
      frames << modal->frameGeometry();
      screen = modal->screen()->availableGeometry();
      if (modal->windowModality() != Qt::ApplicationModal) shownWindows << nullptr;
      if (closeBy == QLatin1String("OK")) {
        auto* ok =
            Find<QPushButton>(modal, window == QLatin1String("Form3") ? "BitBtn1" : "OKButton");
        QTest::mouseClick(ok, Qt::LeftButton);
      } else if (closeBy == QLatin1String("Enter")) {
        QTest::keyClick(modal, Qt::Key_Return);
      } else {
        modal->close();
      }
    });
    for (int i = 0; i < 2; ++i) openFromHelpMenu(itemName.toLatin1().constData());

    QCOMPARE(shownWindows, (QList<QWidget*>{expected, expected}));
    QCOMPARE(contents.at(1), contents.at(0));
    QVERIFY(!expected->isVisible());
    for (const QRect& frame : frames)
      QCOMPARE(frame.topLeft(), screen.topLeft() + QPoint((screen.width() - frame.width()) / 2,
                                                          (screen.height() - frame.height()) / 2));
    QCOMPARE(count()->text(), QStringLiteral("7"));
    QCOMPARE(length()->text(), QStringLiteral("9"));
    QVERIFY(!QFile::exists(kListFile));
  }

  void insideSizeAtAnyScale_data() {
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QMargins>("frame");  // as Qt reports it, in the window's pixels
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("inside");
    const QSize main(323, 305);
    const QSize screen(1280, 1024);
    // Openbox draws 1, 20, 1 and 5 device pixels at every scale.
    QTest::newRow("scale 1") << main << QMargins(1, 20, 1, 5) << 1.0 << screen << QSize(321, 280);
    QTest::newRow("the same frame at scale 2, as at 1")
        << main << QMargins(1, 10, 1, 3) << 2.0 << screen / 2 << QSize(319, 279);
    QTest::newRow("the same frame at scale 1, as at 2")
        << main << QMargins(2, 20, 2, 6) << 1.0 << screen << QSize(319, 279);
    QTest::newRow("scale 1.5") << main << QMargins(1, 13, 1, 3) << 1.5 << QSize(853, 683)
                               << QSize(320, 281);
    QTest::newRow("a frame the window manager scales")
        << main << QMargins(2, 25, 2, 5) << 2.0 << screen / 2 << QSize(315, 245);
    QTest::newRow("no frame") << main << QMargins() << 2.0 << screen / 2 << main;
    // The preview's 900×700 on a screen of 640×512 at scale 2, and of 853×683 at 1.5.
    QTest::newRow("larger than the screen at scale 2")
        << QSize(900, 700) << QMargins(1, 10, 1, 3) << 2.0 << QSize(640, 512) << QSize(638, 499);
    QTest::newRow("larger than the screen at scale 1.5")
        << QSize(900, 700) << QMargins(1, 13, 1, 3) << 1.5 << QSize(853, 683) << QSize(850, 666);
  }

  void insideSizeAtAnyScale() {
    QFETCH(QSize, outer);
    QFETCH(QMargins, frame);
    QFETCH(qreal, ratio);
    QFETCH(QSize, available);
    QFETCH(QSize, inside);
    QCOMPARE(InsideSize(outer, frame, ratio, available), inside);
  }

  void screenReaderReadsInVisualOrder_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("first");  // the first text read
    QTest::newRow("main window") << "Form1"
                                 << "Количество паролей";
    QTest::newRow("help window") << "Form3"
                                 << "Назначение:        программа позволяет ";
    QTest::newRow("About box") << "AboutBox"
                               << "Lintaro";
  }

  void screenReaderReadsInVisualOrder() {
    QFETCH(QString, window);
    QFETCH(QString, first);
    QWidget* shown = window == QLatin1String("Form1")   ? static_cast<QWidget*>(Form1)
                     : window == QLatin1String("Form3") ? static_cast<QWidget*>(Form3)
                                                        : static_cast<QWidget*>(AboutBox);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QList<ReadText> read;
    ReadingOrder(QAccessible::queryAccessibleInterface(shown), read);
    if (shown != Form1) shown->hide();

    QVERIFY(read.size() >= 3);
    QCOMPARE(read.front().text, first);
    // Top to bottom, and left to right along a line.
    for (qsizetype i = 1; i < read.size(); ++i) {
      const QPoint before = read.at(i - 1).place.topLeft();
      const QPoint after = read.at(i).place.topLeft();
      QVERIFY2(before.y() < after.y() || (before.y() == after.y() && before.x() < after.x()),
               qPrintable(QStringLiteral("\"%1\" is read before \"%2\"")
                              .arg(read.at(i - 1).text, read.at(i).text)));
    }
    // Every label of the window is read, once (the windows it owns are windows of their own).
    QStringList texts;
    for (const ReadText& text : read) texts << text.text;
    for (const QLabel* label : shown->findChildren<QLabel*>()) {
      if (label->window() != shown) continue;
      const QString name = QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label))
                               ->text(QAccessible::Name);
      if (!name.isEmpty()) QCOMPARE(texts.count(name), 1);
    }
  }

  void helpWindowContent() {
    QCOMPARE(Form3->windowTitle(), QStringLiteral(" Помощь"));
    QCOMPARE(Form3->size(), QSize(506, 191));
    const struct {
      const char* name;
      QPoint position;
      QString text;
    } lines[] = {
        {"Label1", {24, 16}, QStringLiteral("Назначение:        программа позволяет ")},
        {"Label2", {248, 16}, QStringLiteral("генерировать читаемые пароли,  то есть ")},
        {"Label3", {24, 32}, QStringLiteral("пароли с  чередованием  гласных и  согласных.")},
        {"Label4", {288, 32}, QStringLiteral("  Файл с паролями    Password.txt ")},
        {"Label6",
         {24, 48},
         QStringLiteral(
             "генерируется   в   директории,   где  расположен    lintaro.exe  после  ")},
        {"Label5", {24, 64}, QStringLiteral("каждого  нажатия кнопки \"генерация\".")},
        {"Label7", {248, 64}, QStringLiteral("Открыть этот файл  с  паролями  можно, ")},
        {"Label8", {24, 80}, QStringLiteral("нажав кнопку  \"смотреть пароли\".")},
    };
    for (const auto& line : lines) {
      auto* label = Find<QLabel>(Form3, line.name);
      QVERIFY2(label, line.name);
      QCOMPARE(label->text(), line.text);
      QCOMPARE(label->pos(), line.position);
      QCOMPARE(label->font().family(), QStringLiteral("Times New Roman"));
      QVERIFY(label->width() >= label->sizeHint().width());
    }
    // Two labels share a line; the left one must end before the right one starts.
    for (const auto& [left, right] : {std::pair{"Label1", "Label2"}, std::pair{"Label3", "Label4"},
                                      std::pair{"Label5", "Label7"}})
      QVERIFY2(Find<QLabel>(Form3, left)->geometry().right() <
                   Find<QLabel>(Form3, right)->geometry().left(),
               left);
    auto* ok = Find<QPushButton>(Form3, "BitBtn1");
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), QRect(216, 120, 75, 25));
    QCOMPARE(Find<QFrame>(Form3, "Bevel1")->geometry(), QRect(8, 8, 481, 97));
  }

  void aboutBoxContent() {
    QCOMPARE(AboutBox->windowTitle(), QStringLiteral("О программе "));
    QCOMPARE(AboutBox->size(), QSize(298, 213));
    QCOMPARE(AboutBox->minimumSize(), AboutBox->maximumSize());
    auto* panel = Find<QFrame>(AboutBox, "Panel1");
    QVERIFY(panel);
    QCOMPARE(panel->geometry(), QRect(8, 8, 265, 161));
    const struct {
      const char* name;
      QPoint position;
      QString text;
    } labels[] = {
        {"Label3", {56, 16}, QStringLiteral("Lintaro")},
        {"Version", {176, 16}, QString::fromLatin1("v" LINTARO_VERSION)},
        {"Copyright", {40, 40}, QString::fromUtf8(kMakerNoticeLine1)},
        {"Label1", {83, 64}, QString::fromUtf8(kMakerNoticeLine2)},
    };
    for (const auto& expected : labels) {
      auto* label = Find<QLabel>(panel, expected.name);
      QVERIFY2(label, expected.name);
      QCOMPARE(label->text(), expected.text);
      QCOMPARE(label->pos(), expected.position);
    }
    auto* link = Find<QLabel>(panel, "Label2");
    QVERIFY(link);
    QCOMPARE(link->pos(), QPoint(83, 96));
    QVERIFY(link->font().underline());
    QVERIFY(!link->openExternalLinks());
    const QString address = QString::fromUtf8(kMakerUrl);
    const QString shown = address.mid(address.indexOf(QLatin1String("://")) + 3);
    QVERIFY2(link->text().contains(QLatin1Char('>') + shown + QLatin1Char('<')),
             qPrintable(link->text()));
    QVERIFY(!link->accessibleName().isEmpty());
    auto* ok = Find<QPushButton>(AboutBox, "OKButton");
    QVERIFY(ok);
    QVERIFY(ok->isDefault());
    QCOMPARE(ok->parentWidget(), AboutBox);
    QCOMPARE(ok->geometry(), QRect(111, 180, 75, 25));
    QVERIFY(!ok->accessibleName().isEmpty());
  }

  void aboutLink_data() {
    QTest::addColumn<bool>("desktopOpens");
    QTest::newRow("opens the maker's page") << true;
    QTest::newRow("desktop cannot open") << false;
  }

  void aboutLink() {
    QFETCH(bool, desktopOpens);
    const QUrl address(QString::fromUtf8(kMakerUrl));
    UrlRecorder recorder;
    std::unique_ptr<UrlHandlerScope> handler;
    if (desktopOpens) handler = std::make_unique<UrlHandlerScope>(address.scheme(), &recorder);
    QList<QWidget*> shownWindows;
    ModalAnswerer answerer([&](QWidget* modal) {
      shownWindows << modal;
      if (auto* link = Find<QLabel>(modal, "Label2"))
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, link->height() / 2));
      modal->close();
    });
    openFromHelpMenu("N4");

    QCOMPARE(shownWindows, QList<QWidget*>{AboutBox});  // and no error box
    QCOMPARE(recorder.urls, desktopOpens ? QList<QUrl>{address} : QList<QUrl>{});
  }

  void aboutBoxEnterAlwaysCloses() {
    const QUrl address(QString::fromUtf8(kMakerUrl));
    UrlRecorder recorder;
    const UrlHandlerScope handler(address.scheme(), &recorder);
    QList<QWidget*> focusAtStart;
    QList<QWidget*> focusAfterTab;
    ModalAnswerer answerer([&](QWidget* modal) {
      focusAtStart << QApplication::focusWidget();
      QTest::keyClick(modal, Qt::Key_Tab);
      focusAfterTab << QApplication::focusWidget();
      // The link opens by mouse; Enter after it still closes the box.
      auto* link = Find<QLabel>(modal, "Label2");
      QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, link->height() / 2));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    for (int i = 0; i < 2; ++i) openFromHelpMenu("N4");

    QCOMPARE(answerer.answered(), 2);
    QWidget* ok = Find<QPushButton>(AboutBox, "OKButton");
    QCOMPARE(focusAtStart, (QList<QWidget*>{ok, ok}));
    QCOMPARE(focusAfterTab, (QList<QWidget*>{ok, ok}));
    QCOMPARE(recorder.urls, (QList<QUrl>{address, address}));
    QVERIFY(!AboutBox->isVisible());
    // Still there for a screen reader.
    QVERIFY(!QAccessible::queryAccessibleInterface(Find<QLabel>(AboutBox, "Label2"))
                 ->text(QAccessible::Name)
                 .isEmpty());
  }

  void aboutLinkTakesThePalettesLinkColour() {
    // As a dark theme does: the desktop's palette is set before the windows are made.
    const QPalette saved = QApplication::palette();
    QPalette theme = saved;
    theme.setColor(QPalette::Link, QColor(255, 0, 0));
    QApplication::setPalette(theme);
    const TAboutBox about;
    auto* link = Find<QLabel>(&about, "Label2");
    QVERIFY(link);
    QVERIFY(!link->text().contains(QLatin1String("color")));
    // The theme stays while the box is drawn, as a desktop's does.
    const QImage image = link->grab().toImage();
    QApplication::setPalette(saved);
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
      for (int x = 0; x < image.width() && !red; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        red = pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60;
      }
    QVERIFY(red);
  }

  void longRunShowsProgressAndCancelKeepsTheOldList() {
    TypeAndGenerate(Form1, QStringLiteral("3"), QStringLiteral("8"));
    const QByteArray previous = ReadAll(kListFile);
    QVERIFY(!previous.isEmpty());
    // Far more than any machine writes before the dialog shows, so the cancel always
    // meets a running list; the cancel comes within the first second either way.
    TypeInto(count(), QStringLiteral("2000000000"));
    TypeInto(length(), QStringLiteral("30"));

    struct {
      bool seen = false;
      bool modal = false;
      QString title;
      QString cancelText;
      QString status;
      int dialogsDuringRun = 0;
      int boxes = 0;
    } run;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      auto* modal = QApplication::activeModalWidget();
      if (!modal) return;
      if (qobject_cast<QMessageBox*>(modal)) {
        ++run.boxes;
        modal->close();
        return;
      }
      if (run.seen || modal->objectName() != QLatin1String("RunProgress")) return;
      run.seen = true;
      run.modal = modal->windowModality() == Qt::ApplicationModal;
      run.title = modal->windowTitle();
      run.status = Find<QLabel>(modal, "Count")->text();
      // A second Generate while the first goes on is refused at once.
      item("N2")->trigger();
      button("Button1")->click();
      run.dialogsDuringRun = int(Form1->findChildren<QDialog*>("RunProgress").size());
      auto* cancel = Find<QPushButton>(modal, "CancelButton");
      run.cancelText = cancel->text();
      QTest::mouseClick(cancel, Qt::LeftButton);
    });
    poll.start(10);
    command(true, false);
    poll.stop();

    QVERIFY(run.seen);
    QVERIFY(run.modal);
    QCOMPARE(run.title, QStringLiteral("Генерация паролей"));
    QCOMPARE(run.cancelText, QStringLiteral("Отмена"));
    QVERIFY2(run.status.contains(QLocale(QLocale::Russian).toString(2000000000)),
             qPrintable(run.status));
    QCOMPARE(run.dialogsDuringRun, 1);
    QCOMPARE(run.boxes, 0);  // a cancel is no error
    QCOMPARE(ReadAll(kListFile), previous);
    QCOMPARE(dir_->entries(), QStringList{kListFile});
    QVERIFY(Form1->findChildren<QDialog*>("RunProgress").isEmpty());

    TypeAndGenerate(Form1, QStringLiteral("2"), QStringLiteral("3"));
    QVERIFY(ListOf(2, 3).match(QString::fromLatin1(ReadAll(kListFile))).hasMatch());
  }

  void exceptionOutsideTheHandlersStillReachesTheBox() {
    class Failing : public QObject {
     protected:
      bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error("Сбой обработки");
        return QObject::event(event);
      }
    } failing;
    BoxAnswerer answerer;
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    QTRY_COMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.front().text, QStringLiteral("Сбой обработки."));
    QVERIFY(Form1->isVisible());
  }
};

LINTARO_UI_TEST_MAIN(TestWindows)
#include "tst_windows.moc"
