// Lists of user names with a password each: the names read and checked, the records written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generation/error.h"
#include "generation/secret_bytes.h"

namespace lintaro {

enum class UserListFormat {
  kCsv,       // a header "user,password", RFC 4180 quoting, CRLF
  kChpasswd,  // "user:password", LF: chpasswd(8) would take a CR as part of the password
  // Hashes only, each "user:hash", LF, for Apache and nginx.
  kHtpasswd,
  // Hashes only: a modify record for each uid under a base DN, replacing its userPassword.
  kLdif,
  // Plain passwords only, as Active Directory and Samba AD make their own hashes: a modify
  // record for each CN under a base DN, replacing its unicodePwd.
  kAdLdif,
};

// Whether the format's records may carry password hashes (chpasswd -e takes them too).
constexpr bool CarriesHashes(UserListFormat format) {
  return format != UserListFormat::kCsv && format != UserListFormat::kAdLdif;
}

// The fewest letters of a kAdLdif list's passwords, as Active Directory's default policy
// wants 7 characters or more.
inline constexpr std::int32_t kAdLeastLetters = 7;

// Whether Active Directory's default complexity takes `password`: kAdLeastLetters characters
// or more, of 3 or more of its classes (capitals, small letters, digits, other characters).
bool MeetsAdComplexity(std::string_view password);

// Whether the format's records name entries under a base DN.
constexpr bool IsLdif(UserListFormat format) {
  return format == UserListFormat::kLdif || format == UserListFormat::kAdLdif;
}

// The attribute that names each entry under the base: "uid=alice,BASE" or "CN=alice,BASE".
enum class LdapRdn { kUid, kCn };

constexpr LdapRdn DefaultRdn(UserListFormat format) {
  return format == UserListFormat::kAdLdif ? LdapRdn::kCn : LdapRdn::kUid;
}

// Where the records of an LDIF list put each account, and what they set beside its password.
struct DirectoryRecords {
  std::string base{};  // as CheckLdapBase took it
  LdapRdn rdn = LdapRdn::kUid;
  // kAdLdif: pwdLastSet 0, which makes the account change its password at the next sign-in.
  bool mustChange = false;
};

struct UserList {
  UserListFormat format = UserListFormat::kCsv;
  std::vector<std::string> names;
  std::vector<std::size_t> lines{};  // the line of each name, from 1
  // For kAdLdif records; kLdif's hashed records take the RDN from here.
  DirectoryRecords directory{};
};

// One name a line, UTF-8; a byte-order mark at the start of a line (as files joined with
// cat have), a CR before a line's end and the blanks at either end of a name are dropped,
// and blank lines are skipped. Names that differ only in letter case, compatibility
// normalisation (NFKC) or spaces (any of Unicode's as one, a run as one, as LDAP matches
// them) count as one; each is kept as given. Throws Error(kUserName) for the first name
// `format` cannot carry (or given twice), and then no list is made.
UserList ParseUserList(std::string_view content, UserListFormat format);

// `name` (one cell or line, its line end gone) without the blanks at either end, empty when
// it is all blanks; throws Error(kUserName) with `line` where `format` cannot carry it.
std::string_view CheckedUserName(std::string_view name, std::size_t line, UserListFormat format);

// The one text of the names that every directory and spreadsheet takes for one person's
// (NFKC, full case folding, LDAP's insignificant spaces): equal texts are twins.
std::string FoldedUserName(std::string_view name);

// The refusal of the name at `index` of `list` for `fault`, with its line: for a rule
// that a reader of the list (the sheet's cards) checks after it was read.
Error RefusedName(const UserList& list, std::size_t index, NameFault fault);

std::string_view UserListHeader(UserListFormat format);

// What a list of names may take: an endless source must not take all memory.
inline constexpr std::size_t kMostNameListBytes = 64u << 20;

// The whole of a list of names read from `fd` (not closed), which errors call `file`.
// Throws Error: kReadFile with the errno, kNamesTooLarge past kMostNameListBytes.
std::string ReadNameList(int fd, const std::filesystem::path& file);
// The same for the file at `file`.
std::string ReadNameList(const std::filesystem::path& file);
// The same two in wiping storage, for a list whose rows may hold passwords (an import file).
SecretString ReadSecretList(int fd, const std::filesystem::path& file);
SecretString ReadSecretList(const std::filesystem::path& file);

// Throws Error(kLdapBase) unless `dn` is a distinguished name as RFC 4514 writes one, not
// empty, with no control character or line break anywhere (not even one that RFC 4514
// would take): what follows it in an LDIF file can then be nothing but this record.
void CheckLdapBase(std::string_view dn);

// `value` escaped as RFC 4514 wants an attribute value in a DN.
std::string EscapedDnValue(std::string_view value);

// Appends one record with a crypt(3) hash, line ends and the blank line before an LDIF
// record included; kLdif needs the base that CheckLdapBase took. Not for kCsv or kAdLdif.
void AppendHashRecord(std::string& out, UserListFormat format, std::string_view name,
                      std::string_view hash, std::string_view ldapBase = {},
                      LdapRdn rdn = LdapRdn::kUid);

// Appends one record, line end (and for kAdLdif the blank line before it) included;
// kAdLdif needs `directory`, whose base CheckLdapBase took. Not for kHtpasswd or kLdif.
void AppendUserRecord(SecretString& out, UserListFormat format, std::string_view name,
                      std::string_view password, const DirectoryRecords& directory = {});

// Whether `line` (without its line end) is the header of a kCsv list, as AppendUserRecord's
// lists start, after the byte-order mark that a spreadsheet may put before it.
bool IsUserListHeader(std::string_view line);

struct UserRecord {
  std::string name;  // empty: the record gives none
  SecretString password;
};

// A record of a kCsv list, `line` without its line end: two fields, the second not empty,
// with RFC 4180's quoting undone. Nothing for a line that is no such record.
std::optional<UserRecord> ParseUserRecord(std::string_view line);

}  // namespace lintaro
