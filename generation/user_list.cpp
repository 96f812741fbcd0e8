#include "user_list.h"

#include <unordered_set>

#include "utf8.h"

namespace lintaro {

namespace {

std::string AsItIs(std::string_view text) { return std::string(text); }

std::string DescribeName(std::size_t line, UserNameError::Reason reason, std::string_view name,
                         std::string (*quote)(std::string_view)) {
  std::string message = "line " + std::to_string(line) + ": the user name '";
  message.append(quote(name)).append("' ");
  switch (reason) {
    case UserNameError::Reason::kNotUtf8:
      message.append("is not UTF-8");
      break;
    case UserNameError::Reason::kControl:
      message.append("holds a control character");
      break;
    case UserNameError::Reason::kColon:
      message.append("holds a ':', which a chpasswd list cannot carry");
      break;
    case UserNameError::Reason::kTwice:
      message.append("is given twice");
      break;
  }
  return message;
}

bool IsControl(std::int32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void Check(std::size_t line, std::string_view name, UserListFormat format) {
  for (std::size_t i = 0; i < name.size();) {
    const auto [c, length] = DecodeUtf8(name.substr(i));
    if (c < 0) throw UserNameError(line, UserNameError::Reason::kNotUtf8, std::string(name));
    if (IsControl(c)) throw UserNameError(line, UserNameError::Reason::kControl, std::string(name));
    if (c == ':' && format == UserListFormat::kChpasswd)
      throw UserNameError(line, UserNameError::Reason::kColon, std::string(name));
    i += length;
  }
}

}  // namespace

UserNameError::UserNameError(std::size_t line, Reason reason, std::string name)
    : std::runtime_error(DescribeName(line, reason, name, AsItIs)),
      line_(line),
      reason_(reason),
      name_(std::move(name)) {}

std::string UserNameError::Describe(std::string (*quote)(std::string_view)) const {
  return DescribeName(line_, reason_, name_, quote);
}

UserList ParseUserList(std::string_view content, UserListFormat format) {
  UserList list{format, {}};
  std::unordered_set<std::string_view> seen;
  std::size_t line = 0;
  while (!content.empty()) {
    ++line;
    const std::size_t end = content.find('\n');
    std::string_view name = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    if (name.ends_with('\r')) name.remove_suffix(1);
    if (name.find_first_not_of(" \t") == std::string_view::npos) continue;
    Check(line, name, format);
    if (!seen.insert(name).second)
      throw UserNameError(line, UserNameError::Reason::kTwice, std::string(name));
    list.names.emplace_back(name);
  }
  return list;
}

std::string_view UserListHeader(UserListFormat format) {
  return format == UserListFormat::kCsv ? "user,password\r\n" : "";
}

void AppendUserRecord(std::string& out, UserListFormat format, std::string_view name,
                      std::string_view password) {
  if (format == UserListFormat::kChpasswd) {
    out.append(name).append(":").append(password).append("\n");
    return;
  }
  const auto field = [&out](std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
      out.append(text);
      return;
    }
    out.push_back('"');
    for (const char c : text) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  };
  field(name);
  out.push_back(',');
  field(password);
  out.append("\r\n");
}

}  // namespace lintaro
