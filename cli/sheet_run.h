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
  std::filesystem::path file;  // "-" for standard output
  std::optional<std::string> paper;
  std::optional<std::string> qr;
  // None for a seeded list, which is predictable whatever its letters.
  std::optional<Strength> strength;
};

// One run's sheet. Made before the run, so that a missing program or a sheet file that
// cannot be replaced fails before any password is made.
class SheetRun {
 public:
  SheetRun(std::filesystem::path program, const SheetRequest& request);

  // Before any password is made: throws Error(kUserName) for the first of the names that
  // a card would not show whole, with its line, as the sheet program measures them.
  void CheckNames(const UserList& users) const;
  // The run's eachPassword.
  void Add(std::string_view name, std::string_view password);
  // Makes the sheet into its file, not yet in place, or into memory for standard output;
  // the cards go.
  void Make();
  // The sheet's file, put in place with the run's others by CommitInTurn; none for
  // standard output.
  AtomicFile* file() { return file_ ? &*file_ : nullptr; }
  // The sheet Make made for standard output, to be written once the files are in place.
  std::span<const char> heldSheet() const { return held_; }

 private:
  std::filesystem::path program_;
  std::vector<std::string> args_;
  SecretBytes records_;
  std::optional<AtomicFile> file_;
  SecretBytes held_;
};

}  // namespace lintaro
