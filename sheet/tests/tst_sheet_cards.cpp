// The sheet library and program as their readers see them: names on their own cards (word
// positions from pdftotext), QR codes as zbarimg reads them, the sheet's language and
// paper from the locale, the program's refusals, and lists of users read from a file.
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <optional>
#include <string>

#include "generation/error.h"
#include "generation/qr_template.h"
#include "sheet/interface_language.h"
#include "sheet/password_sheet.h"
#include "sheet/qr_code.h"
#include "sheet_test_support.h"

using namespace lintaro;
using namespace lintaro::test;

namespace {

bool HasCyrillic(const QString& text) {
  return std::any_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() >= 0x400 && c.unicode() <= 0x52F; });
}

struct Word {
  QString text;
  QRectF box;  // points from the page's top left corner
};

// The words of page 1 with their boxes, as pdftotext -bbox gives them.
QList<Word> Words(const QString& pdf) {
  const QString html =
      RunPoppler(QStringLiteral("pdftotext"),
                 {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                  QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                  QStringLiteral("1"), pdf, QStringLiteral("-")});
  const QRegularExpression word(QStringLiteral(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  QList<Word> words;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const auto match = it.next();
    QString text = match.captured(5);
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    const double left = match.captured(1).toDouble();
    const double top = match.captured(2).toDouble();
    words.append({text, QRectF(QPointF(left, top), QPointF(match.captured(3).toDouble(),
                                                           match.captured(4).toDouble()))});
  }
  return words;
}

constexpr double kPoint = 72 / 25.4;  // points per millimetre

// Card `index` of an A4 sheet: 2 × 6 cards in the margins of 10 mm, under a 12 mm header.
QRectF A4Card(int index) {
  const double width = (210.0 - 20) / 2;
  const double height = (297.0 - 20 - 12) / 6;
  return QRectF((10 + (index % 2) * width) * kPoint, (10 + 12 + (index / 2) * height) * kPoint,
                width * kPoint, height * kPoint);
}

QString PdfInfo(const QString& pdf) { return RunPoppler(QStringLiteral("pdfinfo"), {pdf}); }

const QList<Card> kCards{
    {QStringLiteral("Jürgen Müller"), QStringLiteral("osivonep")},
    {QStringLiteral("Иван"), QStringLiteral("Osi7vo%nep")},
    {QString(), QStringLiteral("sevohipi")},
    {QStringLiteral("Maximilian Alexander Hohenberg"), QStringLiteral("akibo")},
    {QStringLiteral("O'Neil, \"Mac\""), QStringLiteral("osi-Vo8-nep")}};

// Cards of an import file's rows: a name and a login, a name that is the login (a row
// without names), a login alone, a name alone.
const QList<Card> kCardsWithLogins{
    {QStringLiteral("Ana Lima"), QStringLiteral("osivonep"),
     QStringLiteral("ana.lima@school.example")},
    {QStringLiteral("bo@school.example"), QStringLiteral("Osi7vo%nep"),
     QStringLiteral("bo@school.example")},
    {QString(), QStringLiteral("sevohipi"), QStringLiteral("cid")},
    {QStringLiteral("Zoë \"Z\" Ng"), QStringLiteral("akibo"), QString()}};

// The PDF's text with every run of blanks one blank, so that a name wrapped still reads.
QString FlatText(const QString& pdf, int page = 1) { return PdfText(pdf, page, page).simplified(); }

}  // namespace

class TestSheetCards : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString File(const QString& name) const { return dir_.filePath(name); }

 private slots:
  void namesStandOnTheirOwnCards_data() {
    QTest::addColumn<QString>("qrTemplate");
    QTest::newRow("no QR code") << QString();
    QTest::newRow("a QR code") << QStringLiteral("https://x.example/?u={user}&p={password}");
  }

  void namesStandOnTheirOwnCards() {
    QFETCH(QString, qrTemplate);
    QStringList arguments{QStringLiteral("--paper"), QStringLiteral("a4")};
    if (!qrTemplate.isEmpty()) arguments << QStringLiteral("--qr") << qrTemplate;
    // The Russian label leaves the longest name room enough beside a code.
    const Run run = RunSheet(arguments, Records(kCards),
                             {{QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8")}});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    const QString pdf = File(QStringLiteral("cards.pdf"));
    QVERIFY(Save(pdf, run.out));
    const QList<Word> words = Words(pdf);
    QVERIFY(!words.isEmpty());
    // The texts keep to the left of a code: 4 mm padding, a code of 34 mm and 2 mm between.
    const double textRoom = (qrTemplate.isEmpty() ? 4 : 4 + 34 + 2) * kPoint;
    for (int i = 0; i < kCards.size(); ++i) {
      const QRectF card = A4Card(i);
      const auto on = [&](const QString& text) {
        for (const Word& word : words)
          if (word.text == text) {
            QVERIFY2(card.contains(word.box), qPrintable(text));
            QVERIFY2(word.box.right() <= card.right() - textRoom + 0.5, qPrintable(text));
            return;
          }
        QFAIL(qPrintable(QStringLiteral("no word ") + text));
      };
      on(kCards[i].password);
      for (const QString& part : kCards[i].name.split(u' ', Qt::SkipEmptyParts)) on(part);
    }
  }

  // A long name shrinks, then takes a second line, and nothing of it is cut: two names that
  // differ only at their ends stand whole on their cards, at 7 pt or larger, under the
  // reading aid, and the check finds each one that fits.
  void longNamesStandWhole_data() {
    QTest::addColumn<QString>("qrTemplate");
    QTest::addColumn<QString>("locale");
    const QString code = QStringLiteral("https://x.example/?u={user}&p={password}");
    // English labels are wider, so more names take two lines there.
    QTest::newRow("no QR code, Russian") << QString() << QStringLiteral("ru_RU.UTF-8");
    QTest::newRow("a QR code, Russian") << code << QStringLiteral("ru_RU.UTF-8");
    QTest::newRow("no QR code, English") << QString() << QStringLiteral("en_US.UTF-8");
    QTest::newRow("a QR code, English") << code << QStringLiteral("en_US.UTF-8");
  }

  void longNamesStandWhole() {
    QFETCH(QString, qrTemplate);
    QFETCH(QString, locale);
    const Environment environment{{QStringLiteral("LANG"), locale}};
    const QList<Card> cards{
        {QStringLiteral("Иванов Иван Иванович, 11 «Б» класс, школа 1234"),
         QStringLiteral("osivonep")},
        {QStringLiteral("Иванов Иван Иванович, 11 «Б» класс, школа 1235"),
         QStringLiteral("sevohipi")},
        {QStringLiteral("Wolfeschlegelsteinhausenbergerdorff Hubert Blaine"),
         QStringLiteral("akibo")},
        {QStringLiteral("Maximilian Alexander Hohenberg"), QStringLiteral("Osi7vo%nep")},
        {QStringLiteral("María José Fernández de Córdoba y Sotomayor"),
         QStringLiteral("osi-Vo8-nep")}};
    QStringList arguments{QStringLiteral("--paper"), QStringLiteral("a4")};
    if (!qrTemplate.isEmpty()) arguments << QStringLiteral("--qr") << qrTemplate;
    QByteArray names;
    for (const Card& card : cards) names += card.name.toUtf8() + '\0';
    const Run check =
        RunSheet(QStringList(arguments) << QStringLiteral("--check-names"), names, environment);
    QCOMPARE(check.status, 0);
    QCOMPARE(check.out, QByteArray("0\n"));
    const Run run = RunSheet(arguments, Records(cards), environment);
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    const QString pdf = File(QStringLiteral("long-names.pdf"));
    QVERIFY(Save(pdf, run.out));
    // A word too long for a line is broken where the line ends: read without the blanks.
    const QString text = PdfText(pdf).remove(QRegularExpression(QStringLiteral("\\s")));
    const QList<Word> words = Words(pdf);
    // The texts keep to the left of a code: 4 mm padding, a code of 34 mm and 2 mm between.
    const double textRoom = (qrTemplate.isEmpty() ? 4 : 4 + 34 + 2) * kPoint;
    for (int i = 0; i < cards.size(); ++i) {
      QVERIFY2(text.contains(QString(cards[i].name).remove(u' ')), qPrintable(text));
      const QRectF card = A4Card(i);
      double aidBottom = -1;
      for (const Word& word : words)
        if (word.text == Syllables(cards[i].password).split(u' ').front() &&
            card.contains(word.box))
          aidBottom = word.box.bottom();
      QVERIFY2(aidBottom > 0, qPrintable(cards[i].password));
      for (const QString& part : cards[i].name.split(u' ')) {
        // A word longer than a whole line stands in two pieces, its start ending the first.
        QList<const Word*> pieces;
        for (const Word& word : words)
          if (card.contains(word.box) && part.contains(word.text) &&
              (word.text == part || word.text.size() > 1))
            pieces.append(&word);
        const auto whole = std::find_if(pieces.begin(), pieces.end(),
                                        [&](const Word* word) { return word->text == part; });
        if (whole != pieces.end()) {
          pieces = {*whole};
        } else {
          QVERIFY2(pieces.size() == 2 && pieces[0]->text + pieces[1]->text == part,
                   qPrintable(part));
        }
        for (const Word* found : pieces) {
          // A word's box is about 1.12 times the size of its face.
          QVERIFY2(found->box.height() >= 7 * 1.1, qPrintable(part));
          QVERIFY2(found->box.top() > aidBottom, qPrintable(part));
          QVERIFY2(found->box.right() <= card.right() - textRoom + 0.5, qPrintable(part));
        }
      }
    }
  }

  // The names that no card shows whole even on two lines at 7 pt: the check gives the
  // first of them, and a sheet that comes to one fails rather than cut it.
  void namesBeyondCards_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArray>("first");  // what the check answers
    const QString words = QStringLiteral(
        "Иванов Иван Иванович, 11 «Б» класс, школа 1234, улица Ленина, дом 5, квартира 17");
    const QString qr = QStringLiteral("{password}");
    QTest::newRow("all fit") << QStringList{} << QStringList{"alice", "", "bob"}
                             << QByteArray("0\n");
    QTest::newRow("one word too long")
        << QStringList{} << QStringList{"alice", QString(90, u'W'), QString(300, u'x')}
        << QByteArray("2\n");
    QTest::newRow("words for three lines")
        << QStringList{} << QStringList{"alice", words + u' ' + words} << QByteArray("2\n");
    // The code takes room from the texts: what two lines hold beside none, they do not beside one.
    QTest::newRow("beside no code") << QStringList{} << QStringList{words} << QByteArray("0\n");
    QTest::newRow("beside a code")
        << QStringList{"--qr", qr} << QStringList{"bob", words} << QByteArray("2\n");
    QTest::newRow("none") << QStringList{} << QStringList{} << QByteArray("0\n");
  }

  void namesBeyondCards() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, names);
    QFETCH(QByteArray, first);
    QByteArray input;
    for (const QString& name : names) input += name.toUtf8() + '\0';
    const Run check = RunSheet(QStringList(arguments) << QStringLiteral("--check-names"), input);
    QCOMPARE(check.status, 0);
    QVERIFY2(check.err.isEmpty(), check.err.constData());
    QCOMPARE(check.out, first);
    // The library's answer is the program's.
    SheetOptions options;
    if (!arguments.isEmpty()) options.qrTemplate = arguments.back();
    const std::vector<QString> list(names.begin(), names.end());
    const std::optional<std::size_t> beyond = FirstNameBeyondCards(list, options);
    QCOMPARE(QByteArray::number(beyond ? static_cast<qulonglong>(*beyond + 1) : 0) + '\n', first);
    if (!beyond) return;
    // Even on paper whose cards are wider than the smallest, a name beyond two lines fails.
    QList<Card> cards;
    for (const QString& name : names) cards.append({name, QStringLiteral("osivonep")});
    const Run sheet =
        RunSheet(arguments, Records(cards.mid(0, static_cast<qsizetype>(*beyond) + 1)));
    if (sheet.status == 0) return;  // the wider card of A4 holds it: nothing was cut either
    QCOMPARE(sheet.status, 1);
    QCOMPARE(QString::fromUtf8(sheet.err),
             QStringLiteral("the name of card %1 does not fit on it, even on two lines at 7 pt\n")
                 .arg(*beyond + 1));
  }

  // With --logins a card's one name line shows the name and the login, "NAME (LOGIN)",
  // where they differ, and the one given where not; a letter shows each on its own line,
  // the name only where it is not the login.
  void cardsShowTheNameAndTheLogin() {
    const Run run = RunSheet({QStringLiteral("--logins")}, RecordsWithLogins(kCardsWithLogins));
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    const QString pdf = File(QStringLiteral("logins.pdf"));
    QVERIFY(Save(pdf, run.out));
    const QString text = FlatText(pdf);
    for (const char* shown : {"Name: Ana Lima (ana.lima@school.example)", "Name: bo@school.example",
                              "Name: cid", "Name: Zoë \"Z\" Ng"})
      QVERIFY2(text.contains(QString::fromUtf8(shown)), qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("bo@school.example")), 1);
    // The one login beside a name other than itself.
    QCOMPARE(text.count(u'('), 1);

    const Run letters = RunSheet(
        {QStringLiteral("--logins"), QStringLiteral("--layout"), QStringLiteral("letters")},
        RecordsWithLogins(kCardsWithLogins));
    QCOMPARE(letters.status, 0);
    const QString letterPdf = File(QStringLiteral("logins-letters.pdf"));
    QVERIFY(Save(letterPdf, letters.out));
    const QStringList pages{
        QStringLiteral("Name: Ana Lima Login: ana.lima@school.example Password: osivonep"),
        QStringLiteral("Your password Login: bo@school.example Password: Osi7vo%nep"),
        QStringLiteral("Your password Login: cid Password: sevohipi"),
        QStringLiteral("Your password Login: Zoë \"Z\" Ng Password: akibo")};
    for (int page = 1; page <= pages.size(); ++page) {
      const QString letter = FlatText(letterPdf, page);
      QVERIFY2(letter.contains(pages[page - 1]), qPrintable(letter));
    }
  }

  // --check-names with --logins measures each name as its card shows it, beside its login.
  void namesAreCheckedBesideTheirLogins_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("records");  // name and login, one after the other
    QTest::addColumn<QByteArray>("first");
    // Two lines hold it beside no code (namesBeyondCards), not with a login after it.
    const QString words = QStringLiteral(
        "Иванов Иван Иванович, 11 «Б» класс, школа 1234, улица Ленина, дом 5, квартира 17");
    const QString login = QStringLiteral("ivanov.ivan.ivanovich@school1234.example");
    QTest::newRow("all fit") << QStringList{}
                             << QStringList{"Ana Lima", "ana@x.example", "", "cid", "Bo", ""}
                             << QByteArray("0\n");
    QTest::newRow("a name beside its login")
        << QStringList{} << QStringList{"Ana", "ana", words, login} << QByteArray("2\n");
    QTest::newRow("a name that is its login, shown once")
        << QStringList{} << QStringList{words, words} << QByteArray("0\n");
    QTest::newRow("a login without a name")
        << QStringList{} << QStringList{"Ana", "ana", "", QString(300, u'x')} << QByteArray("2\n");
  }

  void namesAreCheckedBesideTheirLogins() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, records);
    QFETCH(QByteArray, first);
    QByteArray input;
    for (const QString& field : records) input += field.toUtf8() + '\0';
    const Run check = RunSheet(QStringList(arguments)
                                   << QStringLiteral("--check-names") << QStringLiteral("--logins"),
                               input);
    QCOMPARE(check.status, 0);
    QVERIFY2(check.err.isEmpty(), check.err.constData());
    QCOMPARE(check.out, first);
    if (first == "0\n") {
      // What the check passes, the sheet shows whole.
      QList<Card> cards;
      for (qsizetype i = 0; i + 1 < records.size(); i += 2)
        cards.append({records[i], QStringLiteral("osivonep"), records[i + 1]});
      QCOMPARE(
          RunSheet(QStringList(arguments) << QStringLiteral("--logins"), RecordsWithLogins(cards))
              .status,
          0);
    }
  }

  void qrCodesReadAsFilled_data() {
    QTest::addColumn<QString>("qrTemplate");
    QTest::addColumn<bool>("logins");
    QTest::newRow("Wi-Fi") << QStringLiteral("WIFI:T:WPA;S:{user};P:{password};;") << false;
    QTest::newRow("https") << QStringLiteral("https://x.example/login?user={user}&pw={password}")
                           << false;
    // {user} is the login where a card has one: the name the person signs in with.
    QTest::newRow("with logins") << QStringLiteral("{user}:{password}") << true;
  }

  void qrCodesReadAsFilled() {
    QFETCH(QString, qrTemplate);
    QFETCH(bool, logins);
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty()) QSKIP("zbarimg not found (Debian's zbar-tools has it)");
    const QList<Card> cards = logins ? kCardsWithLogins : kCards;
    const Run run = logins
                        ? RunSheet({QStringLiteral("--logins"), QStringLiteral("--qr"), qrTemplate},
                                   RecordsWithLogins(cards))
                        : RunSheet({QStringLiteral("--qr"), qrTemplate}, Records(cards));
    QCOMPARE(run.status, 0);
    const QString pdf = File(QStringLiteral("codes.pdf"));
    QVERIFY(Save(pdf, run.out));
    const QString image = File(QStringLiteral("codes"));
    const QString rendered =
        RunPoppler(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
                    QStringLiteral("-singlefile"), pdf, image});
    QVERIFY2(!rendered.startsWith(QStringLiteral("error:")), qPrintable(rendered));
    QProcess zbar;
    zbar.start(zbarimg, {QStringLiteral("-q"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"),
                         QStringLiteral("-Sqrcode.enable"), image + QStringLiteral(".png")});
    QVERIFY(zbar.waitForFinished(60000));
    QStringList read =
        QString::fromUtf8(zbar.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QStringList expected;
    for (const Card& card : cards)
      expected << QString::fromStdString(FillQrTemplate(
          qrTemplate.toStdString(), (card.login.isEmpty() ? card.name : card.login).toStdString(),
          card.password.toStdString()));
    read.sort();
    expected.sort();
    QCOMPARE(read, expected);
  }

  // Every module of every card's code stands where the encoder put it, dark or light, and
  // the codes of each page read as their cards' texts: a reader's error correction would
  // let a few wrong modules pass, and each card must show its own code, on every page.
  void qrModulesStandAsEncoded() {
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty()) QSKIP("zbarimg not found (Debian's zbar-tools has it)");
    const QString qrTemplate = QStringLiteral("https://example.org/?u={user}&p={password}");
    QList<Card> cards = kCards;
    // Texts of several lengths, so that the codes differ in size too.
    for (int i = 0; cards.size() < 14; ++i)
      cards.append(
          {QStringLiteral("user%1").arg(i), QStringLiteral("xipabezinusevohipi").left(4 + 2 * i)});
    const Run run = RunSheet(
        {QStringLiteral("--paper"), QStringLiteral("a4"), QStringLiteral("--qr"), qrTemplate},
        Records(cards));
    QCOMPARE(run.status, 0);
    const QString pdf = File(QStringLiteral("modules.pdf"));
    QVERIFY(Save(pdf, run.out));
    constexpr int kDpi = 300;
    const QString prefix = File(QStringLiteral("modules"));
    const QString rendered = RunPoppler(
        QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kDpi),
                                     QStringLiteral("-gray"), QStringLiteral("-png"), pdf, prefix});
    QVERIFY2(!rendered.startsWith(QStringLiteral("error:")), qPrintable(rendered));

    constexpr int kPerPage = 12;
    const double pixel = kDpi / 72.0;  // pixels per point
    for (int pageIndex = 0; pageIndex * kPerPage < cards.size(); ++pageIndex) {
      const QString png = prefix + QStringLiteral("-%1.png").arg(pageIndex + 1);
      const QImage page(png);
      QVERIFY2(!page.isNull(), qPrintable(png));
      QStringList expected;
      for (int index = 0; index < kPerPage; ++index) {
        const qsizetype number = pageIndex * kPerPage + index;
        if (number >= cards.size()) break;
        const Card& card = cards[number];
        const std::string text = FillQrTemplate(qrTemplate.toStdString(), card.name.toStdString(),
                                                card.password.toStdString());
        expected << QString::fromStdString(text);
        const std::optional<QrCode> code = EncodeQr(QByteArray::fromStdString(text));
        QVERIFY(code);
        // A code of 34 mm with a quiet zone of 4 modules, 4 mm from the card's right edge
        // and halfway down it.
        const QRectF box = A4Card(index);
        const double module = 34 * kPoint / (code->width + 8);
        const QPointF corner(box.right() - (4 + 34) * kPoint + 4 * module,
                             box.top() + (box.height() - 34 * kPoint) / 2 + 4 * module);
        for (int y = 0; y < code->width; ++y)
          for (int x = 0; x < code->width; ++x) {
            const QPointF centre = (corner + QPointF(x + 0.5, y + 0.5) * module) * pixel;
            const bool dark = qGray(page.pixel(centre.toPoint())) < 128;
            if (dark != code->Dark(x, y))
              QFAIL(qPrintable(QStringLiteral("card %1: module %2,%3 is %4")
                                   .arg(number + 1)
                                   .arg(x)
                                   .arg(y)
                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
          }
      }
      QProcess zbar;
      zbar.start(zbarimg, {QStringLiteral("-q"), QStringLiteral("--raw"),
                           QStringLiteral("-Sdisable"), QStringLiteral("-Sqrcode.enable"), png});
      QVERIFY(zbar.waitForFinished(60000));
      QStringList read =
          QString::fromUtf8(zbar.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
      read.sort();
      expected.sort();
      QCOMPARE(read, expected);
    }
  }

  void languageFromTheLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("title");
    QTest::newRow("en_US") << "en_US.UTF-8" << true
                           << QStringList{"Name:", "3 passwords, 32.75 bits (worst case 28.41)",
                                          "Page 1 of 1", "No. 3",
                                          QDate::currentDate().toString(Qt::ISODate)}
                           << "Lintaro passwords";
    QTest::newRow("de_DE") << "de_DE.UTF-8" << true
                           << QStringList{"3 passwords, 32.75 bits (worst case 28.41)"}
                           << "Lintaro passwords";
    // The companion's language, as its messages are English.
    QTest::newRow("C") << "C.UTF-8" << true
                       << QStringList{"3 passwords, 32.75 bits (worst case 28.41)", "Page 1 of 1",
                                      QDate::currentDate().toString(Qt::ISODate)}
                       << "Lintaro passwords";
    QTest::newRow("ru_RU") << "ru_RU.UTF-8" << false
                           << QStringList{"Имя:", "3 пароля, 32,75 бит (в худшем случае 28,41)",
                                          "Страница 1 из 1", "№ 3",
                                          QDate::currentDate().toString(
                                              QStringLiteral("dd.MM.yyyy"))}
                           << "Пароли Lintaro";
  }

  void languageFromTheLocale() {
    QFETCH(QString, locale);
    QFETCH(bool, english);
    QFETCH(QStringList, texts);
    QFETCH(QString, title);
    const Run run =
        RunSheet({QStringLiteral("--strength"), QStringLiteral("32.750000000000007,28.41")},
                 Records(kCards.mid(0, 3)), {{QStringLiteral("LANG"), locale}});
    QCOMPARE(run.status, 0);
    const QString pdf = File(QStringLiteral("language.pdf"));
    QVERIFY(Save(pdf, run.out));
    const QString text = PdfText(pdf);
    for (const QString& expected : texts) QVERIFY2(text.contains(expected), qPrintable(text));
    // The names are the users' own; only the sheet's words change.
    if (english)
      QVERIFY2(!HasCyrillic(QString(text).remove(QStringLiteral("Иван"))), qPrintable(text));
    const QString info = PdfInfo(pdf);
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Title: +") + title + u'$',
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Creator: +Lintaro 1\\.0$"),
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));
  }

  // With --must-change each card asks, in the sheet's language, for a new password at the
  // first sign-in: whole, under the name's line (which a name of two lines stands above),
  // clear of a QR code, and at 6 pt or larger; without it no card does.
  void mustChangeLineUnderEachName_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("qrTemplate");
    const QString russian = QStringLiteral("Смените этот пароль при первом входе");
    const QString english = QStringLiteral("Change this password when you first sign in");
    const QString code = QStringLiteral("https://x.example/?u={user}&p={password}");
    QTest::newRow("Russian") << "ru_RU.UTF-8" << russian << QString();
    // The companion's own language where the locale is C.
    QTest::newRow("C") << "C.UTF-8" << english << QString();
    QTest::newRow("Russian, a QR code") << "ru_RU.UTF-8" << russian << code;
    QTest::newRow("English") << "en_US.UTF-8" << english << QString();
    QTest::newRow("English, a QR code") << "en_GB.UTF-8" << english << code;
  }

  void mustChangeLineUnderEachName() {
    QFETCH(QString, locale);
    QFETCH(QString, line);
    QFETCH(QString, qrTemplate);
    QList<Card> cards = kCards;
    cards.append({QStringLiteral("Иванов Иван Иванович, 11 «Б» класс, школа 1234"),
                  QStringLiteral("osivonep")});
    QStringList arguments{QStringLiteral("--paper"), QStringLiteral("a4")};
    if (!qrTemplate.isEmpty()) arguments << QStringLiteral("--qr") << qrTemplate;
    const Environment environment{{QStringLiteral("LANG"), locale}};
    const Run without = RunSheet(arguments, Records(cards), environment);
    const Run run = RunSheet(QStringList(arguments) << QStringLiteral("--must-change"),
                             Records(cards), environment);
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    const QString pdf = File(QStringLiteral("must-change.pdf"));
    QCOMPARE(without.status, 0);
    QVERIFY(Save(pdf, without.out));
    QVERIFY(!PdfText(pdf).simplified().contains(line.split(u' ').front()));
    QVERIFY(Save(pdf, run.out));
    QCOMPARE(PdfText(pdf).simplified().count(line), cards.size());
    const QList<Word> words = Words(pdf);
    const double textRoom = (qrTemplate.isEmpty() ? 4 : 4 + 34 + 2) * kPoint;
    for (int i = 0; i < cards.size(); ++i) {
      const QRectF card = A4Card(i);
      // The name's line is 6 mm above the card's bottom.
      const double nameLine = card.bottom() - 6 * kPoint;
      for (const QString& part : line.split(u' ')) {
        const auto found = std::find_if(words.begin(), words.end(), [&](const Word& word) {
          return word.text == part && card.contains(word.box);
        });
        QVERIFY2(found != words.end(), qPrintable(part));
        QVERIFY2(found->box.top() >= nameLine - 0.5, qPrintable(part));
        QVERIFY2(found->box.height() >= 6 * 1.1, qPrintable(part));
        QVERIFY2(found->box.right() <= card.right() - textRoom + 0.5, qPrintable(part));
      }
      for (const QString& part : cards[i].name.split(u' ', Qt::SkipEmptyParts)) {
        const auto found = std::find_if(words.begin(), words.end(), [&](const Word& word) {
          return word.text == part && card.contains(word.box);
        });
        QVERIFY2(found != words.end(), qPrintable(part));
        QVERIFY2(found->box.bottom() <= nameLine + 0.5, qPrintable(part));
      }
    }
  }

  // A seeded list's cards are plain passwords of one length, which alone would show bits.
  void predictableListClaimsNoStrength() {
    const QByteArray records("\0osivonep\0\0ubazutoc\0", 20);
    const Run run = RunSheet({QStringLiteral("--predictable")}, records,
                             {{QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8")}});
    QCOMPARE(run.status, 0);
    const QString pdf = File(QStringLiteral("predictable.pdf"));
    QVERIFY(Save(pdf, run.out));
    const QString text = PdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("2 пароля")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("бит")), qPrintable(text));
  }

  void noCardsGiveAnEmptySheet() {
    const Run run =
        RunSheet({}, QByteArray(), {{QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")}});
    QCOMPARE(run.status, 0);
    const QString pdf = File(QStringLiteral("empty.pdf"));
    QVERIFY(Save(pdf, run.out));
    QCOMPARE(PdfPages(pdf), 1);
    const QString text = PdfText(pdf);
    QVERIFY2(
        text.contains(QStringLiteral("0 passwords")) && !text.contains(QStringLiteral("Name:")),
        qPrintable(text));
  }

  void englishCount_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 passwords";
    QTest::newRow("1") << qint64(1) << "1 password";
    QTest::newRow("2") << qint64(2) << "2 passwords";
    QTest::newRow("21") << qint64(21) << "21 passwords";
    QTest::newRow("1,001") << qint64(1001) << "1,001 passwords";
  }

  void englishCount() {
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QCOMPARE(SheetText(QLocale::English, "%n паролей", count), text);
  }

  void refusals_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("reason");  // the start of the line
    const QByteArray good("u\0osivonep\0", 11);
    QTest::newRow("odd fields") << QStringList{} << QByteArray("u\0osivonep\0v\0", 13)
                                << "standard input ends inside card 2";
    QTest::newRow("no last NUL") << QStringList{} << QByteArray("u\0osivonep", 10)
                                 << "standard input ends inside card 1";
    QTest::newRow("name not UTF-8") << QStringList{} << QByteArray("\xc3\0osivonep\0", 11)
                                    << "card 1 on standard input: the name is not UTF-8 text";
    QTest::newRow("password not UTF-8") << QStringList{} << good + QByteArray("v\0\xff\0", 4)
                                        << "card 2 on standard input: the password is not UTF-8";
    QTest::newRow("no password") << QStringList{} << QByteArray("u\0\0", 3)
                                 << "card 1 on standard input has no password";
    QTest::newRow("unknown option")
        << QStringList{"--colour"} << good << "unknown option '--colour'";
    QTest::newRow("argument") << QStringList{"cards.txt"} << good << "unexpected argument";
    QTest::newRow("paper") << QStringList{"--paper", "A5"} << good
                           << "option '--paper' takes a4 or letter, not 'A5'";
    QTest::newRow("no value") << QStringList{"--qr"} << good << "option '--qr' needs a value";
    QTest::newRow("strength") << QStringList{"--strength=32.75"} << good
                              << "option '--strength' takes two numbers";
    QTest::newRow("strength not a number")
        << QStringList{"--strength", "1,x"} << good << "option '--strength' takes two numbers";
    QTest::newRow("placeholder") << QStringList{"--qr", "https://x/{pass}"} << good
                                 << "the QR template has the placeholder {pass}";
    QTest::newRow("QR code too large")
        << QStringList{"--qr", QStringLiteral("https://x.example/") + QString(600, u'a') +
                                   QStringLiteral("{password}")}
        << good << "the QR code of card 1 does not fit on it";
    QTest::newRow("name beyond its card")
        << QStringList{}
        << QByteArray("x\0osivonep\0", 11) + QByteArray(300, 'x') + QByteArray("\0akibo\0", 7)
        << "the name of card 2 does not fit on it, even on two lines at 7 pt";
    QTest::newRow("names not UTF-8") << QStringList{"--check-names"} << QByteArray("a\0\xff\0", 4)
                                     << "card 2 on standard input: the name is not UTF-8 text";
    QTest::newRow("name without its end") << QStringList{"--check-names"} << QByteArray("a\0b", 3)
                                          << "standard input ends inside name 2";
    // With --logins, a record is a name, a login and a password.
    QTest::newRow("logins: a record cut short")
        << QStringList{"--logins"} << QByteArray("Ana\0ana\0osivonep\0Bo\0bo\0", 23)
        << "standard input ends inside card 2: each card is a name, a login and a password, "
           "each ended by a NUL byte";
    QTest::newRow("logins: a record of a name and a password")
        << QStringList{"--logins"} << good
        << "standard input ends inside card 1: each card is a name, a login and a password";
    QTest::newRow("logins: login not UTF-8")
        << QStringList{"--logins"} << QByteArray("Ana\0\xff\0osivonep\0", 15)
        << "card 1 on standard input: the login is not UTF-8 text";
    QTest::newRow("logins: no password") << QStringList{"--logins"} << QByteArray("Ana\0ana\0\0", 9)
                                         << "card 1 on standard input has no password";
    QTest::newRow("logins: a value")
        << QStringList{"--logins=yes"} << good << "option '--logins' takes no value";
    QTest::newRow("logins: a name beyond its card beside its login")
        << QStringList{"--logins"}
        << QByteArray("x\0x\0osivonep\0", 13) + QByteArray(70, 'x') + '\0' + QByteArray(70, 'y') +
               QByteArray("\0akibo\0", 7)
        << "the name of card 2 does not fit on it, even on two lines at 7 pt";
    QTest::newRow("logins: names without a login")
        << QStringList{"--check-names", "--logins"} << QByteArray("Ana\0ana\0Bo\0", 11)
        << "standard input ends inside name 2: each name is followed by a login, each ended by "
           "a NUL byte";
    QTest::newRow("logins: names' login not UTF-8")
        << QStringList{"--check-names", "--logins"} << QByteArray("Ana\0\xff\0", 6)
        << "card 1 on standard input: the login is not UTF-8 text";
  }

  void refusals() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, reason);
    // A Russian locale, as the reason is English whatever the sheet's language.
    const Run run =
        RunSheet(arguments, input, {{QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8")}});
    QCOMPARE(run.status, 1);
    const QString error = QString::fromUtf8(run.err);
    QVERIFY2(error.endsWith(u'\n') && error.count(u'\n') == 1, qPrintable(error));
    QVERIFY2(error.startsWith(reason), qPrintable(error));
    QVERIFY2(!HasCyrillic(error), qPrintable(error));
    // In lower case, as the companion that shows it speaks, an acronym aside.
    QVERIFY2(!error.at(0).isUpper() || error.at(1).isUpper(), qPrintable(error));
    // A card that fails comes after the PDF was begun.
    if (!reason.startsWith(QStringLiteral("the QR code")) &&
        !reason.startsWith(QStringLiteral("the name of card")))
      QCOMPARE(run.out, QByteArray());
  }

  void paperFromTheEnvironment_data() {
    QTest::addColumn<QString>("all");
    QTest::addColumn<QString>("paper");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("size");
    // None of these locales needs to be installed: a missing one gives its territory's paper.
    QTest::newRow("nothing set") << ""
                                 << ""
                                 << "" << int(QPageSize::A4);
    QTest::newRow("C") << ""
                       << ""
                       << "C.UTF-8" << int(QPageSize::A4);
    QTest::newRow("ru_RU") << ""
                           << ""
                           << "ru_RU.UTF-8" << int(QPageSize::A4);
    QTest::newRow("en_GB") << ""
                           << ""
                           << "en_GB.UTF-8" << int(QPageSize::A4);
    QTest::newRow("en_US") << ""
                           << ""
                           << "en_US.UTF-8" << int(QPageSize::Letter);
    QTest::newRow("es_MX") << ""
                           << ""
                           << "es_MX" << int(QPageSize::Letter);
    QTest::newRow("fr_CA with a modifier") << ""
                                           << ""
                                           << "fr_CA.UTF-8@x" << int(QPageSize::Letter);
    QTest::newRow("LC_PAPER over LANG") << ""
                                        << "en_US.UTF-8"
                                        << "de_DE.UTF-8" << int(QPageSize::Letter);
    QTest::newRow("LC_PAPER over LANG, A4") << ""
                                            << "de_DE.UTF-8"
                                            << "en_US.UTF-8" << int(QPageSize::A4);
    QTest::newRow("LC_ALL over LC_PAPER") << "C.UTF-8"
                                          << "en_US.UTF-8"
                                          << "" << int(QPageSize::A4);
    QTest::newRow("LC_ALL, not installed") << "en_PH.UTF-8"
                                           << "de_DE.UTF-8"
                                           << "" << int(QPageSize::Letter);
  }

  void paperFromTheEnvironment() {
    QFETCH(QString, all);
    QFETCH(QString, paper);
    QFETCH(QString, lang);
    QFETCH(int, size);
    const auto set = [](const char* name, const QString& value) {
      if (value.isEmpty())
        qunsetenv(name);
      else
        qputenv(name, value.toUtf8());
    };
    set("LC_ALL", all);
    set("LC_PAPER", paper);
    set("LANG", lang);
    const QPageSize::PageSizeId found = PaperFromEnvironment();
    set("LC_ALL", {});
    set("LC_PAPER", {});
    set("LANG", QStringLiteral("C.UTF-8"));
    QCOMPARE(int(found), size);
    QCOMPARE(int(DefaultSheetLayout(found).pageSize().id()), size);
  }

  void programPaper_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("size");
    QTest::newRow("from LC_PAPER") << QStringList{} << "(letter)";
    QTest::newRow("--paper over it") << QStringList{"--paper", "a4"} << "(A4)";
  }

  void programPaper() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, size);
    const Run run = RunSheet(arguments, Records(kCards),
                             {{QStringLiteral("LC_PAPER"), QStringLiteral("en_US.UTF-8")}});
    QCOMPARE(run.status, 0);
    const QString pdf = File(QStringLiteral("paper.pdf"));
    QVERIFY(Save(pdf, run.out));
    const QString info = PdfInfo(pdf);
    QVERIFY2(info.contains(QRegularExpression(
                 QStringLiteral("^Page size: .*") + QRegularExpression::escape(size) + u'$',
                 QRegularExpression::MultilineOption)),
             qPrintable(info));
  }

  void listOfUsers_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("cards");  // name, then password, for each card
    QTest::addColumn<int>("length");
    QTest::newRow("CRLF, as the companion writes it")
        << QByteArray("user,password\r\nJürgen Müller,osivonep\r\nИван,sevohipi\r\n")
        << QStringList{"Jürgen Müller", "osivonep", "Иван", "sevohipi"} << 8;
    QTest::newRow("LF, no last line end")
        << QByteArray("user,password\nann,Osi7vo%nep\n\nbob,osi-vo")
        << QStringList{"ann", "Osi7vo%nep", "bob", "osi-vo"} << -1;
    QTest::newRow("a spreadsheet's byte-order mark")
        << QByteArray("\xEF\xBB\xBFuser,password\r\nann,akibo\r\n") << QStringList{"ann", "akibo"}
        << 5;
    QTest::newRow("quoting undone")
        << QByteArray("user,password\r\n\"Doe, John\",akibo\r\n\"say \"\"hi\"\"\",\"ab\"\r\n")
        << QStringList{"Doe, John", "akibo", "say \"hi\"", "ab"} << -1;
    QTest::newRow("no record: the line as it stands")
        << QByteArray("user,password\r\nann\r\n\"open,akibo\r\na,b,c\r\nann,\r\n")
        << QStringList{"", "ann", "", "\"open,akibo", "", "a,b,c", "", "ann,"} << -1;
    QTest::newRow("only the header") << QByteArray("user,password\r\n") << QStringList{} << -1;
    QTest::newRow("a header elsewhere is a card")
        << QByteArray("akibo\r\nuser,password\r\n") << QStringList{"", "akibo", "", "user,password"}
        << -1;
    QTest::newRow("another header is a card")
        << QByteArray("name,password\r\nann,akibo\r\n")
        << QStringList{"", "name,password", "", "ann,akibo"} << -1;
  }

  void listOfUsers() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, cards);
    QFETCH(int, length);
    const QString path = File(QStringLiteral("users.csv"));
    QVERIFY(Save(path, bytes));
    std::optional<PasswordList> list = PasswordList::Open(path);
    QVERIFY(list);
    QCOMPARE(list->count(), cards.size() / 2);
    QCOMPARE(list->plainLength().value_or(-1), length);
    for (int pass = 0; pass < 2; ++pass) {
      QStringList read;
      for (Card card; list->Next(card);) read << card.name << card.password;
      QCOMPARE(read, cards);
      list->Rewind();
    }
  }

  void scanProgressAndCancel() {
    const QString path = File(QStringLiteral("long.csv"));
    QByteArray bytes("user,password\r\n");
    for (int i = 0; i < 200000; ++i) bytes += "user" + QByteArray::number(i) + ",osivonep\r\n";
    QVERIFY(Save(path, bytes));
    QList<qint64> seen;
    std::optional<PasswordList> list = PasswordList::Open(path, [&](qint64 done, qint64 size) {
      if (size != bytes.size()) return false;
      seen << done;
      return true;
    });
    QVERIFY(list);
    QCOMPARE(list->count(), 200000);
    QVERIFY2(seen.size() >= 3, qPrintable(QString::number(seen.size())));
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QCOMPARE(seen.back(), qint64(bytes.size()));

    int asked = 0;
    try {
      PasswordList::Open(path, [&](qint64, qint64) { return ++asked < 2; });
      QFAIL("the cancelled opening went on");
    } catch (const Error& error) {
      QVERIFY(error.category() == ErrorCategory::kCancelled);
    }
    QCOMPARE(asked, 2);
  }

  void cardListHoldsTheCards() {
    CardList list(std::vector<Card>(kCards.begin(), kCards.end()));
    QCOMPARE(list.count(), kCards.size());
    QVERIFY(!list.plainLength());
    QList<Card> read;
    for (Card card; list.Next(card);) read << card;
    QCOMPARE(read.size(), kCards.size());
    QCOMPARE(read[1].name, kCards[1].name);
    list.Rewind();
    Card first;
    QVERIFY(list.Next(first));
    QCOMPARE(first.password, kCards[0].password);
    CardList plain({{QString(), QStringLiteral("osivonep")},
                    {QStringLiteral("a"), QStringLiteral("sevohipi")}});
    QCOMPARE(plain.plainLength().value_or(-1), 8);
    plain.Clear();
    QCOMPARE(plain.count(), 0);
    QVERIFY(!plain.Next(first));
  }
};

QTEST_MAIN(TestSheetCards)
#include "tst_sheet_cards.moc"
