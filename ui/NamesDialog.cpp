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
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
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
#include <numeric>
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
#include "generation/handout_note.h"
#include "generation/import_file.h"
#include "generation/list_file.h"
#include "generation/password_hash.h"
#include "generation/sign_in_policy.h"
#include "generation/split_folder.h"
#include "sheet/password_sheet.h"
#include "translation.h"
#include "window_placement.h"

namespace lintaro {

namespace {

constexpr char kPairsFile[] = "passwords.csv";
constexpr char kSplitFolder[] = "letters";

// As long as KeePassXC leaves a copied password on the clipboard.
constexpr std::chrono::milliseconds kClipboardTimeout{30000};

QString Shown(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Writes into wiping storage, so that a PDF that carries a password leaves no copy as it
// grows, as a QBuffer's QByteArray would.
class SecretBytesDevice : public QIODevice {
 public:
  explicit SecretBytesDevice(SecretBytes& bytes) : bytes_(bytes) {}

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    bytes_.insert(bytes_.end(), data, data + size);
    return size;
  }

 private:
  SecretBytes& bytes_;
};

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

// A read-only table with a column for each of its headers.
class HeadedTable : public QAbstractTableModel {
 public:
  HeadedTable(QStringList headers, QObject* parent)
      : QAbstractTableModel(parent), headers_(std::move(headers)) {}

  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers_.size())
      return headers_.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
  }

 private:
  QStringList headers_;
};

}  // namespace

// The pairs as the read-only table shows them: name, password.
class PairTable : public HeadedTable {
 public:
  using HeadedTable::HeadedTable;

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

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const std::string_view text =
        index.column() == 0 ? pairs_.users.names.at(row) : pairs_.passwords.at(row).view();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
  }

 private:
  Pairs pairs_;
};

// An import file's rows to fill as the read-only table shows them: login, name, and the
// password drawn for each (none before Create).
class ImportTable : public HeadedTable {
 public:
  static constexpr int kPasswordColumn = 2;

  using HeadedTable::HeadedTable;

  void Open(ImportFile file, std::filesystem::path path) {
    beginResetModel();
    file_.emplace(std::move(file));
    path_ = std::move(path);
    passwords_.clear();
    endResetModel();
  }

  void Close() {
    beginResetModel();
    file_.reset();
    path_.clear();
    passwords_.clear();
    endResetModel();
  }

  // The passwords of the rows in their order, and the strength they were drawn with.
  void Fill(std::vector<SecretBytes> passwords, const Strength& strength) {
    if (!file_ || passwords.size() != file_->toFill().size())
      throw std::logic_error("one password for each row to fill");
    passwords_ = std::move(passwords);
    strength_ = strength;
    PasswordsChanged();
  }

  // The passwords go; the rows stay.
  void Unfill() {
    passwords_.clear();
    PasswordsChanged();
  }

  bool isOpen() const { return file_.has_value(); }
  bool filled() const { return !passwords_.empty(); }
  const ImportFile& file() const { return file_.value(); }
  const std::filesystem::path& path() const { return path_; }
  const Strength& strength() const { return strength_; }
  const std::vector<ImportPerson>& people() const { return file().toFill(); }

  std::string_view password(std::size_t row) const {
    if (row >= passwords_.size()) return {};
    return {passwords_[row].data(), passwords_[row].size()};
  }

  std::vector<std::string_view> passwords() const {
    std::vector<std::string_view> views;
    views.reserve(passwords_.size());
    for (std::size_t row = 0; row < passwords_.size(); ++row) views.push_back(password(row));
    return views;
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() || !file_ ? 0 : static_cast<int>(file_->toFill().size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const ImportPerson& person = people().at(row);
    if (index.column() == 0) return QString::fromStdString(person.login);
    if (index.column() == 1) return QString::fromStdString(person.ShownName());
    const std::string_view shown = password(row);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
  }

 private:
  void PasswordsChanged() {
    if (rowCount() > 0)
      emit dataChanged(index(0, kPasswordColumn), index(rowCount() - 1, kPasswordColumn));
  }

  std::optional<ImportFile> file_;
  std::filesystem::path path_;
  // Wiped when they go.
  std::vector<SecretBytes> passwords_;
  Strength strength_;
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

void WritePairs(const std::filesystem::path& target, const Pairs& pairs, UserListFormat format,
                const DirectoryRecords& directory) {
  AtomicFile file(target);
  WriteUserList(
      pairs, format, [&file](std::span<const char> bytes) { file.Write(bytes); }, directory);
  file.Commit();
}

NamesDialog::NamesDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TNamesDialog>()) {
  ui_->setupUi(this);
  table_ = new PairTable({ui_->Pairs->property("nameColumn").toString(),
                          ui_->Pairs->property("passwordColumn").toString()},
                         this);
  ui_->Pairs->setModel(table_);
  importTable_ = new ImportTable({ui_->Pairs->property("loginColumn").toString(),
                                  ui_->Pairs->property("nameColumn").toString(),
                                  ui_->Pairs->property("passwordColumn").toString()},
                                 this);
  formLength_ = ui_->Length->value();
  ui_->Pairs->installEventFilter(this);
  clipboardTimer_.setSingleShot(true);
  clipboardTimer_.setInterval(kClipboardTimeout);
  // A timer is no part of the form, so its one connection is made here.
  connect(&clipboardTimer_, &QTimer::timeout, this,
          [this] { Guarded([this] { TakePasswordOffClipboard(); }); });
  RulesChanged();
  CentreOnScreenWhenShown(this, OuterSize::Keep);
}

NamesDialog::~NamesDialog() {
  table_->Clear();
  importTable_->Close();
}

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
    const auto row = static_cast<std::size_t>(current.row());
    // A name is no secret: the view copies it as it always has.
    if (current.isValid() && current.column() == 1 && !importTable_->isOpen()) {
      Guarded([&] { CopyPassword(table_->pairs().passwords.at(row)); });
      return true;
    }
    if (current.isValid() && current.column() == ImportTable::kPasswordColumn &&
        importTable_->isOpen()) {
      Guarded([&] {
        if (importTable_->filled()) CopyPassword(importTable_->password(row));
      });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void NamesDialog::OpenNamesClick() {
  Guarded([this] { OpenNames(); });
}

void NamesDialog::OpenImportClick() {
  Guarded([this] { OpenImport(); });
}

void NamesDialog::RulesChanged() {
  Guarded([this] {
    if (importTable_->isOpen()) return ShowImportStrength();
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
  Guarded([this] { importTable_->isOpen() ? FillImport() : Create(); });
}

void NamesDialog::SaveClick() {
  Guarded([this] { importTable_->isOpen() ? SaveImport() : Save(); });
}

void NamesDialog::SaveForServerClick() {
  Guarded([this] { SaveForServer(); });
}

void NamesDialog::PrintClick() {
  Guarded([this] { importTable_->isOpen() ? PrintImport() : Print(); });
}

void NamesDialog::SplitClick() {
  Guarded([this] { SaveSplit(); });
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
  if (importTable_->isOpen()) {
    if (!MayDropPairs(tr("Заменить пароли, которые ещё не сохранены?"))) return;
    Wipe();
  }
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
  ui_->SplitButton->setEnabled(true);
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
  bool adTakes = true;
  for (const SecretString& password : pairs.passwords)
    adTakes = adTakes && MeetsAdComplexity(password);
  const bool mustChange = ui_->MustChange->isChecked();
  ServerSaveDialog choose(madeNames_, mustChange, adTakes, this);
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
  const Kind kind =
      server.format == UserListFormat::kHtpasswd ? Kind{tr("Файл htpasswd (*)"), "", ".htpasswd"}
      : IsLdif(server.format) ? Kind{tr("Записи LDIF (*.ldif)"), "ldif", "passwords.ldif"}
                              : Kind{tr("Строки для chpasswd -e (*.txt)"), "txt", "hashes.txt"};
  QFileDialog dialog(this, tr("Сохранить для сервера"), QDir::currentPath(), kind.filter);
  dialog.setObjectName(QStringLiteral("SaveServerDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QString::fromLatin1(kind.suffix));
  dialog.selectFile(QString::fromLatin1(kind.file));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string target = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
  // AD makes its own hashes: the records carry the passwords.
  if (server.format == UserListFormat::kAdLdif)
    return WritePairs(target, pairs, server.format,
                      {server.ldapBase, DefaultRdn(server.format), mustChange});
  // Opened first, so that a target it refuses costs no hashing.
  AtomicFile file(target);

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
  for (std::size_t i = 0; i < names.size(); ++i)
    cards.push_back({names[i], Shown(pairs.passwords[i])});
  // The list overwrites its copies when it goes.
  CardList list(std::move(cards));
  if (PrintCards(this, list, windowTitle(), pairs.strength, NoteLines(),
                 ui_->MustChange->isChecked()))
    kept_ = true;
}

QStringList NamesDialog::NoteLines() const {
  QString text = ui_->Note->toPlainText();
  // The line end after the last line is no line of its own.
  while (text.endsWith(u'\n')) text.chop(1);
  if (text.trimmed().isEmpty()) return {};
  const QStringList lines = text.split(u'\n');
  std::vector<std::string> checked;
  for (const QString& line : lines) checked.push_back(line.toStdString());
  try {
    CheckNoteLines(checked);
  } catch (const std::invalid_argument&) {
    throw std::runtime_error(
        tr("Заметка должна быть не длиннее трёх строк и 300 знаков, без табуляций и других "
           "управляющих знаков")
            .toStdString());
  }
  return lines;
}

void NamesDialog::SaveSplit() {
  const Pairs& pairs = table_->pairs();
  if (pairs.passwords.empty()) return;
  const QStringList note = NoteLines();
  QFileDialog dialog(this, tr("Новая папка для файлов PDF"), QDir::currentPath());
  dialog.setObjectName(QStringLiteral("SaveSplitDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.selectFile(QString::fromLatin1(kSplitFolder));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // Refused here, before any page, if it exists and is not empty.
  SplitFolder folder(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
  const std::vector<std::string> names = SplitFileNames(pairs.users.names, ".pdf");
  const SheetOptions options{.date = QDate::currentDate(),
                             .strength = pairs.strength,
                             .language = InterfaceLocale().language(),
                             .layout = SheetLayout::kLetters,
                             .note = note,
                             .mustChange = ui_->MustChange->isChecked()};
  for (std::size_t i = 0; i < pairs.passwords.size(); ++i) {
    CardList one(std::vector<Card>{
        {QString::fromStdString(pairs.users.names[i]), Shown(pairs.passwords[i])}});
    // The PDF carries the password.
    SecretBytes pdf;
    {
      SecretBytesDevice device(pdf);
      device.open(QIODevice::WriteOnly);
      WriteSheetPdf(device, one, DefaultSheetLayout(), options);
    }
    folder.Add(names[i], pdf);
  }
  folder.Commit();
  kept_ = true;
}

// The rules an import file's passwords are drawn by: the window's, under the floor of the
// sign-in policy that the file's system applies by default.
struct NamesDialog::ImportRules {
  std::optional<SignInPolicy> policy;
  PolicyFloor floor;
  PasswordRules rules;
  std::shared_ptr<const WordFilter> avoid;
  int length = 0;
};

namespace {

// What the passwords drawn for `people` are worth, as the companion's --entropy gives it:
// exact, or under the rule against the people's names the bound for the person it takes
// most from.
struct ImportStrength {
  Strength strength;
  std::optional<NameRuleStrength> names;
};

ImportStrength StrengthUnder(std::span<const ImportPerson> people, int length,
                             const PasswordRules& rules, const WordFilter* avoid, bool nameRule) {
  const StrengthLeft left = avoid
                                ? StrengthsLeft(*avoid, rules).at(static_cast<std::size_t>(length))
                                : StrengthLeft{1, PasswordStrength(length, rules)};
  if (!nameRule) return {left.strength, std::nullopt};
  const NameRuleStrength names =
      WorstNameRuleStrength(people, length, rules, left.strength, left.share);
  return {names.bound, names};
}

// DrawImportPasswords in blocks, reporting after each, so that a long run shows its progress
// and stops at a cancel.
std::vector<SecretBytes> DrawReporting(std::span<const ImportPerson> people, int length,
                                       const PasswordRules& rules, const WordFilter* avoid,
                                       bool nameRule, const ProgressCallback& progress) {
  constexpr std::size_t kBlock = 4096;
  std::vector<SecretBytes> passwords;
  passwords.reserve(people.size());
  for (std::size_t done = 0; done < people.size();) {
    const std::size_t count = std::min(kBlock, people.size() - done);
    for (SecretBytes& password :
         DrawImportPasswords(people.subspan(done, count), length, rules, avoid, nameRule))
      passwords.push_back(std::move(password));
    done += count;
    if (!progress(done, people.size())) throw Error(ErrorCategory::kCancelled);
  }
  return passwords;
}

// A card's name: the person's, with the login they sign in with.
QString CardName(const ImportPerson& person) {
  const std::string shown = person.ShownName();
  if (shown == person.login) return QString::fromStdString(shown);
  return QStringLiteral("%1 (%2)").arg(QString::fromStdString(shown),
                                       QString::fromStdString(person.login));
}

}  // namespace

NamesDialog::ImportRules NamesDialog::RulesForImport() const {
  ImportRules in;
  in.policy = PolicyOf(importTable_->file().system());
  in.floor = in.policy ? FloorOf(*in.policy) : PolicyFloor{};
  in.rules = in.policy ? WithPolicy(Rules(), *in.policy) : Rules();
  in.avoid = Avoid();
  if (in.floor.avoidWords && !in.avoid) in.avoid = WordFilter::BuiltIn();
  const int length = ui_->Length->value();
  // As the companion's -l: a length the user set below the policy's least is refused.
  in.length = in.policy ? LengthUnder(*in.policy, length, length != formLength_) : length;
  return in;
}

void NamesDialog::OpenImport() {
  const QString filter = tr("Файлы CSV (*.csv *.txt);;Все файлы (*)");
  QFileDialog dialog(this, tr("Открыть файл импорта"), QDir::currentPath(), filter);
  dialog.setObjectName(QStringLiteral("OpenImportDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString name = dialog.selectedFiles().front();
  const std::filesystem::path path = QFile::encodeName(name).toStdString();
  // Rows filled before hold passwords.
  const SecretString content = ReadSecretList(path);
  // Named as just chosen, so that the error box has room for the header it quotes.
  const QString shown = QFileInfo(name).fileName();
  ImportFile file(content, QFile::encodeName(shown).toStdString());
  if (file.toFill().empty())
    throw std::runtime_error(
        tr("В файле \"%1\" нет строк с пустым паролем").arg(shown).toStdString());
  if (!MayDropPairs(tr("Заменить пароли, которые ещё не сохранены?"))) return;
  Wipe();
  importTable_->Open(std::move(file), path);
  ShowModel(importTable_);
  ui_->Names->setEnabled(false);
  RulesChanged();
  FitImportColumns();
}

void NamesDialog::FillImport() {
  if (running_) return;
  const QScopedValueRollback busy(running_, true);
  const ImportRules in = RulesForImport();
  Validate(RunRequest{0, in.length}, in.rules, EmptyPasswords::kRefused);
  if (in.avoid) CheckShareLeft(in.length, *in.avoid);
  if (!MayDropPairs(tr("Заменить пароли, которые ещё не сохранены?"))) return;
  // What was drawn before goes now: a cancel leaves the rows without passwords.
  importTable_->Unfill();
  kept_ = false;
  ui_->SaveButton->setEnabled(false);
  ui_->PrintButton->setEnabled(false);
  const std::vector<ImportPerson>& people = importTable_->people();
  std::vector<SecretBytes> passwords;
  RunInBackground(this, RunKind::kPairs, [&](const ProgressCallback& progress) {
    passwords =
        DrawReporting(people, in.length, in.rules, in.avoid.get(), in.floor.nameRule, progress);
  });
  importTable_->Fill(
      std::move(passwords),
      StrengthUnder(people, in.length, in.rules, in.avoid.get(), in.floor.nameRule).strength);
  FitImportColumns();
  ui_->SaveButton->setEnabled(true);
  ui_->PrintButton->setEnabled(true);
}

void NamesDialog::SaveImport() {
  if (!importTable_->filled()) return;
  const QString source = QFile::decodeName(importTable_->path().c_str());
  QFileDialog dialog(this, tr("Сохранить файл импорта"), QFileInfo(source).absolutePath(),
                     tr("Файлы CSV (*.csv *.txt);;Все файлы (*)"));
  dialog.setObjectName(QStringLiteral("SaveImportDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QFileInfo(source).suffix());
  // Back where it came from, unless the user names another file.
  dialog.selectFile(source);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  AtomicFile file(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
  file.Write(importTable_->file().Filled(importTable_->passwords()));
  file.Commit();
  kept_ = true;
}

void NamesDialog::PrintImport() {
  if (!importTable_->filled()) return;
  const std::vector<ImportPerson>& people = importTable_->people();
  std::vector<QString> names;
  names.reserve(people.size());
  for (const ImportPerson& person : people) names.push_back(CardName(person));
  // Before any page, as for the pairs: a name no card shows whole is refused with its line.
  if (const auto beyond = FirstNameBeyondCards(names, {.language = InterfaceLocale().language()}))
    throw Error(ErrorCategory::kUserName, {.text = names[*beyond].toStdString(),
                                           .line = people[*beyond].line,
                                           .fault = NameFault::kTooLongForCard});
  std::vector<Card> cards;
  cards.reserve(people.size());
  for (std::size_t row = 0; row < people.size(); ++row) {
    const std::string_view password = importTable_->password(row);
    cards.push_back(
        {names[row], QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size()))});
  }
  CardList list(std::move(cards));
  if (PrintCards(this, list, windowTitle(), importTable_->strength())) kept_ = true;
}

void NamesDialog::ShowImportStrength() {
  const QLocale numbers = InterfaceLocale();
  ImportRules in;
  try {
    in = RulesForImport();
  } catch (const Error& error) {
    if (error.category() != ErrorCategory::kBelowPolicyLength) throw;
    ShowStrength(
        tr("по правилам %1 — не короче %2 символов")
            .arg(QString::fromStdString(error.data().text), numbers.toString(error.data().limit)));
    return;
  }
  if (in.length < MinimumLength(in.rules)) {
    ShowStrength(tr("с заглавной буквой — не короче %1 символов")
                     .arg(numbers.toString(MinimumLength(in.rules))));
    return;
  }
  const ImportStrength strength =
      StrengthUnder(importTable_->people(), in.length, in.rules, in.avoid.get(), in.floor.nameRule);
  const QString shannon = numbers.toString(strength.strength.shannon, 'f', 2);
  const QString worstCase = numbers.toString(strength.strength.worstCase, 'f', 2);
  if (!in.policy) {
    ShowStrength(tr("%1 бит (в худшем случае %2)").arg(shannon, worstCase));
  } else {
    const std::string_view name = SignInPolicyName(*in.policy);
    const QString policy = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (strength.names)
      ShowStrength(tr("не меньше %1 бит (в худшем случае не меньше %2) по правилам %3, "
                      "оценка для строки %4")
                       .arg(shannon, worstCase, policy, numbers.toString(strength.names->line)));
    else
      ShowStrength(
          tr("%1 бит (в худшем случае %2) по правилам %3").arg(shannon, worstCase, policy));
  }
}

void NamesDialog::CloseImport() {
  if (!importTable_->isOpen()) return;
  importTable_->Close();
  ShowModel(table_);
  ui_->Names->setEnabled(true);
  RulesChanged();
}

void NamesDialog::ShowModel(QAbstractItemModel* model) {
  QItemSelectionModel* selection = ui_->Pairs->selectionModel();
  ui_->Pairs->setModel(model);
  // The view gives each model a selection model of its own and keeps the old one.
  selection->deleteLater();
}

void NamesDialog::FitImportColumns() {
  const std::vector<ImportPerson>& people = importTable_->people();
  std::vector<std::string> shown;
  shown.reserve(people.size());
  std::array<std::vector<std::string_view>, 3> texts;
  for (auto& column : texts) column.reserve(people.size());
  for (std::size_t row = 0; row < people.size(); ++row) {
    shown.push_back(people[row].ShownName());
    texts[0].push_back(people[row].login);
    texts[1].push_back(shown.back());
    texts[ImportTable::kPasswordColumn].push_back(importTable_->password(row));
  }
  FitColumnsTo(texts);
}

void NamesDialog::FitColumns() {
  const Pairs& pairs = table_->pairs();
  std::vector<std::string_view> names(pairs.users.names.begin(), pairs.users.names.end());
  std::vector<std::string_view> passwords(pairs.passwords.begin(), pairs.passwords.end());
  FitColumnsTo(std::array{std::move(names), std::move(passwords)});
}

void NamesDialog::FitColumnsTo(std::span<const std::vector<std::string_view>> texts) {
  QTableView& view = *ui_->Pairs;
  QHeaderView& header = *view.horizontalHeader();
  // The header gives no column less than its smallest size.
  std::vector<int> widths;
  for (std::size_t column = 0; column < texts.size(); ++column)
    widths.push_back(qMax(header.minimumSectionSize(),
                          ColumnWidth(view, static_cast<int>(column), texts[column])));
  const int bar = view.verticalHeader()->length() > view.viewport()->height()
                      ? view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view)
                      : 0;
  const int needed = std::accumulate(widths.begin(), widths.end(), bar);
  const int inside = view.width() - 2 * view.frameWidth();
  // Where the screen has no room for all, the table scrolls sideways to whole passwords.
  const bool fits = needed <= inside + Widen(*this, needed - inside);
  header.setStretchLastSection(fits);
  // Stretched or not, the password column is never narrower than its width.
  for (std::size_t column = 0; column < widths.size(); ++column)
    header.resizeSection(static_cast<int>(column), widths[column]);
}

void NamesDialog::Wipe() {
  table_->Clear();
  CloseImport();
  kept_ = false;
  madeNames_.clear();
  ui_->SaveButton->setEnabled(false);
  ui_->ServerButton->setEnabled(false);
  ui_->PrintButton->setEnabled(false);
  ui_->SplitButton->setEnabled(false);
}

bool NamesDialog::MayDropPairs(const QString& question) {
  if (kept_ || (table_->size() == 0 && !importTable_->filled())) return true;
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

void NamesDialog::CopyPassword(std::string_view password) {
  auto data = std::make_unique<QMimeData>();
  data->setText(Shown(password));
  // Clipboard managers that honour the hint (KDE's, among others) keep no history of it.
  data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  copied_.clear();
  copied_.append(password);
  QApplication::clipboard()->setMimeData(data.release());
  clipboardTimer_.start();
}

void NamesDialog::TakePasswordOffClipboard() {
  clipboardTimer_.stop();
  if (copied_.empty()) return;
  // Something copied since is the user's, and stays.
  QClipboard* clipboard = QApplication::clipboard();
  if (clipboard->text() == Shown(copied_)) clipboard->clear();
  copied_.clear();
}

}  // namespace lintaro
