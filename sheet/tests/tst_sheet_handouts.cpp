// Letters and receipt vouchers from the sheet program as their readers see them: every name,
// password, note line and QR text in pdftotext, a page for each person in pdfinfo, 80 mm
// receipt pages, each code as zbarimg reads it equal to the line under it, in both languages,
// and one PDF each with --split.
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "generation/qr_template.h"
#include "sheet/password_sheet.h"
#include "sheet_test_support.h"

using namespace lintaro;
using namespace lintaro::test;

namespace {

// The names bring an umlaut, Cyrillic, guillemets, a comma and both kinds of quotes; the second
// and third differ only in their last digit. No password is part of another one, which the check
// for another person's password needs.
const QList<Card> kPeople{
    {QStringLiteral("Jürgen Müller"), QStringLiteral("osivonep")},
    {QStringLiteral("Иванов Иван Иванович, 11 «Б» класс, школа 1234"),
     QStringLiteral("Osi7vo%nep")},
    {QStringLiteral("Иванов Иван Иванович, 11 «Б» класс, школа 1235"), QStringLiteral("sevohipi")},
    {QStringLiteral("O'Neil, \"Mac\""), QStringLiteral("osi-Vo8-nep")}};

// Neither line may occur in a name or in the QR text, since the tests count them: one hit for each
// handout.
const QStringList kNote{QStringLiteral("Sign in at https://school.example"),
                        QStringLiteral("Сеть: Кафе у дома, пароль на чеке")};
const QString kQr = QStringLiteral("https://p.example/?c={password}");

QString QrText(const Card& card) {
  return QString::fromStdString(
      FillQrTemplate(kQr.toStdString(), card.name.toStdString(), card.password.toStdString()));
}

// Text with every run of blanks and line ends as one space, so that a wrapped line reads whole.
QString Flat(QString text) {
  return text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

// The note lines are joined by a backslash and the letter n, two characters, because a real line
// break in the note is refused (see refusals).
QStringList Arguments(const QString& layout) {
  return {QStringLiteral("--layout"),   layout,
          QStringLiteral("--note"),     kNote.join(QStringLiteral("\\n")),
          QStringLiteral("--qr"),       kQr,
          QStringLiteral("--strength"), QStringLiteral("47,44")};
}

// The page sizes pdfinfo gives, "W x H" in points, page by page.
QStringList PageSizes(const QString& pdf, int pages) {
  // Without -f and -l pdfinfo gives one size, for the first page only; with them it prints a
  // numbered line for each page.
  const QString info =
      RunPoppler(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                             QStringLiteral("-l"), QString::number(pages), pdf});
  QStringList sizes;
  const QRegularExpression size(QStringLiteral("^Page +\\d+ size: +([\\d.]+ x [\\d.]+) pts"),
                                QRegularExpression::MultilineOption);
  for (auto it = size.globalMatch(info); it.hasNext();) sizes << it.next().captured(1);
  return sizes;
}

}  // namespace

// Qt Test runs the private slots as tests and fills a test's rows from the slot of the same name
// with _data. The tests share only the temporary folder.
class TestSheetHandouts : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString File(const QString& name) const { return dir_.filePath(name); }

  // Returns the path of the saved PDF, or a text that starts with "error:". QVERIFY leaves a
  // function without a value and so cannot stand here; callers must test the prefix before they
  // take the result for a path.
  QString Make(const QString& name, const QStringList& arguments, const QList<Card>& cards,
               const Environment& environment = {}) {
    const Run run = RunSheet(arguments, Records(cards), environment);
    if (run.status != 0) return QStringLiteral("error: ") + QString::fromUtf8(run.err);
    const QString pdf = File(name);
    return Save(pdf, run.out) ? pdf : QStringLiteral("error: cannot save");
  }

 private slots:
  void everyLayoutShowsEveryoneWhole_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("words");  // the layout's own words in that language
    for (const auto& [lang, english] : {std::pair{"ru_RU.UTF-8", false}, {"en_GB.UTF-8", true}}) {
      const QString language = english ? QStringLiteral("English") : QStringLiteral("Russian");
      QTest::addRow("cards, %s", qPrintable(language))
          << "cards" << lang
          << (english ? QStringList{"Name:", "Page 1 of 1"}
                      : QStringList{"Имя:", "Страница 1 из 1"});
      QTest::addRow("letters, %s", qPrintable(language))
          << "letters" << lang
          << (english ? QStringList{"Your password", "Login:", "Password:",
                                    "Password strength: 47.00 bits (worst case 44.00)"}
                      : QStringList{"Ваш пароль", "Логин:", "Пароль:",
                                    "Стойкость пароля: 47,00 бит (в худшем случае 44,00)"});
      QTest::addRow("receipt, %s", qPrintable(language)) << "receipt" << lang << QStringList{};
    }
  }

  void everyLayoutShowsEveryoneWhole() {
    QFETCH(QString, layout);
    QFETCH(QString, lang);
    QFETCH(QStringList, words);
    // The language reaches the program through LANG. Layout and locale make the file name, as in
    // receipten_GB.UTF-8.pdf, so no row reads the PDF of another.
    const QString pdf = Make(layout + lang + QStringLiteral(".pdf"), Arguments(layout), kPeople,
                             {{QStringLiteral("LANG"), lang}});
    QVERIFY2(!pdf.startsWith(QStringLiteral("error:")), qPrintable(pdf));
    const bool cards = layout == QLatin1String("cards");
    const int pages = PdfPages(pdf);
    QCOMPARE(pages, cards ? 1 : static_cast<int>(kPeople.size()));
    for (int page = 1; page <= pages; ++page) {
      // Flattened first, because a long name may wrap and would then not be found as one string.
      const QString text = Flat(PdfText(pdf, page, page));
      QVERIFY2(!text.startsWith(QStringLiteral("error:")), qPrintable(text));
      // A letter or voucher holds its own person alone; the cards all of them.
      const QList<Card> shown = cards ? kPeople : QList<Card>{kPeople[page - 1]};
      for (const Card& card : shown) {
        QVERIFY2(text.contains(card.name), qPrintable(card.name + u'\n' + text));
        QVERIFY2(text.contains(card.password), qPrintable(card.password + u'\n' + text));
        if (!cards) QVERIFY2(text.contains(QrText(card)), qPrintable(QrText(card) + u'\n' + text));
      }
      // An exact count: four on the page of cards, one on a letter or voucher. A line lost or
      // printed twice fails.
      for (const QString& line : kNote) QCOMPARE(text.count(line), shown.size());
      for (const QString& word : words)
        QVERIFY2(text.contains(word), qPrintable(word + u'\n' + text));
      // Pages count from 1 and the list from 0, so this is the person after the page's own: page 1
      // is checked against index 1, page 4 against index 0.
      const Card& other = kPeople[page % kPeople.size()];
      if (!cards) QVERIFY(!text.contains(other.password));
    }
    if (layout == QLatin1String("receipt")) {
      const QStringList sizes = PageSizes(pdf, pages);
      // Without this count, a pattern that matched nothing would leave the loop below empty and
      // the test green. The width sought is 80 * 72 / 25.4 = 226.77 points, so 227 passes and 226
      // does not.
      QCOMPARE(sizes.size(), pages);
      // 80 mm, as the PDF's whole points give it.
      for (const QString& size : sizes)
        QVERIFY2(qAbs(size.section(u' ', 0, 0).toDouble() - 80 * 72 / 25.4) < 0.5,
                 qPrintable(size));
    }
  }

  void codesReadAsTheLineUnderThem_data() {
    QTest::addColumn<QString>("layout");
    QTest::newRow("letters") << "letters";
    QTest::newRow("receipt") << "receipt";
  }

  void codesReadAsTheLineUnderThem() {
    QFETCH(QString, layout);
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty()) QSKIP("zbarimg not found (Debian's zbar-tools has it)");
    const QString pdf = Make(layout + QStringLiteral("-codes.pdf"), Arguments(layout), kPeople);
    QVERIFY2(!pdf.startsWith(QStringLiteral("error:")), qPrintable(pdf));
    for (int page = 1; page <= kPeople.size(); ++page) {
      // The name has no suffix: with -singlefile pdftoppm adds just .png and no page number, so
      // letters-1 becomes letters-1.png, the file zbarimg opens below.
      const QString image = File(QStringLiteral("%1-%2").arg(layout).arg(page));
      const QString rendered =
          RunPoppler(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
                      QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page),
                      QStringLiteral("-l"), QString::number(page), pdf, image});
      QVERIFY2(!rendered.startsWith(QStringLiteral("error:")), qPrintable(rendered));
      QProcess zbar;
      // The order counts: -Sdisable turns off every kind of code, then QR alone is turned on
      // again. --raw drops the "QR-Code:" prefix, so the output can be compared as it stands.
      zbar.start(zbarimg,
                 {QStringLiteral("-q"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"),
                  QStringLiteral("-Sqrcode.enable"), image + QStringLiteral(".png")});
      QVERIFY(zbar.waitForFinished(60000));
      const QString read = QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
      // Two codes on a page would give two lines and none an empty string, so this also holds each
      // page to one code.
      QCOMPARE(read, QrText(kPeople[page - 1]));
      // Not flattened here: the whole text must be one line of its own, unbroken and with nothing
      // beside it.
      const QStringList lines = PdfText(pdf, page, page).split(u'\n');
      QVERIFY2(lines.contains(read), qPrintable(lines.join(u'\n')));
    }
  }

  // A note of three long lines stands whole on every card, which grows for it.
  void aLongNoteStandsWholeOnEveryCard() {
    const QString word = QStringLiteral("Zimmer");
    QStringList note;
    for (int line = 0; line < 3; ++line) {
      QStringList words;
      for (int i = 0; i < 11; ++i) words << word + QString::number(line * 11 + i);
      note << words.join(u' ');
    }
    // 10 words of 7 characters, 23 of 8 and 30 blanks make 284.
    QVERIFY(note.join(QString()).size() <= 300);
    QList<Card> cards;
    for (int i = 0; i < 12; ++i)
      cards.append({QStringLiteral("user%1").arg(i), QStringLiteral("osivonep")});
    const QString pdf =
        Make(QStringLiteral("note.pdf"),
             {QStringLiteral("--note"), note.join(QStringLiteral("\\n")), QStringLiteral("--qr"),
              QStringLiteral("{password}"), QStringLiteral("--paper"), QStringLiteral("a4")},
             cards);
    QVERIFY2(!pdf.startsWith(QStringLiteral("error:")), qPrintable(pdf));
    // Twelve cards fill one A4 page without a note.
    QVERIFY(PdfPages(pdf) > 1);
    const QString text = PdfText(pdf);
    // The \b keeps Zimmer1 from being counted in Zimmer10 to Zimmer19. Twelve hits stand for one
    // on each card; a word split at a line end would be missing.
    for (int i = 0; i < 33; ++i)
      QCOMPARE(text.count(QRegularExpression(word + QString::number(i) + QStringLiteral("\\b"))),
               12);
  }

  // --split: one PDF after another, each after its size, each with its own person alone.
  void splitWritesAPdfForEachPerson() {
    const Run run = RunSheet(Arguments(QStringLiteral("letters")) << QStringLiteral("--split"),
                             Records(kPeople));
    QCOMPARE(run.status, 0);
    QByteArray rest = run.out;
    for (const Card& card : kPeople) {
      const qsizetype end = rest.indexOf('\n');
      QVERIFY(end > 0);
      bool ok = false;
      const qsizetype size = rest.left(end).toLongLong(&ok);
      // A size beyond the bytes left would make mid return a short PDF, so it is refused first.
      QVERIFY(ok && size > 0 && end + 1 + size <= rest.size());
      const QString pdf = File(QStringLiteral("one.pdf"));
      QVERIFY(Save(pdf, rest.mid(end + 1, size)));
      rest.remove(0, end + 1 + size);
      QCOMPARE(PdfPages(pdf), 1);
      const QString text = Flat(PdfText(pdf));
      QVERIFY(text.contains(card.name));
      QVERIFY(text.contains(card.password));
    }
    // Nothing may follow the last PDF, so there are exactly as many as people.
    QVERIFY(rest.isEmpty());
  }

  // The first row's note holds a real line break, the second's a backslash and an n, the program's
  // own separator, so that one is refused for its four lines alone.
  void refusals_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("line break") << QStringList{"--note", "a\nb"}
                                << "the note has a line break or another control character; "
                                   "separate its lines with \\n\n";
    QTest::newRow("four lines") << QStringList{"--note", "a\\nb\\nc\\nd"}
                                << "the note has more than 3 lines (separate them with \\n)\n";
    QTest::newRow("layout") << QStringList{"--layout", "poster"}
                            << "option '--layout' takes cards, letters or receipt, not 'poster'\n";
  }

  // The error text is compared whole, line end included, and standard output must be empty: a
  // refusal leaves no part of a PDF behind.
  void refusals() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const Run run = RunSheet(arguments, Records(kPeople));
    QCOMPARE(run.status, 1);
    QCOMPARE(QString::fromUtf8(run.err), error);
    QVERIFY(run.out.isEmpty());
  }
};

// The class stands in a .cpp file, so moc's output has to be included after it.
QTEST_GUILESS_MAIN(TestSheetHandouts)
#include "tst_sheet_handouts.moc"
