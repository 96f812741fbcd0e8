// The core's one error: a category and what it carries, and the English words for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lintaro {

// Each program words a category in one place: the companion shows the English of
// DescribeInEnglish with the user's text made readable, the window its catalogue's words.
// A new category takes a row in error.cpp's table (refused or failed, its English words), a
// case in the window's words and the catalogue's translation, and one more in
// kErrorCategoryCount.
enum class ErrorCategory {
  kNotANumber,          // text: as typed
  kLengthAboveLimit,    // value: the length; limit: the most letters a password has
  kNoLetters,           // value: the length, below 1, where passwords need letters
  kTooShortForCapital,  // value: the length; limit: the fewest letters that carry a capital
  kGroupBelowOne,       // value: the group size
  kBitsBelowOne,        // value: the strength asked for
  kBitsOutOfReach,      // value: the strength; limit: the most letters; strength: what they give
  kUserName,            // line, text: the name, fault; firstLine (kTwice), value (kInvisible)
  kTooManyNames,        // value: how many names; limit: the most a run takes
  kLdapBase,            // text: the base DN as given, which RFC 4514 does not take
  kAvoidWord,           // file, line, text: the word as written, avoidFault
  kAvoidLeavesTooFew,   // value: the length; share: what the words leave of its passwords
  kImportFile,          // file, importFault; line, text (the column asked for), columns
  kBelowPolicyLength,   // text: the sign-in policy; value: the length; limit: its least
  kCancelled,           // the progress callback stopped the run
  kWriteFile,           // file, error: the errno, leftBehind
  kNotRegularFile,      // file, kind: what stands there instead, leftBehind
  kTemporaryNames,      // file: the target; error: EMFILE, no place left, or ENAMETOOLONG
  kSecureSource,        // error: the errno of the failed read of the kernel's source
  kLibsodium,           // libsodium could not be initialised
  kReadFile,            // file, error: the errno
  kNamesTooLarge,       // file, limit: the most bytes a list of names may have
  kHashing,             // error: the errno of libxcrypt's failed call, or value: the signal
                        // that ended a hashing process before its hash (-1: it exited)
};

// How many categories there are; error.cpp checks that its table has a row for each.
inline constexpr std::size_t kErrorCategoryCount = 23;

// Whether what was asked for is refused, rather than a run that failed on the way (where
// nothing was replaced).
bool IsRefusedRequest(ErrorCategory category) noexcept;

// What stands at a target's name; only a regular file (or nothing) may be replaced.
enum class FileKind {
  kRegular,
  kFolder,
  kSymbolicLink,
  kFifo,
  kSocket,
  kCharacterDevice,
  kBlockDevice,
  kOther
};

// Why a user name was refused.
enum class NameFault {
  kNotUtf8,
  kControl,
  kBreaksText,  // a line or paragraph separator, or a direction control
  kColon,       // in a chpasswd list
  kHtpasswdColon,
  kFormula,  // a first character that makes a formula of a CSV cell
  // The same name as on firstLine to LDAP and to the eye: letter case, compatibility
  // normalisation and spaces aside.
  kTwice,
  kInvisible,        // a default-ignorable character, which most readers drop or merge
  kHtpasswdComment,  // a first '#', which makes a comment of an htpasswd line
  kTooLongForCard,   // more than two lines of the smallest size on a card of the sheet
};

// Why a word of a list of words to avoid was refused.
enum class AvoidFault {
  kNotALetter,     // a byte that is no ASCII letter: a control, a digit, a blank inside, UTF-8
  kNeverDrawn,     // a letter that no password has
  kNoAlternation,  // two vowels or two consonants side by side
  kTooLong,        // more letters than a password has
  kTooLarge,       // the whole list is over its limit (line 0; limit: the bytes)
};

// Why an import file (a system's CSV of accounts to create) was refused.
enum class ImportFault {
  kNoPasswordColumn,  // columns: the header's cells; text: the column asked for, if any
  kNoLoginColumn,     // likewise
  kNoNameColumn,      // only a column asked for that is not there
  kUnclosedQuote,     // line: where the quoted cell begins
  kHashFunction,      // line, text: the hash function its row names for its empty password
  kNoLogin,           // line: a row to fill whose login cell is empty
  kRowPastHeader,     // line, text: a row with a cell where the column `text` is to be added
};

// What an error carries: each category fills the members its comment above names, and the
// rest keep these values. Every member has its own initialiser, so that an error is made
// naming only what it carries.
struct ErrorData {
  std::string text{};                     // the user's text: a number or a name
  std::filesystem::path file{};           // the file written or read
  int error = 0;                          // the errno of the call that failed
  FileKind kind = FileKind::kRegular;     // what stands at `file`, for kNotRegularFile
  std::vector<std::string> leftBehind{};  // temporary names a failed write could not remove
  std::size_t line = 0;                   // the line of a list of names, from 1
  std::size_t firstLine = 0;              // where a name given twice was given first
  NameFault fault = NameFault::kNotUtf8;  // for kUserName
  std::int64_t value = 0;                 // the number refused
  std::int64_t limit = 0;                 // the bound it passes
  double strength = 0;                    // the worst-case bits at `limit` letters
  AvoidFault avoidFault = AvoidFault::kNotALetter;           // for kAvoidWord
  double share = 0;                                          // for kAvoidLeavesTooFew, 0 to 1
  ImportFault importFault = ImportFault::kNoPasswordColumn;  // for kImportFile
  std::vector<std::string> columns{};                        // an import file's header
  // Files of the same set that kept this run's version: their old one could not be put
  // back after this failure. Any category may carry them.
  std::vector<std::filesystem::path> notRestored{};
};

// what() is the English words with the user's text as it is, for logs and tests.
class Error : public std::runtime_error {
 public:
  explicit Error(ErrorCategory category, ErrorData data = {});

  ErrorCategory category() const noexcept { return category_; }
  const ErrorData& data() const noexcept { return *data_; }

 private:
  ErrorCategory category_;
  // Shared, so that copying the error (as rethrowing across threads may) cannot throw.
  std::shared_ptr<const ErrorData> data_;
};

// How a program shows a user's text inside a message (a file's name, a number as typed).
using Notation = std::string (*)(std::string_view);

// The words of `error` in English, every user's text passed through `shown`.
std::string DescribeInEnglish(const Error& error, Notation shown);

// The kind in English, with its article: "a folder", "a named pipe (FIFO)".
std::string_view DescribeKind(FileKind kind);

}  // namespace lintaro
