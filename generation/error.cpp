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

std::string Words(ErrorCategory category, const ErrorData& data, Notation shown) {
  // Appended piece by piece: the text is data, and GCC 12 misreads operator+ chains here.
  std::string message;
  switch (category) {
    case ErrorCategory::kNotANumber:
      message.reserve(data.text.size() + 32);
      message.append("'").append(shown(data.text)).append("' is not a valid integer value");
      return message;
    case ErrorCategory::kLengthAboveLimit:
      message.append("the length cannot exceed ").append(std::to_string(data.limit));
      return message.append(" letters");
    case ErrorCategory::kNoLetters:
      return "the length must be at least 1 letter";
    case ErrorCategory::kTooShortForCapital:
      message.append("a password with a capital needs at least ")
          .append(std::to_string(data.limit));
      return message.append(" letters");
    case ErrorCategory::kGroupBelowOne:
      return "the group size must be at least 1";
    case ErrorCategory::kBitsBelowOne:
      return "the strength must be at least 1 bit";
    case ErrorCategory::kBitsOutOfReach: {
      char line[128];
      std::snprintf(line, sizeof line,
                    "%lld bits need more than %lld letters, which give at most %.2f in the worst "
                    "case",
                    static_cast<long long>(data.value), static_cast<long long>(data.limit),
                    data.strength);
      return line;
    }
    case ErrorCategory::kUserName:
      return UserNameWords(data, shown);
    case ErrorCategory::kTooManyNames:
      return "too many user names";
    case ErrorCategory::kLdapBase:
      message.append("the LDAP base '").append(shown(data.text));
      return message.append("' is not a distinguished name as RFC 4514 writes one");
    case ErrorCategory::kAvoidWord:
      return AvoidWordWords(data, shown);
    case ErrorCategory::kAvoidLeavesTooFew: {
      // Cut, not rounded, so that a share below half never reads as 50.00%.
      char line[160];
      std::snprintf(line, sizeof line,
                    "the word list leaves %.2f%% of the passwords of %lld letters; at least "
                    "half must remain",
                    std::floor(data.share * 10000) / 100, static_cast<long long>(data.value));
      return line;
    }
    case ErrorCategory::kCancelled:
      return "generation cancelled";
    case ErrorCategory::kWriteFile:
      return WriteWords(data, std::strerror(data.error), shown);
    case ErrorCategory::kNotRegularFile:
      message.append("it is ").append(DescribeKind(data.kind)).append(", not a regular file");
      return WriteWords(data, message, shown);
    case ErrorCategory::kTemporaryNames:
      message.append("cannot protect the temporary file of '")
          .append(shown(data.file.string()))
          .append("': ")
          .append(data.error == ENAMETOOLONG ? "its name is too long"
                                             : "too many lists are being written at once");
      return message;
    case ErrorCategory::kSecureSource:
      message.append("the system's secure random source is unavailable: ");
      return message.append(std::strerror(data.error));
    case ErrorCategory::kLibsodium:
      return "libsodium could not be initialised";
    case ErrorCategory::kReadFile:
      return ReadWords(data, std::strerror(data.error), shown);
    case ErrorCategory::kNamesTooLarge:
      message.append("the list of names is larger than ").append(std::to_string(data.limit >> 20));
      return ReadWords(data, message.append(" MiB"), shown);
    case ErrorCategory::kHashing:
      message.append("cannot hash a password: ");
      if (data.value < 0) return message.append("a hashing process ended before its hash");
      if (data.value > 0)
        return message.append("a hashing process was ended by signal ")
            .append(std::to_string(data.value))
            .append(" (")
            .append(::strsignal(static_cast<int>(data.value)))
            .append(")");
      return message.append(std::strerror(data.error));
  }
  return "an error of no known category";
}

}  // namespace

Error::Error(ErrorCategory category, ErrorData data)
    : std::runtime_error(Words(category, data, AsItIs)),
      category_(category),
      data_(std::make_shared<const ErrorData>(std::move(data))) {}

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
