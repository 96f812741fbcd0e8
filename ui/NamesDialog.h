// The dialog that makes a password for each name of a list, shows the pairs, saves and
// prints them; the pairs live only in it.
#pragma once

#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generation/avoid_words.h"
#include "generation/decorations.h"
#include "generation/pairs.h"
#include "generation/secret_bytes.h"
#include "generation/user_list.h"

class QAbstractItemModel;

namespace Ui {
class TNamesDialog;
}  // namespace Ui

namespace lintaro {

// The names as both saved formats take them: the first name that either refuses (the
// earlier line when both do) throws its Error(kUserName); the list as CSV takes it.
UserList CheckedNames(std::string_view content);

// The pairs in `format`, header and line ends included, as the file they are saved to holds
// them; kAdLdif's records are those of `directory`.
void WritePairs(const std::filesystem::path& target, const Pairs& pairs, UserListFormat format,
                const DirectoryRecords& directory = {});

class PairTable;
class ImportTable;

class NamesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit NamesDialog(QWidget* parent = nullptr);
  ~NamesDialog() override;

  // Closing in any way wipes the pairs and takes a password copied from them off the
  // clipboard.
  void done(int result) override;
  // Escape, «Закрыть» and the title bar: over pairs neither saved nor printed, only once
  // the user agrees.
  void reject() override;

  // How long a password copied from the table stays on the clipboard.
  void SetClipboardTimeout(std::chrono::milliseconds timeout);

 protected:
  // The table's Copy key, so that a copied password can be taken off the clipboard again.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void OpenNamesClick();
  void OpenImportClick();
  void RulesChanged();
  void CreateClick();
  void SaveClick();
  void SaveForServerClick();
  void PrintClick();
  void SplitClick();

 private:
  PasswordRules Rules() const;
  // The built-in list when its box is ticked, else none.
  std::shared_ptr<const WordFilter> Avoid() const;
  std::string NamesContent() const;
  void OpenNames();
  void Create();
  void Save();
  void SaveForServer();
  void Print();
  // The columns as wide as their widest name and password, so that none is cut short: the
  // window grows for them, within its screen.
  void FitColumns();
  // A letter for each person, each a PDF of its own, in a new folder.
  void SaveSplit();
  // The note's lines as its field holds them, checked; none when it is empty.
  QStringList NoteLines() const;
  void Wipe();
  // Whether the pairs may go: none, or kept, or the user agrees to `question`.
  bool MayDropPairs(const QString& question);
  void ShowStrength(const QString& text);
  void CopyPassword(std::string_view password);
  // Clears the clipboard if it still holds the password copied from the table.
  void TakePasswordOffClipboard();

  // An import file's mode: while one is open, the table shows its rows to fill, Create
  // fills them under the sign-in policy of its system, Save writes the file back and Print
  // gives their cards; the names box and the formats of the pairs do not apply. Opening
  // names again, or another import file, leaves it.
  struct ImportRules;
  ImportRules RulesForImport() const;
  void OpenImport();
  void FillImport();
  void SaveImport();
  void PrintImport();
  void ShowImportStrength();
  // Back to the names: the import file and its passwords go.
  void CloseImport();
  void ShowModel(QAbstractItemModel* model);
  void FitImportColumns();
  // The columns as wide as their widest text of `texts`, as FitColumns says.
  void FitColumnsTo(std::span<const std::vector<std::string_view>> texts);

  std::unique_ptr<Ui::TNamesDialog> ui_;  // the form's components
  PairTable* table_;                      // the view's model, owned by the dialog
  ImportTable* importTable_;              // the view's model in an import file's mode
  // The form's length, which stands for none given: a policy raises it to its least.
  int formLength_ = 0;
  // The names file as read, while the text shown from it is not edited: its bytes, not
  // their display, are what the names are checked from.
  std::optional<std::string> namesFile_;
  // The names text the pairs shown were made from, for each format to check it by its
  // own lines.
  std::string madeNames_;
  // Whether the pairs shown were saved or printed, so that closing loses nothing.
  bool kept_ = false;
  // The password last copied from the table, while the clipboard may hold it.
  SecretString copied_;
  QTimer clipboardTimer_;
  bool running_ = false;
};

}  // namespace lintaro
