// The names dialog's commands: the names checked, the pairs made off the window's thread,
// shown, saved and printed, and wiped when the dialog closes.
#include "NamesDialog.h"

#include "ui_NamesDialog.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "ServerSaveDialog.h"
#include "SheetPreview.h"
#include "background_run.h"
#include "error_display.h"
#include "generation/generation_run.h"
#include "generation/list_file.h"
#include "generation/password_hash.h"
#include "sheet/password_sheet.h"
#include "translation.h"
#include "window_placement.h"

namespace lintaro {

namespace {

constexpr char kPairsFile[] = "passwords.csv";

// As long as KeePassXC leaves a copied password on the clipboard.
constexpr std::chrono::milliseconds kClipboardTimeout{30000};

}  // namespace

namespace {

// A text's width as the sum of its letters' advances, which kerning mostly narrows: much
// quicker than shaping it. An ASCII text is read byte by byte, so that no password is copied.
class WidthEstimate {
 public:
  explicit WidthEstimate(const QFont& font) : metrics_(font) { ascii_.fill(-1); }

  qreal operator()(std::string_view text) {
    qreal width = 0;
    for (const char byte : text) {
      const auto code = static_cast<unsigned char>(byte);
      if (code >= ascii_.size())
        return OfLetters(QString::fromUtf8(text.data(), qsizetype(text.size())));
      if (ascii_[code] < 0) ascii_[code] = metrics_.horizontalAdvance(QLatin1Char(byte));
      width += ascii_[code];
    }
    return width;
  }

 private:
  qreal OfLetters(const QString& text) {
    qreal width = 0;
    for (const QChar letter : text) {
      // Letters drawn as one: the text is measured as drawn.
      if (letter.isSurrogate() || letter.category() == QChar::Mark_NonSpacing)
        return metrics_.horizontalAdvance(text);
      auto advance = others_.find(letter.unicode());
      if (advance == others_.end())
        advance = others_.insert(letter.unicode(), metrics_.horizontalAdvance(letter));
      width += *advance;
    }
    return width;
  }

  QFontMetricsF metrics_;
  std::array<qreal, 128> ascii_;
  QHash<char16_t, qreal> others_;
};

// The width `view` needs for each cell of `column`, whose texts `texts` are, to show whole:
// that of its widest text as the view draws it, and of its header.
int ColumnWidth(const QTableView& view, int column, std::span<const std::string_view> texts) {
  const int header = view.horizontalHeader()->sectionSizeHint(column);
  if (texts.empty()) return header;
  // Shaping each of a school's names takes long: the widest estimates are measured as drawn.
  WidthEstimate estimate(view.font());
  std::vector<std::pair<qreal, int>> estimates;
  estimates.reserve(texts.size());
  for (std::size_t row = 0; row < texts.size(); ++row)
    estimates.emplace_back(estimate(texts[row]), static_cast<int>(row));
  const std::size_t measured = std::min<std::size_t>(estimates.size(), 64);
  std::partial_sort(estimates.begin(), estimates.begin() + measured, estimates.end(),
                    std::greater<>());
  int widest = header;
  for (std::size_t i = 0; i < measured; ++i)
    widest = qMax(widest,
                  view.sizeHintForIndex(view.model()->index(estimates[i].second, column)).width());
  // Beyond those measured, the widest estimate with the view's margins beside it.
  const auto [most, row] = estimates.front();
  const QModelIndex first = view.model()->index(row, column);
  const int margins = view.sizeHintForIndex(first).width() -
                      qCeil(QFontMetricsF(view.font()).horizontalAdvance(first.data().toString()));
  return qMax(widest, qCeil(most) + margins);
}

// Makes `window` up to `wider` pixels wider, as far as its screen has room, and keeps it on
// the screen; how much wider it became.
int Widen(QWidget& window, int wider) {
  const QScreen* screen = window.screen();
  if (wider <= 0 || !screen) return 0;
  const QRect area = screen->availableGeometry();
  const int frame = window.frameGeometry().width() - window.width();
  const int before = window.width();
  window.resize(qMax(before, qMin(before + wider, area.width() - frame)), window.height());
  const QRect outer = window.frameGeometry();
  if (outer.right() > area.right())
    window.move(qMax(area.left(), area.right() - outer.width() + 1), outer.top());
  return window.width() - before;
}

}  // namespace

// The pairs as the read-only table shows them: name, password.
class PairTable : public QAbstractTableModel {
 public:
  PairTable(QStringList headers, QObject* parent)
      : QAbstractTableModel(parent), headers_(std::move(headers)) {}

  void Set(Pairs pairs) {
    beginResetModel();
    pairs_ = std::move(pairs);
    endResetModel();
  }

  // The passwords' storage is wiped as it goes.
  void Clear() {
    beginResetModel();
    pairs_ = Pairs();
    endResetModel();
  }

  const Pairs& pairs() const { return pairs_; }
  std::size_t size() const { return pairs_.passwords.size(); }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : 2;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const std::string_view text =
        index.column() == 0 ? pairs_.users.names.at(row) : pairs_.passwords.at(row).view();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers_.size())
      return headers_.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
  }

 private:
  QStringList headers_;
  Pairs pairs_;
};

UserList CheckedNames(std::string_view content) {
  std::optional<Error> refused;
  UserList names;
  for (const UserListFormat format : {UserListFormat::kCsv, UserListFormat::kChpasswd}) {
    try {
      UserList checked = ParseUserList(content, format);
      if (format == UserListFormat::kCsv) names = std::move(checked);
    } catch (const Error& error) {
      if (!refused || error.data().line < refused->data().line) refused = error;
    }
  }
  if (refused) throw *refused;
  return names;
}

void WritePairs(const std::filesystem::path& target, const Pairs& pairs, UserListFormat format) {
  AtomicFile file(target);
  WriteUserList(pairs, format, [&file](std::span<const char> bytes) { file.Write(bytes); });
  file.Commit();
}

NamesDialog::NamesDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TNamesDialog>()) {
  ui_->setupUi(this);
  table_ = new PairTable({ui_->Pairs->property("nameColumn").toString(),
                          ui_->Pairs->property("passwordColumn").toString()},
                         this);
  ui_->Pairs->setModel(table_);
  ui_->Pairs->installEventFilter(this);
  clipboardTimer_.setSingleShot(true);
  clipboardTimer_.setInterval(kClipboardTimeout);
  // A timer is no part of the form, so its one connection is made here.
  connect(&clipboardTimer_, &QTimer::timeout, this,
          [this] { Guarded([this] { TakePasswordOffClipboard(); }); });
  RulesChanged();
  CentreOnScreenWhenShown(this, OuterSize::Keep);
}

NamesDialog::~NamesDialog() { table_->Clear(); }

void NamesDialog::done(int result) {
  // A run's progress dialog is modal, so nothing closes this one while a run goes on.
  Guarded([this] { TakePasswordOffClipboard(); });
  Wipe();
  QDialog::done(result);
}

void NamesDialog::reject() {
  bool close = false;
  Guarded([&] {
    close = MayDropPairs(tr("Закрыть окно? Пароли, которые ещё не сохранены, пропадут."));
  });
  if (close) QDialog::reject();
}

void NamesDialog::SetClipboardTimeout(std::chrono::milliseconds timeout) {
  clipboardTimer_.setInterval(timeout);
}

bool NamesDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Pairs && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    const QModelIndex current = ui_->Pairs->currentIndex();
    // A name is no secret: the view copies it as it always has.
    if (current.isValid() && current.column() == 1) {
      Guarded([&] { CopyPassword(static_cast<std::size_t>(current.row())); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void NamesDialog::OpenNamesClick() {
  Guarded([this] { OpenNames(); });
}

void NamesDialog::RulesChanged() {
  Guarded([this] {
    const PasswordRules rules = Rules();
    const int length = ui_->Length->value();
    if (length < MinimumLength(rules)) {
      ShowStrength(tr("с заглавной буквой — не короче %1 символов")
                       .arg(InterfaceLocale().toString(MinimumLength(rules))));
      return;
    }
    const Strength strength = PasswordStrength(length, rules, Avoid().get());
    const QLocale numbers = InterfaceLocale();
    ShowStrength(tr("%1 бит (в худшем случае %2)")
                     .arg(numbers.toString(strength.shannon, 'f', 2),
                          numbers.toString(strength.worstCase, 'f', 2)));
  });
}

void NamesDialog::CreateClick() {
  Guarded([this] { Create(); });
}

void NamesDialog::SaveClick() {
  Guarded([this] { Save(); });
}

void NamesDialog::SaveForServerClick() {
  Guarded([this] { SaveForServer(); });
}

void NamesDialog::PrintClick() {
  Guarded([this] { Print(); });
}

PasswordRules NamesDialog::Rules() const {
  PasswordRules rules;
  rules.upper = ui_->Capital->isChecked();
  rules.digit = ui_->Digit->isChecked();
  rules.symbol = ui_->Symbol->isChecked();
  rules.group = ui_->Groups->isChecked() ? ui_->GroupSize->value() : 0;
  return rules;
}

std::shared_ptr<const WordFilter> NamesDialog::Avoid() const {
  return ui_->Avoid->isChecked() ? WordFilter::BuiltIn() : nullptr;
}

std::string NamesDialog::NamesContent() const {
  if (namesFile_ && !ui_->Names->document()->isModified()) return *namesFile_;
  return ui_->Names->toPlainText().toStdString();
}

void NamesDialog::OpenNames() {
  QFileDialog dialog(this, tr("Открыть файл имён"), QDir::currentPath(),
                     tr("Текстовые файлы (*.txt);;Все файлы (*)"));
  dialog.setObjectName(QStringLiteral("OpenNamesDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString file = dialog.selectedFiles().front();
  std::string content = ReadNameList(QFile::encodeName(file).toStdString());
  ui_->Names->setPlainText(QString::fromStdString(content));
  ui_->Names->document()->setModified(false);
  namesFile_ = std::move(content);
}

void NamesDialog::Create() {
  // The run's modal dialog already blocks input; this stops a call from elsewhere.
  if (running_) return;
  const QScopedValueRollback busy(running_, true);
  const PasswordRules rules = Rules();
  const std::shared_ptr<const WordFilter> avoid = Avoid();
  RunRequest request{0, ui_->Length->value()};
  Validate(request, rules, EmptyPasswords::kRefused);
  if (avoid) CheckShareLeft(request.length, *avoid);
  if (!MayDropPairs(tr("Заменить пароли, которые ещё не сохранены?"))) return;
  std::string content = NamesContent();
  // What was made before goes now: a refused name or a cancel leaves no pairs at all.
  Wipe();
  Pairs pairs;
  RunInBackground(this, RunKind::kPairs, [&](const ProgressCallback& progress) {
    pairs = MakePairs(CheckedNames(content),
                      {.length = request.length, .rules = rules, .avoid = avoid}, progress);
  });
  if (pairs.passwords.empty())
    throw std::runtime_error(
        tr("Нет имён: вставьте их по одному в строке или откройте файл имён").toStdString());
  table_->Set(std::move(pairs));
  FitColumns();
  madeNames_ = std::move(content);
  ui_->SaveButton->setEnabled(true);
  ui_->ServerButton->setEnabled(true);
  ui_->PrintButton->setEnabled(true);
}

void NamesDialog::Save() {
  if (table_->size() == 0) return;
  const QString csv = tr("Список CSV (*.csv)");
  const QString chpasswd = tr("Строки для chpasswd (*.txt)");
  QFileDialog dialog(this, tr("Сохранить пароли"), QDir::currentPath(),
                     csv + QStringLiteral(";;") + chpasswd);
  dialog.setObjectName(QStringLiteral("SavePairsDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  dialog.selectFile(QString::fromLatin1(kPairsFile));
  // The suffix a bare name gets follows the format chosen.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
    dialog.setDefaultSuffix(filter == chpasswd ? QStringLiteral("txt") : QStringLiteral("csv"));
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The filter, not the name's suffix, says what the file is for.
  const UserListFormat format =
      dialog.selectedNameFilter() == chpasswd ? UserListFormat::kChpasswd : UserListFormat::kCsv;
  WritePairs(QFile::encodeName(dialog.selectedFiles().front()).toStdString(), table_->pairs(),
             format);
  kept_ = true;
}

void NamesDialog::SaveForServer() {
  const Pairs& pairs = table_->pairs();
  if (pairs.passwords.empty()) return;
  ServerSaveDialog choose(madeNames_, this);
  if (choose.exec() != QDialog::Accepted) return;
  const ServerList server = choose.Choice();
  // The names as this format takes them, a refused one with its line in the names made from.
  const UserList names = ParseUserList(madeNames_, server.format);
  if (names.names.size() != pairs.passwords.size())
    throw std::logic_error("names and pairs differ");

  struct Kind {
    QString filter;
    const char* suffix;
    const char* file;
  };
  const Kind kind = server.format == UserListFormat::kHtpasswd
                        ? Kind{tr("Файл htpasswd (*)"), "", ".htpasswd"}
                    : server.format == UserListFormat::kLdif
                        ? Kind{tr("Записи LDIF (*.ldif)"), "ldif", "passwords.ldif"}
                        : Kind{tr("Строки для chpasswd -e (*.txt)"), "txt", "hashes.txt"};
  QFileDialog dialog(this, tr("Сохранить для сервера"), QDir::currentPath(), kind.filter);
  dialog.setObjectName(QStringLiteral("SaveServerDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QString::fromLatin1(kind.suffix));
  dialog.selectFile(QString::fromLatin1(kind.file));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // Opened first, so that a target it refuses costs no hashing.
  AtomicFile file(QFile::encodeName(dialog.selectedFiles().front()).toStdString());

  std::string list;
  // HashAll's last report moves the run past its cancel, so a list made is written.
  RunInBackground(this, RunKind::kHashes, [&](const ProgressCallback& progress) {
    list = HashedUserList(names, pairs.passwords, server.method, server.ldapBase, progress);
  });
  file.Write(list);
  file.Commit();
}

void NamesDialog::Print() {
  const Pairs& pairs = table_->pairs();
  if (pairs.passwords.empty()) return;
  // Before any page, whatever paper the preview then chooses: a name that a card would not
  // show whole is refused with its line.
  std::vector<QString> names;
  names.reserve(pairs.users.names.size());
  for (const std::string& name : pairs.users.names) names.push_back(QString::fromStdString(name));
  if (const auto beyond = FirstNameBeyondCards(names, {.language = InterfaceLocale().language()}))
    throw RefusedName(pairs.users, *beyond, NameFault::kTooLongForCard);
  std::vector<Card> cards;
  cards.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const SecretString& password = pairs.passwords[i];
    cards.push_back({names[i], QString::fromUtf8(password.data(), qsizetype(password.size()))});
  }
  // The list overwrites its copies when it goes.
  CardList list(std::move(cards));
  if (PrintCards(this, list, windowTitle(), pairs.strength)) kept_ = true;
}

void NamesDialog::FitColumns() {
  QTableView& view = *ui_->Pairs;
  QHeaderView& header = *view.horizontalHeader();
  const Pairs& pairs = table_->pairs();
  const std::vector<std::string_view> names(pairs.users.names.begin(), pairs.users.names.end());
  const std::vector<std::string_view> passwords(pairs.passwords.begin(), pairs.passwords.end());
  // The header gives no column less than its smallest size.
  const int nameWidth = qMax(header.minimumSectionSize(), ColumnWidth(view, 0, names));
  const int passwordWidth = qMax(header.minimumSectionSize(), ColumnWidth(view, 1, passwords));
  const int bar = view.verticalHeader()->length() > view.viewport()->height()
                      ? view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view)
                      : 0;
  const int needed = nameWidth + passwordWidth + bar;
  const int inside = view.width() - 2 * view.frameWidth();
  // Where the screen has no room for both, the table scrolls sideways to whole passwords.
  const bool fits = needed <= inside + Widen(*this, needed - inside);
  header.setStretchLastSection(fits);
  header.resizeSection(0, nameWidth);
  // Stretched or not, the password column is never narrower than this.
  header.resizeSection(1, passwordWidth);
}

void NamesDialog::Wipe() {
  table_->Clear();
  kept_ = false;
  madeNames_.clear();
  ui_->SaveButton->setEnabled(false);
  ui_->ServerButton->setEnabled(false);
  ui_->PrintButton->setEnabled(false);
}

bool NamesDialog::MayDropPairs(const QString& question) {
  if (kept_ || table_->size() == 0) return true;
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kApplicationTitle), question,
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("DropPairsQuestion"));
  // Enter and Escape in the box keep the pairs.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void NamesDialog::ShowStrength(const QString& text) {
  ui_->Strength->setText(text);
  // The name says what the value is; a screen reader finds the figure here.
  ui_->Strength->setAccessibleDescription(text);
}

void NamesDialog::CopyPassword(std::size_t row) {
  const SecretString& password = table_->pairs().passwords.at(row);
  auto data = std::make_unique<QMimeData>();
  data->setText(QString::fromUtf8(password.data(), qsizetype(password.size())));
  // Clipboard managers that honour the hint (KDE's, among others) keep no history of it.
  data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  copied_ = password;
  QApplication::clipboard()->setMimeData(data.release());
  clipboardTimer_.start();
}

void NamesDialog::TakePasswordOffClipboard() {
  clipboardTimer_.stop();
  if (copied_.empty()) return;
  // Something copied since is the user's, and stays.
  QClipboard* clipboard = QApplication::clipboard();
  if (clipboard->text() == QString::fromUtf8(copied_.data(), qsizetype(copied_.size())))
    clipboard->clear();
  copied_.clear();
}

}  // namespace lintaro
