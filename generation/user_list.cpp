#include "generation/user_list.h"

#include <unicase.h>
#include <unictype.h>
#include <uninorm.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <unordered_map>

#include "generation/utf8.h"

namespace lintaro {

namespace {

[[noreturn]] void Refuse(std::size_t line, NameFault fault, std::string_view name,
                         std::size_t firstLine = 0) {
  throw Error(ErrorCategory::kUserName,
              {.text = std::string(name), .line = line, .firstLine = firstLine, .fault = fault});
}

bool IsControl(std::int32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The spaces of Unicode's White_Space and the tab, as editors and spreadsheets leave them
// around a name (U+00A0 among them); its line breaks and other controls are refused instead.
bool IsBlank(std::int32_t c) {
  return c == '\t' || (uc_is_property_white_space(static_cast<ucs4_t>(c)) && !IsControl(c) &&
                       !BreaksOrReordersText(c));
}

// The whole line first, so that a name is neither trimmed nor folded unless it is UTF-8.
void CheckUtf8(std::size_t line, std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto [c, length] = DecodeUtf8(name.substr(i));
    if (c < 0) Refuse(line, NameFault::kNotUtf8, name);
    i += length;
  }
}

// `name` (UTF-8) without its blanks at either end; empty if it is all blanks.
std::string_view Trimmed(std::string_view name) {
  std::size_t first = name.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < name.size();) {
    const auto [c, length] = DecodeUtf8(name.substr(i));
    if (!IsBlank(c)) {
      if (first == name.size()) first = i;
      last = i + length;
    }
    i += length;
  }
  return first < last ? name.substr(first, last - first) : std::string_view();
}

void Check(std::size_t line, std::string_view name, UserListFormat format) {
  for (std::size_t i = 0; i < name.size();) {
    const auto [c, length] = DecodeUtf8(name.substr(i));
    if (IsControl(c)) Refuse(line, NameFault::kControl, name);
    if (BreaksOrReordersText(c)) Refuse(line, NameFault::kBreaksText, name);
    if (c == ':' && format == UserListFormat::kChpasswd) Refuse(line, NameFault::kColon, name);
    i += length;
  }
  // A spreadsheet takes such a cell for a formula, which can carry the row's password
  // away in a link; a leading apostrophe would change the name for every other reader.
  if (format == UserListFormat::kCsv &&
      std::string_view("=+-@").find(name.front()) != std::string_view::npos)
    Refuse(line, NameFault::kFormula, name);
}

struct FreeUnistring {
  void operator()(std::uint8_t* text) const noexcept { std::free(text); }
};
using Unistring = std::unique_ptr<std::uint8_t, FreeUnistring>;

Unistring Owned(std::uint8_t* text) {
  if (text) return Unistring(text);
  if (errno == ENOMEM) throw std::bad_alloc();
  throw std::system_error(errno, std::generic_category(), "cannot fold a user name");
}

// One text for the names that every directory and spreadsheet takes for one person's:
// NFC and full case folding, the same in every locale.
std::string Folded(std::string_view name) {
  std::size_t nfcLength = 0;
  const Unistring nfc =
      Owned(u8_normalize(UNINORM_NFC, reinterpret_cast<const std::uint8_t*>(name.data()),
                         name.size(), nullptr, &nfcLength));
  std::size_t length = 0;
  const Unistring folded =
      Owned(u8_casefold(nfc.get(), nfcLength, nullptr, UNINORM_NFC, nullptr, &length));
  return std::string(reinterpret_cast<const char*>(folded.get()), length);
}

}  // namespace

UserList ParseUserList(std::string_view content, UserListFormat format) {
  UserList list{format, {}};
  // The folded name and the line it was first given on.
  std::unordered_map<std::string, std::size_t> seen;
  // Windows editors and spreadsheets start a UTF-8 file with one; chpasswd would take it
  // as part of the first name and refuse the whole list.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  std::size_t line = 0;
  while (!content.empty()) {
    ++line;
    const std::size_t end = content.find('\n');
    std::string_view name = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    if (name.ends_with('\r')) name.remove_suffix(1);
    CheckUtf8(line, name);
    name = Trimmed(name);
    if (name.empty()) continue;
    Check(line, name, format);
    const auto [first, isNew] = seen.try_emplace(Folded(name), line);
    if (!isNew) Refuse(line, NameFault::kTwice, name, first->second);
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
