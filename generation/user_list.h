// Lists of user names with a password each: the names read and checked, the records written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "generation/error.h"

namespace lintaro {

enum class UserListFormat {
  kCsv,       // a header "user,password", RFC 4180 quoting, CRLF
  kChpasswd,  // "user:password", LF: chpasswd(8) would take a CR as part of the password
};

struct UserList {
  UserListFormat format = UserListFormat::kCsv;
  std::vector<std::string> names;
};

// One name a line, UTF-8; a byte-order mark at the start, a CR before a line's end and
// the blanks at either end of a name are dropped, and blank lines are skipped. Names
// that differ only in letter case or Unicode normalisation count as one; each is kept
// as given. Throws Error(kUserName) for the first name `format` cannot carry (or given
// twice), and then no list is made.
UserList ParseUserList(std::string_view content, UserListFormat format);

std::string_view UserListHeader(UserListFormat format);

// Appends one record, line end included.
void AppendUserRecord(std::string& out, UserListFormat format, std::string_view name,
                      std::string_view password);

}  // namespace lintaro
