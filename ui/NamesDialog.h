// The dialog that makes a password for each name of a list, shows the pairs, saves and
// prints them; the pairs live only in it.
#pragma once

#include <QDialog>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generation/avoid_words.h"
#include "generation/decorations.h"
#include "generation/user_list.h"

namespace Ui {
class TNamesDialog;
}  // namespace Ui

namespace lintaro {

struct NamePair {
  std::string name;
  std::string password;
};

// Pairs whose strings are overwritten when they go, as the passwords are secrets. Filled
// within the capacity reserved for them, so that no string is moved and left behind.
class NamePairs {
 public:
  NamePairs() = default;
  NamePairs(NamePairs&&) noexcept = default;
  NamePairs& operator=(NamePairs&& other) noexcept;
  NamePairs(const NamePairs&) = delete;
  NamePairs& operator=(const NamePairs&) = delete;
  ~NamePairs() { Wipe(); }

  void Reserve(std::size_t count) { pairs_.reserve(count); }
  void Add(std::string_view name, std::string_view password);
  void Wipe() noexcept;

  const std::vector<NamePair>& pairs() const { return pairs_; }

 private:
  std::vector<NamePair> pairs_;
};

// The names as both saved formats take them: the first name that either refuses (the
// earlier line when both do) throws its Error(kUserName); the list as CSV takes it.
UserList CheckedNames(std::string_view content);

// The pairs in `format`, header and line ends included, as the file they are saved to holds
// them; kAdLdif's records are those of `directory`.
void WritePairs(const std::filesystem::path& target, const NamePairs& pairs, UserListFormat format,
                const DirectoryRecords& directory = {});

class PairTable;

class NamesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit NamesDialog(QWidget* parent = nullptr);
  ~NamesDialog() override;

  // Closing in any way wipes the pairs.
  void done(int result) override;

 private slots:
  void OpenNamesClick();
  void RulesChanged();
  void CreateClick();
  void SaveClick();
  void SaveForServerClick();
  void PrintClick();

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
  void Wipe();

  std::unique_ptr<Ui::TNamesDialog> ui_;  // the form's components
  PairTable* table_;                      // the view's model, owned by the dialog
  // The names file as read, while the text shown from it is not edited: its bytes, not
  // their display, are what the names are checked from.
  std::optional<std::string> namesFile_;
  // The names text the pairs shown were made from, for each format to check it by its
  // own lines, and the strength of the rules and words they were made with.
  std::string madeNames_;
  Strength madeStrength_;
  bool running_ = false;
};

}  // namespace lintaro
