// The windows in the locale's language: Russian as always for Russian and C locales, English
// for the others, with every English text fitting its place in the fixed layout.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolBar>
#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>

#include "NamesDialog.h"
#include "RunProgress.h"
#include "SheetProgress.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "error_display.h"
#include "generation/error.h"
#include "maker.h"
#include "sheet/password_sheet.h"
#include "translation.h"
#include "window_test_support.h"

using namespace lintaro;
using namespace lintaro::test;

namespace {

// What the suite's locale must give: "ru" or "en" (set per test by CTest).
bool English() { return qEnvironmentVariable("EXPECTED_LANGUAGE") == QLatin1String("en"); }

QString Expected(const QString& russian, const QString& english) {
  return English() ? english : russian;
}

const QRegularExpression kCyrillic(QStringLiteral("\\p{Cyrillic}"));

// The shown texts of a widget or action: what a person reads or a screen reader says.
QStringList ShownTexts(const QObject* object) {
  QStringList texts;
  for (const char* property : {"text", "windowTitle", "title", "toolTip", "accessibleName"}) {
    const QVariant value = object->property(property);
    if (value.canConvert<QString>() && !value.toString().isEmpty()) texts << value.toString();
  }
  return texts;
}

// The text as drawn: rich text without its markup, a button's and a buddy's label's without
// its access key mark.
QString DrawnText(const QWidget* widget) {
  static const QRegularExpression mark(QStringLiteral("&(?!&)"));
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (Qt::mightBeRichText(label->text()) || label->textFormat() == Qt::RichText)
      return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    QString text = label->text();
    return label->buddy() ? text.remove(mark) : text;
  }
  QString text = qobject_cast<const QAbstractButton*>(widget)->text();
  return text.remove(mark);
}

// The width the widget gives its text: a label its contents, a button the inside of its bevel.
int RoomForText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget))
    return label->contentsRect().width() - 2 * label->margin();
  const auto* button = qobject_cast<const QPushButton*>(widget);
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
  if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
}

// Answers every modal window, recording the text of each message box and closing it.
class BoxAnswerer : public ModalAnswerer {
 public:
  BoxAnswerer()
      : ModalAnswerer([this](QWidget* modal) {
          if (auto* box = qobject_cast<QMessageBox*>(modal)) texts << box->text();
          modal->close();
        }) {}
  QStringList texts;
};

// What a person reads in a window of Qt's own: its title, the labels, buttons, group titles
// and tool bar actions shown, with their tool tips.
QStringList QtDialogTexts(const QWidget* window) {
  QStringList texts{window->windowTitle()};
  const auto shown = [window](const QWidget* widget) { return widget->isVisibleTo(window); };
  for (const QLabel* label : window->findChildren<QLabel*>())
    if (shown(label)) texts << label->text();
  for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
    if (shown(button)) texts << button->text() << button->toolTip();
  for (const QGroupBox* group : window->findChildren<QGroupBox*>())
    if (shown(group)) texts << group->title();
  for (const QToolBar* tools : window->findChildren<QToolBar*>())
    for (const QAction* action : tools->actions()) texts << action->text() << action->toolTip();
  texts.removeAll(QString());
  return texts;
}

// A word of Qt's English in a Russian window: Latin letters that are not a name, an
// abbreviation or a key that Russian writes the same way.
QString EnglishWordIn(const QString& text) {
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  static const QStringList kept{"OK", "PDF", "pdf", "Ctrl", "password", "Lintaro"};
  for (const auto& match : word.globalMatch(text))
    if (!kept.contains(match.captured())) return match.captured();
  return {};
}

// The system's words for the errors the messages below carry, which come in the C
// library's language.
QStringList SystemReasons() {
  QStringList reasons;
  for (const int error : {ENOENT, ENOSYS, EPERM, EINVAL})
    reasons << QString::fromLocal8Bit(std::strerror(error));
  return reasons;
}

// A word of the core's English in a Russian message: lower-case Latin letters outside the
// user's quoted text and the system's words, other than the programs' own names.
QString CoreWordIn(QString message) {
  message.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"")));
  for (const QString& reason : SystemReasons()) message.remove(reason);
  static const QRegularExpression word(QStringLiteral("\\b[a-z][A-Za-z]+\\b"));
  static const QStringList kept{"libsodium", "chpasswd", "htpasswd"};
  for (const auto& match : word.globalMatch(message))
    if (!kept.contains(match.captured())) return match.captured();
  return {};
}

// Presses Alt and the letter of the text's access key, as a keyboard of its language does.
void PressAccessKey(QWidget* window, const QString& text) {
  const int key = QKeySequence::mnemonic(text)[0].key();
  QTest::sendKeyEvent(QTest::Click, window, Qt::Key(key), QString(QChar(key)).toLower(),
                      Qt::AltModifier);
}

// How far a progress dialog has gone when its texts are read.
enum ProgressStep { kMade, kCounting, kWriting, kCancelling };

// Raises the failure a row describes.
using Thrower = std::function<void()>;

}  // namespace

Q_DECLARE_METATYPE(Thrower)

class TestTranslation : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TemporaryCurrentDir> dir_;
  std::unique_ptr<Forms> forms_;

  // The windows a person can open, each laid out as when shown.
  QList<QWidget*> windows() const { return {Form1, AboutBox, Form3}; }

 private slots:
  void init() {
    MakeWindows(dir_, forms_);
    if (QTest::currentTestFailed()) return;
    QVERIFY(Form1);
  }

  void cleanup() {
    forms_.reset();
    dir_.reset();
  }

  void chooseLanguage_data() {
    // LANGUAGE, LC_ALL, LC_MESSAGES and LANG, and the language they choose.
    QTest::addColumn<QString>("languageList");
    QTest::addColumn<QString>("all");
    QTest::addColumn<QString>("messages");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("language");
    const int ru = QLocale::Russian;
    const int en = QLocale::English;
    const auto row = [](const char* name, const char* language, const char* all,
                        const char* messages, const char* lang, int expected) {
      QTest::newRow(name) << language << all << messages << lang << expected;
    };
    row("C", "", "", "", "C", ru);
    row("C.UTF-8", "", "", "", "C.UTF-8", ru);
    row("POSIX", "", "POSIX", "", "", ru);
    row("nothing set: the C locale", "", "", "", "", ru);
    row("Russian", "", "", "", "ru_RU.UTF-8", ru);
    row("Russian in Ukraine", "", "", "", "ru_UA.UTF-8", ru);
    row("Russian with a modifier", "", "", "", "ru_RU.KOI8-R@euro", ru);
    row("American English", "", "", "", "en_US.UTF-8", en);
    row("British English", "", "", "", "en_GB.UTF-8", en);
    row("German alone", "", "", "", "de_DE.UTF-8", en);
    row("Ukrainian alone", "", "", "", "uk_UA.UTF-8", en);
    // Qt 6.4 reports these as "xx, C", which must not read as the C locale.
    row("unknown locale", "", "", "", "xx_YY.UTF-8", en);
    row("unknown LANGUAGE, English locale", "xx", "", "", "en_US.UTF-8", en);
    row("unknown LANGUAGE then English", "xx:en", "", "", "en_US.UTF-8", en);
    row("unknown LANGUAGE, C locale", "xx", "", "", "C.UTF-8", ru);
    row("unknown LANGUAGE, Russian locale", "xx", "", "", "ru_RU.UTF-8", ru);
    row("C in LANGUAGE is no locale", "C", "", "", "en_US.UTF-8", en);
    // LANGUAGE first, then LC_ALL, LC_MESSAGES and LANG, as the C library reads them.
    row("LANGUAGE over the locale, English", "en", "ru_RU.UTF-8", "", "", en);
    row("LANGUAGE over the locale, Russian", "ru", "en_US.UTF-8", "", "", ru);
    row("German then Russian then English", "de:de_DE:ru:en", "", "", "de_DE.UTF-8", ru);
    row("German then English then Russian", "de_DE:en_US:ru_RU", "", "", "ru_RU.UTF-8", en);
    row("unknown code, then Russian", "xx_YY:ru", "", "", "en_US.UTF-8", ru);
    row("empty LANGUAGE entries", "::ru:", "", "", "en_US.UTF-8", ru);
    row("LC_ALL over LC_MESSAGES and LANG", "", "en_US.UTF-8", "ru_RU.UTF-8", "ru_RU.UTF-8", en);
    row("LC_ALL=C over LANG", "", "C", "", "en_US.UTF-8", ru);
    row("LC_MESSAGES over LANG", "", "", "ru_RU.UTF-8", "en_US.UTF-8", ru);
    row("underscore spelling", "ru_RU", "", "", "en_US.UTF-8", ru);
    row("dash spelling", "ru-RU", "", "", "en_US.UTF-8", ru);
    row("three-letter code", "rus", "", "", "en_US.UTF-8", ru);
    // As the C library has it, LANGUAGE counts only when the locale is not C or POSIX: the
    // windows then speak the language they are written in. C.UTF-8 is another locale.
    row("LANGUAGE in LC_ALL=C", "en", "C", "", "", ru);
    row("LANGUAGE in LC_ALL=POSIX", "en", "POSIX", "", "", ru);
    row("LANGUAGE in LANG=C", "en", "", "", "C", ru);
    row("LANGUAGE with no locale", "en", "", "", "", ru);
    row("LANGUAGE in LC_MESSAGES=C over an English LANG", "en", "", "C", "en_US.UTF-8", ru);
    row("LANGUAGE in LC_ALL=C over a Russian LANG", "en:ru", "C", "", "ru_RU.UTF-8", ru);
    row("LANGUAGE in C.UTF-8", "en", "C.UTF-8", "", "", en);
    row("LANGUAGE in LANG=C.UTF-8", "de:en", "", "", "C.UTF-8", en);
  }

  void chooseLanguage() {
    QFETCH(QString, languageList);
    QFETCH(QString, all);
    QFETCH(QString, messages);
    QFETCH(QString, lang);
    QFETCH(int, language);
    QCOMPARE(int(InterfaceLanguage({languageList, all, messages, lang})), language);
  }

  void catalogueIsBesideTheProgram() {
    const QString catalogue = CatalogueFolder(ProgramFolder()) + QStringLiteral("/lintaro_en.qm");
    QVERIFY2(QFile::exists(catalogue), qPrintable(catalogue));
    QCOMPARE(InterfaceLocale().language(), English() ? QLocale::English : QLocale::Russian);
  }

  void windowTexts_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("object");  // the window itself when empty
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("russian");
    QTest::addColumn<QString>("english");
    const auto row = [](const char* window, const char* object, const char* property,
                        const QString& russian, const QString& english) {
      QTest::addRow("%s %s %s", window, object, property)
          << QString::fromLatin1(window) << QString::fromLatin1(object) << QByteArray(property)
          << russian << english;
    };
    const QString title = QString::fromUtf8(kApplicationTitle);
    row("Form1", "", "windowTitle", title, title);
    row("Form1", "Label2", "text", "Количество паролей", "Number of passwords");
    row("Form1", "Label1", "text", "Длина пароля в символах 1-30", "Letters per password, 1-30");
    row("Form1", "Edit1", "text", "0", "0");
    row("Form1", "Edit2", "text", "0", "0");
    row("Form1", "Button1", "text", "Генерация", "Generate");
    row("Form1", "Button1", "accessibleName", "Генерация", "Generate");
    row("Form1", "Button1", "toolTip",
        "Формирование файла password.txt в каталоге где находится lintaro.exe",
        "Writes the list to password.txt in the current folder");
    row("Form1", "Button2", "text", "Смотреть пароли", "View passwords");
    row("Form1", "Button2", "accessibleName", "Смотреть пароли", "View passwords");
    row("Form1", "N1", "title", "Файл     ", "&File");
    row("Form1", "N2", "text", "Генерация", "&Generate");
    row("Form1", "N9", "text", "Смотреть пароли", "&View passwords");
    row("Form1", "N10", "text", "Печать…", "&Print…");
    row("Form1", "N11", "text", "Пароли для списка имён…", "Passwords for a &list of names…");
    row("Form1", "N8", "text", "В&ыход", "E&xit");
    row("Form1", "N3", "title", "Справка", "&Help");
    row("Form1", "N6", "text", "Помощь", "Lintaro &Help");
    row("Form1", "N4", "text", "О программе", "&About Lintaro");

    row("AboutBox", "", "windowTitle", "О программе ", "About Lintaro");
    row("AboutBox", "Label3", "text", "Lintaro", "Lintaro");
    row("AboutBox", "Version", "text", "v" LINTARO_VERSION, "v" LINTARO_VERSION);
    row("AboutBox", "Copyright", "text", kMakerNoticeLine1, kMakerNoticeLine1);
    // A notice the maker configured is shown as it is; only the default one is translated.
    const QString notice = QString::fromUtf8(kMakerNoticeLine2);
    row("AboutBox", "Label1", "text", notice,
        notice == QStringLiteral("Генератор читаемых паролей")
            ? QStringLiteral("Readable password generator")
            : notice);
    row("AboutBox", "Label2", "accessibleName", "Веб-страница разработчика",
        "The developer's web page");
    row("AboutBox", "OKButton", "text", "OK", "OK");
    row("AboutBox", "OKButton", "accessibleName", "OK", "OK");

    row("Form3", "", "windowTitle", " Помощь", "Lintaro Help");
    row("Form3", "Label1", "text", "Назначение:        программа позволяет ",
        "Purpose: Lintaro generates passwords that");
    row("Form3", "Label2", "text", "генерировать читаемые пароли,  то есть ",
        "can be read aloud: lower-case letters in which");
    row("Form3", "Label3", "text", "пароли с  чередованием  гласных и  согласных.",
        "vowels and consonants alternate. Every use of the");
    row("Form3", "Label4", "text", "  Файл с паролями    Password.txt ",
        "Generate button writes a new list to");
    row("Form3", "Label6", "text",
        "генерируется   в   директории,   где  расположен    lintaro.exe  после  ",
        "password.txt in the current folder, in place of the old one. The View passwords");
    row("Form3", "Label5", "text", "каждого  нажатия кнопки \"генерация\".",
        "button opens that file in the desktop's text");
    row("Form3", "Label7", "text", "Открыть этот файл  с  паролями  можно, ",
        "viewer. Only you can read the list: its mode");
    row("Form3", "Label8", "text", "нажав кнопку  \"смотреть пароли\".",
        "is 0600, so no other user can open it.");
    row("Form3", "BitBtn1", "text", "OK", "OK");
    row("Form3", "BitBtn1", "accessibleName", "OK", "OK");
  }

  void windowTexts() {
    QFETCH(QString, window);
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QString, russian);
    QFETCH(QString, english);
    QWidget* root = nullptr;
    for (QWidget* candidate : windows())
      if (candidate->objectName() == window) root = candidate;
    QVERIFY(root);
    const QObject* target = object.isEmpty() ? root : root->findChild<QObject*>(object);
    QVERIFY(target);
    QCOMPARE(target->property(property.constData()).toString(), Expected(russian, english));
  }

  void progressTexts_data() {
    QTest::addColumn<bool>("sheet");
    QTest::addColumn<int>("step");        // how far the dialog has gone: a ProgressStep
    QTest::addColumn<QString>("object");  // the dialog itself when empty
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("russian");
    QTest::addColumn<QString>("english");
    const char* const steps[] = {"made", "counting", "writing", "cancelling"};
    const auto row = [&steps](bool sheet, ProgressStep step, const char* object,
                              const char* property, const QString& russian,
                              const QString& english) {
      QTest::addRow("%s %s %s %s", sheet ? "sheet" : "run", steps[step], object, property)
          << sheet << int(step) << QString::fromLatin1(object) << QByteArray(property) << russian
          << english;
    };
    const QLocale russian(QLocale::Russian);
    const auto counted = [&russian](const char* text) {
      return QString::fromUtf8(text).arg(russian.toString(1234567), russian.toString(50000000));
    };
    row(false, kMade, "", "windowTitle", "Генерация паролей", "Generating passwords");
    row(false, kMade, "Status", "text", "Формирование файла password.txt…", "Making password.txt…");
    row(false, kMade, "Bar", "accessibleName", "Ход генерации", "Progress");
    row(false, kMade, "CancelButton", "text", "Отмена", "Cancel");
    row(false, kCounting, "Count", "text", counted("Создано паролей: %1 из %2"),
        "Passwords made: 1,234,567 of 50,000,000");
    row(false, kWriting, "Status", "text", "Запись файла password.txt…", "Writing password.txt…");
    row(false, kCancelling, "Status", "text", "Отмена…", "Cancelling…");
    // The same form as a run's, with the sheet's own texts.
    row(true, kMade, "", "windowTitle", "Печать паролей", "Print passwords");
    row(true, kMade, "Status", "text", "Подготовка страниц…", "Preparing the pages…");
    row(true, kMade, "Bar", "accessibleName", "Ход подготовки страниц",
        "Page preparation progress");
    row(true, kMade, "CancelButton", "text", "Отмена", "Cancel");
    row(true, kCounting, "Count", "text", counted("Страница %1 из %2"),
        "Page 1,234,567 of 50,000,000");
    row(true, kWriting, "Status", "text", "Запись файла листы.pdf…", "Writing листы.pdf…");
    row(true, kCancelling, "Status", "text", "Отмена…", "Cancelling…");
  }

  void progressTexts() {
    QFETCH(bool, sheet);
    QFETCH(int, step);
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QString, russian);
    QFETCH(QString, english);
    RunProgress run(Form1);
    SheetProgress pages(Form1);
    ProgressDialog& dialog = sheet ? static_cast<ProgressDialog&>(pages) : run;
    if (step >= kCounting) {
      if (sheet)
        pages.ShowProgress(1234567, 50000000);
      else
        run.ShowProgress(1234567, 50000000);
    }
    if (step >= kWriting) {
      if (sheet)
        pages.ShowWriting(QStringLiteral("листы.pdf"));
      else
        run.ShowWriting();
    }
    if (step >= kCancelling) dialog.ShowCancelling();
    const QObject* target = object.isEmpty() ? &dialog : dialog.findChild<QObject*>(object);
    QVERIFY(target);
    QCOMPARE(target->property(property.constData()).toString(), Expected(russian, english));
  }

  void errorTexts_data() {
    QTest::addColumn<Thrower>("failure");
    QTest::addColumn<QString>("russian");
    QTest::addColumn<QString>("english");
    const QString noEntry = QString::fromLocal8Bit(std::strerror(ENOENT));
    const QString noSystem = QString::fromLocal8Bit(std::strerror(ENOSYS));
    const QString notPermitted = QString::fromLocal8Bit(std::strerror(EPERM));
    const auto raises = [](ErrorCategory category, ErrorData data = {}) {
      return Thrower([category, data] { throw Error(category, data); });
    };
    const QString target = QStringLiteral("Не удалось записать файл \"password.txt\": ");
    const QString englishTarget = QStringLiteral("Cannot write the file \"password.txt\": ");
    QTest::newRow("conversion") << raises(ErrorCategory::kNotANumber, {.text = "1O"})
                                << "'1O' is not a valid integer value"
                                << "'1O' is not a valid integer value";
    QTest::newRow("length") << raises(ErrorCategory::kLengthAboveLimit, {.value = 31, .limit = 30})
                            << "Длина пароля не может превышать 30 символов"
                            << "A password cannot be longer than 30 letters";
    QTest::newRow("file") << raises(ErrorCategory::kWriteFile,
                                    {.file = "папка/password.txt", .error = ENOENT})
                          << "Не удалось записать файл \"папка/password.txt\": " + noEntry
                          << "Cannot write the file \"папка/password.txt\": " + noEntry;
    QTest::newRow("secure source")
        << raises(ErrorCategory::kSecureSource, {.error = ENOSYS})
        << "Системный источник случайных чисел недоступен: " + noSystem
        << "The system's secure random source is unavailable: " + noSystem;
    QTest::newRow("libsodium") << raises(ErrorCategory::kLibsodium)
                               << "Не удалось инициализировать libsodium"
                               << "Cannot initialise libsodium";
    const struct {
      const char* name;
      FileKind kind;
      const char* russian;
      const char* english;
    } kinds[] = {
        {"folder", FileKind::kFolder, "папка", "a folder"},
        {"symbolic link", FileKind::kSymbolicLink, "символическая ссылка", "a symbolic link"},
        {"FIFO", FileKind::kFifo, "именованный канал (FIFO)", "a named pipe (FIFO)"},
        {"socket", FileKind::kSocket, "сокет", "a socket"},
        {"character device", FileKind::kCharacterDevice, "символьное устройство",
         "a character device"},
        {"block device", FileKind::kBlockDevice, "блочное устройство", "a block device"},
        {"unknown kind", FileKind::kOther, "файл неизвестного вида", "a file of unknown kind"},
    };
    for (const auto& kind : kinds)
      QTest::newRow(kind.name)
          << raises(ErrorCategory::kNotRegularFile, {.file = "password.txt", .kind = kind.kind})
          << target +
                 QStringLiteral("это %1, а не обычный файл").arg(QString::fromUtf8(kind.russian))
          << englishTarget + QStringLiteral("it is %1, not a regular file")
                                 .arg(QString::fromUtf8(kind.english));
    QTest::newRow("two left behind")
        << raises(ErrorCategory::kWriteFile,
                  {.file = "password.txt",
                   .error = EPERM,
                   .leftBehind = {".password.txt.0123456789ab.tmp", "%2"}})
        << target + notPermitted +
               " (не удалось удалить \".password.txt.0123456789ab.tmp\", \"%2\")"
        << englishTarget + notPermitted +
               " (could not remove \".password.txt.0123456789ab.tmp\", \"%2\")";
    QTest::newRow("markers in the name stay")
        << raises(ErrorCategory::kWriteFile, {.file = "%2%1", .error = ENOENT})
        << "Не удалось записать файл \"%2%1\": " + noEntry
        << "Cannot write the file \"%2%1\": " + noEntry;
    QTest::newRow("too many lists at once")
        << raises(ErrorCategory::kTemporaryNames, {.file = "password.txt", .error = EMFILE})
        << "Не удалось защитить временный файл для \"password.txt\": одновременно записывается "
           "слишком много списков"
        << "Cannot protect the temporary file of \"password.txt\": too many lists are being "
           "written at once";
    QTest::newRow("temporary name too long")
        << raises(ErrorCategory::kTemporaryNames, {.file = "password.txt", .error = ENAMETOOLONG})
        << "Не удалось защитить временный файл для \"password.txt\": его имя слишком длинное"
        << "Cannot protect the temporary file of \"password.txt\": its name is too long";
    // The sheet library's own messages, from its built-in catalogue.
    QTest::newRow("sheet without the chosen pages")
        << Thrower([] {
             CardList cards({{QString(), QStringLiteral("osivonep")}});
             WriteSheetPdf("sheet.pdf", cards, DefaultSheetLayout(QPageSize::A4), {}, {},
                           QPageRanges::fromString(QStringLiteral("3-4")));
           })
        << "В листе нет выбранных страниц: в нём 1"
        << "The sheet has none of the chosen pages: it has 1";
    // The names dialog's: a refused name with its line (a "%2" in it kept), a names file.
    QTest::newRow("name with a colon")
        << raises(ErrorCategory::kUserName,
                  {.text = "da:%2", .line = 4, .fault = NameFault::kColon})
        << "Строка 4: имя \"da:%2\" содержит «:», которого не может быть в списке chpasswd"
        << "Line 4: the name \"da:%2\" holds a “:”, which a chpasswd list cannot carry";
    QTest::newRow("name given twice")
        << raises(ErrorCategory::kUserName,
                  {.text = "Bob", .line = 7, .firstLine = 2, .fault = NameFault::kTwice})
        << "Строка 7: имя \"Bob\" повторяется (впервые в строке 2)"
        << "Line 7: the name \"Bob\" is given twice (first on line 2)";
    QTest::newRow("invisible character in a name")
        << raises(ErrorCategory::kUserName,
                  {.text = "bo\u200Bb", .line = 3, .fault = NameFault::kInvisible, .value = 0x200B})
        << "Строка 3: имя \"bo\u200Bb\" содержит невидимый символ U+200B"
        << "Line 3: the name \"bo\u200Bb\" holds the invisible character U+200B";
    QTest::newRow("a comment in htpasswd")
        << raises(ErrorCategory::kUserName,
                  {.text = "#admin", .line = 2, .fault = NameFault::kHtpasswdComment})
        << "Строка 2: имя \"#admin\" начинается с «#», и в списке htpasswd его строка станет "
           "комментарием"
        << "Line 2: the name \"#admin\" begins with “#”, which makes a comment of its line in an "
           "htpasswd list";
    QTest::newRow("name beyond a card")
        << raises(ErrorCategory::kUserName,
                  {.text = "Ann", .line = 5, .fault = NameFault::kTooLongForCard})
        << "Строка 5: имя \"Ann\" не помещается на карточке даже в две строки шрифтом 7 пт"
        << "Line 5: the name \"Ann\" does not fit on a card, even on two lines at 7 pt";
    QTest::newRow("sheet with a name beyond its card")
        << Thrower([] {
             CardList cards({{QString(300, u'x'), QStringLiteral("osivonep")}});
             WriteSheetPdf("sheet.pdf", cards, DefaultSheetLayout(QPageSize::A4), {});
           })
        << "Имя карточки № 1 не помещается на неё даже в две строки шрифтом 7 пт"
        << "the name of card 1 does not fit on it, even on two lines at 7 pt";
    QTest::newRow("unreadable names file")
        << raises(ErrorCategory::kReadFile, {.file = "имена.txt", .error = ENOENT})
        << "Не удалось прочитать файл \"имена.txt\": " + noEntry
        << "Cannot read the file \"имена.txt\": " + noEntry;
    QTest::newRow("capital in one letter")
        << raises(ErrorCategory::kTooShortForCapital, {.value = 1, .limit = 2})
        << "Пароль с заглавной буквой должен быть не короче 2 символов"
        << "A password with a capital needs at least 2 letters";
    QTest::newRow("not an exception") << Thrower([] { throw 7; }) << "Неизвестная ошибка"
                                      << "Unknown error";
    // The rest that the names dialog and its server list can meet.
    QTest::newRow("LDAP base")
        << raises(ErrorCategory::kLdapBase, {.text = "people, example"})
        << "База LDAP \"people, example\" не является различающимся именем (DN) в записи RFC 4514"
        << "The LDAP base \"people, example\" is not a distinguished name as RFC 4514 writes one";
    QTest::newRow("empty LDAP base")
        << raises(ErrorCategory::kLdapBase)
        << "База LDAP \"\" не является различающимся именем (DN) в записи RFC 4514"
        << "The LDAP base \"\" is not a distinguished name as RFC 4514 writes one";
    const QString invalid = QString::fromLocal8Bit(std::strerror(EINVAL));
    QTest::newRow("hashing") << raises(ErrorCategory::kHashing, {.error = EINVAL})
                             << "Не удалось вычислить хеш пароля: " + invalid
                             << "Cannot hash a password: " + invalid;
    QTest::newRow("names file too large")
        << raises(ErrorCategory::kNamesTooLarge, {.file = "имена.txt", .limit = 64 << 20})
        << "Не удалось прочитать файл \"имена.txt\": список имён больше 64 МиБ"
        << "Cannot read the file \"имена.txt\": the list of names is larger than 64 MiB";
    QTest::newRow("words leave too few")
        << raises(ErrorCategory::kAvoidLeavesTooFew, {.value = 4, .share = 0.49996})
        << "Список слов оставляет лишь 49.99% паролей длины 4; должна остаться хотя бы половина"
        << "The word list leaves only 49.99% of the passwords of length 4; at least half must "
           "remain";
    // An import file's: each fault with its file and line, the header it has quoted; the
    // sign-in policy's least length.
    const std::vector<std::string> header{"First Name", "E-mail %1"};
    QTest::newRow("import file without a password column")
        << raises(ErrorCategory::kImportFile, {.file = "ученики.csv", .columns = header})
        << "Файл \"ученики.csv\": нет столбца пароля; его столбцы: \"First Name\", \"E-mail %1\""
        << "File \"ученики.csv\": no password column; its columns are \"First Name\", \"E-mail "
           "%1\"";
    QTest::newRow("import file without a login column")
        << raises(ErrorCategory::kImportFile,
                  {.file = "a.csv", .importFault = ImportFault::kNoLoginColumn, .columns = header})
        << "Файл \"a.csv\": нет столбца логина; его столбцы: \"First Name\", \"E-mail %1\""
        << "File \"a.csv\": no login column; its columns are \"First Name\", \"E-mail %1\"";
    QTest::newRow("import file without the name column asked for")
        << raises(ErrorCategory::kImportFile, {.text = "Full Name",
                                               .file = "a.csv",
                                               .importFault = ImportFault::kNoNameColumn,
                                               .columns = header})
        << "Файл \"a.csv\": нет столбца \"Full Name\"; его столбцы: \"First Name\", \"E-mail %1\""
        << "File \"a.csv\": no column \"Full Name\"; its columns are \"First Name\", \"E-mail "
           "%1\"";
    QTest::newRow("import file without a name column")
        << raises(ErrorCategory::kImportFile,
                  {.file = "a.csv", .importFault = ImportFault::kNoNameColumn, .columns = header})
        << "Файл \"a.csv\": нет столбца имени; его столбцы: \"First Name\", \"E-mail %1\""
        << "File \"a.csv\": no name column; its columns are \"First Name\", \"E-mail %1\"";
    QTest::newRow("empty import file")
        << raises(ErrorCategory::kImportFile, {.file = "a.csv"})
        << "Файл \"a.csv\": нет столбца пароля (в нём нет строки заголовков)"
        << "File \"a.csv\": no password column (it has no header line)";
    QTest::newRow("import file with an unclosed quote")
        << raises(ErrorCategory::kImportFile,
                  {.file = "a.csv", .line = 4, .importFault = ImportFault::kUnclosedQuote})
        << "Файл \"a.csv\", строка 4: здесь начинается ячейка в кавычках, которая нигде не "
           "закрыта"
        << "File \"a.csv\", line 4: a quoted cell begins here and is never closed";
    QTest::newRow("import row naming a hash function")
        << raises(ErrorCategory::kImportFile, {.text = "SHA-1",
                                               .file = "a.csv",
                                               .line = 2,
                                               .importFault = ImportFault::kHashFunction})
        << "Файл \"a.csv\", строка 2: указана функция хеширования \"SHA-1\", и пароль здесь "
           "прочтут как хеш"
        << "File \"a.csv\", line 2: the row names the hash function \"SHA-1\", so a password "
           "there would be read as a hash";
    QTest::newRow("import row without a login")
        << raises(ErrorCategory::kImportFile,
                  {.file = "%2.csv", .line = 3, .importFault = ImportFault::kNoLogin})
        << "Файл \"%2.csv\", строка 3: нет ни пароля, ни логина, которому его дать"
        << "File \"%2.csv\", line 3: the row has no password and no login to give one to";
    QTest::newRow("below the policy's length")
        << raises(ErrorCategory::kBelowPolicyLength, {.text = "google", .value = 6, .limit = 8})
        << "Политика входа \"google\" требует пароль не короче 8 символов, а не 6"
        << "The sign-in policy \"google\" needs passwords of 8 letters or more, not 6";
    const struct {
      const char* row;
      NameFault fault;
      const char* name;
      const char* russian;
      const char* english;
    } faults[] = {
        {"name not in UTF-8", NameFault::kNotUtf8,
         "b\xff"
         "b",
         "не в кодировке UTF-8", "is not UTF-8"},
        {"name with a control", NameFault::kControl, "b\tb", "содержит управляющий символ",
         "holds a control character"},
        {"name with a direction mark", NameFault::kBreaksText, "b\u200fb",
         "содержит разделитель строк или абзацев или знак направления письма",
         "holds a line or paragraph separator or a direction control"},
        {"name with a colon for htpasswd", NameFault::kHtpasswdColon, "b:b",
         "содержит «:», которого не может быть в списке htpasswd",
         "holds a “:”, which an htpasswd list cannot carry"},
        {"name as a formula", NameFault::kFormula, "@b",
         "начинается с «@», и электронная таблица прочтёт ячейку CSV как формулу",
         "begins with “@”, which makes a formula when a spreadsheet opens the CSV list"},
    };
    for (const auto& fault : faults) {
      const QString name = QString::fromUtf8(fault.name);
      QTest::newRow(fault.row)
          << raises(ErrorCategory::kUserName, {.text = fault.name, .line = 3, .fault = fault.fault})
          << "Строка 3: имя \"" + name + "\" " + QString::fromUtf8(fault.russian)
          << "Line 3: the name \"" + name + "\" " + QString::fromUtf8(fault.english);
    }
  }

  void errorTexts() {
    QFETCH(Thrower, failure);
    QFETCH(QString, russian);
    QFETCH(QString, english);
    std::optional<std::string> message;
    try {
      failure();
    } catch (...) {
      message = DescribeCurrentException();
    }
    QVERIFY(message);
    QCOMPARE(QString::fromStdString(*message), Expected(russian, english));
    // No English of the core's reaches a Russian window; the main window's conversion
    // message alone stands in English, as it always has.
    if (russian != english)
      QVERIFY2(CoreWordIn(russian).isEmpty(), qPrintable(CoreWordIn(russian)));
  }

  // Every label and button of the names dialog has an access key (Alt+letter) in the
  // window's language, none twice; a label's key reaches the field it names, a box's ticks it.
  void namesDialogAccessKeys() {
    NamesDialog dialog(Form1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Find<QCheckBox>(&dialog, "Groups")->setChecked(true);
    QMap<QKeySequence, QString> keys;
    const auto take = [&](const QWidget* widget, const QString& text) {
      const QKeySequence key = QKeySequence::mnemonic(text);
      QVERIFY2(!key.isEmpty(), qPrintable(widget->objectName() + QStringLiteral(": ") + text));
      QVERIFY2(!keys.contains(key),
               qPrintable(keys.value(key) + QStringLiteral(" and ") + widget->objectName() +
                          QStringLiteral(": ") + key.toString()));
      keys.insert(key, widget->objectName());
    };
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
      // The strength's figure is no label of another field.
      if (label->objectName() == QLatin1String("Strength")) continue;
      take(label, label->text());
      QVERIFY2(label->buddy(), qPrintable(label->objectName()));
      PressAccessKey(&dialog, label->text());
      QVERIFY2(label->buddy()->hasFocus(), qPrintable(label->objectName()));
    }
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
      // The table's corner button is no button of the form.
      const bool ofTheForm = qobject_cast<QPushButton*>(button) || qobject_cast<QCheckBox*>(button);
      if (button->window() != &dialog || !ofTheForm) continue;
      take(button, button->text());
      // A push button's key would open its window or make pairs; a box's only ticks it.
      auto* box = qobject_cast<QCheckBox*>(button);
      if (!box) continue;
      const bool ticked = box->isChecked();
      PressAccessKey(&dialog, box->text());
      // The key clicks the box as a person would, released a moment later.
      QTRY_VERIFY2(box->isChecked() != ticked && box->hasFocus(), qPrintable(box->objectName()));
    }
    QCOMPARE(keys.size(), 18);
  }

  // An import file's mode in the window's language: its file dialogs, the table's columns,
  // the strength under the policy of the file's system, and the hint where the length is
  // below its least.
  void namesDialogImportTexts() {
    {
      QFile file(QStringLiteral("import.csv"));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("username,password,firstname,lastname\nolga,,Olga,Petrova\n");
    }
    NamesDialog dialog(Form1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QStringList titles;
    ModalAnswerer answerer([&titles](QWidget* modal) {
      auto* files = qobject_cast<QFileDialog*>(modal);
      if (files) titles << files->windowTitle() << files->nameFilters().join(u'|');
      if (!files || files->objectName() == QLatin1String("SaveImportDialog")) {
        modal->close();
        return;
      }
      QTimer::singleShot(0, files, [files] {
        auto* name = Find<QLineEdit>(files, "fileNameEdit");
        name->setText(QStringLiteral("import.csv"));
        QTest::keyClick(name, Qt::Key_Return);
      });
    });
    QTest::mouseClick(Find<QPushButton>(&dialog, "OpenImportButton"), Qt::LeftButton);
    const QAbstractItemModel* model = Find<QTableView>(&dialog, "Pairs")->model();
    QStringList headers;
    for (int column = 0; column < model->columnCount(); ++column)
      headers << model->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(headers, Expected("Логин|Имя|Пароль", "Login|Name|Password").split(u'|'));
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("Olga Petrova"));
    auto* strength = Find<QLabel>(&dialog, "Strength");
    const QRegularExpression figures(
        Expected("^\\d+,\\d\\d бит \\(в худшем случае \\d+,\\d\\d\\) по правилам moodle$",
                 "^\\d+\\.\\d\\d bits \\(worst case \\d+\\.\\d\\d\\) under the moodle rules$"));
    QVERIFY2(figures.match(strength->text()).hasMatch(), qPrintable(strength->text()));
    Find<QSpinBox>(&dialog, "Length")->setValue(7);
    QCOMPARE(strength->text(), Expected("по правилам moodle — не короче 8 символов",
                                        "under the moodle rules, at least 8 letters"));
    Find<QSpinBox>(&dialog, "Length")->setValue(10);
    QTest::mouseClick(Find<QPushButton>(&dialog, "CreateButton"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(&dialog, "SaveButton"), Qt::LeftButton);
    const QString filters =
        Expected("Файлы CSV (*.csv *.txt)|Все файлы (*)", "CSV files (*.csv *.txt)|All files (*)");
    QCOMPARE(titles,
             (QStringList{Expected("Открыть файл импорта", "Open an import file"), filters,
                          Expected("Сохранить файл импорта", "Save the import file"), filters}));
    dialog.done(QDialog::Rejected);
  }

  // The questions before pairs neither saved nor printed go, in the window's language with
  // Qt's buttons in it too.
  void namesDialogQuestions() {
    NamesDialog dialog(Form1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QStringList questions;
    QStringList texts;
    ModalAnswerer answerer([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) {
        modal->close();
        return;
      }
      questions << box->text();
      texts << QtDialogTexts(box);
      QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    Find<QPlainTextEdit>(&dialog, "Names")->setPlainText(QStringLiteral("alice\nbob"));
    QTest::mouseClick(Find<QPushButton>(&dialog, "CreateButton"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(&dialog, "CreateButton"), Qt::LeftButton);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QCOMPARE(questions,
             (QStringList{Expected("Заменить пароли, которые ещё не сохранены?",
                                   "Replace the passwords that have not been saved yet?"),
                          Expected("Закрыть окно? Пароли, которые ещё не сохранены, пропадут.",
                                   "Close the window? The passwords that have not been saved "
                                   "yet will be lost.")}));
    for (const QString& text : texts) {
      if (English())
        QVERIFY2(!text.contains(kCyrillic), qPrintable(text));
      else
        QVERIFY2(EnglishWordIn(text).isEmpty(), qPrintable(text));
    }
    dialog.done(QDialog::Rejected);
  }

  void listNoViewerOpens() {
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    TypeAndGenerate(Form1, QStringLiteral("2"), QStringLiteral("4"));
    QVERIFY(QFile::exists(QStringLiteral("password.txt")));
    // The offscreen platform opens nothing without a handler.
    BoxAnswerer answerer;
    QTest::mouseClick(Find<QPushButton>(Form1, "Button2"), Qt::LeftButton);
    QCOMPARE(answerer.texts,
             QStringList{Expected("Не удалось открыть файл \"password.txt\" для просмотра.",
                                  "Cannot open \"password.txt\" for viewing.")});
  }

  void qtDialogsSpeakTheWindowsLanguage() {
    Form1->show();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    TypeAndGenerate(Form1, QStringLiteral("3"), QStringLiteral("6"));
    {
      QFile existing(QStringLiteral("password.pdf"));
      QVERIFY(existing.open(QIODevice::WriteOnly));
      existing.write("%PDF-1.4 the previous sheet\n");
    }
    // The preview, its PDF button's file dialog, the question before password.pdf is
    // replaced (answered No), then the preview's Print and its dialog, each closed.
    QMap<QString, QStringList> seen;
    QPointer<QWidget> front;  // each window is answered once each time it comes to the front
    int previewShown = 0;
    ModalAnswerer answerer([&](QWidget* modal) {
      if (modal == front) return;
      front = modal;
      if (qobject_cast<QPrintPreviewDialog*>(modal)) {
        // With the names a screen reader reads, those of Qt's fields and buttons too.
        QStringList texts = QtDialogTexts(modal);
        for (const QWidget* widget : modal->findChildren<QWidget*>())
          texts << widget->accessibleName();
        for (const QToolBar* tools : modal->findChildren<QToolBar*>())
          texts << tools->windowTitle();
        texts.removeAll(QString());
        seen[QStringLiteral("preview")] = texts;
        // Later, since the dialogs it opens wait in loops of their own.
        QTimer::singleShot(0, modal, [modal, shown = ++previewShown] {
          // Back from a dialog, the offscreen platform leaves no window active.
          modal->activateWindow();
          if (!QTest::qWaitForWindowActive(modal)) qWarning("the preview is not active");
          if (shown == 1) QTest::keyClick(modal, Qt::Key_S, Qt::ControlModifier);
          if (shown == 2) QTest::keyClick(modal, Qt::Key_P, Qt::ControlModifier);
          if (shown == 3) modal->close();
        });
      } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        if (seen.contains(QStringLiteral("question"))) {
          QTimer::singleShot(0, files, &QDialog::reject);
          return;
        }
        seen[QStringLiteral("file dialog")] = QtDialogTexts(files);
        QTimer::singleShot(0, files, [files] {
          QTest::keyClick(Find<QLineEdit>(files, "fileNameEdit"), Qt::Key_Return);
        });
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen[QStringLiteral("question")] = QtDialogTexts(box);
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
      } else {
        seen[modal->inherits("QPrintDialog") ? QStringLiteral("print dialog")
                                             : modal->objectName()] = QtDialogTexts(modal);
        QTimer::singleShot(0, modal, &QWidget::close);
      }
    });
    QTest::keyClick(Form1, Qt::Key_P, Qt::ControlModifier);

    for (const char* dialog : {"preview", "file dialog", "question", "print dialog"}) {
      const QStringList texts = seen.value(QString::fromLatin1(dialog));
      QVERIFY2(!texts.isEmpty(), dialog);
      for (const QString& text : texts) {
        const QString where = QString::fromLatin1(dialog) + QStringLiteral(": ") + text;
        if (English())
          QVERIFY2(!text.contains(kCyrillic), qPrintable(where));
        else
          QVERIFY2(EnglishWordIn(text).isEmpty(), qPrintable(where));
      }
    }
    // Qt's catalogue has its OK as the windows have theirs.
    QCOMPARE(seen.keys(), (QStringList{"file dialog", "preview", "print dialog", "question"}));
    QCOMPARE(ReadAll(QStringLiteral("password.pdf")), QByteArray("%PDF-1.4 the previous sheet\n"));
    // Qt's catalogue keeps the boxes' OK as the windows have it.
    const QMessageBox box(QMessageBox::Critical, {}, {}, QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
  }

  // Where two labels share a line of the help window, the left one's text ends a word's
  // space before the right one: at least a space, at most as far as in the Russian lines.
  void helpLinesFillTheirPlaces() {
    const struct {
      const char* left;
      const char* right;
      QString russianLeft;
    } lines[] = {
        {"Label1", "Label2", QStringLiteral("Назначение:        программа позволяет ")},
        {"Label3", "Label4", QStringLiteral("пароли с  чередованием  гласных и  согласных.")},
        {"Label5", "Label7", QStringLiteral("каждого  нажатия кнопки \"генерация\".")},
    };
    const QFontMetrics metrics(Find<QLabel>(Form3, "Label1")->font());
    int widestRussianGap = 0;
    for (const auto& line : lines)
      widestRussianGap = qMax(widestRussianGap, Find<QLabel>(Form3, line.right)->x() -
                                                    Find<QLabel>(Form3, line.left)->x() -
                                                    metrics.horizontalAdvance(line.russianLeft));
    for (const auto& line : lines) {
      const QLabel* left = Find<QLabel>(Form3, line.left);
      const int gap = Find<QLabel>(Form3, line.right)->x() - left->x() -
                      metrics.horizontalAdvance(left->text());
      QVERIFY2(gap >= metrics.horizontalAdvance(u' ') && gap <= widestRussianGap,
               qPrintable(QStringLiteral("%1: a gap of %2 pixels, the Russian lines' widest %3")
                              .arg(line.left)
                              .arg(gap)
                              .arg(widestRussianGap)));
    }
  }

  // The length's label stands centred where the Russian one does.
  void lengthLabelIsCentredAsInRussian() {
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    const QLabel* label = Find<QLabel>(Form1, "Label1");
    const QFontMetrics metrics(label->font());
    const int russian = metrics.horizontalAdvance(QStringLiteral("Длина пароля в символах 1-30"));
    const QRect drawn = QStyle::alignedRect(
        label->layoutDirection(), label->alignment(),
        QSize(metrics.horizontalAdvance(label->text()), metrics.height()), label->contentsRect());
    // The Russian text starts at the form's place of the label.
    QVERIFY2(qAbs(2 * (label->x() + drawn.x()) + drawn.width() - (2 * 56 + russian)) <= 2,
             qPrintable(QStringLiteral("drawn from %1, %2 pixels wide")
                            .arg(label->x() + drawn.x())
                            .arg(drawn.width())));
  }

  void noRussianLeftInEnglish() {
    if (!English()) QSKIP("the windows are Russian in this locale");
    RunProgress progress(Form1);
    progress.ShowProgress(1, 2);
    SheetProgress sheet(Form1);
    sheet.ShowProgress(1, 2);
    const NamesDialog names(Form1);
    QList<const QObject*> objects;
    for (const QWidget* window :
         QList<const QWidget*>{Form1, AboutBox, Form3, &progress, &sheet, &names}) {
      objects << window;
      for (const QObject* child : window->findChildren<QObject*>()) objects << child;
    }
    for (const QObject* object : objects)
      for (const QString& text : ShownTexts(object))
        QVERIFY2(!text.contains(kCyrillic),
                 qPrintable(object->objectName() + QStringLiteral(": ") + text));
  }

  void everyTextFits() {
    RunProgress progress(Form1);
    progress.ShowProgress(50000000, 50000000);
    SheetProgress sheet(Form1);
    sheet.ShowProgress(8334, 8334);
    NamesDialog names(Form1);
    QList<QWidget*> shown = windows();
    shown << &progress << &sheet << &names;
    for (QWidget* window : shown) {
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window));
      QList<QWidget*> widgets;
      // Only this window's own: the dialogs it owns are windows of their own.
      for (QLabel* label : window->findChildren<QLabel*>())
        if (label->window() == window) widgets << label;
      for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->window() == window) widgets << button;
      for (const QWidget* widget : widgets) {
        const QString where = window->objectName() + QLatin1Char('.') + widget->objectName();
        const QString text = DrawnText(widget);
        if (text.isEmpty()) continue;
        const int width = widget->fontMetrics().horizontalAdvance(text);
        QVERIFY2(width <= RoomForText(widget),
                 qPrintable(QStringLiteral("%1: \"%2\" needs %3 pixels, has %4")
                                .arg(where, text)
                                .arg(width)
                                .arg(RoomForText(widget))));
        // Inside its parent, and inside any frame its start lies in.
        const QWidget* parent = widget->parentWidget();
        QVERIFY2(parent->rect().contains(widget->geometry()), qPrintable(where));
        for (const QFrame* frame : parent->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
          if (qobject_cast<const QLabel*>(frame) || frame == widget ||
              !frame->geometry().contains(widget->pos()))
            continue;
          QVERIFY2(frame->geometry().contains(widget->geometry()),
                   qPrintable(where + QStringLiteral(" runs out of ") + frame->objectName()));
        }
        // Texts that share a line do not meet.
        for (const QWidget* other : widgets) {
          if (other == widget || other->parentWidget() != parent || DrawnText(other).isEmpty())
            continue;
          QVERIFY2(!widget->geometry().intersects(other->geometry()),
                   qPrintable(where + QStringLiteral(" meets ") + other->objectName()));
        }
      }
      window->hide();
    }
    // Both menus' titles fit the menu bar, and every item its menu.
    auto* bar = Find<QMenuBar>(Form1, "MainMenu1");
    Form1->show();
    for (QAction* menu : bar->actions())
      QVERIFY2(bar->rect().contains(bar->actionGeometry(menu)), qPrintable(menu->text()));
    Form1->hide();
  }
};

LINTARO_UI_TEST_MAIN(TestTranslation)
#include "tst_translation.moc"
