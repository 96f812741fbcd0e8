// The hand-out sheet on its own: which lines are passwords and their syllables, the
// Russian count, the paper and grid, reading the list, the PDF's text and pages as
// poppler-utils read them, the PDF file's guarantees, and the bar of its progress dialog.
#include <sys/stat.h>
#include <unistd.h>

#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressBar>
#include <QTest>
#include <cerrno>
#include <memory>
#include <optional>
#include <stdexcept>

#include "SheetProgress.h"
#include "generation/error.h"
#include "generation/generation_run.h"
#include "sheet/password_sheet.h"
#include "sheet_test_support.h"
#include "tests/error_category.h"
#include "window_test_support.h"

using namespace lintaro;
using namespace lintaro::test;

namespace {

const QDate kDate(2026, 1, 5);
const SheetOptions kOptions{.date = kDate};
const QString kListFile = QStringLiteral("password.txt");
const QString kPdfFile = QStringLiteral("password.pdf");

PasswordList OpenList(const QString& path = kListFile) {
  std::optional<PasswordList> list = PasswordList::Open(path);
  if (!list) throw std::runtime_error("no list");
  return std::move(*list);
}

QPageLayout Layout(QPageSize::PageSizeId paper, QPageLayout::Orientation orientation) {
  QPageLayout layout = DefaultSheetLayout(QPageSize::A4);
  layout.setPageSize(QPageSize(paper));
  layout.setOrientation(orientation);
  return layout;
}

// The lines of a PDF's text that are neither a page header nor a card's number or name label.
QStringList CardTexts(const QString& text) {
  QStringList cards;
  for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
    if (line.startsWith(kDate.toString(QStringLiteral("dd.MM.yyyy"))) ||
        line.startsWith(QStringLiteral("№ ")) || line == QStringLiteral("Имя:") ||
        line.startsWith(u'\f'))
      continue;
    cards << line;
  }
  return cards;
}

}  // namespace

class TestSheet : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TemporaryCurrentDir> dir_;

 private slots:
  void init() {
    dir_ = std::make_unique<TemporaryCurrentDir>();
    QVERIFY(dir_->isValid());
  }

  void cleanup() { dir_.reset(); }

  void syllables_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("syllables");  // empty: no reading aid
    QTest::addColumn<bool>("plain");
    QTest::newRow("vowel first") << "osivonep"
                                 << "o-si-vo-nep" << true;
    QTest::newRow("consonant first") << "sevohipi"
                                     << "se-vo-hi-pi" << true;
    QTest::newRow("one vowel") << "a"
                               << "a" << true;
    QTest::newRow("one consonant") << "s"
                                   << "s" << true;
    QTest::newRow("closed syllable") << "ab"
                                     << "ab" << true;
    QTest::newRow("vowel, then open syllable") << "aba"
                                               << "a-ba" << true;
    QTest::newRow("30 letters") << "osivonepasivonepasivonepasivon"
                                << "o-si-vo-ne-pa-si-vo-ne-pa-si-vo-ne-pa-si-von" << true;
    // Decorated and grouped: each run of letters split, the rest apart in its place.
    QTest::newRow("capital, digit, symbol") << "Osi7vo%nep"
                                            << "O-si 7 vo % nep" << false;
    QTest::newRow("capital inside") << "osiVonep"
                                    << "o-si-Vo-nep" << false;
    QTest::newRow("groups") << "osiv-onep"
                            << "o-siv - o-nep" << false;
    QTest::newRow("symbol and separator alike, at the end")
        << "osi-vo-" << "o-si - vo -" << false;
    QTest::newRow("digit last") << "osivo8"
                                << "o-si-vo 8" << false;
    QTest::newRow("31 letters") << "osivonepasivonepasivonepasivone" << QString() << false;
    QTest::newRow("31 letters in groups")
        << "osivo-nepas-ivone-pasiv-onepa-sivon-e" << QString() << false;
    QTest::newRow("empty") << "" << QString() << false;
    QTest::newRow("no letter") << "7%" << QString() << false;
    QTest::newRow("two consonants") << "hello" << QString() << false;
    QTest::newRow("two consonants across a digit") << "os7sa" << QString() << false;
    QTest::newRow("two vowels") << "aosi" << QString() << false;
    QTest::newRow("w is never drawn") << "wowe" << QString() << false;
    QTest::newRow("nor j, q, y") << "jaqoyu" << QString() << false;
    QTest::newRow("blank inside") << "osi vonep" << QString() << false;
    QTest::newRow("trailing blank") << "osivonep " << QString() << false;
    QTest::newRow("a digit of no decoration") << "osivo1" << QString() << false;
    QTest::newRow("Cyrillic") << "пароль" << QString() << false;
    QTest::newRow("accented vowel") << "osivonép" << QString() << false;
  }

  void syllables() {
    QFETCH(QString, line);
    QFETCH(QString, syllables);
    QFETCH(bool, plain);
    QCOMPARE(IsPlainPassword(line), plain);
    QCOMPARE(Syllables(line), syllables);
    // Every character in its place: the parts apart by blanks, syllables joined by '-'.
    if (!syllables.isEmpty()) {
      QString read;
      for (QString part : syllables.split(u' '))
        read += part.size() == 1 ? part : part.remove(u'-');
      QCOMPARE(read, line);
    }
  }

  void passwordCount_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 паролей";
    QTest::newRow("1") << qint64(1) << "1 пароль";
    QTest::newRow("2") << qint64(2) << "2 пароля";
    QTest::newRow("4") << qint64(4) << "4 пароля";
    QTest::newRow("5") << qint64(5) << "5 паролей";
    QTest::newRow("11") << qint64(11) << "11 паролей";
    QTest::newRow("12") << qint64(12) << "12 паролей";
    QTest::newRow("14") << qint64(14) << "14 паролей";
    QTest::newRow("21") << qint64(21) << "21 пароль";
    QTest::newRow("22") << qint64(22) << "22 пароля";
    QTest::newRow("111") << qint64(111) << "111 паролей";
    QTest::newRow("1,001") << qint64(1001) << "1\u00a0001 пароль";
    QTest::newRow("100,000") << qint64(100000) << "100\u00a0000 паролей";
  }

  void passwordCount() {
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QCOMPARE(PasswordCount(count), text);
  }

  void grid_data() {
    QTest::addColumn<int>("paper");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("A4") << int(QPageSize::A4) << false << 2 << 6;
    QTest::newRow("Letter") << int(QPageSize::Letter) << false << 2 << 6;
    QTest::newRow("A4 landscape") << int(QPageSize::A4) << true << 3 << 4;
    QTest::newRow("A5") << int(QPageSize::A5) << false << 1 << 4;
    QTest::newRow("A3") << int(QPageSize::A3) << false << 3 << 9;
    QTest::newRow("A6, narrower than a card") << int(QPageSize::A6) << false << 1 << 2;
  }

  void grid() {
    QFETCH(int, paper);
    QFETCH(bool, landscape);
    QFETCH(int, columns);
    QFETCH(int, rows);
    const SheetGrid grid = GridFor(Layout(
        QPageSize::PageSizeId(paper), landscape ? QPageLayout::Landscape : QPageLayout::Portrait));
    QCOMPARE(grid.columns, columns);
    QCOMPARE(grid.rows, rows);
  }

  void readingTheList_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("length");  // -1: no one length of plain passwords
    QTest::newRow("CRLF") << QByteArray("osivonep\r\nsevohipi\r\n")
                          << QStringList{"osivonep", "sevohipi"} << 8;
    QTest::newRow("LF, no last line end")
        << QByteArray("osivonep\nsevohipi") << QStringList{"osivonep", "sevohipi"} << 8;
    QTest::newRow("blank lines are no cards")
        << QByteArray("\r\n\r\nosivonep\r\n   \r\n\t\r\nsevohipi\r\n\r\n")
        << QStringList{"osivonep", "sevohipi"} << 8;
    QTest::newRow("two lengths") << QByteArray("osivonep\r\nsevo\r\n")
                                 << QStringList{"osivonep", "sevo"} << -1;
    QTest::newRow("an edited line") << QByteArray("osivonep\r\n  Hello, World\t\r\n")
                                    << QStringList{"osivonep", "  Hello, World\t"} << -1;
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe abc\r\n")
                               << QStringList{QStringLiteral("\ufffd\ufffd abc")} << -1;
    QTest::newRow("a line too long for a card")
        << QByteArray(300, 'a') + "\r\nosivonep\r\n"
        << QStringList{QString(256, u'a') + u'…', "osivonep"} << -1;
    QTest::newRow("a huge last line")
        << QByteArray(200000, 'x') << QStringList{QString(256, u'x') + u'…'} << -1;
    QTest::newRow("empty") << QByteArray() << QStringList{} << -1;
    QTest::newRow("only line ends") << QByteArray("\r\n\n\r\n") << QStringList{} << -1;
  }

  void readingTheList() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(int, length);
    QFile file(kListFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    PasswordList list = OpenList();
    QCOMPARE(list.count(), lines.size());
    QCOMPARE(list.plainLength().value_or(-1), length);
    for (int pass = 0; pass < 2; ++pass) {
      QStringList read;
      for (Card card; list.Next(card);) read << card.password;
      QCOMPARE(read, lines);
      list.Rewind();
    }
  }

  void noList_data() {
    QTest::addColumn<bool>("folder");
    QTest::newRow("no file") << false;
    QTest::newRow("a folder of that name") << true;
  }

  void noList() {
    QFETCH(bool, folder);
    if (folder) QVERIFY(QDir().mkdir(kListFile));
    QVERIFY(!PasswordList::Open(kListFile));
  }

  void unreadableList() {
    if (::geteuid() == 0) QSKIP("permission bits do not stop root from reading");
    QVERIFY(WriteList(kListFile, {"osivonep"}));
    QVERIFY(QFile::setPermissions(kListFile, QFile::WriteOwner));
    try {
      PasswordList::Open(kListFile);
      QFAIL("opened an unreadable list");
    } catch (const std::runtime_error& error) {
      QVERIFY2(QString::fromUtf8(error.what())
                   .startsWith(QStringLiteral("Не удалось прочитать файл \"password.txt\": ")),
               error.what());
    }
  }

  void everyPasswordAndItsSyllablesInOrder() {
    const QStringList lines{"osivonep",   "sevohipi",  "Hello, World",
                            "akibo",      "пароль 42", "osivonepasivonepasivonepasivon",
                            "x-ray tango"};
    QVERIFY(WriteList(kListFile, lines));
    PasswordList list = OpenList();
    WriteSheetPdf(kPdfFile.toStdString(), list, DefaultSheetLayout(QPageSize::A4), kOptions);

    QCOMPARE(PdfPages(kPdfFile), 1);
    const QString text = PdfText(kPdfFile);
    QVERIFY2(!text.startsWith(QStringLiteral("error:")), qPrintable(text));
    QStringList expected;
    for (const QString& line : lines) {
      expected << line;
      if (!Syllables(line).isEmpty()) expected << Syllables(line);
    }
    QCOMPARE(CardTexts(text), expected);
    QCOMPARE(CardTexts(text).size(), 11);  // four of the lines were edited
    // Each card's number, in order.
    const QRegularExpression numbers(QStringLiteral("^№ (\\d+)$"),
                                     QRegularExpression::MultilineOption);
    QStringList seen;
    for (auto it = numbers.globalMatch(text); it.hasNext();) seen << it.next().captured(1);
    QCOMPARE(seen, (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
    QCOMPARE(text.count(QStringLiteral("Имя:")), lines.size());
    // Not all plain passwords of one length: no strength.
    QVERIFY2(text.contains(QStringLiteral("05.01.2026 7 паролей Страница 1 из 1")),
             qPrintable(text));
  }

  void header_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("counted");
    // The strengths as lintaro-cli --entropy prints them.
    QTest::newRow("1 of 8 letters") << 1 << 8 << "1 пароль, 26,40 бит";
    QTest::newRow("3 of 10 letters") << 3 << 10 << "3 пароля, 32,75 бит";
    QTest::newRow("12 of 30 letters") << 12 << 30 << "12 паролей, 96,26 бит";
    QTest::newRow("21 of 1 letter") << 21 << 1 << "21 пароль, 4,13 бит";
  }

  void header() {
    QFETCH(int, count);
    QFETCH(int, length);
    QFETCH(QString, counted);
    WriteGeneratedList(kListFile, count, length);
    PasswordList list = OpenList();
    WriteSheetPdf(kPdfFile.toStdString(), list, DefaultSheetLayout(QPageSize::A4), kOptions);
    const QString text = PdfText(kPdfFile, 1, 1);
    QVERIFY2(text.contains(QStringLiteral("05.01.2026 %1 Страница 1 из ").arg(counted)),
             qPrintable(text));
  }

  void pages_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("paper");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("pages");
    QTest::newRow("1, A4") << 1 << int(QPageSize::A4) << false << 1;
    QTest::newRow("12, A4") << 12 << int(QPageSize::A4) << false << 1;
    QTest::newRow("13, A4") << 13 << int(QPageSize::A4) << false << 2;
    QTest::newRow("1,000, A4") << 1000 << int(QPageSize::A4) << false << 84;
    QTest::newRow("13, Letter") << 13 << int(QPageSize::Letter) << false << 2;
    QTest::newRow("1,000, Letter") << 1000 << int(QPageSize::Letter) << false << 84;
    QTest::newRow("13, A4 landscape") << 13 << int(QPageSize::A4) << true << 2;
    QTest::newRow("13, A5") << 13 << int(QPageSize::A5) << false << 4;
  }

  void pages() {
    QFETCH(int, count);
    QFETCH(int, paper);
    QFETCH(bool, landscape);
    QFETCH(int, pages);
    WriteGeneratedList(kListFile, count, 10);
    PasswordList list = OpenList();
    const QPageLayout layout = Layout(QPageSize::PageSizeId(paper),
                                      landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QCOMPARE(SheetPages(count, GridFor(layout)), pages);
    WriteSheetPdf(kPdfFile.toStdString(), list, layout, kOptions);

    QCOMPARE(PdfPages(kPdfFile), pages);
    const QString text = PdfText(kPdfFile);
    QStringList expected;
    for (const QString& line : ReadLines(kListFile)) expected << line << Syllables(line);
    QCOMPARE(CardTexts(text), expected);
    const QString last = PdfText(kPdfFile, pages, pages);
    QVERIFY2(
        last.contains(
            QStringLiteral("Страница %1 из %1").arg(QLocale(QLocale::Russian).toString(pages))),
        qPrintable(last.left(200)));
    QVERIFY(last.contains(QStringLiteral("№ %1\n").arg(count)));
    QCOMPARE(text.count(QStringLiteral("Имя:")), count);
  }

  void aFewPagesOfALongList() {
    WriteGeneratedList(kListFile, 1000, 10);
    PasswordList list = OpenList();
    {
      QPdfWriter writer(kPdfFile);
      writer.setPageLayout(DefaultSheetLayout(QPageSize::A4));
      QPainter painter(&writer);
      QList<qint64> reported;
      QVERIFY(PaintSheet(
          painter, writer, list, kOptions,
          [&](qint64 done, qint64 total) {
            reported << done << total;
            return true;
          },
          3));
      QCOMPARE(reported, (QList<qint64>{1, 3, 2, 3, 3, 3}));
    }
    QCOMPARE(PdfPages(kPdfFile), 3);
    const QString text = PdfText(kPdfFile, 3, 3);
    QVERIFY2(text.contains(QStringLiteral("Страница 3 из 84")), qPrintable(text.left(200)));
    QCOMPARE(CardTexts(PdfText(kPdfFile)).size(), 3 * 12 * 2);
  }

  void chosenPages_data() {
    QTest::addColumn<QString>("ranges");
    QTest::addColumn<QStringList>("headers");  // the PDF's pages, by their numbers in the sheet
    QTest::addColumn<QStringList>("firstCards");
    QTest::newRow("one page") << "2" << QStringList{"2"} << QStringList{"13"};
    QTest::newRow("two ranges") << "2,4-5" << QStringList{"2", "4", "5"}
                                << QStringList{"13", "37", "49"};
    QTest::newRow("past the end") << "83-90" << QStringList{"83", "84"}
                                  << QStringList{"985", "997"};
  }

  void chosenPages() {
    QFETCH(QString, ranges);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, firstCards);
    WriteGeneratedList(kListFile, 1000, 10);
    PasswordList list = OpenList();
    WriteSheetPdf(kPdfFile.toStdString(), list, DefaultSheetLayout(QPageSize::A4), kOptions, {},
                  QPageRanges::fromString(ranges));
    QCOMPARE(PdfPages(kPdfFile), headers.size());
    const QStringList passwords = ReadLines(kListFile);
    for (int page = 1; page <= headers.size(); ++page) {
      const QString text = PdfText(kPdfFile, page, page);
      QVERIFY2(text.contains(QStringLiteral("Страница %1 из 84").arg(headers[page - 1])),
               qPrintable(text.left(100)));
      QVERIFY(text.contains(QStringLiteral("№ %1\n").arg(firstCards[page - 1])));
      const int first = firstCards[page - 1].toInt();
      QCOMPARE(CardTexts(text).value(0), passwords.value(first - 1));
    }
  }

  void noChosenPageInTheSheet() {
    WriteGeneratedList(kListFile, 13, 10);
    PasswordList list = OpenList();
    try {
      WriteSheetPdf(kPdfFile.toStdString(), list, DefaultSheetLayout(QPageSize::A4), kOptions, {},
                    QPageRanges::fromString(QStringLiteral("3-4")));
      QFAIL("wrote a sheet without pages");
    } catch (const std::runtime_error& error) {
      QCOMPARE(QString::fromUtf8(error.what()),
               QStringLiteral("В листе нет выбранных страниц: в нём 2"));
    }
    QCOMPARE(dir_->entries(), QStringList{kListFile});
  }

  void progressBarShowsTheShareOfPages_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("share");
    QTest::newRow("nothing yet") << qint64(0) << qint64(1000) << 0.0;
    QTest::newRow("a third") << qint64(1) << qint64(3) << 1.0 / 3;
    QTest::newRow("half") << qint64(500) << qint64(1000) << 0.5;
    QTest::newRow("all") << qint64(1000) << qint64(1000) << 1.0;
    QTest::newRow("no total yet") << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("done * 1000 past 32 bits")
        << qint64(2147483647) / 4 << qint64(2147483647) << 0.25;
  }

  void progressBarShowsTheShareOfPages() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(double, share);
    SheetProgress dialog;
    dialog.ShowProgress(done, total);
    const auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("Bar"));
    QVERIFY(bar);
    const double shown =
        double(bar->value() - bar->minimum()) / double(bar->maximum() - bar->minimum());
    QVERIFY2(qAbs(shown - share) < 0.002, qPrintable(QString::number(shown)));
  }

  void savedPdfIsOwnerOnly_data() {
    QTest::addColumn<bool>("replacing");
    QTest::newRow("new file") << false;
    QTest::newRow("replacing a readable one") << true;
  }

  void savedPdfIsOwnerOnly() {
    QFETCH(bool, replacing);
    if (replacing) {
      QVERIFY(WriteList(kPdfFile, {"old"}));
      QVERIFY(::chmod(kPdfFile.toLocal8Bit().constData(), 0644) == 0);
    }
    WriteGeneratedList(kListFile, 3, 10);
    const mode_t previous = ::umask(022);
    PasswordList list = OpenList();
    WriteSheetPdf(kPdfFile.toStdString(), list, DefaultSheetLayout(QPageSize::A4), kOptions);
    ::umask(previous);
    QCOMPARE(Mode(kPdfFile), 0600u);
    QCOMPARE(PdfPages(kPdfFile), 1);
    QCOMPARE(dir_->entries(), (QStringList{kPdfFile, kListFile}));
  }

  void failedSaveKeepsThePreviousPdf_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("error");
    QTest::newRow("read-only folder") << "read-only" << (::geteuid() == 0 ? EROFS : EACCES);
    QTest::newRow("full disk") << "full" << ENOSPC;
    // Refused for what it is, before any page is drawn: no errno then.
    QTest::newRow("a folder named like the PDF") << "folder" << 0;
  }

  void failedSaveKeepsThePreviousPdf() {
    QFETCH(QString, failure);
    QFETCH(int, error);
    WriteGeneratedList(kListFile, 1000, 10);
    PasswordList list = OpenList();
    const QString folder = dir_->path() + QStringLiteral("/disk");
    QVERIFY(QDir().mkdir(folder));
    const QString target = folder + u'/' + kPdfFile;
    const QByteArray previous("%PDF-1.4 the previous sheet\n");

    std::unique_ptr<Tmpfs> disk;
    if (failure != QLatin1String("folder") && ::geteuid() == 0) {
      // 48 KiB hold the previous sheet but not 84 pages.
      disk = std::make_unique<Tmpfs>(LocalPath(folder), "size=48k");
      if (!disk->mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + QString::fromLocal8Bit(disk->error())));
    } else if (failure == QLatin1String("full")) {
      QSKIP("only root can mount a small disk");
    }
    if (failure == QLatin1String("folder")) {
      QVERIFY(QDir().mkdir(target));
      QVERIFY(WriteList(target + QStringLiteral("/inside.txt"), {"kept"}));
    } else {
      QFile file(target);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(previous);
    }
    if (failure == QLatin1String("read-only")) {
      if (disk)
        QVERIFY(disk->RemountReadOnly());
      else
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    }

    try {
      WriteSheetPdf(QFile::encodeName(target).toStdString(), list, DefaultSheetLayout(QPageSize::A4),
                    kOptions);
      QFAIL("the save reported success");
    } catch (const Error& e) {
      const bool folder = failure == QLatin1String("folder");
      QVERIFY(e.category() ==
              (folder ? ErrorCategory::kNotRegularFile : ErrorCategory::kWriteFile));
      QCOMPARE(e.data().error, error);
      QCOMPARE(e.data().kind, folder ? FileKind::kFolder : FileKind::kRegular);
      QCOMPARE(QString::fromStdString(e.data().file.string()), target);
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{kPdfFile});
    if (failure == QLatin1String("folder"))
      QCOMPARE(ReadLines(target + QStringLiteral("/inside.txt")), QStringList{"kept"});
    else
      QCOMPARE(ReadAll(target), previous);
  }

  void cancelledSaveLeavesNoFile_data() {
    QTest::addColumn<bool>("previousPdf");
    QTest::newRow("no PDF yet") << false;
    QTest::newRow("a previous PDF") << true;
  }

  void cancelledSaveLeavesNoFile() {
    QFETCH(bool, previousPdf);
    WriteGeneratedList(kListFile, 1000, 10);
    const QByteArray previous("%PDF-1.4 the previous sheet\n");
    if (previousPdf) {
      QFile file(kPdfFile);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(previous);
    }
    const QStringList entries = dir_->entries();
    PasswordList list = OpenList();
    qint64 asked = 0;
    QVERIFY(fixture::CategoryOf([&] {
              WriteSheetPdf(kPdfFile.toStdString(), list, DefaultSheetLayout(QPageSize::A4), kOptions,
                            [&](qint64 done, qint64) {
                              asked = done;
                              return done < 2;
                            });
            }) == ErrorCategory::kCancelled);
    QCOMPARE(asked, 2);
    QCOMPARE(dir_->entries(), entries);
    if (previousPdf) QCOMPARE(ReadAll(kPdfFile), previous);
  }
};

LINTARO_UI_TEST_MAIN(TestSheet)
#include "tst_sheet.moc"
