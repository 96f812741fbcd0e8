// The sheet of a run: its cards collected as the list is made, handed to the sheet
// program on a pipe, and its PDF put in place together with the list.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generation/decorations.h"
#include "generation/list_file.h"
#include "generation/secret_bytes.h"
#include "generation/split_folder.h"
#include "generation/user_list.h"

namespace lintaro {

// The sheet program as installed or built beside this program's own file; never
// looked up on PATH.
std::filesystem::path SheetProgramBesideThisProgram();

// Runs `program` with `args`, gives it `input` on standard input and hands what it writes
// on standard output to `output` as it comes. Throws std::runtime_error with the
// program's line of standard error where it fails, or with how it ended.
void RunSheetProgram(const std::filesystem::path& program, std::span<const std::string> args,
                     std::span<const char> input,
                     const std::function<void(std::span<const char>)>& output);

struct SheetRequest {
  std::filesystem::path file;  // "-" for standard output; unused with `split`
  std::optional<std::string> paper;
  std::optional<std::string> qr;
  // None for a seeded list, which is predictable whatever its letters.
  std::optional<Strength> strength;
  std::optional<std::string> layout;  // cards, letters or receipt
  std::optional<std::string> note;    // as given, its lines separated by "\n"
  // A folder to make with a PDF for each person, named from the logins (the names of
  // --users), in place of one sheet.
  std::optional<std::filesystem::path> split;
  // Each card asks for a new password at the first sign-in.
  bool mustChange = false;
  // Each card has the person's name and login (Add with a login, CheckNames with the
  // names), as the rows of an import file do.
  bool logins = false;
};

// One run's sheet. Made before the run, so that a missing program or a sheet file that
// cannot be replaced fails before any password is made.
class SheetRun {
 public:
  SheetRun(std::filesystem::path program, const SheetRequest& request);

  // Before any password is made: throws Error(kUserName) for the first of the names that
  // a card would not show whole, with its line, as the sheet program measures them.
  void CheckNames(const UserList& users) const;
  // The same for cards with logins: `names[i]` is the name shown beside the login
  // `logins.names[i]`, and the error names the two as the card shows them.
  void CheckNames(const UserList& logins, std::span<const std::string> names) const;
  // The run's eachPassword; `name` is the person's login.
  void Add(std::string_view name, std::string_view password);
  // A card with logins: the person's name as shown, and the login.
  void Add(std::string_view name, std::string_view login, std::string_view password);
  // Makes the sheet into its file, not yet in place, or into memory for standard output;
  // the cards go.
  void Make();
  // The sheet's file, put in place with the run's others by CommitInTurn; none for
  // standard output.
  AtomicFile* file() { return file_ ? &*file_ : nullptr; }
  // The folder of a PDF each, put in place by CommitWithSheet; none without `split`.
  SplitFolder* folder() { return folder_ ? &*folder_ : nullptr; }
  // The sheet Make made for standard output, to be written once the files are in place.
  std::span<const char> heldSheet() const { return held_; }

 private:
  void MakeEach();
  // Asks the sheet program which of `records` (names, or names and logins) a card cannot
  // show whole: its number from 1, 0 for none.
  std::size_t FirstBeyondCards(std::string_view records, std::size_t count) const;
  void Append(std::string_view field);
  std::filesystem::path program_;
  std::vector<std::string> args_;
  SecretBytes records_;
  std::optional<AtomicFile> file_;
  SecretBytes held_;
  std::optional<SplitFolder> folder_;
  std::vector<std::string> logins_;  // with a folder: the names of its files, in order
  bool withLogins_ = false;          // records of three fields: SheetRequest::logins
};

// Replaces `files` together (CommitInTurn) with the sheet's own file or folder: a folder
// first, and taken back where the files then fail.
void CommitWithSheet(std::vector<AtomicFile*> files, SheetRun* sheet);

}  // namespace lintaro
