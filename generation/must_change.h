// How each target of a list marks a password to be changed at the first sign-in, and the
// command that marks it where the list cannot.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "generation/import_file.h"
#include "generation/user_list.h"

namespace lintaro {

enum class MustChangeMark {
  // No account system reads the list (the people's CSV): only the cards say it.
  kNone,
  // The records carry it: pwdLastSet 0 in an AD list.
  kInRecords,
  // The server marks every password that an administrator sets, where its policy says so:
  // OpenLDAP's password policy overlay with pwdMustChange.
  kServerPolicy,
  // A command once the list is taken: chpasswd keeps no such mark, chage sets it.
  kCommand,
  // The target keeps no such mark at all: a run that asks for one is refused.
  kRefused,
};

MustChangeMark MustChangeMarkOf(UserListFormat format);
// An import file's: Google's template has its column, Entra's, Moodle's and Canvas's
// none, and where a file of no known system would carry it is not known.
MustChangeMark MustChangeMarkOf(ImportSystem system);

// `text` as one word of a POSIX shell: in single quotes, each of its own as '\''.
std::string ShellQuoted(std::string_view text);

// The command that, run as root once chpasswd took the list, makes each of `names`
// change its password at the next sign-in (chage -d 0 for each).
std::string ChageCommand(std::span<const std::string> names);

}  // namespace lintaro
