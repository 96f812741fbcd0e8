// Painting a sheet of cards: each page's header, its cards and QR codes, and the cutting lines.
#include <QCoreApplication>
#include <QPageRanges>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRect>
#include <QThread>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "generation/composer.h"
#include "generation/qr_template.h"
#include "sheet/handout_layouts.h"
#include "sheet/qr_code.h"
#include "sheet/sheet_layout.h"

namespace lintaro {

namespace {

// Draws on one page, in millimetres from the top left corner of its printable area.
class PagePainter : public PageMetrics {
 public:
  PagePainter(QPainter& painter, QPagedPaintDevice& device)
      : PageMetrics(device), painter_(painter) {}

  QRectF Rect(double x, double y, double width, double height) const {
    return {x * unit(), y * unit(), width * unit(), height * unit()};
  }

  // `text` as drawText lays it out in the box, clipped to the box when it overflows.
  void Text(const QRectF& millimetres, int flags, const QString& text, const QFont& font,
            const QColor& colour) {
    painter_.setFont(font);
    painter_.setPen(colour);
    painter_.drawText(
        Rect(millimetres.x(), millimetres.y(), millimetres.width(), millimetres.height()), flags,
        text);
  }

  // The one line of `layout` (from Layout) where the other Text puts it with the same
  // alignment `flags`; it must fit the box, since it is not clipped to it.
  void Text(const QRectF& millimetres, int flags, const QTextLayout& layout, const QColor& colour) {
    const QTextLine line = layout.lineAt(0);
    const QRectF box =
        Rect(millimetres.x(), millimetres.y(), millimetres.width(), millimetres.height());
    const double room = box.width() - line.horizontalAdvance();
    const double x = flags & Qt::AlignRight ? room : flags & Qt::AlignHCenter ? room / 2 : 0;
    const double spare = box.height() - (line.ascent() + line.descent());
    const double y = flags & Qt::AlignBottom ? spare : flags & Qt::AlignVCenter ? spare / 2 : 0;
    painter_.setPen(colour);
    layout.draw(&painter_, box.topLeft() + QPointF(x, y));
  }

  void Line(QPointF from, QPointF to, const QPen& pen) {
    painter_.setPen(pen);
    painter_.drawLine(from * unit(), to * unit());
  }

  // The dark modules as filled rectangles, so that the code stays sharp at any resolution;
  // drawn in modules (whole numbers) under the code's own transformation and with runs of
  // modules merged, since each rectangle costs the page its coordinates.
  void Qr(const QrCode& code, QPointF topLeft, double module) {
    const std::vector<QRect> dark = code.DarkRects();
    std::vector<QRectF> rects(dark.begin(), dark.end());
    painter_.save();
    painter_.translate(topLeft * unit());
    painter_.scale(module * unit(), module * unit());
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(Qt::black);
    painter_.drawRects(rects.data(), static_cast<int>(rects.size()));
    painter_.restore();
  }

 private:
  QPainter& painter_;
};

void PaintHeader(PagePainter& page, const SheetStyle& style, const QString& left,
                 const QString& centre, const QString& right) {
  const QRectF line(0, 0, page.area().width(), 6);
  const QFont& font = style.label;
  page.Text(line, Qt::AlignLeft | Qt::AlignVCenter, left, font, kInk);
  page.Text(line, Qt::AlignHCenter | Qt::AlignVCenter, centre, font, kInk);
  page.Text(line, Qt::AlignRight | Qt::AlignVCenter, right, font, kInk);
}

// `text` centred in `box` at the size of `largest`, or as large as fits its width: laid out
// once, and again only when it must be smaller.
void FittedText(PagePainter& page, SheetStyle& style, const QRectF& box, const QString& text,
                const QFont& largest, const QColor& colour) {
  const std::unique_ptr<QTextLayout> layout = page.Layout(text, largest);
  const double advance = page.Width(*layout);
  if (advance <= box.width()) {
    page.Text(box, Qt::AlignCenter, *layout, colour);
  } else {
    page.Text(box, Qt::AlignCenter, text,
              style.faces.At(largest.pointSizeF() * box.width() / advance), colour);
  }
}

// The smallest size of the line that asks for a new password at the first sign-in.
constexpr double kSmallestNotePoints = 6;

// The line under the name's, where nothing else stands: on one line as large as fits, else
// on two at the smallest size.
void PaintMustChange(PagePainter& page, const SheetStyle& style, const SheetWords& words,
                     const QRectF& card, double nameLine, double width) {
  const double left = card.left() + kPadding;
  const double top = nameLine + 0.6;
  const QRectF room(left, top, width, card.bottom() - top);
  const QString& text = words.mustChange;
  for (double points = std::max(kSmallestNotePoints, page.FittingPoints(text, width, style.note));;
       points = std::max(kSmallestNotePoints, points - 0.5)) {
    const QFont font = LabelFont(points);
    if (page.TextWidth(text, font) <= width) {
      page.Text(room, Qt::AlignLeft | Qt::AlignTop, text, font, kSoftInk);
      return;
    }
    if (points <= kSmallestNotePoints) break;
  }
  const QFont font = LabelFont(kSmallestNotePoints);
  page.Text(room, Qt::AlignLeft | Qt::AlignTop,
            page.Wrapped(text, font, width).join(QLatin1Char('\n')), font, kSoftInk);
}

void PaintCard(PagePainter& page, SheetStyle& style, const SheetWords& words, const QRectF& card,
               const Card& content, qint64 number, const QrCode* code, bool mustChange) {
  const QString& line = content.password;
  const double qrSide = QrSide(card, code != nullptr);
  const double width = TextRoom(card, code != nullptr);
  const double left = card.left() + kPadding;
  page.Text(QRectF(left, card.top() + 2.5, width, 4), Qt::AlignRight | Qt::AlignTop,
            *page.Layout(words.number.arg(number), style.number), kSoftInk);

  const QString syllables = Syllables(line);
  if (!syllables.isEmpty()) {
    FittedText(page, style, QRectF(left, card.top() + 7, width, 11), line, style.password, kInk);
    FittedText(page, style, QRectF(left, card.top() + 18, width, 6), syllables, style.syllables,
               kSoftInk);
  } else {
    // An edited line, as it stands: as large as it fits, wrapped when even the
    // smallest size is too wide, and clipped to the card.
    constexpr double kSmallest = 8;
    const double points = std::max(kSmallest, page.FittingPoints(line, width, style.password));
    page.Text(QRectF(left, card.top() + 7, width, 17), Qt::AlignCenter | Qt::TextWrapAnywhere, line,
              PasswordFont(points), kInk);
  }

  const double nameLine = card.bottom() - 6;
  page.Text(QRectF(left, nameLine - 5, width, 5), Qt::AlignLeft | Qt::AlignBottom,
            *style.nameLabelLayout, kSoftInk);
  const double lineStart = left + NameLineStart(style);
  const double lineEnd = left + width;
  page.Line({lineStart, nameLine}, {lineEnd, nameLine}, style.nameLine);
  if (const QString shown = CardNameLine(content); !shown.isEmpty()) {
    // On the line, up to its end; a second line stands above the first.
    const double room = NameRoom(style, card, code != nullptr);
    const std::optional<NameLines> name = LayOutName(page, style, shown, room);
    if (!name)
      throw std::runtime_error(
          QCoreApplication::translate(
              "lintaro::PasswordSheet",
              "Имя карточки № %1 не помещается на неё даже в две строки шрифтом 7 пт")
              .arg(number)
              .toStdString());
    if (name->lines.size() == 1) {
      page.Text(QRectF(lineStart + 0.5, nameLine - 6, room, 5.6), Qt::AlignLeft | Qt::AlignBottom,
                name->lines.front(), name->font, kInk);
    } else {
      const double height = page.TextHeight(name->font);
      const double spacing = page.LineSpacing(name->font);
      for (qsizetype i = 0; i < name->lines.size(); ++i) {
        const double bottom =
            nameLine - 0.4 - spacing * static_cast<double>(name->lines.size() - 1 - i);
        page.Text(QRectF(lineStart + 0.5, bottom - height, room, height),
                  Qt::AlignLeft | Qt::AlignBottom, name->lines[i], name->font, kInk);
      }
    }
  }

  if (mustChange) PaintMustChange(page, style, words, card, nameLine, width);

  if (code) {
    const double module = qrSide / (code->width + 2 * kQrQuietModules);
    const QPointF corner(card.right() - kPadding - qrSide + kQrQuietModules * module,
                         card.top() + (card.height() - qrSide) / 2 + kQrQuietModules * module);
    page.Qr(*code, corner, module);
  }
}

// The texts of the cards' QR codes: the sheet's template filled in.
std::vector<QByteArray> QrTexts(const std::string& tmpl, const std::vector<Card>& cards) {
  std::vector<QByteArray> texts;
  texts.reserve(cards.size());
  for (const Card& card : cards)
    texts.push_back(QByteArray::fromStdString(
        FillQrTemplate(tmpl, card.signInName().toStdString(), card.password.toStdString())));
  return texts;
}

// A card's QR `code` of `bytes` of text; throws when it does not fit on the card.
QrCode CardCode(std::optional<QrCode> code, qsizetype bytes, qint64 number, double side) {
  if (!code || side / (code->width + 2 * kQrQuietModules) < kQrSmallestModule)
    throw std::runtime_error(
        QCoreApplication::translate(
            "lintaro::PasswordSheet",
            "QR-код карточки № %1 не помещается на неё: в нём %2 байт, это слишком много")
            .arg(number)
            .arg(bytes)
            .toStdString());
  return *std::move(code);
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

QString HeaderCount(const CardSource& cards, const SheetOptions& options, const SheetWords& words) {
  const QString count = words.Count(cards.count());
  if (options.predictable) return count;
  if (options.strength)
    return SheetText(words.language,
                     QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "%1, %2 бит (в худшем случае %3)"))
        .arg(count, words.Bits(options.strength->shannon), words.Bits(options.strength->worstCase));
  if (const auto length = cards.plainLength())
    return SheetText(words.language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "%1, %2 бит"))
        .arg(count, words.Bits(PasswordEntropyBits(*length)));
  return count;
}

}  // namespace

bool PaintSheet(QPainter& painter, QPagedPaintDevice& device, CardSource& cards,
                const SheetOptions& options, const PageProgress& progress, qint64 pageLimit) {
  if (options.layout != SheetLayout::kCards)
    return PaintHandouts(painter, device, cards, options, progress, pageLimit);
  PagePainter page(painter, device);
  const QSizeF area = page.area();
  const bool codes = !options.qrTemplate.isEmpty();
  // A note makes every card of the sheet taller by its lines on the smallest card.
  const double noteHeight =
      CardNoteHeight(device, options.note, TextRoom(QRectF(0, 0, kCardWidth, kCardHeight), codes));
  const SheetGrid grid = GridForArea(area, noteHeight);
  const double cardWidth = area.width() / grid.columns;
  const double cardHeight = (area.height() - kHeaderHeight) / grid.rows;
  std::vector<QRectF> cells;
  for (int row = 0; row < grid.rows; ++row)
    for (int column = 0; column < grid.columns; ++column)
      cells.emplace_back(column * cardWidth, kHeaderHeight + row * cardHeight, cardWidth,
                         cardHeight);
  const SheetWords words(options.language);
  SheetStyle style(page, words);
  const std::string qrTemplate = options.qrTemplate.toStdString();
  // Encoding is most of a card's time; a few threads make a page's codes while it is painted.
  std::optional<QrEncoder> encoder;
  if (codes) {
    CheckSheetQrTemplate(options.qrTemplate);
    // Threads beyond the cores this process may use (taskset) would only take turns on them.
    encoder.emplace(static_cast<unsigned>(std::clamp(QThread::idealThreadCount(), 1, 4) - 1));
  }

  const QString dateText = options.date.toString(words.dateFormat);
  const QString countText = HeaderCount(cards, options, words);
  const qint64 pages = SheetPages(cards.count(), grid);
  // The pages chosen in the print dialog, if any.
  const ChosenPages chosen(device, pages, words.locale, pageLimit);
  const qint64 total = chosen.total();

  cards.Rewind();
  qint64 number = 0;
  qint64 done = 0;
  Card card;
  std::vector<Card> onPage;
  std::vector<qsizetype> qrBytes;
  for (qint64 pageNumber = 1; pageNumber <= pages && done < total; ++pageNumber) {
    if (!chosen.Wanted(pageNumber)) {
      for (int i = 0; i < grid.perPage() && cards.Next(card); ++i) ++number;
      continue;
    }
    if (done > 0 && !device.newPage())
      throw std::runtime_error(
          QCoreApplication::translate("lintaro::PasswordSheet", "Не удалось начать новую страницу")
              .toStdString());
    PaintHeader(page, style, dateText, countText,
                words.page.arg(words.locale.toString(pageNumber), words.locale.toString(pages)));
    onPage.clear();
    while (std::cmp_less(onPage.size(), grid.perPage()) && cards.Next(card)) onPage.push_back(card);
    if (encoder) {
      std::vector<QByteArray> texts = QrTexts(qrTemplate, onPage);
      qrBytes.clear();
      for (const QByteArray& text : texts) qrBytes.push_back(text.size());
      encoder->Start(std::move(texts));
    }
    for (std::size_t i = 0; i < onPage.size(); ++i) {
      const QRectF& cell = cells[i];
      ++number;
      std::optional<QrCode> code;
      if (encoder) code = CardCode(encoder->Take(i), qrBytes[i], number, QrSide(cell, true));
      PaintCard(page, style, words, cell, onPage[i], number, code ? &*code : nullptr,
                options.mustChange);
      if (!options.note.isEmpty())
        PaintCardNote(
            painter, device,
            QRectF(cell.left() + kPadding, cell.top() + 24.5, TextRoom(cell, codes), noteHeight),
            options.note);
    }
    PaintCuttingLines(page, style, cells, static_cast<int>(onPage.size()), grid);
    ++done;
    if (progress && !progress(done, total)) return false;
  }
  return true;
}

}  // namespace lintaro
