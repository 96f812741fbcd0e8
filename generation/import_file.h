// Import files: the CSV that a sign-in system (Google Workspace, Microsoft Entra ID, Moodle,
// Canvas) takes to create accounts, read as it came and written again with passwords.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generation/error.h"
#include "generation/secret_bytes.h"

namespace lintaro {

// The system whose template the headers are, and so whose rules its passwords must meet.
enum class ImportSystem { kNone, kGoogle, kEntra, kMoodle, kCanvas };

// "google", "entra", "moodle", "canvas"; "none".
std::string_view ImportSystemName(ImportSystem system);

// Header names the user gives instead of the ones found; any case, blanks at either end
// ignored. A name column given so holds the whole name.
struct ImportColumnNames {
  std::optional<std::string> password{};
  std::optional<std::string> login{};
  std::optional<std::string> name{};
};

// A row whose password cell is empty: the account that gets a new password.
struct ImportPerson {
  std::size_t line = 0;              // where its record begins, from 1
  std::string login{};               // as the cell holds it, blanks at either end dropped
  std::vector<std::string> names{};  // its name cells, first and last or the whole name
  // The names joined by a space, or the login where the row has none.
  std::string ShownName() const;
};

// An import file as it came (RFC 4180; UTF-8 with or without a byte-order mark; CRLF or
// LF; cells separated by ',', ';' or a tab, whichever the header line holds most of;
// Entra's "version:v1.0" row before the header kept). Every row is checked as it is read:
// the login and name cells as a CSV list's names (no formula, control or invisible
// character; no two logins that LDAP and people take for one), and a row to fill must
// have a login and must not name a password hash function. Throws Error: kImportFile
// with its fault, kUserName for a login or name cell.
class ImportFile {
 public:
  // `file` names the content in errors ("-" for standard input).
  ImportFile(std::string_view content, const std::filesystem::path& file,
             const ImportColumnNames& columns = {});

  ImportSystem system() const { return system_; }
  char separator() const { return separator_; }
  // The rows with an empty password cell, in the file's order; blank rows are none.
  const std::vector<ImportPerson>& toFill() const { return toFill_; }
  // The rows that hold a password already and keep it.
  std::size_t filledBefore() const { return filledBefore_; }

  // The file with `passwords[i]` in the password cell of toFill()[i], every other byte as
  // it came; a cell is quoted where it was, or where the password holds the separator, a
  // quote or a line end. A row that ends before its password cell gets the separators up
  // to it. With `mustChange` (a Google file only), each row filled gets TRUE in its
  // "Change Password at Next Sign-In" cell; where the header has no such column it is
  // added at the end of the header and of every row that is not blank, empty for the rows
  // that keep their passwords. Throws std::invalid_argument for a count that does not
  // match, a password that a spreadsheet would read as a formula, or `mustChange` for a
  // file of another system.
  SecretBytes Filled(std::span<const std::string_view> passwords, bool mustChange = false) const;
  // Whether Filled can mark the passwords to be changed: throws Error kImportFile with the
  // line of a row that has more cells than the header where the column is to be added
  // after the header's last, since that row's cell there is already another's.
  void CheckMarkable() const;

 private:
  struct Cell {
    std::size_t begin = 0, end = 0;  // its bytes in the content, quotes included
    bool quoted = false;
  };
  struct Record {
    std::size_t line = 0;
    std::size_t end = 0;  // where its line end (or the content) begins
    std::vector<Cell> cells{};
  };
  // A text for the cell of a record in a column, in the order of the columns.
  struct Edit {
    std::size_t column = 0;
    std::string_view text{};
  };
  // A row that is not blank, and whether its password cell is to be filled.
  struct Row {
    Record record{};
    bool toFill = false;
  };

  std::string_view text() const { return {content_.data(), content_.size()}; }
  // What a cell holds, quotes taken off and doubled ones made single.
  std::string Value(const Cell& cell) const;
  // Whether a cell holds nothing but blanks; a password there is never copied to learn it.
  bool IsEmpty(const Cell& cell) const;
  // The cell of `record` in `column`, or empty where the row ends before it.
  std::string ValueAt(const Record& record, std::size_t column) const;
  std::vector<Record> Records(std::size_t start, const std::filesystem::path& file) const;
  void FindColumns(const Record& header, const ImportColumnNames& asked,
                   const std::filesystem::path& file);
  // Appends `record` to `out` from `copied` on, each edit's text in its cell.
  void WriteEdited(SecretBytes& out, std::size_t& copied, const Record& record,
                   std::span<const Edit> edits) const;

  // Wiped when it goes: the rows filled before hold passwords.
  SecretBytes content_;
  std::filesystem::path file_;
  char separator_ = ',';
  ImportSystem system_ = ImportSystem::kNone;
  std::size_t passwordColumn_ = 0;
  std::size_t loginColumn_ = 0;
  std::vector<std::size_t> nameColumns_;
  std::optional<std::size_t> hashColumn_;
  // Google's "Change Password at Next Sign-In".
  std::optional<std::size_t> mustChangeColumn_;
  Record header_;
  std::vector<Row> rows_;  // those to fill in the order of toFill_
  std::vector<ImportPerson> toFill_;
  std::size_t filledBefore_ = 0;
};

}  // namespace lintaro
