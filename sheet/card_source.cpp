// The cards of a sheet: held in memory, or read from a list file a page at a time.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "generation/error.h"
#include "generation/handout_note.h"
#include "sheet/password_sheet.h"

namespace lintaro {

namespace {

// A longer line cannot be shown on a card anyway; the cap keeps one hostile line small.
constexpr qint64 kMaxLineBytes = 256;

}  // namespace

QString CardNameLine(const Card& card) {
  // A list's cards have no login: their names as they are, without a copy.
  if (card.login.isEmpty()) return card.name;
  return QString::fromStdString(CardNameLine(card.name.toStdString(), card.login.toStdString()));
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
    wipe(card.login);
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
  // The header exactly as the companion writes it, with either line end (and the byte-order
  // mark a spreadsheet may put before it).
  QByteArray first = file_->readLine(64);
  if (first.startsWith("\xEF\xBB\xBF")) first.remove(0, 3);
  names_ = first == "user,password\r\n" || first == "user,password\n" || first == "user,password";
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

namespace {

// A CSV record of two fields as the companion writes it (RFC 4180 quoting), or nothing.
std::optional<Card> ParseRecord(QStringView line) {
  std::array<QString, 2> fields;
  std::size_t field = 0;
  qsizetype i = 0;
  for (;;) {
    QString& text = fields[field];
    if (i < line.size() && line[i] == u'"') {
      for (++i;; ++i) {
        if (i >= line.size()) return std::nullopt;  // no closing quote
        if (line[i] == u'"') {
          if (i + 1 < line.size() && line[i + 1] == u'"') {
            text += u'"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          text += line[i];
        }
      }
    } else {
      while (i < line.size() && line[i] != u',' && line[i] != u'"') text += line[i++];
      if (i < line.size() && line[i] == u'"') return std::nullopt;
    }
    if (i >= line.size()) break;
    if (line[i] != u',' || ++field >= fields.size()) return std::nullopt;
    ++i;
  }
  if (field != 1 || fields[1].isEmpty()) return std::nullopt;
  return Card{std::move(fields[0]), std::move(fields[1])};
}

}  // namespace

bool PasswordList::Next(Card& card) {
  QString line;
  if (!NextLine(line)) return false;
  if (names_ && !line.endsWith(u'…')) {
    if (std::optional<Card> record = ParseRecord(line)) {
      card = *std::move(record);
      return true;
    }
  }
  card = Card{QString(), std::move(line)};
  return true;
}

bool PasswordList::NextLine(QString& line) {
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

}  // namespace lintaro
