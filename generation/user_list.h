// Lists of user names with a password each: the names read and checked, the records written.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lintaro {

enum class UserListFormat {
  kCsv,       // a header "user,password", RFC 4180 quoting, CRLF
  kChpasswd,  // "user:password", LF: chpasswd(8) would take a CR as part of the password
};

// A name the format cannot carry, or one given twice; the list is then not written.
class UserNameError : public std::runtime_error {
 public:
  enum class Reason { kNotUtf8, kControl, kBreaksText, kColon, kFormula, kTwice };
  // `firstLine`: for kTwice, the line where the name was given first.
  UserNameError(std::size_t line, Reason reason, std::string name, std::size_t firstLine = 0);
  std::size_t line() const noexcept { return line_; }
  std::size_t firstLine() const noexcept { return firstLine_; }
  Reason reason() const noexcept { return reason_; }
  const std::string& name() const noexcept { return name_; }

  // The message with the name passed through `quote`.
  std::string Describe(std::string (*quote)(std::string_view)) const;

 private:
  std::size_t line_;
  std::size_t firstLine_;
  Reason reason_;
  std::string name_;
};

struct UserList {
  UserListFormat format = UserListFormat::kCsv;
  std::vector<std::string> names;
};

// One name a line, UTF-8; a byte-order mark at the start, a CR before a line's end and
// the blanks at either end of a name are dropped, and blank lines are skipped. Names
// that differ only in letter case or Unicode normalisation count as one; each is kept
// as given. Throws UserNameError for the first name `format` cannot carry.
UserList ParseUserList(std::string_view content, UserListFormat format);

std::string_view UserListHeader(UserListFormat format);

// Appends one record, line end included.
void AppendUserRecord(std::string& out, UserListFormat format, std::string_view name,
                      std::string_view password);

}  // namespace lintaro
