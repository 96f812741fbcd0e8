#include "generation/user_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <unicase.h>
#include <unictype.h>
#include <uninorm.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "generation/detail/bounded_read.h"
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
    if (c == ':' && format == UserListFormat::kHtpasswd)
      Refuse(line, NameFault::kHtpasswdColon, name);
    // Zero-width spaces, joiners, soft hyphens and the like: readers drop them or keep
    // them as they please, so one name would be two people to some and one to others.
    if (uc_is_property_default_ignorable_code_point(static_cast<ucs4_t>(c)))
      throw Error(
          ErrorCategory::kUserName,
          {.text = std::string(name), .line = line, .fault = NameFault::kInvisible, .value = c});
    i += length;
  }
  // Apache takes such a line for a comment, and the name would have no password.
  if (format == UserListFormat::kHtpasswd && name.front() == '#')
    Refuse(line, NameFault::kHtpasswdComment, name);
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
// NFKC and full case folding, the same in every locale, and LDAP's insignificant spaces
// (RFC 4518): each of Unicode's spaces as one, a run of them as one, none at the ends.
std::string Folded(std::string_view name) {
  std::size_t nfkcLength = 0;
  const Unistring nfkc =
      Owned(u8_normalize(UNINORM_NFKC, reinterpret_cast<const std::uint8_t*>(name.data()),
                         name.size(), nullptr, &nfkcLength));
  std::size_t length = 0;
  const Unistring folded =
      Owned(u8_casefold(nfkc.get(), nfkcLength, nullptr, UNINORM_NFKC, nullptr, &length));
  const std::string_view text(reinterpret_cast<const char*>(folded.get()), length);
  std::string key;
  key.reserve(text.size());
  bool spaceBefore = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, characterLength] = DecodeUtf8(text.substr(i));
    if (IsBlank(c)) {
      spaceBefore = !key.empty();
    } else {
      if (spaceBefore) key.push_back(' ');
      spaceBefore = false;
      key.append(text.substr(i, characterLength));
    }
    i += characterLength;
  }
  return key;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// RFC 4514's attributeType: a descr (keystring) or a numericoid, at `at`; moves past it.
bool TakeAttributeType(std::string_view dn, std::size_t& at) {
  if (at < dn.size() && IsAlpha(dn[at])) {
    while (at < dn.size() && (IsAlpha(dn[at]) || IsDigit(dn[at]) || dn[at] == '-')) ++at;
    return true;
  }
  for (int numbers = 0;; ++numbers) {
    if (at >= dn.size() || !IsDigit(dn[at])) return false;
    // A number has no leading zero.
    if (dn[at] == '0' && at + 1 < dn.size() && IsDigit(dn[at + 1])) return false;
    while (at < dn.size() && IsDigit(dn[at])) ++at;
    if (at >= dn.size() || dn[at] != '.') return numbers >= 1;
    ++at;
  }
}

// RFC 4514's attributeValue, a hexstring or a string of escaped and plain characters, up
// to the unescaped ',' or '+' that ends it; moves past it.
bool TakeAttributeValue(std::string_view dn, std::size_t& at) {
  if (at < dn.size() && dn[at] == '#') {
    const std::size_t start = ++at;
    while (at + 1 < dn.size() && IsHex(dn[at]) && IsHex(dn[at + 1])) at += 2;
    return at > start && (at == dn.size() || dn[at] == ',' || dn[at] == '+');
  }
  const std::size_t start = at;
  bool lastWasPlainSpace = false;
  while (at < dn.size() && dn[at] != ',' && dn[at] != '+') {
    const char c = dn[at];
    lastWasPlainSpace = false;
    if (c == '\\') {
      if (at + 1 >= dn.size()) return false;
      const char next = dn[at + 1];
      if (std::string_view("\\\"+,;<> #=").find(next) != std::string_view::npos) {
        at += 2;
      } else if (at + 2 < dn.size() && IsHex(next) && IsHex(dn[at + 2])) {
        at += 3;
      } else {
        return false;
      }
      continue;
    }
    if (std::string_view("\";<>").find(c) != std::string_view::npos || c == '\0') return false;
    if (at == start && (c == ' ' || c == '#')) return false;
    lastWasPlainSpace = c == ' ';
    ++at;
  }
  return !lastWasPlainSpace;
}

bool IsDistinguishedName(std::string_view dn) {
  std::size_t at = 0;
  for (;;) {
    if (!TakeAttributeType(dn, at) || at >= dn.size() || dn[at] != '=') return false;
    ++at;
    if (!TakeAttributeValue(dn, at)) return false;
    if (at == dn.size()) return true;
    ++at;  // the ',' between RDNs or the '+' within one
  }
}

// RFC 2849's SAFE-STRING, and no space at the end, which the RFC would have encoded too.
bool IsSafeLdifValue(std::string_view value) {
  if (value.empty()) return true;
  const auto first = static_cast<unsigned char>(value.front());
  if (first == ' ' || first == ':' || first == '<') return false;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || byte == '\n' || byte == '\r' || byte >= 0x80) return false;
  }
  return value.back() != ' ';
}

// `Out`: a std::string, or a SecretString for a record that holds a password.
template <class Out>
void AppendBase64(Out& out, std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kDigits[group >> 18]);
    out.push_back(kDigits[(group >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kDigits[group & 63] : '=');
  }
}

template <class Out>
void AppendLdifLine(Out& out, std::string_view attribute, std::string_view value) {
  out.append(attribute);
  if (IsSafeLdifValue(value)) {
    out.append(": ").append(value);
  } else {
    out.append(":: ");
    AppendBase64(out, value);
  }
  out.push_back('\n');
}

}  // namespace

void CheckLdapBase(std::string_view dn) {
  bool clean = !dn.empty();
  for (std::size_t i = 0; clean && i < dn.size();) {
    const auto [c, length] = DecodeUtf8(dn.substr(i));
    clean = c >= 0 && !IsControl(c) && !BreaksOrReordersText(c);
    i += length;
  }
  if (!clean || !IsDistinguishedName(dn))
    throw Error(ErrorCategory::kLdapBase, {.text = std::string(dn)});
}

std::string EscapedDnValue(std::string_view value) {
  std::string escaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool edge = (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
    if (edge || std::string_view("\"+,;<>\\").find(c) != std::string_view::npos) {
      escaped.push_back('\\');
    } else if (c == '\0') {
      escaped.append("\\00");
      continue;
    }
    escaped.push_back(c);
  }
  return escaped;
}

// The blank line, the DN of `name` under `base` and the start of its modify record.
template <class Out>
void AppendModifyStart(Out& out, std::string_view name, std::string_view base, LdapRdn rdn) {
  std::string dn = (rdn == LdapRdn::kCn ? "CN=" : "uid=") + EscapedDnValue(name);
  dn.append(",").append(base);
  out.push_back('\n');
  AppendLdifLine(out, "dn", dn);
  out.append("changetype: modify\n");
}

void AppendHashRecord(std::string& out, UserListFormat format, std::string_view name,
                      std::string_view hash, std::string_view ldapBase, LdapRdn rdn) {
  if (format != UserListFormat::kLdif) {
    out.append(name).append(":").append(hash).append("\n");
    return;
  }
  AppendModifyStart(out, name, ldapBase, rdn);
  out.append("replace: userPassword\n");
  AppendLdifLine(out, "userPassword", std::string("{CRYPT}").append(hash));
  out.append("-\n");
}

std::string_view CheckedUserName(std::string_view name, std::size_t line, UserListFormat format) {
  CheckUtf8(line, name);
  name = Trimmed(name);
  if (!name.empty()) Check(line, name, format);
  return name;
}

std::string FoldedUserName(std::string_view name) { return Folded(name); }

UserList ParseUserList(std::string_view content, UserListFormat format) {
  UserList list{format, {}};
  // The folded name and the line it was first given on.
  std::unordered_map<std::string, std::size_t> seen;
  std::size_t line = 0;
  while (!content.empty()) {
    ++line;
    const std::size_t end = content.find('\n');
    std::string_view name = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    // Windows editors and spreadsheets start a UTF-8 file with one, and files joined with
    // cat keep each one's; chpasswd would take it as part of a name and refuse the list.
    if (name.starts_with("\xEF\xBB\xBF")) name.remove_prefix(3);
    if (name.ends_with('\r')) name.remove_suffix(1);
    name = CheckedUserName(name, line, format);
    if (name.empty()) continue;
    const auto [first, isNew] = seen.try_emplace(FoldedUserName(name), line);
    if (!isNew) Refuse(line, NameFault::kTwice, name, first->second);
    list.names.emplace_back(name);
    list.lines.push_back(line);
  }
  return list;
}

bool MeetsAdComplexity(std::string_view password) {
  bool upper = false, lower = false, digit = false, other = false;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < password.size();) {
    const auto [c, length] = DecodeUtf8(password.substr(i));
    upper |= c >= 'A' && c <= 'Z';
    lower |= c >= 'a' && c <= 'z';
    digit |= c >= '0' && c <= '9';
    other |= !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9');
    ++characters;
    i += length;
  }
  return characters >= static_cast<std::size_t>(kAdLeastLetters) &&
         upper + lower + digit + other >= 3;
}

Error RefusedName(const UserList& list, std::size_t index, NameFault fault) {
  return Error(ErrorCategory::kUserName,
               {.text = list.names.at(index), .line = list.lines.at(index), .fault = fault});
}

namespace {

// A kCsv list's first line, without the CRLF that ends it there.
constexpr std::string_view kCsvHeaderLine = "user,password\r\n";
constexpr std::string_view kCsvHeader = kCsvHeaderLine.substr(0, kCsvHeaderLine.size() - 2);

}  // namespace

std::string_view UserListHeader(UserListFormat format) {
  switch (format) {
    case UserListFormat::kCsv:
      return kCsvHeaderLine;
    case UserListFormat::kLdif:
      return "version: 1\n";
    // Samba's ldbmodify takes no version line, which RFC 2849 leaves out as well.
    case UserListFormat::kAdLdif:
    case UserListFormat::kChpasswd:
    case UserListFormat::kHtpasswd:
      break;
  }
  return "";
}

void AppendUserRecord(SecretString& out, UserListFormat format, std::string_view name,
                      std::string_view password, const DirectoryRecords& directory) {
  if (format == UserListFormat::kAdLdif) {
    AppendModifyStart(out, name, directory.base, directory.rdn);
    // Active Directory takes a new password only as UTF-16LE within double quotes.
    SecretString quoted;
    quoted.reserve(4 * password.size() + 4);
    const auto unit = [&quoted](std::int32_t u) {
      quoted.push_back(static_cast<char>(u & 0xFF));
      quoted.push_back(static_cast<char>(u >> 8));
    };
    unit('"');
    for (std::size_t i = 0; i < password.size();) {
      const auto [c, length] = DecodeUtf8(password.substr(i));
      if (c < 0) throw std::invalid_argument("a password of an AD list is not UTF-8");
      if (c > 0xFFFF) {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        unit(c);
      }
      i += length;
    }
    unit('"');
    out.append("replace: unicodePwd\nunicodePwd:: ");
    AppendBase64(out, quoted);
    out.append("\n-\n");
    if (directory.mustChange) out.append("replace: pwdLastSet\npwdLastSet: 0\n-\n");
    return;
  }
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

bool IsUserListHeader(std::string_view line) {
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  return line == kCsvHeader;
}

std::optional<UserRecord> ParseUserRecord(std::string_view line) {
  UserRecord record;
  // The name's field, then the password's, which only a comma leads to.
  for (int field = 0;; ++field) {
    if (field > 1) return std::nullopt;
    const auto add = [&](std::string_view text) {
      if (field == 0) {
        record.name.append(text);
      } else {
        record.password.append(text);
      }
    };
    std::size_t i = 0;
    if (!line.empty() && line.front() == '"') {
      for (i = 1;;) {
        const std::size_t quote = line.find('"', i);
        if (quote == std::string_view::npos) return std::nullopt;  // no closing quote
        add(line.substr(i, quote - i));
        i = quote + 1;
        if (i >= line.size() || line[i] != '"') break;
        // A doubled quote is one quote of the text.
        add("\"");
        ++i;
      }
    } else {
      i = std::min(line.find_first_of(",\""), line.size());
      if (i < line.size() && line[i] == '"') return std::nullopt;
      add(line.substr(0, i));
    }
    if (i >= line.size()) {
      if (field != 1 || record.password.empty()) return std::nullopt;
      return record;
    }
    if (line[i] != ',') return std::nullopt;
    line.remove_prefix(i + 1);
  }
}

namespace {

template <class Text>
Text WithinNameListLimit(Text content, const std::filesystem::path& file) {
  if (content.size() > kMostNameListBytes)
    throw Error(ErrorCategory::kNamesTooLarge, {.file = file, .limit = kMostNameListBytes});
  return content;
}

}  // namespace

std::string ReadNameList(int fd, const std::filesystem::path& file) {
  return WithinNameListLimit(detail::ReadAtMost(fd, file, kMostNameListBytes), file);
}

std::string ReadNameList(const std::filesystem::path& file) {
  return WithinNameListLimit(detail::ReadAtMost(file, kMostNameListBytes), file);
}

SecretString ReadSecretList(int fd, const std::filesystem::path& file) {
  return WithinNameListLimit(detail::ReadSecretAtMost(fd, file, kMostNameListBytes), file);
}

SecretString ReadSecretList(const std::filesystem::path& file) {
  return WithinNameListLimit(detail::ReadSecretAtMost(file, kMostNameListBytes), file);
}

}  // namespace lintaro
