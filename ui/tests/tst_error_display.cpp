// The error display's text: the full-stop rule and what the box shows of hostile text.
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "error_display.h"
#include "generation/error.h"
#include "window_test_support.h"

// The limit in the units a QString counts.
constexpr auto kMaxShownCharacters = static_cast<qsizetype>(lintaro::kMaxShownCharacters);
using lintaro::ReadableInBox;
using lintaro::WithFullStop;

namespace {

const QString kTail = QStringLiteral("' is not a valid integer value.");

QString Repeated(const QString& unit, int times) {
  QString text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

}  // namespace

class TestErrorDisplay : public QObject {
  Q_OBJECT

 private slots:
  void fullStop_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("conversion") << QByteArray("'abc' is not a valid integer value")
                                << QByteArray("'abc' is not a valid integer value.");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("full stop") << QByteArray("Done.") << QByteArray("Done.");
    QTest::newRow("digit") << QByteArray("code 5") << QByteArray("code 5.");
    QTest::newRow("slash sorts after") << QByteArray("a/") << QByteArray("a/.");
    QTest::newRow("exclamation sorts before") << QByteArray("Stop!") << QByteArray("Stop!");
    QTest::newRow("hyphen sorts before") << QByteArray("a-") << QByteArray("a-");
    QTest::newRow("blank sorts before") << QByteArray("a ") << QByteArray("a ");
    QTest::newRow("Cyrillic ends in a high byte")
        << QByteArray("Длина пароля не может превышать 30 символов")
        << QByteArray("Длина пароля не может превышать 30 символов.");
  }

  void fullStop() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(WithFullStop(message.toStdString())), shown);
  }

  void windowWordsEachFailure_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");  // empty: nothing is shown
    const QString noEntry = QString::fromLocal8Bit(std::strerror(ENOENT));
    const QString noSystem = QString::fromLocal8Bit(std::strerror(ENOSYS));
    QTest::newRow("conversion") << 0 << QStringLiteral("'1O' is not a valid integer value");
    QTest::newRow("length") << 1 << QStringLiteral("Длина пароля не может превышать 30 символов");
    QTest::newRow("file") << 2
                          << QStringLiteral("Не удалось записать файл \"папка/password.txt\": ") +
                                 noEntry;
    QTest::newRow("secure source")
        << 3 << QStringLiteral("Системный источник случайных чисел недоступен: ") + noSystem;
    QTest::newRow("libsodium") << 4 << QStringLiteral("Не удалось инициализировать libsodium");
    QTest::newRow("cancelled") << 5 << QString();
    QTest::newRow("other") << 6 << QStringLiteral("Сбой");
    QTest::newRow("not a regular file")
        << 8
        << QStringLiteral(
               "Не удалось записать файл \"password.txt\": это именованный канал "
               "(FIFO), а не обычный файл");
    QTest::newRow("left behind")
        << 9
        << QStringLiteral("Не удалось записать файл \"password.txt\": ") +
               QString::fromLocal8Bit(std::strerror(EPERM)) +
               QStringLiteral(" (не удалось удалить \".password.txt.0123456789ab.tmp\")");
    QTest::newRow("too many lists at once")
        << 10
        << QStringLiteral(
               "Не удалось защитить временный файл для \"password.txt\": одновременно "
               "записывается слишком много списков");
    QTest::newRow("temporary name too long")
        << 11
        << QStringLiteral(
               "Не удалось защитить временный файл для \"password.txt\": его имя слишком длинное");
    QTest::newRow("not an exception") << 7 << QStringLiteral("Неизвестная ошибка");
  }

  void windowWordsEachFailure() {
    QFETCH(int, kind);
    QFETCH(QString, shown);
    std::optional<std::string> message;
    try {
      using lintaro::Error;
      using lintaro::ErrorCategory;
      switch (kind) {
        case 0:
          throw Error(ErrorCategory::kNotANumber, {.text = "1O"});
        case 1:
          throw Error(ErrorCategory::kLengthAboveLimit, {.value = 31, .limit = 30});
        case 2:
          throw Error(ErrorCategory::kWriteFile, {.file = "папка/password.txt", .error = ENOENT});
        case 3:
          throw Error(ErrorCategory::kSecureSource, {.error = ENOSYS});
        case 4:
          throw Error(ErrorCategory::kLibsodium);
        case 5:
          throw Error(ErrorCategory::kCancelled);
        case 6:
          throw std::runtime_error("Сбой");
        case 8:
          throw Error(ErrorCategory::kNotRegularFile,
                      {.file = "password.txt", .kind = lintaro::FileKind::kFifo});
        case 9:
          throw Error(ErrorCategory::kWriteFile,
                      {.file = "password.txt",
                       .error = EPERM,
                       .leftBehind = {".password.txt.0123456789ab.tmp"}});
        case 10:
          throw Error(ErrorCategory::kTemporaryNames, {.file = "password.txt", .error = EMFILE});
        case 11:
          throw Error(ErrorCategory::kTemporaryNames,
                      {.file = "password.txt", .error = ENAMETOOLONG});
        default:
          throw 7;
      }
    } catch (...) {
      message = lintaro::DescribeCurrentException();
    }
    QCOMPARE(message.has_value(), !shown.isEmpty());
    if (message) QCOMPARE(QString::fromStdString(*message), shown);
  }

  void shownAsTyped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const auto same = [](const char* name, const QString& text) {
      QTest::newRow(name) << text << text;
    };
    same("ASCII", QStringLiteral("'abc' is not a valid integer value."));
    same("Cyrillic", QStringLiteral("'пять' is not a valid integer value."));
    same("Chinese", QStringLiteral("'五' is not a valid integer value."));
    same("Arabic", QStringLiteral("'خمسة' is not a valid integer value."));
    same("combining mark", QStringLiteral("'e\u0301' is not a valid integer value."));
    same("emoji sequence", QStringLiteral("'👨‍👩‍👧' is not a valid integer value."));
    same("markup stays text", QStringLiteral("'<b>5</b>' is not a valid integer value."));
    QTest::newRow("tab") << QStringLiteral("'1\t2'") << QStringLiteral("'1␉2'");
    QTest::newRow("line feed") << QStringLiteral("'1\n2'") << QStringLiteral("'1␊2'");
    QTest::newRow("escape") << QStringLiteral("'\x1b[31m'") << QStringLiteral("'␛[31m'");
    QTest::newRow("null") << QString::fromUtf16(u"'\u0000'", 3) << QStringLiteral("'␀'");
    QTest::newRow("delete") << QStringLiteral("'\x7f'") << QStringLiteral("'␡'");
    QTest::newRow("C1 next line") << QStringLiteral("'\u0085'") << QStringLiteral("'<U+0085>'");
    QTest::newRow("line separator") << QStringLiteral("'\u2028'") << QStringLiteral("'<U+2028>'");
    QTest::newRow("right-to-left override")
        << QStringLiteral("'\u202e5' is") << QStringLiteral("'<U+202E>5' is");
    QTest::newRow("isolate") << QStringLiteral("'\u20665'") << QStringLiteral("'<U+2066>5'");
  }

  void shownAsTyped() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ReadableInBox(text), shown);
  }

  void longTextLosesItsMiddle_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("unit");  // what the box shows for one typed character
    QTest::newRow("letters") << Repeated(QStringLiteral("x"), 32767) << QStringLiteral("x");
    QTest::newRow("Cyrillic") << Repeated(QStringLiteral("ж"), 32767) << QStringLiteral("ж");
    QTest::newRow("surrogate pairs") << Repeated(QStringLiteral("😀"), 16383) << QStringLiteral("😀");
    QTest::newRow("combining marks")
        << Repeated(QStringLiteral("e\u0301"), 16383) << QStringLiteral("e\u0301");
    QTest::newRow("controls") << Repeated(QStringLiteral("\x01"), 32767) << QStringLiteral("␁");
    QTest::newRow("direction overrides")
        << Repeated(QStringLiteral("\u202e"), 32767) << QStringLiteral("<U+202E>");
  }

  void longTextLosesItsMiddle() {
    QFETCH(QString, typed);
    QFETCH(QString, unit);
    const QString shown = ReadableInBox(QLatin1Char('\'') + typed + kTail);

    QVERIFY2(shown.size() <= kMaxShownCharacters, qPrintable(QString::number(shown.size())));
    QCOMPARE(shown.count(QChar(u'…')), 1);
    const qsizetype cut = shown.indexOf(QChar(u'…'));
    const QString head = shown.left(cut);
    const QString tail = shown.mid(cut + 1);
    QVERIFY(tail.endsWith(kTail));
    // Both sides are whole shown characters: nothing cut through a pair, a mark or a spelling.
    QVERIFY(head.startsWith(QLatin1Char('\'')));
    QCOMPARE(head.mid(1), Repeated(unit, static_cast<int>((head.size() - 1) / unit.size())));
    const QString tailUnits = tail.chopped(kTail.size());
    QCOMPARE(tailUnits, Repeated(unit, static_cast<int>(tailUnits.size() / unit.size())));
    QVERIFY(head.size() > 1);
    // Roughly half of what fits on each side, so both ends stay readable.
    QVERIFY(head.size() >= kMaxShownCharacters / 2 - unit.size());
  }

  void shortTextIsWhole() {
    const QString text = QLatin1Char('\'') + Repeated(QStringLiteral("9"), 60) + kTail;
    QVERIFY(text.size() <= kMaxShownCharacters);
    QCOMPARE(ReadableInBox(text), text);
  }
};

LINTARO_UI_TEST_MAIN(TestErrorDisplay)
#include "tst_error_display.moc"
