// The sheet's cards, pages and PDF file, and the list read a page at a time.
#include "sheet/password_sheet.h"

#include <langinfo.h>
#include <locale.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "generation/composer.h"
#include "generation/error.h"
#include "generation/generation_run.h"
#include "generation/list_file.h"
#include "generation/qr_template.h"
#include "generation/user_list.h"
#include "generation/version.h"
#include "sheet/interface_language.h"
#include "sheet/qr_code.h"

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

bool IsCapital(QChar c) { return c >= u'A' && c <= u'Z'; }

// A capital counts as its letter.
LetterClass ClassifyAnyCase(QChar c) {
  return Classify(IsCapital(c) ? QChar(c.unicode() - u'A' + u'a') : c);
}

// What besides letters a decorated or grouped password holds: a digit or symbol of the
// decorations, or a group separator (any printable ASCII character but a letter or digit).
bool IsDecoration(QChar c) {
  if (c.unicode() <= u' ' || c.unicode() > u'~') return false;
  const auto ascii = static_cast<char>(c.unicode());
  if (ascii >= '0' && ascii <= '9') return kDecorationDigits.find(ascii) != std::string_view::npos;
  return !(ascii >= 'a' && ascii <= 'z') && !(ascii >= 'A' && ascii <= 'Z');
}

// A syllable starts at each consonant that has a vowel after it; a last
// consonant closes the syllable before it.
void AppendSyllables(QString& out, QStringView letters) {
  for (qsizetype i = 0; i < letters.size(); ++i) {
    if (i > 0 && i + 1 < letters.size() && ClassifyAnyCase(letters[i]) == LetterClass::kConsonant)
      out += u'-';
    out += letters[i];
  }
}

// A longer line cannot be shown on a card anyway; the cap keeps one hostile line small.
constexpr qint64 kMaxLineBytes = 256;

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

  QPen Pen(double widthMillimetres, const QColor& colour) const {
    QPen pen(colour, widthMillimetres * unit_);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
  }

 protected:
  double unit() const { return unit_; }

 private:
  const QPaintDevice& device_;
  double unit_;  // device pixels per millimetre
};

// Draws on one page, in millimetres from the top left corner of its printable area.
class PagePainter : public PageMetrics {
 public:
  PagePainter(QPainter& painter, QPagedPaintDevice& device)
      : PageMetrics(device), painter_(painter) {}

  QRectF Rect(double x, double y, double width, double height) const {
    return {x * unit(), y * unit(), width * unit(), height * unit()};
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
    painter_.drawLine(from * unit(), to * unit());
  }

  // The dark modules as one filled path of squares, so that the code stays sharp at any
  // resolution.
  void Qr(const QrCode& code, QPointF topLeft, double module) {
    QPainterPath path;
    const double side = module * unit();
    for (int y = 0; y < code.width; ++y)
      for (int x = 0; x < code.width; ++x)
        if (code.Dark(x, y))
          path.addRect(topLeft.x() * unit() + x * side, topLeft.y() * unit() + y * side, side,
                       side);
    path.setFillRule(Qt::WindingFill);
    painter_.fillPath(path, Qt::black);
  }

 private:
  QPainter& painter_;
};

const QColor kInk(Qt::black);
const QColor kSoftInk(0x44, 0x44, 0x44);
const QColor kCutLine(0x88, 0x88, 0x88);

// The sheet's words in its language.
struct SheetWords {
  explicit SheetWords(QLocale::Language language)
      : language(language),
        locale(language),
        nameLabel(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "Имя:"))),
        number(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "№ %1"))),
        page(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "Страница %1 из %2"))),
        dateFormat(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "dd.MM.yyyy"))) {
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
};

// The faces, pens and label width that every page and card of a sheet share; a sheet
// of many pages would otherwise make them again for each card.
struct SheetStyle {
  SheetStyle(const PageMetrics& page, const SheetWords& words)
      : nameLabel(words.nameLabel),
        nameLabelWidth(page.TextWidth(nameLabel, label)),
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
  const QString nameLabel;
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

// The side of the QR code on a card of `card`'s size; 0 without codes.
double QrSide(const QRectF& card, bool codes) {
  return codes ? std::min(kQrLargest, card.height() - 2 * kPadding) : 0;
}

// The width of a card's texts: with a code they keep to its left.
double TextRoom(const QRectF& card, bool codes) {
  return card.width() - 2 * kPadding - (codes ? QrSide(card, codes) + kQrGap : 0);
}

// Where the name's line starts after its label, and the room the name has on it.
double NameLineStart(const SheetStyle& style) { return style.nameLabelWidth + 2; }
double NameRoom(const SheetStyle& style, const QRectF& card, bool codes) {
  return TextRoom(card, codes) - NameLineStart(style) - 1;
}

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
                                    const QString& name, double room) {
  for (double points = std::max(kSmallestNamePoints, page.FittingPoints(name, room, style.name));;
       points = std::max(kSmallestNamePoints, points - 0.5)) {
    // The widths scale with the size only nearly, so a size a little smaller may be needed.
    QFont font = LabelFont(points);
    if (page.TextWidth(name, font) <= room) return NameLines{std::move(font), {name}};
    if (points <= kSmallestNamePoints) break;
  }
  QFont font = LabelFont(kSmallestNamePoints);
  QStringList lines = page.Wrapped(name, font, room);
  if (lines.size() > 2) return std::nullopt;
  return NameLines{std::move(font), std::move(lines)};
}

void PaintCard(PagePainter& page, const SheetStyle& style, const SheetWords& words,
               const QRectF& card, const Card& content, qint64 number, const QrCode* code) {
  const QString& line = content.password;
  const double qrSide = QrSide(card, code != nullptr);
  const double width = TextRoom(card, code != nullptr);
  const double left = card.left() + kPadding;
  page.Text(QRectF(left, card.top() + 2.5, width, 4), Qt::AlignRight | Qt::AlignTop,
            words.number.arg(number), style.number, kSoftInk);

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
  const double lineStart = left + NameLineStart(style);
  const double lineEnd = left + width;
  page.Line({lineStart, nameLine}, {lineEnd, nameLine}, style.nameLine);
  if (!content.name.isEmpty()) {
    // On the line, up to its end; a second line stands above the first.
    const double room = NameRoom(style, card, code != nullptr);
    const std::optional<NameLines> name = LayOutName(page, style, content.name, room);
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

  if (code) {
    const double module = qrSide / (code->width + 2 * kQrQuietModules);
    const QPointF corner(card.right() - kPadding - qrSide + kQrQuietModules * module,
                         card.top() + (card.height() - qrSide) / 2 + kQrQuietModules * module);
    page.Qr(*code, corner, module);
  }
}

// The card's QR code from the sheet's template; throws when it does not fit on the card.
QrCode CardCode(const QString& tmpl, const Card& card, qint64 number, double side) {
  const std::string text =
      FillQrTemplate(tmpl.toStdString(), card.name.toStdString(), card.password.toStdString());
  std::optional<QrCode> code = EncodeQr(QByteArray::fromStdString(text));
  if (!code || side / (code->width + 2 * kQrQuietModules) < kQrSmallestModule)
    throw std::runtime_error(
        QCoreApplication::translate(
            "lintaro::PasswordSheet",
            "QR-код карточки № %1 не помещается на неё: в нём %2 байт, это слишком много")
            .arg(number)
            .arg(text.size())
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

// Paints the whole sheet on a PDF writer that writes to `device`; false when cancelled.
bool PaintPdf(QIODevice& device, CardSource& cards, const QPageLayout& layout,
              const SheetOptions& options, const PageProgress& progress, const QPageRanges& chosen,
              bool& started) {
  QPdfWriter writer(&device);
  writer.setPageLayout(layout);
  writer.setPageRanges(chosen);
  writer.setCreator(QStringLiteral("Lintaro " LINTARO_VERSION));
  writer.setTitle(
      SheetText(options.language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "Пароли Lintaro")));
  QPainter painter;
  started = painter.begin(&writer);
  if (!started) return true;
  if (!PaintSheet(painter, writer, cards, options, progress)) return false;
  painter.end();
  return true;
}

// The territories whose locales (in the C library's tables) print on Letter.
constexpr std::array<std::string_view, 14> kLetterTerritories{
    "BO", "CA", "CL", "CO", "CR", "GT", "MX", "NI", "PA", "PH", "PR", "SV", "US", "VE"};

// The territory of a locale name: "US" of "en_US.UTF-8@euro".
std::string_view Territory(std::string_view name) {
  const std::size_t start = name.find('_');
  if (start == std::string_view::npos) return {};
  const std::string_view rest = name.substr(start + 1);
  return rest.substr(0, rest.find_first_of(".@"));
}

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

std::string LocaleVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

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
  if (IsPlainPassword(line)) {
    QString split;
    AppendSyllables(split, line);
    return split;
  }
  if (line.size() > static_cast<qsizetype>(kMaxDecoratedBytes)) return {};
  // The letters, capitals among them, must alternate across the decorations as in a plain
  // password; a digit, symbol or separator stands apart in its place.
  LetterClass previous = LetterClass::kOther;
  int letters = 0;
  QString aid;
  qsizetype run = 0;
  const auto closeRun = [&](qsizetype end) {
    if (end > run) {
      if (!aid.isEmpty()) aid += u' ';
      AppendSyllables(aid, line.mid(run, end - run));
    }
  };
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    const LetterClass current = ClassifyAnyCase(c);
    if (current != LetterClass::kOther) {
      if (current == previous) return {};
      previous = current;
      ++letters;
      continue;
    }
    if (!IsDecoration(c)) return {};
    closeRun(i);
    if (!aid.isEmpty()) aid += u' ';
    aid += c;
    run = i + 1;
  }
  if (letters == 0 || letters > kPasswordLetters) return {};
  closeRun(line.size());
  return aid;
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

CardList::CardList(std::vector<Card> cards) : cards_(std::move(cards)) {
  bool oneLength = true;
  int length = -1;
  for (const Card& card : cards_) {
    if (!IsPlainPassword(card.password) || (length >= 0 && card.password.size() != length))
      oneLength = false;
    length = static_cast<int>(card.password.size());
  }
  if (oneLength && !cards_.empty()) length_ = length;
}

CardList::~CardList() { Clear(); }

void CardList::Clear() {
  const auto wipe = [](QString& text) {
    std::fill(text.begin(), text.end(), QChar());
    text.clear();
  };
  for (Card& card : cards_) {
    wipe(card.name);
    wipe(card.password);
  }
  cards_.clear();
  next_ = 0;
  length_.reset();
}

bool CardList::Next(Card& card) {
  if (next_ >= cards_.size()) return false;
  card = cards_[next_++];
  return true;
}

PasswordList::PasswordList(std::unique_ptr<QFile> file) : file_(std::move(file)) {}
PasswordList::PasswordList(PasswordList&&) noexcept = default;
PasswordList& PasswordList::operator=(PasswordList&&) noexcept = default;
PasswordList::~PasswordList() = default;

std::optional<PasswordList> PasswordList::Open(const QString& path, const ScanProgress& progress) {
  if (!QFileInfo(path).isFile()) return std::nullopt;
  PasswordList list(std::make_unique<QFile>(path));
  if (!list.file_->open(QIODevice::ReadOnly)) list.Fail();
  list.Scan(progress);
  return list;
}

void PasswordList::Fail() const {
  throw std::runtime_error(
      QCoreApplication::translate("lintaro::PasswordSheet", "Не удалось прочитать файл \"%1\": %2")
          .arg(file_->fileName(), file_->errorString())
          .toStdString());
}

void PasswordList::Scan(const ScanProgress& progress) {
  // The header as the companion writes it, with either line end.
  QByteArray first = file_->readLine(64);
  if (first.endsWith('\n')) first.chop(1);
  if (first.endsWith('\r')) first.chop(1);
  names_ = IsUserListHeader(std::string_view(first.constData(), std::size_t(first.size())));
  start_ = names_ ? file_->pos() : 0;
  Rewind();

  const qint64 size = file_->size();
  constexpr qint64 kReportBytes = 1 << 20;
  qint64 reported = 0;
  bool oneLength = true;
  int length = -1;
  Card card;
  for (; Next(card); ++count_) {
    const QString& password = card.password;
    if (!IsPlainPassword(password) || (length >= 0 && password.size() != length)) oneLength = false;
    length = static_cast<int>(password.size());
    if (progress && file_->pos() - reported >= kReportBytes) {
      reported = file_->pos();
      if (!progress(reported, size)) throw Error(ErrorCategory::kCancelled);
    }
  }
  if (progress && !progress(size, size)) throw Error(ErrorCategory::kCancelled);
  if (oneLength && count_ > 0) length_ = length;
  Rewind();
}

void PasswordList::Rewind() {
  if (!file_->seek(start_)) Fail();
}

bool PasswordList::Next(Card& card) {
  QByteArray bytes;
  bool cut = false;
  if (!NextLine(bytes, cut)) return false;
  // A line that ends as a cut one is marked is no record either.
  if (names_ && !cut && !bytes.endsWith("\xE2\x80\xA6")) {
    if (const std::optional<UserRecord> record =
            ParseUserRecord(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
      const SecretString& password = record->password;
      card = Card{QString::fromStdString(record->name),
                  QString::fromUtf8(password.data(), qsizetype(password.size()))};
      return true;
    }
  }
  QString line = QString::fromUtf8(bytes);
  if (cut) line += u'…';
  card = Card{QString(), std::move(line)};
  return true;
}

bool PasswordList::NextLine(QByteArray& bytes, bool& cut) {
  for (;;) {
    if (file_->atEnd()) return false;
    // Qt reads one byte less than it is given, room for a C string's end.
    bytes = file_->readLine(kMaxLineBytes + 1);
    if (bytes.isEmpty()) Fail();
    cut = false;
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
    return true;
  }
}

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

qint64 SheetPages(qint64 cards, const SheetGrid& grid) {
  return std::max<qint64>(1, (cards + grid.perPage() - 1) / grid.perPage());
}

bool PaintSheet(QPainter& painter, QPagedPaintDevice& device, CardSource& cards,
                const SheetOptions& options, const PageProgress& progress, qint64 pageLimit) {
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
  const SheetWords words(options.language);
  const SheetStyle style(page, words);
  const bool codes = !options.qrTemplate.isEmpty();
  if (codes) {
    try {
      CheckQrTemplate(options.qrTemplate.toStdString());
    } catch (const std::invalid_argument& error) {
      throw std::runtime_error(error.what());
    }
  }

  const QString dateText = options.date.toString(words.dateFormat);
  const QString countText = HeaderCount(cards, options, words);
  const qint64 pages = SheetPages(cards.count(), grid);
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
                                 .arg(words.locale.toString(pages))
                                 .toStdString());
  total = std::min(total, std::max<qint64>(pageLimit, 1));

  cards.Rewind();
  qint64 number = 0;
  qint64 done = 0;
  Card card;
  for (qint64 pageNumber = 1; pageNumber <= pages && done < total; ++pageNumber) {
    if (!wanted(pageNumber)) {
      for (int i = 0; i < grid.perPage() && cards.Next(card); ++i) ++number;
      continue;
    }
    if (done > 0 && !device.newPage())
      throw std::runtime_error(
          QCoreApplication::translate("lintaro::PasswordSheet", "Не удалось начать новую страницу")
              .toStdString());
    PaintHeader(page, style, dateText, countText,
                words.page.arg(words.locale.toString(pageNumber), words.locale.toString(pages)));
    int onPage = 0;
    while (onPage < grid.perPage() && cards.Next(card)) {
      const QRectF& cell = cells[static_cast<std::size_t>(onPage)];
      ++number;
      std::optional<QrCode> code;
      if (codes) code = CardCode(options.qrTemplate, card, number, QrSide(cell, true));
      PaintCard(page, style, words, cell, card, number, code ? &*code : nullptr);
      ++onPage;
    }
    PaintCuttingLines(page, style, cells, onPage, grid);
    ++done;
    if (progress && !progress(done, total)) return false;
  }
  return true;
}

void WriteSheetPdf(const std::filesystem::path& target, CardSource& cards,
                   const QPageLayout& layout, const SheetOptions& options,
                   const PageProgress& progress, const QPageRanges& chosen) {
  AtomicFile file(target);
  AtomicFileDevice device(file);
  bool started = false;
  const bool finished = PaintPdf(device, cards, layout, options, progress, chosen, started);
  if (!started) {
    device.Finish();
    throw Error(ErrorCategory::kWriteFile, {.file = target, .error = EIO});
  }
  if (!finished) throw Error(ErrorCategory::kCancelled);
  device.Finish();
  file.Commit();
}

void WriteSheetPdf(QIODevice& out, CardSource& cards, const QPageLayout& layout,
                   const SheetOptions& options, const PageProgress& progress) {
  bool started = false;
  const bool finished = PaintPdf(out, cards, layout, options, progress, {}, started);
  if (!started) throw std::runtime_error("cannot start the PDF");
  if (!finished) throw Error(ErrorCategory::kCancelled);
  if (const auto* file = qobject_cast<QFileDevice*>(&out)) {
    if (file->error() != QFileDevice::NoError)
      throw std::runtime_error(
          QCoreApplication::translate("lintaro::PasswordSheet", "Не удалось записать лист: %1")
              .arg(file->errorString())
              .toStdString());
  }
}

}  // namespace lintaro
