// The hand-out sheet: the list as cut-out cards on pages, for a printer or a PDF file.
#pragma once

#include <QDate>
#include <QLocale>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "generation/decorations.h"

class QFile;
class QIODevice;
class QPagedPaintDevice;
class QPainter;

namespace lintaro {

// True for a line as Lintaro makes it: 1 to 30 letters of its tables in which
// vowels and consonants alternate.
bool IsPlainPassword(QStringView line);

// The reading aid printed under a password. A plain password's syllables ("o-si-vo-nep");
// for one that also has a capital, a digit, a symbol or the separators of groups, the
// syllables of each run of letters with every other character set apart by blanks in its
// place ("O-si 7 vo % nep", "o-siv - o-nep"). Empty for any other line.
QString Syllables(QStringView line);

// The count with its noun in the right Russian form: "1 пароль", "3 пароля", "5 паролей".
QString PasswordCount(qint64 count);

// A4 or Letter, as the locale's paper (LC_PAPER, in the C library's order LC_ALL, LC_PAPER,
// LANG) has it; for a locale not installed here, Letter in the territories whose locales use
// it (US, Canada, Mexico, …). A4 for the C locale and when none is set.
QPageSize::PageSizeId PaperFromEnvironment();

// The page a sheet starts with: `paper`, portrait, margins of 10 mm.
QPageLayout DefaultSheetLayout(QPageSize::PageSizeId paper = PaperFromEnvironment());

// One card of the sheet: a password and, when the list has names, its user's.
struct Card {
  QString name;  // empty: no name
  QString password;
  // The account's sign-in name where it differs from the name shown; empty: the name is
  // the login (a list of users). A letter shows both, a card both on its one name line.
  QString login{};

  // The name the person signs in with: a QR code's {user}.
  const QString& signInName() const { return login.isEmpty() ? name : login; }
};

// What the card's one name line shows: "NAME (LOGIN)" where both are given and differ, else
// the one given (CardNameLine).
QString CardNameLine(const Card& card);

// The cards of a sheet, read in order as many times as the sheet is painted.
class CardSource {
 public:
  virtual ~CardSource() = default;
  virtual qint64 count() const = 0;
  // Back to the first card.
  virtual void Rewind() = 0;
  // The next card; false after the last one.
  virtual bool Next(Card& card) = 0;
  // The length of every password, when all of them are plain passwords of one length.
  virtual std::optional<int> plainLength() const = 0;
};

// Cards held in memory. Its destructor and Clear() overwrite the strings it holds, since
// the passwords are secrets.
class CardList : public CardSource {
 public:
  CardList() = default;
  explicit CardList(std::vector<Card> cards);
  CardList(const CardList&) = delete;
  CardList& operator=(const CardList&) = delete;
  ~CardList() override;

  void Clear();

  qint64 count() const override { return static_cast<qint64>(cards_.size()); }
  void Rewind() override { next_ = 0; }
  bool Next(Card& card) override;
  std::optional<int> plainLength() const override { return length_; }

 private:
  std::vector<Card> cards_;
  std::size_t next_ = 0;
  std::optional<int> length_;
};

// The lines of a list file, opened once and then read a page at a time, so that
// memory stays the same however long the list is. Lines with nothing but blanks
// are not cards and are skipped. A file that starts with the header line "user,password"
// is a list of users: each line a name and its password as CSV (quoting undone), and the
// header no card; a line that is no such record is a card as it stands, without a name.
class PasswordList : public CardSource {
 public:
  // Told during the first reading of the file how far it has come; false cancels the opening.
  using ScanProgress = std::function<bool(qint64 bytesRead, qint64 size)>;

  // Nothing when `path` is not a file; throws std::runtime_error when it cannot be read, and
  // Error(kCancelled) when `progress` stopped the reading.
  static std::optional<PasswordList> Open(const QString& path, const ScanProgress& progress = {});

  PasswordList(PasswordList&&) noexcept;
  PasswordList& operator=(PasswordList&&) noexcept;
  ~PasswordList() override;

  qint64 count() const override { return count_; }
  std::optional<int> plainLength() const override { return length_; }
  // True for a list of users (the CSV header first).
  bool hasNames() const { return names_; }

  void Rewind() override;
  // The next card; its password the line as it stands, without its line end (a very long
  // one cut short and marked with "…"), or the record's fields for a list of users.
  bool Next(Card& card) override;

 private:
  explicit PasswordList(std::unique_ptr<QFile> file);
  void Scan(const ScanProgress& progress);
  // The next line that is not blank, without its line end; `cut` where it was too long.
  bool NextLine(QByteArray& bytes, bool& cut);
  [[noreturn]] void Fail() const;

  std::unique_ptr<QFile> file_;
  qint64 start_ = 0;  // where the cards start: after the header of a list of users
  bool names_ = false;
  qint64 count_ = 0;
  std::optional<int> length_;
};

// How a sheet sets its cards: cut-out cards on pages, a letter a page for each person, or a
// voucher a page 80 mm wide for a receipt printer.
enum class SheetLayout { kCards, kLetters, kReceipt };

// What a sheet shows besides its cards.
struct SheetOptions {
  QDate date{};  // in every page's header
  // The strength of the passwords, when the rules that made them are known: the header then
  // shows both figures. Without it, the header shows a strength only for a list of plain
  // passwords of one length.
  std::optional<Strength> strength{};
  // A seeded list: its letters tell nothing of its strength, so the header shows none.
  bool predictable = false;
  // Text for a QR code on each card, with {user} and {password} filled in (FillQrTemplate);
  // empty: no code.
  QString qrTemplate{};
  // The sheet's words: Russian or English.
  QLocale::Language language = QLocale::Russian;
  SheetLayout layout = SheetLayout::kCards;
  // The note under every password, a line each (CheckNoteLines' rules); empty: none.
  QStringList note{};
  // The passwords are to be changed at the first sign-in: each card and letter says so.
  bool mustChange = false;
};

// The first of `names` that would not stand whole on the smallest card of a sheet in the
// language of `options`, with a QR code when it has a template: neither on one line at
// 7 pt or larger nor on two at 7 pt. None when each does, and then each stands whole on
// every card of every sheet whose page is at least one card wide (a sheet with a name
// that does not throws when it comes to its card).
std::optional<std::size_t> FirstNameBeyondCards(std::span<const QString> names,
                                                const SheetOptions& options);

// How many cards a page holds across and down.
struct SheetGrid {
  int columns = 1;
  int rows = 1;
  int perPage() const { return columns * rows; }
};

// As many cards as fit the page's printable area at their smallest size (2 × 6
// on A4 and on Letter with the default margins).
SheetGrid GridFor(const QPageLayout& layout);

qint64 SheetPages(qint64 cards, const SheetGrid& grid);

// The pages of a sheet of `cards` cards in `options.layout` on `layout`: with the note's
// lines on every card, or a page for each person.
qint64 SheetPageCount(qint64 cards, const QPageLayout& layout, const SheetOptions& options);

// Told after each page the pages done and their total; false stops the sheet.
using PageProgress = std::function<bool(qint64 done, qint64 total)>;

// Paints the cards from the first one, a page at a time, on `device` through
// `painter`, which is active on it: the pages of the device's page ranges (all
// when it has none), at most `pageLimit` of them. The grid follows the device's
// printable area. False when `progress` stopped it; throws std::runtime_error when the
// ranges hold none of the sheet's pages or a card's QR code or name does not fit on it.
bool PaintSheet(QPainter& painter, QPagedPaintDevice& device, CardSource& cards,
                const SheetOptions& options, const PageProgress& progress = {},
                qint64 pageLimit = std::numeric_limits<qint64>::max());

// Writes the sheet as a PDF into `target` as the list itself is written: complete
// or not at all, readable by its owner only; only the `chosen` pages, if any.
// Throws Error (kWriteFile, kNotRegularFile, or kCancelled when `progress` stopped it,
// and then leaves no file) or std::runtime_error.
void WriteSheetPdf(const std::filesystem::path& target, CardSource& cards,
                   const QPageLayout& layout, const SheetOptions& options,
                   const PageProgress& progress = {}, const QPageRanges& chosen = {});

// Writes the sheet as a PDF to `out`, which is open for writing (a program's standard
// output). Throws Error(kCancelled) when `progress` stopped it, std::runtime_error when
// `out` takes the bytes no more.
void WriteSheetPdf(QIODevice& out, CardSource& cards, const QPageLayout& layout,
                   const SheetOptions& options, const PageProgress& progress = {});

}  // namespace lintaro
