// Where a sheet's cards go: the paper, the grid of cards on a page, and a name on its card.
#include "sheet/sheet_layout.h"

#include <langinfo.h>
#include <locale.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QPdfWriter>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "generation/qr_template.h"
#include "sheet/handout_layouts.h"

namespace lintaro {

namespace {

// The territories whose locales (in the C library's tables) print on Letter.
constexpr std::array<std::string_view, 14> kLetterTerritories{
    "BO", "CA", "CL", "CO", "CR", "GT", "MX", "NI", "PA", "PH", "PR", "SV", "US", "VE"};

// The territory of a locale name: "US" of "en_US.UTF-8@euro".
std::string_view Territory(std::string_view name) {
  // A name without an underscore, such as "C", gives an empty view. The result points into `name`,
  // which must outlive it.
  const std::size_t start = name.find('_');
  if (start == std::string_view::npos) return {};
  const std::string_view rest = name.substr(start + 1);
  return rest.substr(0, rest.find_first_of(".@"));
}

// The empty name makes newlocale follow the environment. Nothing is returned when that locale
// cannot be loaded, which sends the caller to the table of territories; a loaded one gives Letter
// for 216 by 279 mm and A4 for any other size.
std::optional<QPageSize::PageSizeId> InstalledLocalePaper() {
  const locale_t locale = newlocale(LC_PAPER_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return std::nullopt;
  // The C library hands these numbers over as the pointer's value.
  const auto millimetres = [locale](nl_item item) {
    union {
      const char* string;
      unsigned int word;
    } value{};
    value.string = nl_langinfo_l(item, locale);
    return value.word;
  };
  const unsigned height = millimetres(_NL_PAPER_HEIGHT);
  const unsigned width = millimetres(_NL_PAPER_WIDTH);
  freelocale(locale);
  return height == 279 && width == 216 ? QPageSize::Letter : QPageSize::A4;
}

// An unset variable reads as empty, since a string cannot be built from a null pointer.
std::string LocaleVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// Upright A4 less margins of 10 mm leaves 190 by 277 mm: 190 / 90 gives 2 across, (277 - 12) / 40
// gives 6 down. A note of 5 mm makes that 265 / 45, or 5 down. At least one each way, however
// small the paper, which also keeps SheetPages from dividing by zero.
SheetGrid GridForArea(QSizeF millimetres, double noteHeight) {
  return {std::max(1, static_cast<int>(millimetres.width() / kCardWidth)),
          std::max(1, static_cast<int>((millimetres.height() - kHeaderHeight) /
                                       (kCardHeight + noteHeight)))};
}

QFont SheetFont(const char* family, double points) {
  QFont font(QString::fromLatin1(family));
  font.setPointSizeF(points);
  return font;
}

QFont PasswordFont(double points) {
  QFont font = SheetFont("Liberation Mono", points);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

QFont LabelFont(double points) { return SheetFont("Liberation Sans", points); }

// On a card 40 mm high the padding leaves 32 mm, so the limit of 34 counts only on higher cards.
double QrSide(const QRectF& card, bool codes) {
  return codes ? std::min(kQrLargest, card.height() - 2 * kPadding) : 0;
}

// For a card of 90 by 40 mm this is 82 mm without a code and 90 - 8 - (32 + 2) = 48 mm with one.
double TextRoom(const QRectF& card, bool codes) {
  return card.width() - 2 * kPadding - (codes ? QrSide(card, codes) + kQrGap : 0);
}

double NameLineStart(const SheetStyle& style) { return style.nameLabelWidth + 2; }
double NameRoom(const SheetStyle& style, const QRectF& card, bool codes) {
  return TextRoom(card, codes) - NameLineStart(style) - 1;
}

std::optional<NameLines> LayOutName(const PageMetrics& page, const SheetStyle& style,
                                    const QString& name, double room) {
  // Starts at the size that fits by proportion and goes down by half a point: from 8.2 it tries
  // 8.2, 7.7, 7.2 and then 7, where the loop ends.
  for (double points = std::max(kSmallestNamePoints, page.FittingPoints(name, room, style.name));;
       points = std::max(kSmallestNamePoints, points - 0.5)) {
    // The widths scale with the size only nearly, so a size a little smaller may be needed.
    QFont font = LabelFont(points);
    if (page.TextWidth(name, font) <= room) return NameLines{std::move(font), {name}};
    if (points <= kSmallestNamePoints) break;
  }
  QFont font = LabelFont(kSmallestNamePoints);
  QStringList lines = page.Wrapped(name, font, room);
  // Wrapped breaks even inside a word, so a long name always yields lines; more than two means
  // that it does not fit the card.
  if (lines.size() > 2) return std::nullopt;
  return NameLines{std::move(font), std::move(lines)};
}

// The variables are asked in the C library's own order of precedence, an empty one counting as
// unset. A territory outside the table, or none at all, gives A4.
QPageSize::PageSizeId PaperFromEnvironment() {
  if (const auto paper = InstalledLocalePaper()) return *paper;
  // A locale this machine lacks: its territory's paper, as the C library's tables give it.
  std::string name = LocaleVariable("LC_ALL");
  if (name.empty()) name = LocaleVariable("LC_PAPER");
  if (name.empty()) name = LocaleVariable("LANG");
  const std::string_view territory = Territory(name);
  return std::find(kLetterTerritories.begin(), kLetterTerritories.end(), territory) !=
                 kLetterTerritories.end()
             ? QPageSize::Letter
             : QPageSize::A4;
}

QPageLayout DefaultSheetLayout(QPageSize::PageSizeId paper) {
  return QPageLayout(QPageSize(paper), QPageLayout::Portrait,
                     QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter);
}

// Returns the index of the first name that LayOutName cannot place on the smallest card; empty
// names pass. The language matters because its label takes room from the name, and a QR template
// because its code does.
std::optional<std::size_t> FirstNameBeyondCards(std::span<const QString> names,
                                                const SheetOptions& options) {
  // Measured as the sheet's PDF sets text; nothing is written to the buffer.
  QBuffer nowhere;
  QPdfWriter writer(&nowhere);
  writer.setPageLayout(DefaultSheetLayout());
  const PageMetrics page(writer);
  const SheetWords words(options.language);
  const SheetStyle style(page, words);
  const double room =
      NameRoom(style, QRectF(0, 0, kCardWidth, kCardHeight), !options.qrTemplate.isEmpty());
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!names[i].isEmpty() && !LayOutName(page, style, names[i], room)) return i;
  return std::nullopt;
}

SheetGrid GridFor(const QPageLayout& layout) {
  return GridForArea(layout.paintRect(QPageLayout::Millimeter).size());
}

// Only the exception's type changes, so that callers meet a bad template as the same kind of error
// as the sheet's other failures.
void CheckSheetQrTemplate(const QString& qrTemplate) {
  try {
    CheckQrTemplate(qrTemplate.toStdString());
  } catch (const std::invalid_argument& error) {
    throw std::runtime_error(error.what());
  }
}

ChosenPages::ChosenPages(const QPagedPaintDevice& device, qint64 pages, const QLocale& locale,
                         qint64 pageLimit)
    : chosen_(device.pageRanges()) {
  // Counted through Wanted, so chosen pages beyond the sheet's end do not count: 2-4 and 9-12 of a
  // sheet of 10 pages give 4.
  for (qint64 number = 1; number <= pages; ++number) total_ += Wanted(number) ? 1 : 0;
  if (total_ == 0)
    throw std::runtime_error(QCoreApplication::translate("lintaro::PasswordSheet",
                                                         "В листе нет выбранных страниц: в нём %1")
                                 .arg(locale.toString(pages))
                                 .toStdString());
  // The limit caps only the total. Wanted still accepts later pages, so whoever paints must stop
  // at total(). A limit of 0 or less counts as 1.
  total_ = std::min(total_, std::max<qint64>(pageLimit, 1));
}

// Rounds up: 13 cards at 12 a page make (13 + 11) / 12 = 2 pages. No cards still make one page.
qint64 SheetPages(qint64 cards, const SheetGrid& grid) {
  return std::max<qint64>(1, (cards + grid.perPage() - 1) / grid.perPage());
}

qint64 SheetPageCount(qint64 cards, const QPageLayout& layout, const SheetOptions& options) {
  // The other layouts give each card a page of its own, so neither grid nor note matters to them.
  if (options.layout != SheetLayout::kCards) return std::max<qint64>(1, cards);
  QBuffer nowhere;
  QPdfWriter writer(&nowhere);
  writer.setPageLayout(layout);
  // The note's height depends on the width it wraps in, which a QR code narrows; a higher note may
  // leave fewer rows and so need more pages.
  const double note = CardNoteHeight(
      writer, options.note,
      TextRoom(QRectF(0, 0, kCardWidth, kCardHeight), !options.qrTemplate.isEmpty()));
  return SheetPages(cards, GridForArea(layout.paintRect(QPageLayout::Millimeter).size(), note));
}

}  // namespace lintaro
