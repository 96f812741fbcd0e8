// The cards of a sheet: held in memory, or read from a list file a page at a time.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "generation/error.h"
#include "generation/handout_note.h"
#include "generation/user_list.h"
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
  // The header as the companion writes it, with either line end.
  QByteArray first = file_->readLine(64);
  if (first.endsWith("\r\n")) {
    first.chop(2);
  } else if (first.endsWith('\n')) {
    first.chop(1);
  }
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

}  // namespace lintaro
