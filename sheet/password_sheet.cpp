// The sheet's cards, pages and PDF file, and the list read a page at a time.
#include "sheet/password_sheet.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <stdexcept>
#include <vector>

#include "generation/composer.h"
#include "generation/error.h"
#include "generation/generation_run.h"
#include "generation/list_file.h"
#include "generation/version.h"
#include "sheet/interface_language.h"

namespace lintaro {

namespace {

enum class LetterClass { kVowel, kConsonant, kOther };

LetterClass Classify(QChar c) {
  if (c.unicode() > 0x7F) return LetterClass::kOther;
  const auto letter = static_cast<char>(c.unicode());
  // Entry 0 of each table is never drawn.
  const auto drawn = [letter](const auto& table) {
    return std::find(table.begin() + 1, table.end(), letter) != table.end();
  };
  if (drawn(VowelTable)) return LetterClass::kVowel;
  if (drawn(ConsonantTable)) return LetterClass::kConsonant;
  return LetterClass::kOther;
}

// A longer line cannot be shown on a card anyway; the cap keeps one hostile line small.
constexpr qint64 kMaxLineBytes = 256;

// The smallest card, in millimetres: a password of 30 letters still fits across it.
constexpr double kCardWidth = 90;
constexpr double kCardHeight = 40;
// The page header above the cards.
constexpr double kHeaderHeight = 12;
constexpr double kMargin = 10;

SheetGrid GridForArea(QSizeF millimetres) {
  return {std::max(1, static_cast<int>(millimetres.width() / kCardWidth)),
          std::max(1, static_cast<int>((millimetres.height() - kHeaderHeight) / kCardHeight))};
}

QFont SheetFont(const char* family, double points) {
  QFont font(QString::fromLatin1(family));
  font.setPointSizeF(points);
  return font;
}

// The password face: Debian's fonts-liberation, and any fixed-pitch face without it.
QFont PasswordFont(double points) {
  QFont font = SheetFont("Liberation Mono", points);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

QFont LabelFont(double points) { return SheetFont("Liberation Sans", points); }

// Draws on one page, in millimetres from the top left corner of its printable area.
class PagePainter {
 public:
  PagePainter(QPainter& painter, QPagedPaintDevice& device)
      : painter_(painter), device_(device), unit_(device.logicalDpiX() / 25.4) {}

  QSizeF area() const { return {device_.width() / unit_, device_.height() / unit_}; }

  QRectF Rect(double x, double y, double width, double height) const {
    return {x * unit_, y * unit_, width * unit_, height * unit_};
  }

  void Text(const QRectF& millimetres, int flags, const QString& text, const QFont& font,
            const QColor& colour) {
    painter_.setFont(font);
    painter_.setPen(colour);
    painter_.drawText(
        Rect(millimetres.x(), millimetres.y(), millimetres.width(), millimetres.height()), flags,
        text);
  }

  void Line(QPointF from, QPointF to, const QPen& pen) {
    painter_.setPen(pen);
    painter_.drawLine(from * unit_, to * unit_);
  }

  QPen Pen(double widthMillimetres, const QColor& colour) const {
    QPen pen(colour, widthMillimetres * unit_);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
  }

  double TextWidth(const QString& text, const QFont& font) const {
    return QFontMetricsF(font, &device_).horizontalAdvance(text) / unit_;
  }

  // The largest password size up to the size of `largest` at which `text` fits `width`.
  double FittingPoints(const QString& text, double width, const QFont& largest) const {
    const double points = largest.pointSizeF();
    const double advance = TextWidth(text, largest);
    return advance <= width ? points : points * width / advance;
  }

 private:
  QPainter& painter_;
  QPagedPaintDevice& device_;
  double unit_;  // device pixels per millimetre
};

const QColor kInk(Qt::black);
const QColor kSoftInk(0x44, 0x44, 0x44);
const QColor kCutLine(0x88, 0x88, 0x88);

// The faces, pens and label width that every page and card of a sheet share; a sheet
// of many pages would otherwise make them again for each card.
struct SheetStyle {
  explicit SheetStyle(const PagePainter& page)
      : nameLabelWidth(page.TextWidth(nameLabel, label)),
        nameLine(page.Pen(0.2, kInk)),
        cuttingLine(page.Pen(0.25, kCutLine)) {
    cuttingLine.setDashPattern({8, 6});
  }

  const QFont number = LabelFont(8);
  const QFont label = LabelFont(9);
  // The passwords' and syllables' largest sizes; a long one is drawn smaller.
  const QFont password = PasswordFont(22);
  const QFont syllables = PasswordFont(12);
  const QString nameLabel = QStringLiteral("Имя:");
  const double nameLabelWidth;
  const QPen nameLine;
  QPen cuttingLine;
};

void PaintHeader(PagePainter& page, const SheetStyle& style, const QString& left,
                 const QString& centre, const QString& right) {
  const QRectF line(0, 0, page.area().width(), 6);
  const QFont& font = style.label;
  page.Text(line, Qt::AlignLeft | Qt::AlignVCenter, left, font, kInk);
  page.Text(line, Qt::AlignHCenter | Qt::AlignVCenter, centre, font, kInk);
  page.Text(line, Qt::AlignRight | Qt::AlignVCenter, right, font, kInk);
}

void PaintCard(PagePainter& page, const SheetStyle& style, const QRectF& card, const QString& line,
               qint64 number) {
  constexpr double kPadding = 4;
  const double width = card.width() - 2 * kPadding;
  const double left = card.left() + kPadding;
  page.Text(QRectF(left, card.top() + 2.5, width, 4), Qt::AlignRight | Qt::AlignTop,
            QStringLiteral("№ %1").arg(number), style.number, kSoftInk);

  const QString syllables = Syllables(line);
  if (!syllables.isEmpty()) {
    const double points = page.FittingPoints(line, width, style.password);
    page.Text(QRectF(left, card.top() + 7, width, 11), Qt::AlignCenter, line, PasswordFont(points),
              kInk);
    const double aidPoints = page.FittingPoints(syllables, width, style.syllables);
    page.Text(QRectF(left, card.top() + 18, width, 6), Qt::AlignCenter, syllables,
              PasswordFont(aidPoints), kSoftInk);
  } else {
    // An edited line, as it stands: as large as it fits, wrapped when even the
    // smallest size is too wide, and clipped to the card.
    constexpr double kSmallest = 8;
    const double points = std::max(kSmallest, page.FittingPoints(line, width, style.password));
    page.Text(QRectF(left, card.top() + 7, width, 17), Qt::AlignCenter | Qt::TextWrapAnywhere, line,
              PasswordFont(points), kInk);
  }

  const double nameLine = card.bottom() - 6;
  page.Text(QRectF(left, nameLine - 5, width, 5), Qt::AlignLeft | Qt::AlignBottom, style.nameLabel,
            style.label, kSoftInk);
  const double lineStart = left + style.nameLabelWidth + 2;
  page.Line({lineStart, nameLine}, {left + width, nameLine}, style.nameLine);
}

// The cutting lines around the first `cards` cells, each edge drawn once.
void PaintCuttingLines(PagePainter& page, const SheetStyle& style, const std::vector<QRectF>& cells,
                       int cards, const SheetGrid& grid) {
  const QPen& pen = style.cuttingLine;
  for (int i = 0; i < cards; ++i) {
    const QRectF& cell = cells[static_cast<std::size_t>(i)];
    page.Line(cell.topLeft(), cell.topRight(), pen);
    page.Line(cell.topLeft(), cell.bottomLeft(), pen);
    if (i % grid.columns == grid.columns - 1 || i + 1 >= cards)
      page.Line(cell.topRight(), cell.bottomRight(), pen);
    if (i + grid.columns >= cards) page.Line(cell.bottomLeft(), cell.bottomRight(), pen);
  }
}

QString HeaderCount(const PasswordList& list) {
  QString text = PasswordCount(list.count());
  if (const auto length = list.length())
    text += QStringLiteral(", %1 бит")
                .arg(QLocale(QLocale::Russian).toString(PasswordEntropyBits(*length), 'f', 2));
  return text;
}

// A write-only device that hands the PDF to the list's writer in blocks. The first
// failure is kept for after the painting, since it must not unwind through Qt's engine.
class AtomicFileDevice : public QIODevice {
 public:
  explicit AtomicFileDevice(AtomicFile& file) : file_(file) {
    buffer_.reserve(kOutputBlockBytes);
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }

  // Writes what is left and reports the first failure.
  void Finish() {
    Flush();
    if (failure_) std::rethrow_exception(failure_);
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }

  qint64 writeData(const char* data, qint64 size) override {
    if (failure_) return -1;
    buffer_.insert(buffer_.end(), data, data + size);
    if (buffer_.size() >= kOutputBlockBytes) Flush();
    return failure_ ? -1 : size;
  }

 private:
  void Flush() noexcept {
    if (failure_ || buffer_.empty()) return;
    try {
      file_.Write(buffer_);
    } catch (...) {
      failure_ = std::current_exception();
    }
    buffer_.clear();
  }

  AtomicFile& file_;
  std::vector<char> buffer_;
  std::exception_ptr failure_;
};

}  // namespace

bool IsPlainPassword(QStringView line) {
  if (line.isEmpty() || line.size() > kPasswordLetters) return false;
  LetterClass previous = LetterClass::kOther;
  for (const QChar c : line) {
    const LetterClass current = Classify(c);
    if (current == LetterClass::kOther || current == previous) return false;
    previous = current;
  }
  return true;
}

QString Syllables(QStringView line) {
  if (!IsPlainPassword(line)) return {};
  // A syllable starts at each consonant that has a vowel after it; a last
  // consonant closes the syllable before it.
  QString split;
  for (qsizetype i = 0; i < line.size(); ++i) {
    if (i > 0 && i + 1 < line.size() && Classify(line[i]) == LetterClass::kConsonant) split += u'-';
    split += line[i];
  }
  return split;
}

QString PasswordCount(qint64 count) {
  const qint64 tens = count % 100;
  const qint64 units = count % 10;
  const char* noun = "паролей";
  if (units == 1 && tens != 11) {
    noun = "пароль";
  } else if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) {
    noun = "пароля";
  }
  return QLocale(QLocale::Russian).toString(count) + u' ' + QString::fromUtf8(noun);
}

QPageSize::PageSizeId DefaultPaper(const QLocale& locale) {
  return locale.measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                 : QPageSize::A4;
}

QPageLayout DefaultSheetLayout(const QLocale& locale) {
  return QPageLayout(QPageSize(DefaultPaper(locale)), QPageLayout::Portrait,
                     QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter);
}

PasswordList::PasswordList(std::unique_ptr<QFile> file) : file_(std::move(file)) {}
PasswordList::PasswordList(PasswordList&&) noexcept = default;
PasswordList& PasswordList::operator=(PasswordList&&) noexcept = default;
PasswordList::~PasswordList() = default;

std::optional<PasswordList> PasswordList::Open(const QString& path) {
  if (!QFileInfo(path).isFile()) return std::nullopt;
  PasswordList list(std::make_unique<QFile>(path));
  if (!list.file_->open(QIODevice::ReadOnly)) list.Fail();
  list.Scan();
  return list;
}

void PasswordList::Fail() const {
  throw std::runtime_error(
      QCoreApplication::translate("lintaro::PasswordSheet", "Не удалось прочитать файл \"%1\": %2")
          .arg(file_->fileName(), file_->errorString())
          .toStdString());
}

void PasswordList::Scan() {
  bool oneLength = true;
  int length = -1;
  QString line;
  for (; Next(line); ++count_) {
    if (!IsPlainPassword(line) || (length >= 0 && line.size() != length)) oneLength = false;
    length = static_cast<int>(line.size());
  }
  if (oneLength && count_ > 0) length_ = length;
  Rewind();
}

void PasswordList::Rewind() {
  if (!file_->seek(0)) Fail();
}

bool PasswordList::Next(QString& line) {
  for (;;) {
    if (file_->atEnd()) return false;
    // Qt reads one byte less than it is given, room for a C string's end.
    QByteArray bytes = file_->readLine(kMaxLineBytes + 1);
    if (bytes.isEmpty()) Fail();
    bool cut = false;
    if (!bytes.endsWith('\n') && !file_->atEnd()) {
      cut = true;
      for (QByteArray rest; !rest.endsWith('\n') && !file_->atEnd();) {
        rest = file_->readLine(64 * 1024);
        if (rest.isEmpty()) Fail();
      }
    }
    if (bytes.endsWith('\n')) bytes.chop(1);
    if (bytes.endsWith('\r')) bytes.chop(1);
    if (bytes.trimmed().isEmpty() && !cut) continue;
    line = QString::fromUtf8(bytes);
    if (cut) line += u'…';
    return true;
  }
}

SheetGrid GridFor(const QPageLayout& layout) {
  return GridForArea(layout.paintRect(QPageLayout::Millimeter).size());
}

qint64 SheetPages(qint64 cards, const SheetGrid& grid) {
  return std::max<qint64>(1, (cards + grid.perPage() - 1) / grid.perPage());
}

bool PaintSheet(QPainter& painter, QPagedPaintDevice& device, PasswordList& list, QDate date,
                const PageProgress& progress, qint64 pageLimit) {
  PagePainter page(painter, device);
  const QSizeF area = page.area();
  const SheetGrid grid = GridForArea(area);
  const double cardWidth = area.width() / grid.columns;
  const double cardHeight = (area.height() - kHeaderHeight) / grid.rows;
  std::vector<QRectF> cells;
  for (int row = 0; row < grid.rows; ++row)
    for (int column = 0; column < grid.columns; ++column)
      cells.emplace_back(column * cardWidth, kHeaderHeight + row * cardHeight, cardWidth,
                         cardHeight);
  const SheetStyle style(page);

  const QLocale russian(QLocale::Russian);
  const QString dateText = date.toString(QStringLiteral("dd.MM.yyyy"));
  const QString countText = HeaderCount(list);
  const qint64 pages = SheetPages(list.count(), grid);
  // The pages chosen in the print dialog, if any.
  const QPageRanges chosen = device.pageRanges();
  const auto wanted = [&chosen](qint64 number) {
    return chosen.isEmpty() ||
           (number <= std::numeric_limits<int>::max() && chosen.contains(static_cast<int>(number)));
  };
  qint64 total = 0;
  for (qint64 number = 1; number <= pages; ++number) total += wanted(number) ? 1 : 0;
  if (total == 0)
    throw std::runtime_error(QCoreApplication::translate("lintaro::PasswordSheet",
                                                         "В листе нет выбранных страниц: в нём %1")
                                 .arg(QLocale(SheetLanguage()).toString(pages))
                                 .toStdString());
  total = std::min(total, std::max<qint64>(pageLimit, 1));

  list.Rewind();
  qint64 card = 0;
  qint64 done = 0;
  QString line;
  for (qint64 number = 1; number <= pages && done < total; ++number) {
    if (!wanted(number)) {
      for (int i = 0; i < grid.perPage() && list.Next(line); ++i) ++card;
      continue;
    }
    if (done > 0 && !device.newPage())
      throw std::runtime_error(
          QCoreApplication::translate("lintaro::PasswordSheet", "Не удалось начать новую страницу")
              .toStdString());
    PaintHeader(
        page, style, dateText, countText,
        QStringLiteral("Страница %1 из %2").arg(russian.toString(number), russian.toString(pages)));
    int cards = 0;
    while (cards < grid.perPage() && list.Next(line)) {
      PaintCard(page, style, cells[static_cast<std::size_t>(cards)], line, ++card);
      ++cards;
    }
    PaintCuttingLines(page, style, cells, cards, grid);
    ++done;
    if (progress && !progress(done, total)) return false;
  }
  return true;
}

void WriteSheetPdf(const std::filesystem::path& target, PasswordList& list,
                   const QPageLayout& layout, QDate date, const PageProgress& progress,
                   const QPageRanges& chosen) {
  AtomicFile file(target);
  AtomicFileDevice device(file);
  {
    QPdfWriter writer(&device);
    writer.setPageLayout(layout);
    writer.setPageRanges(chosen);
    writer.setCreator(QStringLiteral("Lintaro " LINTARO_VERSION));
    QPainter painter;
    if (!painter.begin(&writer)) {
      device.Finish();
      throw Error(ErrorCategory::kWriteFile, {.file = target, .error = EIO});
    }
    if (!PaintSheet(painter, writer, list, date, progress)) throw Error(ErrorCategory::kCancelled);
    painter.end();
  }
  device.Finish();
  file.Commit();
}

}  // namespace lintaro
