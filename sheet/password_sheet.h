// The hand-out sheet: the list as cut-out cards on pages, for a printer or a PDF file.
#pragma once

#include <QDate>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QString>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QFile;
class QLocale;
class QPagedPaintDevice;
class QPainter;

namespace lintaro {

// True for a line as Lintaro makes it: 1 to 30 letters of its tables in which
// vowels and consonants alternate.
bool IsPlainPassword(QStringView line);

// The reading aid printed under a password, its syllables ("o-si-vo-nep"); empty
// for a line that is not a plain password.
QString Syllables(QStringView line);

// The count with its noun in the right Russian form: "1 пароль", "3 пароля", "5 паролей".
QString PasswordCount(qint64 count);

// A4, or Letter where the locale measures in US units.
QPageSize::PageSizeId DefaultPaper(const QLocale& locale);

// The page a sheet starts with: the locale's paper, portrait, margins of 10 mm.
QPageLayout DefaultSheetLayout(const QLocale& locale);

// The lines of a list file, opened once and then read a page at a time, so that
// memory stays the same however long the list is. Lines with nothing but blanks
// are not cards and are skipped.
class PasswordList {
 public:
  // Nothing when `path` is not a file; throws std::runtime_error when it cannot be read.
  static std::optional<PasswordList> Open(const QString& path);

  PasswordList(PasswordList&&) noexcept;
  PasswordList& operator=(PasswordList&&) noexcept;
  ~PasswordList();

  qint64 count() const { return count_; }
  // The length of every line, when all of them are plain passwords of one length.
  std::optional<int> length() const { return length_; }

  // Back to the first line.
  void Rewind();
  // The next line as it stands, without its line end (a very long one cut short
  // and marked with "…"); false after the last one.
  bool Next(QString& line);

 private:
  explicit PasswordList(std::unique_ptr<QFile> file);
  void Scan();
  [[noreturn]] void Fail() const;

  std::unique_ptr<QFile> file_;
  qint64 count_ = 0;
  std::optional<int> length_;
};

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

// Told after each page the pages done and their total; false stops the sheet.
using PageProgress = std::function<bool(qint64 done, qint64 total)>;

// Paints the list from its first line, a page at a time, on `device` through
// `painter`, which is active on it: the pages of the device's page ranges (all
// when it has none), at most `pageLimit` of them. The grid follows the device's
// printable area; the header carries `date`. False when `progress` stopped it;
// throws std::runtime_error when the ranges hold none of the sheet's pages.
bool PaintSheet(QPainter& painter, QPagedPaintDevice& device, PasswordList& list, QDate date,
                const PageProgress& progress = {},
                qint64 pageLimit = std::numeric_limits<qint64>::max());

// Writes the sheet as a PDF into `target` as the list itself is written: complete
// or not at all, readable by its owner only; only the `chosen` pages, if any.
// Throws Error (kWriteFile, kNotRegularFile, or kCancelled when `progress` stopped it,
// and then leaves no file) or std::runtime_error.
void WriteSheetPdf(const std::filesystem::path& target, PasswordList& list,
                   const QPageLayout& layout, QDate date, const PageProgress& progress = {},
                   const QPageRanges& chosen = {});

}  // namespace lintaro
