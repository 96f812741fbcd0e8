// Letters and receipt vouchers: a column of texts and a QR code for each person, measured and
// drawn by the same steps, so that a receipt's page is exactly as high as it needs.
#include "sheet/handout_layouts.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "generation/composer.h"
#include "generation/qr_template.h"
#include "sheet/interface_language.h"
#include "sheet/qr_code.h"
#include "sheet/sheet_layout.h"

namespace lintaro {

namespace {

// A receipt printer's roll, and the strip of it that its head prints on.
constexpr double kReceiptWidth = 80;
constexpr double kReceiptMargin = 4;
// A letter's texts keep this far inside the page's printable area.
constexpr double kLetterInset = 10;
// The side of a letter's and of a voucher's QR code.
constexpr double kLetterQrSide = 45;
constexpr double kReceiptQrSide = 44;
// The note's size on a card: the smallest that reads well on paper, as for names.
constexpr double kCardNotePoints = 7;

QFont Face(const char* family, double points, bool bold = false) {
  QFont font = SheetFont(family, points);
  font.setBold(bold);
  if (font.family() == QLatin1String("Liberation Mono")) {
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
  }
  return font;
}
QFont Sans(double points, bool bold = false) { return Face("Liberation Sans", points, bold); }
QFont Mono(double points) { return Face("Liberation Mono", points); }

// Sizes as the device sets text, in millimetres, with the fitting that letters and vouchers use.
class Paper : public PageMetrics {
 public:
  using PageMetrics::PageMetrics;

  // `font` made smaller until `text` fits `width`, but not below `smallest` points.
  QFont Fitted(const QString& text, QFont font, double width, double smallest) const {
    const double advance = TextWidth(text, font);
    if (advance <= width) return font;
    double points = std::max(smallest, font.pointSizeF() * width / advance);
    font.setPointSizeF(points);
    // The widths scale with the size only nearly.
    while (points > smallest && TextWidth(text, font) > width) {
      points = std::max(smallest, points - 0.25);
      font.setPointSizeF(points);
    }
    return font;
  }

  // `text` in lines no wider than `width`: between words, and inside a word only where the
  // word alone is wider. Nothing is left out.
  QStringList Lines(const QString& text, const QFont& font, double width) const {
    if (TextWidth(text, font) <= width) return {text};
    return Wrapped(text, font, width);
  }
};

// Texts and a code stacked from the top of a column; without a painter it only measures.
class Column {
 public:
  Column(QPainter* painter, const Paper& paper, double left, double width)
      : painter_(painter), paper_(paper), left_(left), width_(width) {}

  double height() const { return y_; }
  double width() const { return width_; }
  void Gap(double millimetres) { y_ += millimetres; }

  void Lines(const QStringList& lines, const QFont& font, const QColor& colour, Qt::Alignment align,
             double indent = 0) {
    const double spacing = paper_.LineSpacing(font);
    for (const QString& line : lines) {
      if (painter_) {
        painter_->setFont(font);
        painter_->setPen(colour);
        painter_->drawText(Pixels(left_ + indent, y_, width_ - indent, spacing),
                           int(align | Qt::AlignVCenter), line);
      }
      y_ += spacing;
    }
  }

  void Wrapped(const QString& text, const QFont& font, const QColor& colour, Qt::Alignment align,
               double indent = 0) {
    Lines(paper_.Lines(text, font, width_ - indent), font, colour, align, indent);
  }

  // A label in its own column and the value beside it, wrapped to the room left.
  void Labelled(const QString& label, const QString& value, double labelWidth) {
    const QFont labelFont = Sans(11);
    const QFont valueFont = Sans(13);
    if (painter_) {
      painter_->setFont(labelFont);
      painter_->setPen(kSoftInk);
      painter_->drawText(Pixels(left_, y_, labelWidth, paper_.LineSpacing(valueFont)),
                         int(Qt::AlignLeft | Qt::AlignVCenter), label);
    }
    Wrapped(value, valueFont, kInk, Qt::AlignLeft, labelWidth);
  }

  // The code as squares of `side` with its quiet zone, at the left or centred.
  void Qr(const QrCode& code, double side, Qt::Alignment align) {
    const double left = align & Qt::AlignHCenter ? left_ + (width_ - side) / 2 : left_;
    if (painter_) {
      const double module = side / (code.width + 2 * kQrQuietModules) * paper_.unit();
      const double x0 = left * paper_.unit() + kQrQuietModules * module;
      const double y0 = y_ * paper_.unit() + kQrQuietModules * module;
      // A row's run of dark modules as one rectangle: far fewer shapes than squares.
      QPainterPath path;
      path.setFillRule(Qt::WindingFill);
      for (int y = 0; y < code.width; ++y) {
        for (int x = 0; x < code.width;) {
          if (!code.Dark(x, y)) {
            ++x;
            continue;
          }
          const int start = x;
          while (x < code.width && code.Dark(x, y)) ++x;
          path.addRect(x0 + start * module, y0 + y * module, (x - start) * module, module);
        }
      }
      painter_->fillPath(path, Qt::black);
    }
    y_ += side;
  }

 private:
  QRectF Pixels(double x, double y, double width, double height) const {
    const double unit = paper_.unit();
    return {x * unit, y * unit, width * unit, height * unit};
  }

  QPainter* painter_;
  const Paper& paper_;
  double left_;
  double width_;
  double y_ = 0;
};

// The words of letters and vouchers in the sheet's language.
struct HandoutWords {
  explicit HandoutWords(QLocale::Language language)
      : language(language),
        locale(language),
        heading(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "Ваш пароль"))),
        nameLabel(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "Имя:"))),
        loginLabel(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "Логин:"))),
        passwordLabel(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "Пароль:"))),
        mustChange(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet",
                                                         "Смените этот пароль при первом входе"))),
        dateFormat(SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "dd.MM.yyyy"))) {
  }

  // What the letter says of the password's strength; empty where nothing is known.
  QString Strength(const SheetOptions& options, const QString& password) const {
    if (options.predictable)
      return SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet",
                                                   "Пароль из предсказуемого списка: он не "
                                                   "годится для настоящих секретов"));
    const auto bits = [this](double value) { return locale.toString(value, 'f', 2); };
    if (options.strength)
      return SheetText(language, QT_TRANSLATE_NOOP("lintaro::PasswordSheet",
                                                   "Стойкость пароля: %1 бит (в худшем случае %2)"))
          .arg(bits(options.strength->shannon), bits(options.strength->worstCase));
    if (IsPlainPassword(password))
      return SheetText(language,
                       QT_TRANSLATE_NOOP("lintaro::PasswordSheet", "Стойкость пароля: %1 бит"))
          .arg(bits(PasswordEntropyBits(static_cast<int>(password.size()))));
    return {};
  }

  const QLocale::Language language;
  const QLocale locale;
  const QString heading;
  const QString nameLabel;
  const QString loginLabel;
  const QString passwordLabel;
  const QString mustChange;
  const QString dateFormat;
};

// One person's code and the text it holds, as the template gives it.
struct Code {
  QString text;
  QrCode code;
};

std::optional<Code> MakeCode(const SheetOptions& options, const Card& card, qint64 number,
                             double side) {
  if (options.qrTemplate.isEmpty()) return std::nullopt;
  const std::string text =
      FillQrTemplate(options.qrTemplate.toStdString(), card.signInName().toStdString(),
                     card.password.toStdString());
  std::optional<QrCode> code = EncodeQr(QByteArray::fromStdString(text));
  if (!code || side / (code->width + 2 * kQrQuietModules) < kQrSmallestModule)
    throw std::runtime_error(
        QCoreApplication::translate(
            "lintaro::PasswordSheet",
            "QR-код страницы № %1 не помещается на неё: в нём %2 байт, это слишком много")
            .arg(number)
            .arg(text.size())
            .toStdString());
  return Code{QString::fromStdString(text), *std::move(code)};
}

// The password as large as it fits, with its reading aid; a line of other text wrapped at
// the smallest size, whole.
void PasswordLines(Column& column, const Paper& paper, const QString& password, double largest,
                   double smallest, Qt::Alignment align) {
  const QFont font = paper.Fitted(password, Mono(largest), column.width(), smallest);
  column.Wrapped(password, font, kInk, align);
  const QString aid = Syllables(password);
  if (!aid.isEmpty())
    column.Lines({aid}, paper.Fitted(aid, Mono(largest / 2), column.width(), smallest / 2),
                 kSoftInk, align);
}

void Letter(Column& column, const Paper& paper, const HandoutWords& words,
            const SheetOptions& options, const Card& card, const std::optional<Code>& code) {
  column.Lines({options.date.toString(words.dateFormat)}, Sans(10), kSoftInk, Qt::AlignRight);
  column.Gap(6);
  column.Wrapped(words.heading, Sans(18, true), kInk, Qt::AlignLeft);
  column.Gap(5);
  const double labelWidth = std::max({paper.TextWidth(words.nameLabel, Sans(11)),
                                      paper.TextWidth(words.loginLabel, Sans(11)),
                                      paper.TextWidth(words.passwordLabel, Sans(11))}) +
                            4;
  const QString& login = card.signInName();
  // A row with no name of its own has its login for a name: shown once.
  if (!card.login.isEmpty() && !card.name.isEmpty() && card.name != card.login)
    column.Labelled(words.nameLabel, card.name, labelWidth);
  if (!login.isEmpty()) column.Labelled(words.loginLabel, login, labelWidth);
  column.Gap(4);
  column.Lines({words.passwordLabel}, Sans(11), kSoftInk, Qt::AlignLeft);
  PasswordLines(column, paper, card.password, 30, 12, Qt::AlignLeft);
  // The account's own rule, where it has one.
  if (options.mustChange) {
    column.Gap(3);
    column.Wrapped(words.mustChange, Sans(12, true), kInk, Qt::AlignLeft);
  }
  if (!options.note.isEmpty()) {
    column.Gap(5);
    for (const QString& line : options.note) column.Wrapped(line, Sans(12), kInk, Qt::AlignLeft);
  }
  if (code) {
    column.Gap(6);
    column.Qr(code->code, kLetterQrSide, Qt::AlignLeft);
    column.Gap(1);
    column.Wrapped(code->text, Mono(9), kInk, Qt::AlignLeft);
  }
  if (const QString strength = words.Strength(options, card.password); !strength.isEmpty()) {
    column.Gap(6);
    column.Wrapped(strength, Sans(10), kSoftInk, Qt::AlignLeft);
  }
}

void Voucher(Column& column, const Paper& paper, const SheetOptions& options, const Card& card,
             const std::optional<Code>& code) {
  PasswordLines(column, paper, card.password, 22, 9, Qt::AlignHCenter);
  if (!card.name.isEmpty()) {
    column.Gap(1.5);
    column.Wrapped(card.name, Sans(10), kInk, Qt::AlignHCenter);
  }
  if (!options.note.isEmpty()) {
    column.Gap(2);
    for (const QString& line : options.note) column.Wrapped(line, Sans(9), kInk, Qt::AlignHCenter);
  }
  if (code) {
    column.Gap(3);
    column.Qr(code->code, std::min(kReceiptQrSide, column.width()), Qt::AlignHCenter);
    column.Gap(1);
    column.Wrapped(code->text, Mono(8), kInk, Qt::AlignHCenter);
  }
  column.Gap(2);
}

}  // namespace

QPageLayout HandoutPageLayout(CardSource& cards, const QPageLayout& paper,
                              const SheetOptions& options) {
  if (options.layout != SheetLayout::kReceipt) return paper;
  const auto page = [](double height) {
    return QPageLayout(QPageSize(QSizeF(kReceiptWidth, height), QPageSize::Millimeter, QString(),
                                 QPageSize::ExactMatch),
                       QPageLayout::Portrait,
                       QMarginsF(kReceiptMargin, kReceiptMargin, kReceiptMargin, kReceiptMargin),
                       QPageLayout::Millimeter);
  };
  // Measured as the sheet's PDF sets text; nothing is written to the buffer.
  QBuffer nowhere;
  QPdfWriter writer(&nowhere);
  writer.setPageLayout(page(200));
  const Paper measure(writer);
  double tallest = 0;
  cards.Rewind();
  Card card;
  for (qint64 number = 1; cards.Next(card); ++number) {
    Column column(nullptr, measure, 0, kReceiptWidth - 2 * kReceiptMargin);
    Voucher(column, measure, options, card,
            MakeCode(options, card, number, std::min(kReceiptQrSide, column.width())));
    tallest = std::max(tallest, column.height());
  }
  cards.Rewind();
  // Room for a printer's rounding, and a page at least as high as its margins need.
  return page(std::max(tallest, 10.0) + 2 * kReceiptMargin + 1);
}

double CardNoteHeight(const QPaintDevice& device, const QStringList& note, double width) {
  const Paper paper(device);
  Column column(nullptr, paper, 0, width);
  for (const QString& line : note) column.Wrapped(line, Sans(kCardNotePoints), kInk, Qt::AlignLeft);
  return column.height();
}

void PaintCardNote(QPainter& painter, const QPaintDevice& device, const QRectF& area,
                   const QStringList& note) {
  const Paper paper(device);
  Column column(&painter, paper, area.left(), area.width());
  column.Gap(area.top());
  for (const QString& line : note)
    column.Wrapped(line, Sans(kCardNotePoints), kSoftInk, Qt::AlignLeft);
}

bool PaintHandouts(QPainter& painter, QPagedPaintDevice& device, CardSource& cards,
                   const SheetOptions& options, const PageProgress& progress, qint64 pageLimit) {
  const Paper paper(device);
  const HandoutWords words(options.language);
  if (!options.qrTemplate.isEmpty()) CheckSheetQrTemplate(options.qrTemplate);
  const bool letters = options.layout == SheetLayout::kLetters;
  // An empty sheet still has its one page.
  const qint64 pages = std::max<qint64>(1, cards.count());
  const ChosenPages chosen(device, pages, words.locale, pageLimit);
  const qint64 total = chosen.total();

  cards.Rewind();
  Card card;
  qint64 done = 0;
  for (qint64 number = 1; number <= pages && done < total; ++number) {
    const bool any = cards.Next(card);
    if (!chosen.Wanted(number)) continue;
    if (done > 0 && !device.newPage())
      throw std::runtime_error(
          QCoreApplication::translate("lintaro::PasswordSheet", "Не удалось начать новую страницу")
              .toStdString());
    if (any) {
      const double left = letters ? kLetterInset : 0;
      Column column(&painter, paper, left, paper.area().width() - 2 * left);
      const double side = letters ? kLetterQrSide : std::min(kReceiptQrSide, column.width());
      const std::optional<Code> code = MakeCode(options, card, number, side);
      if (letters) {
        column.Gap(kLetterInset / 2);
        Letter(column, paper, words, options, card, code);
      } else {
        Voucher(column, paper, options, card, code);
      }
    }
    ++done;
    if (progress && !progress(done, total)) return false;
  }
  return true;
}

}  // namespace lintaro
