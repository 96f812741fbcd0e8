// The targets' marks for a password to be changed, and chage's command for chpasswd.
#include "generation/must_change.h"

namespace lintaro {

MustChangeMark MustChangeMarkOf(UserListFormat format) {
  switch (format) {
    case UserListFormat::kAdLdif:
      return MustChangeMark::kInRecords;
    case UserListFormat::kLdif:
      return MustChangeMark::kServerPolicy;
    case UserListFormat::kChpasswd:
      return MustChangeMark::kCommand;
    case UserListFormat::kHtpasswd:
      return MustChangeMark::kRefused;
    case UserListFormat::kCsv:
      break;
  }
  return MustChangeMark::kNone;
}

MustChangeMark MustChangeMarkOf(ImportSystem system) {
  return system == ImportSystem::kGoogle ? MustChangeMark::kInRecords : MustChangeMark::kRefused;
}

std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted.append("'\\''");
    } else {
      quoted.push_back(c);
    }
  }
  return quoted.append("'");
}

std::string ChageCommand(std::span<const std::string> names) {
  std::string command = "for user in";
  for (const std::string& name : names) command.append(" ").append(ShellQuoted(name));
  // "--": a name that starts with '-' is still a name.
  return command.append("; do chage -d 0 -- \"$user\"; done");
}

}  // namespace lintaro
