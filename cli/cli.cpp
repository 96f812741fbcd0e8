#include "cli.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "generation/avoid_words.h"
#include "generation/composer.h"
#include "generation/conversion.h"
#include "generation/decorations.h"
#include "generation/error.h"
#include "generation/generation_run.h"
#include "generation/list_file.h"
#include "generation/pairs.h"
#include "generation/password_hash.h"
#include "generation/qr_template.h"
#include "generation/secret_bytes.h"
#include "generation/user_list.h"
#include "generation/version.h"
#include "readable.h"
#include "sheet_run.h"

namespace lintaro {

namespace {

constexpr std::string_view kHelp =
    "Usage: lintaro-cli [OPTION]...\n"
    "Make readable passwords: lower-case letters in which vowels and consonants\n"
    "alternate. Letters come from the system's secure random source.\n"
    "\n"
    "  -n, --count COUNT    how many passwords to make (default 1)\n"
    "  -l, --length LENGTH  letters in each password, 1 to 30 (default 10)\n"
    "  -o, --output FILE    replace FILE with the list (CRLF line ends, owner-only\n"
    "                       permissions), instead of printing it one per line\n"
    "                       (- for standard output)\n"
    "      --seed SEED      make the reproducible list of SEED (0 to 4294967295);\n"
    "                       PREDICTABLE: anyone who knows or guesses SEED has every\n"
    "                       password, so never use it for real secrets\n"
    "      --bits BITS      the shortest LENGTH whose worst-case strength reaches\n"
    "                       BITS (with what --require adds); not with -l;\n"
    "                       e.g. --bits 64\n"
    "      --require LIST   give each password what LIST names, a comma list of:\n"
    "                       upper (one capital, never I or O), digit (one of 2-9),\n"
    "                       symbol (one of % + - . @ _); e.g. --require upper,digit\n"
    "                       (repeated lists add up)\n"
    "      --group N        write the letters in groups of N, e.g. --group 5\n"
    "      --separator C    join the groups with C (default -), e.g. --separator .\n"
    "      --users FILE     a password for each user name in FILE, one a line\n"
    "                       (- for standard input); not with -n\n"
    "      --format FORMAT  how --users pairs are written: csv (user,password with\n"
    "                       a header and CRLF, the default) or chpasswd\n"
    "                       (user:password, LF), e.g. --users names.txt\n"
    "                       --format chpasswd --require upper,digit | chpasswd;\n"
    "                       with --hash: chpasswd (user:hash, for chpasswd -e),\n"
    "                       htpasswd (user:hash, LF, for Apache and nginx) or\n"
    "                       ldif (a userPassword change for each uid under DN)\n"
    "      --hash METHOD    write password hashes instead of the passwords, with\n"
    "                       METHOD yescrypt, sha512crypt or bcrypt (the one that\n"
    "                       web servers check on every system, not only Linux);\n"
    "                       needs --users, a FORMAT other than csv, and --plain\n"
    "                       or --sheet, e.g. --users names.txt --hash yescrypt\n"
    "                       --format chpasswd --plain cards.csv | chpasswd -e\n"
    "      --plain FILE     with --hash, also replace FILE with the passwords as a\n"
    "                       user,password list (csv), for the people (- for\n"
    "                       standard output, then after the files, with -o FILE)\n"
    "      --ldap-base DN   the base of the uids of --format ldif, e.g.\n"
    "                       --ldap-base ou=people,dc=example,dc=org\n"
    "      --avoid          draw again any password whose letters hold a word of the\n"
    "                       built-in list of obscene, sexual and hateful words\n"
    "                       (share/lintaro/avoid-words.txt), so that every other\n"
    "                       keeps its relative chance\n"
    "      --avoid-file FILE\n"
    "                       avoid the words of FILE too (one a line, # comments;\n"
    "                       implies --avoid); the words must leave at least half\n"
    "                       of the passwords of the length\n"
    "      --entropy        also print to standard error the strength in bits of\n"
    "                       a password, on average and in the worst case (the most\n"
    "                       likely password), or with --seed, that the list is\n"
    "                       predictable; with --hash, a note below 15 letters\n"
    "      --sheet FILE     also replace FILE with the sheet of the same passwords,\n"
    "                       a PDF of cards to print (with --users, each with its\n"
    "                       name), put in place right after the list (- for\n"
    "                       standard output, then after the files, with -o FILE);\n"
    "                       needs the sheet program of the package lintaro\n"
    "      --paper PAPER    the sheet's paper, a4 or letter (default: the locale's)\n"
    "      --qr TEMPLATE    a QR code on each card of TEMPLATE with {user} and\n"
    "                       {password} replaced, e.g. --qr '{user}:{password}'\n"
    "  -h, --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "COUNT, LENGTH and SEED are decimal or hexadecimal after $, x or 0x.\n"
    "A COUNT of 0 or less makes an empty list.\n"
    "\n"
    "Exit status: 0 on success, 1 if the list could not be made or written,\n"
    "2 for bad usage or a rejected number.\n";

constexpr std::string_view kVersion = "lintaro-cli " LINTARO_VERSION "\n";

// The command line itself is wrong: worded where it is read, as GNU tools word it.
struct UsageError {
  std::string message;
};

// The reader of standard output went away: the companion ends silently, as a pipeline expects.
struct BrokenPipe {};

// Copies: getopt_long hands out pointers into its own vector.
struct Options {
  std::string count = "1";
  std::string length = "10";
  bool countGiven = false;
  bool lengthGiven = false;
  std::optional<std::string> output;
  std::optional<std::string> seed;
  std::optional<std::string> bits;
  std::vector<std::string> require;
  std::optional<std::string> group;
  std::optional<std::string> separator;
  std::optional<std::string> users;
  std::optional<std::string> format;
  std::optional<std::string> hash;
  std::optional<std::string> plain;
  std::optional<std::string> ldapBase;
  bool avoid = false;
  std::optional<std::string> avoidFile;
  bool entropy = false;
  std::optional<std::string> sheet, paper, qr;
  bool help = false;
  bool version = false;
};

void WriteAll(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) throw BrokenPipe{};
      throw std::runtime_error(std::string("standard output: ") + std::strerror(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
}

// The values of the options that have no short form.
enum LongOnly : int {
  kSeed = 256,
  kEntropy,
  kShowVersion,
  kBits,
  kRequire,
  kGroup,
  kSeparator,
  kUsers,
  kFormat,
  kHash,
  kPlain,
  kLdapBase,
  kSheet,
  kPaper,
  kQr,
  kAvoid,
  kAvoidFile
};

// clang-format off
constexpr option kLongOptions[] = {
    {"count", required_argument, nullptr, 'n'},
    {"length", required_argument, nullptr, 'l'},
    {"output", required_argument, nullptr, 'o'},
    {"seed", required_argument, nullptr, kSeed},
    {"bits", required_argument, nullptr, kBits},
    {"require", required_argument, nullptr, kRequire},
    {"group", required_argument, nullptr, kGroup},
    {"separator", required_argument, nullptr, kSeparator},
    {"users", required_argument, nullptr, kUsers},
    {"format", required_argument, nullptr, kFormat},
    {"hash", required_argument, nullptr, kHash},
    {"plain", required_argument, nullptr, kPlain},
    {"ldap-base", required_argument, nullptr, kLdapBase},
    {"avoid", no_argument, nullptr, kAvoid},
    {"avoid-file", required_argument, nullptr, kAvoidFile},
    {"entropy", no_argument, nullptr, kEntropy},
    {"sheet", required_argument, nullptr, kSheet},
    {"paper", required_argument, nullptr, kPaper},
    {"qr", required_argument, nullptr, kQr},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kShowVersion},
    {nullptr, 0, nullptr, 0}};
// clang-format on

const option* LongOption(int value) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o)
    if (o->val == value) return o;
  return nullptr;
}

// What getopt_long stopped at, worded as GNU tools word it. `value` is its optopt and
// `arg` the argument it was reading.
std::string OptionError(int result, int value, std::string_view arg) {
  const option* known = LongOption(value);
  const bool spelledLong = arg.starts_with("--");
  std::string message;
  if (result == ':' && known && spelledLong) {
    message.append("option '--").append(known->name).append("' requires an argument");
  } else if (result == ':') {
    message.append("option requires an argument -- '")
        .append(ReadableInMessage(std::string(1, static_cast<char>(value))))
        .append("'");
  } else if (value == 0 && spelledLong) {
    // glibc says no more of an abbreviation that fits several options.
    const std::string_view name = arg.substr(
        2, arg.find('=') == std::string_view::npos ? std::string_view::npos : arg.find('=') - 2);
    std::string candidates;
    for (const option* o = kLongOptions; o->name != nullptr && !name.empty(); ++o)
      if (std::string_view(o->name).starts_with(name))
        candidates.append(" '--").append(o->name).append("'");
    if (std::count(candidates.begin(), candidates.end(), '\'') > 2) {
      message.append("option '").append(ReadableInMessage(arg)).append("' is ambiguous;");
      message.append(" possibilities:").append(candidates);
    } else {
      message.append("unrecognized option '").append(ReadableInMessage(arg)).append("'");
    }
  } else if (value == 0) {
    message.append("unrecognized option '").append(ReadableInMessage(arg)).append("'");
  } else if (known && known->has_arg == no_argument && spelledLong) {
    message.append("option '--").append(known->name).append("' doesn't allow an argument");
  } else {
    message.append("invalid option -- '")
        .append(ReadableInMessage(std::string(1, static_cast<char>(value))))
        .append("'");
  }
  return message;
}

// Where the people get the passwords of a hashed list.
bool PeopleGetPasswords(const Options& options) { return options.plain || options.sheet; }

void CheckHashOptions(const Options& options) {
  const std::string format = options.format.value_or("csv");
  const bool hashFormat = format == "htpasswd" || format == "ldif";
  if (options.ldapBase && format != "ldif")
    throw UsageError{"option '--ldap-base' needs '--format ldif'"};
  if (format == "ldif" && !options.ldapBase)
    throw UsageError{"'--format ldif' needs '--ldap-base'"};
  if (!options.hash) {
    if (options.plain) throw UsageError{"option '--plain' needs '--hash'"};
    if (hashFormat)
      throw UsageError{"'--format " + std::string(format) +
                       "' carries hashes only: it needs '--hash'"};
    return;
  }
  if (!ParseHashMethod(*options.hash))
    throw UsageError{"invalid argument '" + ReadableInMessage(*options.hash) +
                     "' for '--hash'\nValid arguments are: 'yescrypt', 'sha512crypt', 'bcrypt'"};
  if (!options.users) throw UsageError{"option '--hash' needs '--users'"};
  if (format == "csv")
    throw UsageError{
        "'--format csv' carries plain pairs only: with '--hash' give "
        "'--format chpasswd', 'htpasswd' or 'ldif'"};
  if (options.seed)
    throw UsageError{
        "options '--seed' and '--hash' cannot be used together: hashes of "
        "predictable passwords protect nothing"};
  if (!PeopleGetPasswords(options))
    throw UsageError{
        "option '--hash' needs '--plain' or '--sheet': no one would know the passwords"};
}

// One rule for every pair of outputs: two files are never one (SameFile), and standard
// output ("-", or the list without -o) is for one of them at most.
void CheckOutputs(const Options& options) {
  struct Output {
    std::string_view option;
    std::optional<std::string> file;  // "-" for standard output
  };
  const Output outputs[] = {
      {"plain", options.plain}, {"sheet", options.sheet}, {"output", options.output.value_or("-")}};
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
      const Output& a = outputs[i];
      const Output& b = outputs[j];
      if (!a.file || !b.file) continue;
      const std::string both =
          "options '--" + std::string(a.option) + "' and '--" + std::string(b.option) + "'";
      if (*a.file == "-" && *b.file == "-") {
        if (b.option == "output" && !options.output)
          throw UsageError{"option '--" + std::string(a.option) +
                           " -' needs '--output FILE': the list goes to standard output"};
        throw UsageError{both + " cannot both write to standard output"};
      }
      if (*a.file != "-" && *b.file != "-" && SameFile(*a.file, *b.file))
        throw UsageError{both + " name the same file"};
    }
  }
}

Options ParseOptions(std::span<const std::string_view> args) {
  // getopt_long reorders its vector and wants NUL-terminated strings.
  std::vector<std::string> words{"lintaro-cli"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  Options options;
  // From the start at every call, since tests and the fuzzer run the companion many
  // times in one process; the messages are ours, for `err`.
  optind = 0;
  opterr = 0;
  for (int result;
       (result = ::getopt_long(argc, argv.data(), ":n:l:o:h", kLongOptions, nullptr)) != -1;) {
    switch (result) {
      case 'n':
        options.count = optarg;
        options.countGiven = true;
        break;
      case 'l':
        options.length = optarg;
        options.lengthGiven = true;
        break;
      case kBits:
        options.bits = optarg;
        break;
      case kRequire:
        options.require.emplace_back(optarg);
        break;
      case kGroup:
        options.group = optarg;
        break;
      case kSeparator:
        options.separator = optarg;
        break;
      case kUsers:
        options.users = optarg;
        break;
      case kFormat:
        options.format = optarg;
        break;
      case kHash:
        options.hash = optarg;
        break;
      case kPlain:
        options.plain = optarg;
        break;
      case kLdapBase:
        options.ldapBase = optarg;
        break;
      case 'o':
        options.output = optarg;
        break;
      case kSeed:
        options.seed = optarg;
        break;
      case kAvoid:
        options.avoid = true;
        break;
      case kAvoidFile:
        options.avoidFile = optarg;
        options.avoid = true;
        break;
      case kEntropy:
        options.entropy = true;
        break;
      case kSheet:
        options.sheet = optarg;
        break;
      case kPaper:
        options.paper = optarg;
        break;
      case kQr:
        options.qr = optarg;
        break;
      case 'h':
        options.help = true;
        break;
      case kShowVersion:
        options.version = true;
        break;
      default:
        throw UsageError{OptionError(result, optopt, argv[static_cast<std::size_t>(optind - 1)])};
    }
  }
  if (optind < argc) {
    throw UsageError{"extra operand '" +
                     ReadableInMessage(words[static_cast<std::size_t>(optind)]) + "'"};
  }
  const auto exclusive = [](bool a, bool b, const char* first, const char* second) {
    if (a && b)
      throw UsageError{std::string("options '--") + first + "' and '--" + second +
                       "' cannot be used together"};
  };
  exclusive(options.bits.has_value(), options.lengthGiven, "bits", "length");
  exclusive(options.users.has_value(), options.countGiven, "users", "count");
  if (options.format && !options.users) throw UsageError{"option '--format' needs '--users'"};
  if (options.separator && !options.group) throw UsageError{"option '--separator' needs '--group'"};
  if (options.paper && !options.sheet) throw UsageError{"option '--paper' needs '--sheet'"};
  if (options.qr && !options.sheet) throw UsageError{"option '--qr' needs '--sheet'"};
  if (options.paper && *options.paper != "a4" && *options.paper != "letter")
    throw UsageError{"invalid argument '" + ReadableInMessage(*options.paper) +
                     "' for '--paper'\nValid arguments are: 'a4', 'letter'"};
  // Now, before a list on standard output is begun that could not be taken back.
  if (options.qr && options.qr->empty())
    throw UsageError{"the QR template is empty; without '--qr' the cards have no QR code"};
  if (options.qr) {
    try {
      CheckQrTemplate(*options.qr);
    } catch (const std::invalid_argument& e) {
      throw UsageError{e.what()};
    }
  }
  CheckHashOptions(options);
  CheckOutputs(options);
  if (options.users == "-" && options.avoidFile == "-")
    throw UsageError{"options '--users' and '--avoid-file' cannot both read standard input"};
  return options;
}

// "upper,digit,symbol" in any order and number.
void ParseRequire(std::string_view list, PasswordRules& rules) {
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view word = list.substr(0, comma);
    if (word == "upper") {
      rules.upper = true;
    } else if (word == "digit") {
      rules.digit = true;
    } else if (word == "symbol") {
      rules.symbol = true;
    } else {
      throw UsageError{"invalid argument '" + ReadableInMessage(word) +
                       "' for '--require'\nValid arguments are: 'upper', 'digit', 'symbol'"};
    }
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

PasswordRules ParseRules(const Options& options) {
  PasswordRules rules;
  // Repeated lists add up.
  for (const std::string& list : options.require) ParseRequire(list, rules);
  if (options.group) {
    const std::int32_t group = StrToInt(*options.group);
    if (group < 1) throw Error(ErrorCategory::kGroupBelowOne, {.value = group, .limit = 1});
    rules.group = std::min(group, kPasswordLetters);
  }
  if (options.separator) {
    const std::string& separator = *options.separator;
    // One character that cannot be taken for a letter or digit of the password.
    if (separator.size() != 1 || separator[0] <= ' ' || separator[0] > '~' ||
        std::isalnum(static_cast<unsigned char>(separator[0])))
      throw UsageError{"the separator must be one printable character, not a letter or digit"};
    rules.separator = separator[0];
  }
  return rules;
}

// A names file, or standard input for "-".
std::string ReadNames(const std::string& file) {
  return file == "-" ? ReadNameList(STDIN_FILENO, file) : ReadNameList(file);
}

// The strength the sheet's header gives, as --entropy gives it: none for a seeded list.
std::optional<Strength> SheetStrength(const RunRequest& request, const PasswordRules& rules,
                                      const GenerationOptions& generation) {
  if (generation.seed) return std::nullopt;
  return PasswordStrength(request.length, rules, generation.avoid.get());
}

std::string DescribeStrength(const RunRequest& request, const PasswordRules& rules,
                             const WordFilter* avoid) {
  char line[224];
  if (avoid) {
    // Exact, over the passwords the words leave; the share is cut, as a refusal words it.
    const StrengthLeft left = StrengthsLeft(
        *avoid, rules)[static_cast<std::size_t>(std::clamp(request.length, 0, kPasswordLetters))];
    std::snprintf(line, sizeof line,
                  "%.2f bits per password (worst case %.2f%s; the word list leaves %.2f%% of "
                  "passwords)\n",
                  left.strength.shannon, left.strength.worstCase,
                  rules.group > 0 ? "; the separators add nothing" : "",
                  std::floor(left.share * 10000) / 100);
    return line;
  }
  const Strength strength = PasswordStrength(request.length, rules);
  std::snprintf(line, sizeof line, "%.2f bits per password (worst case %.2f%s)\n", strength.shannon,
                strength.worstCase, rules.group > 0 ? "; the separators add nothing" : "");
  return line;
}

constexpr std::int32_t kAdvisedHashedLetters = 15;

// The pairs of the run's names, each also a card of the sheet if there is one.
Pairs MakeRunPairs(const RunRequest& request, const GenerationOptions& generation,
                   SheetRun* sheet) {
  Pairs pairs = MakePairs(*generation.users,
                          {request.length, generation.rules, generation.avoid, generation.seed});
  if (sheet)
    for (std::size_t i = 0; i < pairs.passwords.size(); ++i)
      sheet->Add(pairs.users.names[i], pairs.passwords[i]);
  return pairs;
}

// "hashing 40 of 1000, about 12 s left", redrawn on one line of a terminal.
ProgressCallback TerminalProgress(std::ostream& err) {
  if (::isatty(STDERR_FILENO) != 1) return {};
  const auto start = std::chrono::steady_clock::now();
  auto shown = std::make_shared<std::chrono::steady_clock::time_point>();
  return [&err, start, shown](std::uint64_t done, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (done == total) {
      err << "\r\033[K" << std::flush;
      return true;
    }
    if (now - *shown < std::chrono::milliseconds(100)) return true;
    *shown = now;
    const std::chrono::duration<double> spent = now - start;
    const double left =
        done == 0 ? 0
                  : spent.count() / static_cast<double>(done) * static_cast<double>(total - done);
    err << "\rhashing " << done << " of " << total;
    if (done > 0) err << ", about " << static_cast<long long>(left + 0.5) << " s left";
    err << "\033[K" << std::flush;
    return true;
  };
}

// The hash list to -o FILE or standard output, the plain pairs to --plain FILE and the
// sheet. The files are opened before any work, and replaced together once all are
// complete; standard output is written only after them, so that no hash is delivered
// whose password the people could lack.
void RunHashed(const Options& options, const RunRequest& request,
               const GenerationOptions& generation, SheetRun* sheet, int outFd, std::ostream& err) {
  std::vector<std::unique_ptr<AtomicFile>> files;
  AtomicFile* plainFile = nullptr;
  AtomicFile* hashFile = nullptr;
  if (options.plain && *options.plain != "-")
    plainFile = files.emplace_back(std::make_unique<AtomicFile>(*options.plain)).get();
  if (options.output && *options.output != "-")
    hashFile = files.emplace_back(std::make_unique<AtomicFile>(*options.output)).get();
  const Pairs pairs = MakeRunPairs(request, generation, sheet);
  // Before any hash: a card whose QR code does not fit fails the run at no cost.
  if (sheet) sheet->Make();
  const std::string hashed =
      HashedUserList(pairs.users, pairs.passwords, *ParseHashMethod(*options.hash),
                     options.ldapBase.value_or(""), TerminalProgress(err));
  SecretString people;
  if (options.plain) people = UserListText(pairs, UserListFormat::kCsv);
  if (plainFile) plainFile->Write(people);
  if (hashFile) hashFile->Write(hashed);
  std::vector<AtomicFile*> inTurn;
  for (const auto& file : files) inTurn.push_back(file.get());
  if (sheet && sheet->file()) inTurn.push_back(sheet->file());
  CommitInTurn(inTurn);
  // The one output on standard output, once the files are in place.
  if (!hashFile) {
    WriteAll(outFd, hashed);
  } else if (options.plain == "-") {
    WriteAll(outFd, people);
  } else if (sheet && !sheet->file()) {
    WriteAll(outFd, sheet->heldSheet());
  }
}

int Run(std::span<const std::string_view> args, int outFd, std::ostream& err,
        const std::filesystem::path& sheetProgram) {
  const Options options = ParseOptions(args);
  if (options.help) {
    WriteAll(outFd, kHelp);
    return kExitOk;
  }
  if (options.version) {
    WriteAll(outFd, kVersion);
    return kExitOk;
  }
  const PasswordRules rules = ParseRules(options);
  std::optional<UserList> users;
  if (options.users) {
    UserListFormat format = UserListFormat::kCsv;
    if (options.format && *options.format == "chpasswd") {
      format = UserListFormat::kChpasswd;
    } else if (options.format && *options.format == "htpasswd") {
      format = UserListFormat::kHtpasswd;
    } else if (options.format && *options.format == "ldif") {
      format = UserListFormat::kLdif;
    } else if (options.format && *options.format != "csv") {
      throw UsageError{"invalid argument '" + ReadableInMessage(*options.format) +
                       "' for '--format'\nValid arguments are: 'csv', 'chpasswd', 'htpasswd', "
                       "'ldif'"};
    }
    if (options.ldapBase) CheckLdapBase(*options.ldapBase);
    const std::string names = ReadNames(*options.users);
    users = ParseUserList(names, format);
    // The people's list takes only the names a spreadsheet reads as names.
    if (options.plain) ParseUserList(names, UserListFormat::kCsv);
    constexpr auto kMostNames = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (users->names.size() > kMostNames)
      throw Error(ErrorCategory::kTooManyNames,
                  {.value = static_cast<std::int64_t>(users->names.size()), .limit = kMostNames});
  }
  std::shared_ptr<const WordFilter> avoid;
  if (options.avoidFile) {
    const std::string& file = *options.avoidFile;
    const std::string words = file == "-" ? ReadAvoidList(STDIN_FILENO, file) : ReadAvoidList(file);
    avoid = WordFilter::BuiltInAnd(words, file);
  } else if (options.avoid) {
    avoid = WordFilter::BuiltIn();
  }
  RunRequest request;
  if (options.bits) {
    const std::int32_t bits = StrToInt(*options.bits);
    if (bits < 1) throw Error(ErrorCategory::kBitsBelowOne, {.value = bits, .limit = 1});
    const auto length = avoid ? LengthForBits(bits, rules, *avoid) : LengthForBits(bits, rules);
    const auto mostBits = [&] {
      return avoid ? StrengthsLeft(*avoid, rules)[kPasswordLetters].strength.worstCase
                   : PasswordStrength(kPasswordLetters, rules).worstCase;
    };
    if (!length)
      throw Error(ErrorCategory::kBitsOutOfReach,
                  {.value = bits, .limit = kPasswordLetters, .strength = mostBits()});
    request = RunRequest{StrToInt(options.count), *length};
  } else {
    request = ParseRunRequest(options.count, options.length);
  }
  if (users) request.count = static_cast<std::int32_t>(users->names.size());
  // A password of no letters is none (the window keeps its 0 as it always did).
  Validate(request, rules, EmptyPasswords::kRefused);
  if (avoid) CheckShareLeft(request.length, *avoid);
  GenerationOptions generation;
  generation.rules = rules;
  generation.avoid = avoid;
  generation.users = std::move(users);
  if (options.seed) generation.seed = StrToUInt32(*options.seed);
  // Before any work: the sheet program and both files must be there to take the run.
  std::optional<AtomicFile> list;
  std::optional<SheetRun> sheet;
  const bool toFile = options.output && *options.output != "-";
  if (options.sheet) {
    sheet.emplace(sheetProgram.empty() ? SheetProgramBesideThisProgram() : sheetProgram,
                  SheetRequest{*options.sheet, options.paper, options.qr,
                               SheetStrength(request, rules, generation)});
    if (generation.users) sheet->CheckNames(*generation.users);
    // A hashed run opens its own files; a run of pairs tells the sheet its cards itself.
    if (!options.hash) {
      if (toFile) list.emplace(*options.output);
      if (!generation.users)
        generation.eachPassword = [&](auto name, auto password) { sheet->Add(name, password); };
    }
  }
  // "-" is standard output, as it is standard input for --users. Beside a sheet, the list
  // waits until the sheet is in place: a list printed could not be taken back.
  SecretBytes printed;
  if (list) {
    generation.target =
        ListStream{[&](std::span<const char> bytes) { list->Write(bytes); }, kFileLineEnd};
  } else if (toFile) {
    generation.target = std::filesystem::path(*options.output);
  } else if (sheet && !options.hash) {
    generation.target = ListStream{[&printed](std::span<const char> bytes) {
      printed.insert(printed.end(), bytes.begin(), bytes.end());
    }};
  } else {
    generation.target =
        ListStream{[outFd](std::span<const char> bytes) { WriteAll(outFd, bytes); }};
  }
  if (options.entropy) {
    std::string line;
    if (generation.seed) {
      // The seed decides the whole list, so the letters add nothing to it.
      line =
          "a seeded list is predictable: at most 32 bits for the whole list, "
          "and none against anyone who knows the seed\n";
    } else {
      line = DescribeStrength(request, rules, avoid.get());
    }
    // A hash list is open to offline guessing at the attacker's pace: length counts most.
    if (options.hash && request.length < kAdvisedHashedLetters) {
      line += "note: a hash list invites offline guessing, where length matters most: ";
      line += std::to_string(kAdvisedHashedLetters) + " letters or more are advised\n";
    }
    // A strength that never reached its reader is a failed run.
    if (!(err << line << std::flush)) throw std::runtime_error("cannot write to standard error");
  }
  if (options.hash) {
    RunHashed(options, request, generation, sheet ? &*sheet : nullptr, outFd, err);
    return kExitOk;
  }
  if (generation.users) {
    // Opened before any work, as a run opens its list file.
    if (toFile && !list) list.emplace(*options.output);
    const Pairs pairs = MakeRunPairs(request, generation, sheet ? &*sheet : nullptr);
    if (list) {
      WriteUserList(pairs, pairs.users.format,
                    [&](std::span<const char> bytes) { list->Write(bytes); });
    } else {
      WriteUserList(pairs, pairs.users.format, std::get<ListStream>(generation.target).write);
    }
  } else {
    GeneratePasswordFile(request, generation);
  }
  if (!sheet && list) list->Commit();
  if (sheet) {
    sheet->Make();
    std::vector<AtomicFile*> inTurn;
    if (list) inTurn.push_back(&*list);
    if (sheet->file()) inTurn.push_back(sheet->file());
    CommitInTurn(inTurn);
    // Standard output last, once every file is in place: the sheet of `--sheet -`, or
    // the list held while a sheet file was made.
    if (!sheet->file()) WriteAll(outFd, sheet->heldSheet());
    WriteAll(outFd, printed);
  }
  return kExitOk;
}

int Fails(std::ostream& err, int status, std::string_view message) {
  err << "lintaro-cli: " << message << '\n' << std::flush;
  return status;
}

// The companion's one place for the core's errors: a refused request is bad usage, any
// other a failed run, in the core's English with the user's text made readable.
int Fails(std::ostream& err, const Error& error) {
  return Fails(err, IsRefusedRequest(error.category()) ? kExitUsage : kExitFailure,
               DescribeInEnglish(error, ReadableInMessage));
}

// While the companion runs, the sets of files that dead runs left are told of as its
// errors are.
class RepairsTold {
 public:
  explicit RepairsTold(std::ostream& err)
      : previous_(SetInterruptedSetNotice([&err](const InterruptedSet& set) {
          err << "lintaro-cli: " << DescribeInEnglish(set, ReadableInMessage) << '\n' << std::flush;
        })) {}
  ~RepairsTold() { SetInterruptedSetNotice(std::move(previous_)); }
  RepairsTold(const RepairsTold&) = delete;
  RepairsTold& operator=(const RepairsTold&) = delete;

 private:
  InterruptedSetNotice previous_;
};

}  // namespace

int RunCli(std::span<const std::string_view> args, int outFd, std::ostream& err,
           const std::filesystem::path& sheetProgram) {
  const RepairsTold repairs(err);
  try {
    return Run(args, outFd, err, sheetProgram);
  } catch (const BrokenPipe&) {
    return kExitBrokenPipe;
  } catch (const UsageError& e) {
    return Fails(err, kExitUsage, e.message + "\nTry 'lintaro-cli --help' for more information.");
  } catch (const Error& e) {
    return Fails(err, e);
  } catch (const std::bad_alloc&) {
    return Fails(err, kExitFailure, "out of memory");
  } catch (const std::exception& e) {
    // The companion's own streams and what the system refused (a thread) say what they are.
    return Fails(err, kExitFailure, e.what());
  }
}

}  // namespace lintaro
