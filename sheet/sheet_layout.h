// What a sheet's layouts share: sizes, faces, words, measuring, and fitting a card's texts.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageRanges>
#include <QPagedPaintDevice>
#include <QPaintDevice>
#include <QPen>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sheet/interface_language.h"
#include "sheet/password_sheet.h"

namespace lintaro {

// The smallest card, in millimetres: a password of 30 letters still fits across it.
constexpr double kCardWidth = 90;
constexpr double kCardHeight = 40;
// The page header above the cards.
constexpr double kHeaderHeight = 12;
constexpr double kMargin = 10;
constexpr double kPadding = 4;

// A card's QR code: at most this side, with a quiet zone of four modules (inside the side)
// and modules no smaller than a phone reads from paper.
constexpr double kQrLargest = 34;
constexpr int kQrQuietModules = 4;
constexpr double kQrSmallestModule = 0.4;
constexpr double kQrGap = 2;

// `noteHeight`: what a note adds to each card.
SheetGrid GridForArea(QSizeF millimetres, double noteHeight = 0);

QFont SheetFont(const char* family, double points);

// The password face: Debian's fonts-liberation, and any fixed-pitch face without it.
QFont PasswordFont(double points);

QFont LabelFont(double points);

// Measures text as one page's device sets it, in millimetres.
class PageMetrics {
 public:
  explicit PageMetrics(const QPaintDevice& device)
      : device_(device), unit_(device.logicalDpiX() / 25.4) {}

  QSizeF area() const { return {device_.width() / unit_, device_.height() / unit_}; }

  double TextWidth(const QString& text, const QFont& font) const {
    return QFontMetricsF(font, &device_).horizontalAdvance(text) / unit_;
  }

  double TextHeight(const QFont& font) const {
    return QFontMetricsF(font, &device_).height() / unit_;
  }

  double LineSpacing(const QFont& font) const {
    return QFontMetricsF(font, &device_).lineSpacing() / unit_;
  }

  // The largest password size up to the size of `largest` at which `text` fits `width`.
  double FittingPoints(const QString& text, double width, const QFont& largest) const {
    const double points = largest.pointSizeF();
    const double advance = TextWidth(text, largest);
    return advance <= width ? points : points * width / advance;
  }

  // `text` broken into lines no wider than `width`: between words, and inside a word only
  // where the word alone is wider.
  QStringList Wrapped(const QString& text, const QFont& font, double width) const {
    QTextLayout layout(text, font, &device_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width * unit_);
      lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
  }

  // `text` in `font` laid out once, to be drawn on any page of this device.
  std::unique_ptr<QTextLayout> Layout(const QString& text, const QFont& font) const {
    auto layout = std::make_unique<QTextLayout>(text, font, &device_);
    layout->setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    return layout;
  }

  double Width(const QTextLayout& layout) const {
    return layout.lineAt(0).horizontalAdvance() / unit_;
  }

  QPen Pen(double widthMillimetres, const QColor& colour) const {
    QPen pen(colour, widthMillimetres * unit_);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
  }

  double unit() const { return unit_; }

 private:
  const QPaintDevice& device_;
  double unit_;  // device pixels per millimetre
};

inline const QColor kInk(Qt::black);
inline const QColor kSoftInk(0x44, 0x44, 0x44);
inline const QColor kCutLine(0x88, 0x88, 0x88);

// The sheet's words in its language.
struct SheetWords {
  explicit SheetWords(QLocale::Language language)
      : language(language),
        locale(language),
        nameLabel(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "Имя:"))),
        number(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "№ %1"))),
        page(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "Страница %1 из %2"))),
        dateFormat(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "dd.MM.yyyy"))),
        mustChange(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet",
                                                         "Смените этот пароль при первом входе"))) {
  }

  QString Count(qint64 count) const {
    if (language != QLocale::English) return PasswordCount(count);
    return SheetText(language, QT_TRANSLATE_N_NOOP("lintaro::PasswordSheet", "%n паролей"), count);
  }

  QString Bits(double bits) const { return locale.toString(bits, 'f', 2); }

  const QLocale::Language language;
  const QLocale locale;
  const QString nameLabel;
  const QString number;
  const QString page;
  const QString dateFormat;
  const QString mustChange;
};

// The password face at the few sizes a sheet draws its passwords in, each made once: the
// passwords of a list mostly have one length, and their reading aids a few.
class PasswordFaces {
 public:
  const QFont& At(double points) {
    for (const auto& [size, font] : faces_)
      if (size == points) return font;
    if (faces_.size() == kKept) faces_.erase(faces_.begin());
    return faces_.emplace_back(points, PasswordFont(points)).second;
  }

 private:
  static constexpr std::size_t kKept = 8;
  std::vector<std::pair<double, QFont>> faces_;
};

// The faces, pens and label that every page and card of a sheet share, made and
// laid out once; a sheet of many pages would otherwise make them again for each card.
struct SheetStyle {
  SheetStyle(const PageMetrics& page, const SheetWords& words)
      : nameLabel(words.nameLabel),
        nameLabelWidth(page.TextWidth(nameLabel, label)),
        nameLabelLayout(page.Layout(nameLabel, label)),
        nameLine(page.Pen(0.2, kInk)),
        cuttingLine(page.Pen(0.25, kCutLine)) {
    cuttingLine.setDashPattern({8, 6});
  }

  const QFont number = LabelFont(8);
  const QFont label = LabelFont(9);
  // The passwords', syllables' and names' largest sizes; a long one is drawn smaller.
  const QFont password = PasswordFont(22);
  const QFont syllables = PasswordFont(12);
  const QFont name = LabelFont(11);
  const QFont note = LabelFont(8);
  const QString nameLabel;
  const double nameLabelWidth;
  const std::unique_ptr<const QTextLayout> nameLabelLayout;
  const QPen nameLine;
  QPen cuttingLine;
  PasswordFaces faces;
};

// The side of the QR code on a card of `card`'s size; 0 without codes.
double QrSide(const QRectF& card, bool codes);

// The width of a card's texts: with a code they keep to its left.
double TextRoom(const QRectF& card, bool codes);

// Where the name's line starts after its label, and the room the name has on it.
double NameLineStart(const SheetStyle& style);
double NameRoom(const SheetStyle& style, const QRectF& card, bool codes);

// The smallest size a name is drawn at, still readable on paper.
constexpr double kSmallestNamePoints = 7;

struct NameLines {
  QFont font;
  QStringList lines;
};

// A name on its card: on one line as large as fits `room` down to the smallest size, else
// on two lines at that size; none when it does not stand whole even so. Nothing of a name
// is cut: what tells two people apart may be at its end.
std::optional<NameLines> LayOutName(const PageMetrics& page, const SheetStyle& style,
                                    const QString& name, double room);

// Throws std::runtime_error with the words of a QR template that the sheet cannot fill.
void CheckSheetQrTemplate(const QString& qrTemplate);

// Which of a sheet's `pages` the print dialog chose (every one where it chose none), and
// how many of them are painted: at most `pageLimit`, at least one. Throws
// std::runtime_error where none of them is chosen.
class ChosenPages {
 public:
  ChosenPages(const QPagedPaintDevice& device, qint64 pages, const QLocale& locale,
              qint64 pageLimit);

  bool Wanted(qint64 number) const {
    return chosen_.isEmpty() || (number <= std::numeric_limits<int>::max() &&
                                 chosen_.contains(static_cast<int>(number)));
  }
  qint64 total() const { return total_; }

 private:
  QPageRanges chosen_;
  qint64 total_ = 0;
};

}  // namespace lintaro
