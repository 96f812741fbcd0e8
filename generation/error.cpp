// The core's error and its English words, which the companion shows and what() carries.
#include "generation/error.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "generation/composer.h"

namespace lintaro {

namespace {

std::string AsItIs(std::string_view text) { return std::string(text); }

std::string UserNameWords(const ErrorData& data, Notation shown) {
  std::string message = "line " + std::to_string(data.line) + ": the user name '";
  message.append(shown(data.text)).append("' ");
  switch (data.fault) {
    case NameFault::kNotUtf8:
      return message.append("is not UTF-8");
    case NameFault::kControl:
      return message.append("holds a control character");
    case NameFault::kBreaksText:
      return message.append("holds a line or paragraph separator or a direction control");
    case NameFault::kColon:
      return message.append("holds a ':', which a chpasswd list cannot carry");
    case NameFault::kHtpasswdColon:
      return message.append("holds a ':', which an htpasswd list cannot carry");
    case NameFault::kFormula:
      message.append("begins with '").append(std::string_view(data.text).substr(0, 1));
      return message.append("', which makes a formula when a spreadsheet opens the CSV list");
    case NameFault::kTwice:
      return message.append("is given twice (first on line " + std::to_string(data.firstLine) +
                            ")");
    case NameFault::kInvisible: {
      char character[16];
      std::snprintf(character, sizeof character, "U+%04llX",
                    static_cast<unsigned long long>(data.value));
      return message.append("holds the invisible character ").append(character);
    }
    case NameFault::kHtpasswdComment:
      return message.append(
          "begins with '#', which makes a comment of its line in an htpasswd "
          "list");
    case NameFault::kTooLongForCard:
      return message.append("does not fit on a card, even on two lines at 7 pt");
  }
  return message;
}

// The letters that passwords have, vowels first: "a e i o u and b c ...".
std::string DrawnLetters() {
  std::string letters;
  for (const auto* table : {&VowelTable, &ConsonantTable}) {
    if (!letters.empty()) letters.append(" and");
    for (char c = 'a'; c <= 'z'; ++c)
      if (std::find(table->begin() + 1, table->end(), c) != table->end())
        letters.append(" ").append(1, c);
  }
  return letters;
}

std::string AvoidWordWords(const ErrorData& data, Notation shown) {
  std::string message = "'";
  message.append(shown(data.file.string())).append("', line ").append(std::to_string(data.line));
  message.append(": the word '").append(shown(data.text)).append("' ");
  switch (data.avoidFault) {
    case AvoidFault::kNotALetter:
      return message.append("holds a character that is not a letter a-z");
    case AvoidFault::kNeverDrawn:
      return message.append("holds a letter that no password has; they have only")
          .append(DrawnLetters());
    case AvoidFault::kNoAlternation:
      return message.append("cannot occur in a password, where vowels and consonants alternate");
    case AvoidFault::kTooLong:
      message.append("has more letters than a password's ");
      return message.append(std::to_string(kPasswordLetters));
    case AvoidFault::kTooLarge:
      break;
  }
  message.assign("cannot read '").append(shown(data.file.string())).append("': the word list is ");
  return message.append("larger than ").append(std::to_string(data.limit >> 10)).append(" KiB");
}

std::string ImportFileWords(const ErrorData& data, Notation shown) {
  std::string message = "'";
  message.append(shown(data.file.string())).append("'");
  if (data.line > 0) message.append(", line ").append(std::to_string(data.line));
  message.append(": ");
  const auto column = [&](std::string_view kind) {
    if (data.text.empty()) {
      message.append("the file has no ").append(kind).append(" column");
    } else {
      message.append("the file has no column '").append(shown(data.text)).append("'");
    }
    if (data.columns.empty()) return message.append(" (it has no header line)");
    message.append("; its columns are");
    for (std::size_t i = 0; i < data.columns.size(); ++i)
      message.append(i == 0 ? " '" : ", '").append(shown(data.columns[i])).append("'");
    return message;
  };
  switch (data.importFault) {
    case ImportFault::kNoPasswordColumn:
      return column("password");
    case ImportFault::kNoLoginColumn:
      return column("login");
    case ImportFault::kNoNameColumn:
      return column("name");
    case ImportFault::kUnclosedQuote:
      return message.append("a quoted cell begins here and is never closed");
    case ImportFault::kHashFunction:
      message.append("the row names the password hash function '").append(shown(data.text));
      return message.append("', so a password written into it would be read as a hash");
    case ImportFault::kNoLogin:
      return message.append("the row has no password and no login to give one to");
    case ImportFault::kRowPastHeader:
      message.append("the row has more cells than the header, so the column '");
      return message.append(shown(data.text)).append("' cannot be added after the header's last");
  }
  return message;
}

// "cannot write 'FILE': REASON", and the names a failed write left in its folder.
std::string WriteWords(const ErrorData& data, std::string_view reason, Notation shown) {
  std::string message = "cannot write '";
  message.append(shown(data.file.string())).append("': ").append(reason);
  for (std::size_t i = 0; i < data.leftBehind.size(); ++i)
    message.append(i == 0 ? " (could not remove '" : ", '")
        .append(shown(data.leftBehind[i]))
        .append("'");
  if (!data.leftBehind.empty()) message.append(")");
  return message;
}

std::string ReadWords(const ErrorData& data, std::string_view reason, Notation shown) {
  std::string message = "cannot read '";
  message.append(shown(data.file.string())).append("': ").append(reason);
  return message;
}

using WordsOf = std::string (*)(const ErrorData& data, Notation shown);

// Each category once: whether it refuses what was asked for or tells of a run that failed,
// and its English words. A new category is a row here (and the window's words for it).
struct CategoryRow {
  ErrorCategory category;
  bool refused;
  WordsOf words;
};

// The words are appended piece by piece: the text is data, and GCC 12 misreads operator+
// chains here.
constexpr CategoryRow kCategories[] = {
    {ErrorCategory::kNotANumber, true,
     [](const ErrorData& data, Notation shown) {
       std::string message;
       message.reserve(data.text.size() + 32);
       message.append("'").append(shown(data.text)).append("' is not a valid integer value");
       return message;
     }},
    {ErrorCategory::kLengthAboveLimit, true,
     [](const ErrorData& data, Notation) {
       std::string message = "the length cannot exceed ";
       return message.append(std::to_string(data.limit)).append(" letters");
     }},
    {ErrorCategory::kNoLetters, true,
     [](const ErrorData&, Notation) -> std::string {
       return "the length must be at least 1 letter";
     }},
    {ErrorCategory::kTooShortForCapital, true,
     [](const ErrorData& data, Notation) {
       std::string message = "a password with a capital needs at least ";
       return message.append(std::to_string(data.limit)).append(" letters");
     }},
    {ErrorCategory::kGroupBelowOne, true,
     [](const ErrorData&, Notation) -> std::string { return "the group size must be at least 1"; }},
    {ErrorCategory::kBitsBelowOne, true,
     [](const ErrorData&, Notation) -> std::string {
       return "the strength must be at least 1 bit";
     }},
    {ErrorCategory::kBitsOutOfReach, true,
     [](const ErrorData& data, Notation) -> std::string {
       char line[128];
       std::snprintf(line, sizeof line,
                     "%lld bits need more than %lld letters, which give at most %.2f in the "
                     "worst case",
                     static_cast<long long>(data.value), static_cast<long long>(data.limit),
                     data.strength);
       return line;
     }},
    {ErrorCategory::kUserName, true, UserNameWords},
    {ErrorCategory::kTooManyNames, true,
     [](const ErrorData&, Notation) -> std::string { return "too many user names"; }},
    {ErrorCategory::kLdapBase, true,
     [](const ErrorData& data, Notation shown) {
       std::string message = "the LDAP base '";
       message.append(shown(data.text));
       return message.append("' is not a distinguished name as RFC 4514 writes one");
     }},
    {ErrorCategory::kAvoidWord, true, AvoidWordWords},
    {ErrorCategory::kAvoidLeavesTooFew, true,
     [](const ErrorData& data, Notation) -> std::string {
       // Cut, not rounded, so that a share below half never reads as 50.00%.
       char line[160];
       std::snprintf(line, sizeof line,
                     "the word list leaves %.2f%% of the passwords of %lld letters; at least "
                     "half must remain",
                     std::floor(data.share * 10000) / 100, static_cast<long long>(data.value));
       return line;
     }},
    {ErrorCategory::kImportFile, true, ImportFileWords},
    {ErrorCategory::kBelowPolicyLength, true,
     [](const ErrorData& data, Notation shown) {
       std::string message = "the sign-in policy '";
       message.append(shown(data.text)).append("' needs ");
       message.append(std::to_string(data.limit)).append(" letters or more, not ");
       return message.append(std::to_string(data.value));
     }},
    {ErrorCategory::kCancelled, false,
     [](const ErrorData&, Notation) -> std::string { return "generation cancelled"; }},
    {ErrorCategory::kWriteFile, false,
     [](const ErrorData& data, Notation shown) {
       return WriteWords(data, std::strerror(data.error), shown);
     }},
    {ErrorCategory::kNotRegularFile, false,
     [](const ErrorData& data, Notation shown) {
       std::string reason = "it is ";
       reason.append(DescribeKind(data.kind)).append(", not a regular file");
       return WriteWords(data, reason, shown);
     }},
    {ErrorCategory::kTemporaryNames, false,
     [](const ErrorData& data, Notation shown) {
       std::string message = "cannot protect the temporary file of '";
       return message.append(shown(data.file.string()))
           .append("': ")
           .append(data.error == ENAMETOOLONG ? "its name is too long"
                                              : "too many lists are being written at once");
     }},
    {ErrorCategory::kSecureSource, false,
     [](const ErrorData& data, Notation) {
       std::string message = "the system's secure random source is unavailable: ";
       return message.append(std::strerror(data.error));
     }},
    {ErrorCategory::kLibsodium, false,
     [](const ErrorData&, Notation) -> std::string {
       return "libsodium could not be initialised";
     }},
    {ErrorCategory::kReadFile, false,
     [](const ErrorData& data, Notation shown) {
       return ReadWords(data, std::strerror(data.error), shown);
     }},
    {ErrorCategory::kNamesTooLarge, false,
     [](const ErrorData& data, Notation shown) {
       std::string reason = "the list of names is larger than ";
       reason.append(std::to_string(data.limit >> 20)).append(" MiB");
       return ReadWords(data, reason, shown);
     }},
    {ErrorCategory::kHashing, false,
     [](const ErrorData& data, Notation) {
       std::string message = "cannot hash a password: ";
       if (data.value < 0) return message.append("a hashing process ended before its hash");
       if (data.value > 0)
         return message.append("a hashing process was ended by signal ")
             .append(std::to_string(data.value))
             .append(" (")
             .append(::strsignal(static_cast<int>(data.value)))
             .append(")");
       return message.append(std::strerror(data.error));
     }},
};

// Every category has its row, and only one.
consteval bool EachCategoryOnce() {
  for (std::size_t i = 0; i < std::size(kCategories); ++i)
    for (std::size_t j = i + 1; j < std::size(kCategories); ++j)
      if (kCategories[i].category == kCategories[j].category) return false;
  return std::size(kCategories) == kErrorCategoryCount;
}
static_assert(EachCategoryOnce(), "every ErrorCategory needs exactly one row in kCategories");

const CategoryRow* RowOf(ErrorCategory category) noexcept {
  for (const CategoryRow& row : kCategories)
    if (row.category == category) return &row;
  return nullptr;
}

std::string CategoryWords(ErrorCategory category, const ErrorData& data, Notation shown) {
  const CategoryRow* row = RowOf(category);
  return row ? row->words(data, shown) : "an error of no known category";
}

std::string Words(ErrorCategory category, const ErrorData& data, Notation shown) {
  std::string message = CategoryWords(category, data, shown);
  for (const std::filesystem::path& file : data.notRestored)
    message.append("; the old '")
        .append(shown(file.string()))
        .append("' could not be put back: it holds this run's file");
  return message;
}

}  // namespace

Error::Error(ErrorCategory category, ErrorData data)
    : std::runtime_error(Words(category, data, AsItIs)),
      category_(category),
      data_(std::make_shared<const ErrorData>(std::move(data))) {}

bool IsRefusedRequest(ErrorCategory category) noexcept {
  const CategoryRow* row = RowOf(category);
  return row && row->refused;
}

std::string DescribeInEnglish(const Error& error, Notation shown) {
  return Words(error.category(), error.data(), shown);
}

std::string_view DescribeKind(FileKind kind) {
  switch (kind) {
    case FileKind::kRegular:
      return "a regular file";
    case FileKind::kFolder:
      return "a folder";
    case FileKind::kSymbolicLink:
      return "a symbolic link";
    case FileKind::kFifo:
      return "a named pipe (FIFO)";
    case FileKind::kSocket:
      return "a socket";
    case FileKind::kCharacterDevice:
      return "a character device";
    case FileKind::kBlockDevice:
      return "a block device";
    case FileKind::kOther:
      break;
  }
  return "not a file of a known kind";
}

}  // namespace lintaro
