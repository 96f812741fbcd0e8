// The names dialog's commands: the names checked, the pairs made off the window's thread,
// shown, saved and printed, and wiped when the dialog closes.
#include "NamesDialog.h"

#include "ui_NamesDialog.h"

#include <sodium.h>

#include <QAbstractTableModel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QScopedValueRollback>
#include <cerrno>
#include <stdexcept>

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

void WipeString(std::string& text) noexcept {
  sodium_memzero(text.data(), text.size());
  text.clear();
}

}  // namespace

// The pairs as the read-only table shows them: name, password.
class PairTable : public QAbstractTableModel {
 public:
  PairTable(QStringList headers, QObject* parent)
      : QAbstractTableModel(parent), headers_(std::move(headers)) {}

  void Set(NamePairs pairs) {
    beginResetModel();
    pairs_ = std::move(pairs);
    endResetModel();
  }

  void Clear() {
    beginResetModel();
    pairs_.Wipe();
    endResetModel();
  }

  const NamePairs& pairs() const { return pairs_; }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(pairs_.pairs().size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : 2;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
    const NamePair& pair = pairs_.pairs().at(static_cast<std::size_t>(index.row()));
    return QString::fromStdString(index.column() == 0 ? pair.name : pair.password);
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers_.size())
      return headers_.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
  }

 private:
  QStringList headers_;
  NamePairs pairs_;
};

NamePairs& NamePairs::operator=(NamePairs&& other) noexcept {
  if (this != &other) {
    Wipe();
    pairs_ = std::move(other.pairs_);
  }
  return *this;
}

void NamePairs::Add(std::string_view name, std::string_view password) {
  // Beyond the reserved capacity the vector would move the strings, leaving copies behind.
  if (pairs_.size() == pairs_.capacity()) throw std::logic_error("more pairs than reserved");
  pairs_.push_back({std::string(name), std::string(password)});
}

void NamePairs::Wipe() noexcept {
  for (NamePair& pair : pairs_) {
    WipeString(pair.name);
    WipeString(pair.password);
  }
  pairs_.clear();
}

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

void WritePairs(const std::filesystem::path& target, const NamePairs& pairs, UserListFormat format,
                const DirectoryRecords& directory) {
  AtomicFile file(target);
  // One block's room, written and wiped whenever the next record might not fit, so that
  // the buffer never grows with passwords in it.
  std::string block;
  block.reserve(kOutputBlockBytes);
  struct Wiped {
    std::string& text;
    ~Wiped() { WipeString(text); }
  } wiped{block};
  const auto flush = [&] {
    file.Write(block);
    sodium_memzero(block.data(), block.size());
    block.clear();
  };
  block.append(UserListHeader(format));
  for (const NamePair& pair : pairs.pairs()) {
    // Quoting at most doubles a field, with its quotes, separator and line end beside it; an
    // AD record's DN and UTF-16 password in base64 take at most four times their bytes,
    // with its fixed lines beside them.
    const std::size_t most =
        4 * (pair.name.size() + pair.password.size() + directory.base.size()) + 160;
    if (block.size() + most > block.capacity()) {
      flush();
      if (most > block.capacity()) block.reserve(most);
    }
    AppendUserRecord(block, format, pair.name, pair.password, directory);
  }
  flush();
  file.Commit();
}

NamesDialog::NamesDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TNamesDialog>()) {
  ui_->setupUi(this);
  table_ = new PairTable({ui_->Pairs->property("nameColumn").toString(),
                          ui_->Pairs->property("passwordColumn").toString()},
                         this);
  ui_->Pairs->setModel(table_);
  RulesChanged();
  CentreOnScreenWhenShown(this, OuterSize::Keep);
}

NamesDialog::~NamesDialog() { table_->Clear(); }

void NamesDialog::done(int result) {
  // A run's progress dialog is modal, so nothing closes this one while a run goes on.
  Wipe();
  QDialog::done(result);
}

void NamesDialog::OpenNamesClick() {
  Guarded([this] { OpenNames(); });
}

void NamesDialog::RulesChanged() {
  Guarded([this] {
    const PasswordRules rules = Rules();
    const int length = ui_->Length->value();
    if (length < MinimumLength(rules)) {
      ui_->Strength->setText(tr("с заглавной буквой — не короче %1 символов")
                                 .arg(InterfaceLocale().toString(MinimumLength(rules))));
      return;
    }
    const std::shared_ptr<const WordFilter> avoid = Avoid();
    const Strength strength =
        avoid ? StrengthsLeft(*avoid, rules).at(static_cast<std::size_t>(length)).strength
              : PasswordStrength(length, rules);
    const QLocale numbers = InterfaceLocale();
    ui_->Strength->setText(tr("%1 бит (в худшем случае %2)")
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
  std::string content = NamesContent();
  // What was made before goes now: a refused name or a cancel leaves no pairs at all.
  Wipe();
  NamePairs pairs;
  RunInBackground(this, RunKind::kPairs, [&](const ProgressCallback& progress) {
    UserList names = CheckedNames(content);
    request.count = static_cast<std::int32_t>(names.names.size());
    pairs.Reserve(names.names.size());
    GenerationOptions options;
    options.target = ListStream{.write = [](std::span<const char>) {}};
    options.rules = rules;
    options.users = std::move(names);
    options.avoid = avoid;
    options.progress = progress;
    options.eachPassword = [&pairs](std::string_view name, std::string_view password) {
      pairs.Add(name, password);
    };
    GeneratePasswordFile(request, options);
  });
  if (pairs.pairs().empty())
    throw std::runtime_error(
        tr("Нет имён: вставьте их по одному в строке или откройте файл имён").toStdString());
  table_->Set(std::move(pairs));
  madeNames_ = std::move(content);
  madeStrength_ =
      avoid ? StrengthsLeft(*avoid, rules).at(static_cast<std::size_t>(request.length)).strength
            : PasswordStrength(request.length, rules);
  ui_->SaveButton->setEnabled(true);
  ui_->ServerButton->setEnabled(true);
  ui_->PrintButton->setEnabled(true);
}

void NamesDialog::Save() {
  if (table_->pairs().pairs().empty()) return;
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
}

void NamesDialog::SaveForServer() {
  const std::vector<NamePair>& pairs = table_->pairs().pairs();
  if (pairs.empty()) return;
  bool adTakes = true;
  for (const NamePair& pair : pairs) adTakes = adTakes && MeetsAdComplexity(pair.password);
  const bool mustChange = ui_->MustChange->isChecked();
  ServerSaveDialog choose(madeNames_, mustChange, adTakes, this);
  if (choose.exec() != QDialog::Accepted) return;
  const ServerList server = choose.Choice();
  // The names as this format takes them, a refused one with its line in the names made from.
  const UserList names = ParseUserList(madeNames_, server.format);
  if (names.names.size() != pairs.size()) throw std::logic_error("names and pairs differ");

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
    return WritePairs(target, table_->pairs(), server.format,
                      {server.ldapBase, DefaultRdn(server.format), mustChange});
  // Opened first, so that a target it refuses costs no hashing.
  AtomicFile file(target);

  std::vector<std::string> passwords;
  struct Wiped {
    std::vector<std::string>& passwords;
    ~Wiped() {
      for (std::string& password : passwords) WipeString(password);
    }
  } wiped{passwords};
  passwords.reserve(pairs.size());
  for (const NamePair& pair : pairs) passwords.push_back(pair.password);
  std::string list;
  // HashAll's last report moves the run past its cancel, so a list made is written.
  RunInBackground(this, RunKind::kHashes, [&](const ProgressCallback& progress) {
    list = HashedUserList(names, passwords, server.method, server.ldapBase, progress);
  });
  file.Write(list);
  file.Commit();
}

void NamesDialog::Print() {
  const std::vector<NamePair>& pairs = table_->pairs().pairs();
  if (pairs.empty()) return;
  // Before any page, whatever paper the preview then chooses: a name that a card would not
  // show whole is refused with its line.
  std::vector<QString> names;
  names.reserve(pairs.size());
  for (const NamePair& pair : pairs) names.push_back(QString::fromStdString(pair.name));
  if (const auto beyond = FirstNameBeyondCards(names, {.language = InterfaceLocale().language()}))
    throw RefusedName(CheckedNames(madeNames_), *beyond, NameFault::kTooLongForCard);
  std::vector<Card> cards;
  cards.reserve(pairs.size());
  for (const NamePair& pair : pairs)
    cards.push_back({QString::fromStdString(pair.name), QString::fromStdString(pair.password)});
  // The list overwrites its copies when it goes.
  CardList list(std::move(cards));
  PrintCards(this, list, windowTitle(), madeStrength_, ui_->MustChange->isChecked());
}

void NamesDialog::Wipe() {
  table_->Clear();
  madeNames_.clear();
  ui_->SaveButton->setEnabled(false);
  ui_->ServerButton->setEnabled(false);
  ui_->PrintButton->setEnabled(false);
}

}  // namespace lintaro
