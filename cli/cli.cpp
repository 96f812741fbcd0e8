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
#include "generation/handout_note.h"
#include "generation/import_file.h"
#include "generation/list_file.h"
#include "generation/must_change.h"
#include "generation/password_hash.h"
#include "generation/qr_template.h"
#include "generation/secret_bytes.h"
#include "generation/sign_in_policy.h"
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
    "                       or ad-ldif (a unicodePwd change for each CN under DN,\n"
    "                       for Active Directory and Samba AD, which hash the\n"
    "                       passwords themselves; implies --require upper,digit\n"
    "                       and 7 letters or more);\n"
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
    "      --ldap-base DN   the base of the entries of --format ldif or ad-ldif, e.g.\n"
    "                       --ldap-base ou=people,dc=example,dc=org\n"
    "      --ldap-rdn RDN   how each name is an entry under DN: uid (uid=NAME, the\n"
    "                       default of ldif) or cn (CN=NAME, the default of ad-ldif)\n"
    "      --must-change    the passwords are to be changed at the first sign-in:\n"
    "                       the cards say so, ad-ldif sets pwdLastSet 0, and for\n"
    "                       ldif and chpasswd standard error says how the server\n"
    "                       marks them; --fill of a Google file sets its Change\n"
    "                       Password at Next Sign-In; htpasswd and the files of\n"
    "                       Entra, Moodle and Canvas have no such mark (refused)\n"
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
    "      --layout LAYOUT  how the sheet sets the passwords: cards (the default),\n"
    "                       letters (a page for each person, to take home: the\n"
    "                       date, name, password, note, QR code and strength) or\n"
    "                       receipt (a voucher a page, 80 mm wide, for a receipt\n"
    "                       printer)\n"
    "      --note TEXT      print TEXT under every password of the sheet: up to 3\n"
    "                       lines separated by \\n, 300 characters in all, e.g.\n"
    "                       --note 'Sign in at https://school.example'\n"
    "      --split DIR      with --users or --fill, in place of --sheet: make the\n"
    "                       folder DIR (new or empty) with a PDF for each person,\n"
    "                       named from the login, put in place whole after the list\n"
    "      --fill FILE      write FILE, the import file (CSV) of Google Workspace,\n"
    "                       Microsoft Entra ID, Moodle or Canvas, to -o or standard\n"
    "                       output with a password in every empty password cell\n"
    "                       and every other byte as it was (- for standard input);\n"
    "                       with --sheet, a card with the login for each password\n"
    "                       filled in; not with -n, --users, --format, --hash or\n"
    "                       --seed\n"
    "      --policy POLICY  with --fill, the rules that the system takes passwords\n"
    "                       by, added to what --require and -l give: google,\n"
    "                       canvas (8 letters), entra (8, upper,digit), moodle (8,\n"
    "                       upper,digit,symbol), ad (7, upper,digit, none holding\n"
    "                       the login or a part of the name) or nist (15, --avoid);\n"
    "                       by default the system whose headers FILE has\n"
    "      --password-column NAME\n"
    "                       the header of the passwords in FILE, if not a system's\n"
    "      --login-column NAME\n"
    "                       the header of the logins, for the cards and twins\n"
    "      --name-column NAME\n"
    "                       the header of the people's whole names\n"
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
  std::optional<std::string> ldapRdn;
  bool mustChange = false;
  bool avoid = false;
  std::optional<std::string> avoidFile;
  bool entropy = false;
  std::optional<std::string> sheet, paper, qr;
  std::optional<std::string> fill, policy, passwordColumn, loginColumn, nameColumn;
  std::optional<std::string> layout, note, split;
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
  kAvoidFile,
  kFill,
  kPolicy,
  kPasswordColumn,
  kLoginColumn,
  kNameColumn,
  kLayout,
  kNote,
  kSplit,
  kLdapRdn,
  kMustChange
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
    {"ldap-rdn", required_argument, nullptr, kLdapRdn},
    {"must-change", no_argument, nullptr, kMustChange},
    {"avoid", no_argument, nullptr, kAvoid},
    {"avoid-file", required_argument, nullptr, kAvoidFile},
    {"entropy", no_argument, nullptr, kEntropy},
    {"sheet", required_argument, nullptr, kSheet},
    {"paper", required_argument, nullptr, kPaper},
    {"qr", required_argument, nullptr, kQr},
    {"layout", required_argument, nullptr, kLayout},
    {"note", required_argument, nullptr, kNote},
    {"split", required_argument, nullptr, kSplit},
    {"fill", required_argument, nullptr, kFill},
    {"policy", required_argument, nullptr, kPolicy},
    {"password-column", required_argument, nullptr, kPasswordColumn},
    {"login-column", required_argument, nullptr, kLoginColumn},
    {"name-column", required_argument, nullptr, kNameColumn},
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
bool PeopleGetPasswords(const Options& options) {
  return options.plain || options.sheet || options.split;
}

void CheckHashOptions(const Options& options) {
  const std::string format = options.format.value_or("csv");
  const bool hashFormat = format == "htpasswd" || format == "ldif";
  const bool ldif = format == "ldif" || format == "ad-ldif";
  if (options.ldapBase && !ldif)
    throw UsageError{"option '--ldap-base' needs '--format ldif' or 'ad-ldif'"};
  if (options.ldapRdn && !ldif)
    throw UsageError{"option '--ldap-rdn' needs '--format ldif' or 'ad-ldif'"};
  if (options.ldapRdn && *options.ldapRdn != "cn" && *options.ldapRdn != "uid")
    throw UsageError{"invalid argument '" + ReadableInMessage(*options.ldapRdn) +
                     "' for '--ldap-rdn'\nValid arguments are: 'cn', 'uid'"};
  if (ldif && !options.ldapBase) throw UsageError{"'--format " + format + "' needs '--ldap-base'"};
  if (format == "ad-ldif" && options.hash)
    throw UsageError{
        "'--format ad-ldif' carries the passwords themselves, since Active Directory makes "
        "its own hashes: it cannot be used with '--hash'"};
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

// The refusal of --must-change for a target that keeps no mark for a password to be
// changed, naming the target's own setting where it has one.
UsageError MustChangeRefused(std::string_view target, std::string_view why,
                             std::string_view ownSetting = {}) {
  std::string message =
      "option '--must-change' cannot be used with " + std::string(target) + ": " + std::string(why);
  if (!ownSetting.empty()) message.append("; ").append(ownSetting);
  return UsageError{std::move(message)};
}

void CheckMustChange(const Options& options) {
  if (!options.mustChange) return;
  if (!options.users && !options.fill)
    throw UsageError{"option '--must-change' needs '--users' or '--fill'"};
  if (options.format == "htpasswd")
    throw MustChangeRefused("'--format htpasswd'",
                            "Apache and nginx keep no mark for a password to be changed");
}

// An import file's system is known once it is read; each refusal names the system's own
// way to the mark where it has one.
void CheckMustChange(const Options& options, const ImportFile& file) {
  if (!options.mustChange) return;
  if (MustChangeMarkOf(file.system()) == MustChangeMark::kInRecords) return file.CheckMarkable();
  switch (file.system()) {
    case ImportSystem::kEntra:
      throw MustChangeRefused("'--fill' of a Microsoft Entra ID file",
                              "its bulk create template has no column for a password to be "
                              "changed and ignores columns added to it",
                              "Microsoft Graph sets it for each user (passwordProfile's "
                              "forceChangePasswordNextSignIn)");
    case ImportSystem::kMoodle:
      throw MustChangeRefused("'--fill' of a Moodle file",
                              "its Upload users takes no column for a password to be changed",
                              "the upload's own setting 'Force password change' at 'All' "
                              "marks them");
    case ImportSystem::kCanvas:
      throw MustChangeRefused("'--fill' of a Canvas file",
                              "its SIS users.csv has no column for a password to be changed");
    case ImportSystem::kGoogle:
    case ImportSystem::kNone:
      break;
  }
  throw MustChangeRefused("'--fill' of a file of no known system",
                          "its headers are not those of Google Workspace, Entra ID, Moodle or "
                          "Canvas, so no column of it is known to mark a password to be changed");
}

UserListFormat FormatOf(const Options& options) {
  const std::string format = options.format.value_or("csv");
  if (format == "csv") return UserListFormat::kCsv;
  if (format == "chpasswd") return UserListFormat::kChpasswd;
  if (format == "htpasswd") return UserListFormat::kHtpasswd;
  if (format == "ldif") return UserListFormat::kLdif;
  if (format == "ad-ldif") return UserListFormat::kAdLdif;
  throw UsageError{"invalid argument '" + ReadableInMessage(format) +
                   "' for '--format'\nValid arguments are: 'csv', 'chpasswd', 'htpasswd', "
                   "'ldif', 'ad-ldif'"};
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

// What an import file run takes and refuses, before the options it shares with the others.
void CheckFillOptions(const Options& options) {
  if (!options.fill) {
    for (const auto& [given, name] : {std::pair{options.policy.has_value(), "policy"},
                                      {options.passwordColumn.has_value(), "password-column"},
                                      {options.loginColumn.has_value(), "login-column"},
                                      {options.nameColumn.has_value(), "name-column"}})
      if (given) throw UsageError{std::string("option '--") + name + "' needs '--fill'"};
    return;
  }
  for (const auto& [given, name] : {std::pair{options.hash.has_value(), "hash"},
                                    {options.users.has_value(), "users"},
                                    {options.countGiven, "count"},
                                    {options.format.has_value(), "format"},
                                    {options.seed.has_value(), "seed"},
                                    {options.plain.has_value(), "plain"},
                                    {options.ldapBase.has_value(), "ldap-base"}})
    if (given)
      throw UsageError{std::string("options '--fill' and '--") + name +
                       "' cannot be used together"};
  if (options.policy && !ParseSignInPolicy(*options.policy))
    throw UsageError{"invalid argument '" + ReadableInMessage(*options.policy) +
                     "' for '--policy'\nValid arguments are: 'google', 'entra', 'moodle', "
                     "'canvas', 'ad', 'nist'"};
  if (*options.fill == "-" && options.avoidFile == "-")
    throw UsageError{"options '--fill' and '--avoid-file' cannot both read standard input"};
  if (options.sheet && *options.fill != "-" && SameFile(*options.sheet, *options.fill))
    throw UsageError{"'--sheet' and '--fill' name the same file"};
}

// --layout, --note and --split: what the hand-outs are, and a folder of one each.
void CheckHandoutOptions(const Options& options) {
  const bool handouts = options.sheet || options.split;
  if (options.layout && !handouts)
    throw UsageError{"option '--layout' needs '--sheet' or '--split'"};
  if (options.note && !handouts) throw UsageError{"option '--note' needs '--sheet' or '--split'"};
  if (options.layout && *options.layout != "cards" && *options.layout != "letters" &&
      *options.layout != "receipt")
    throw UsageError{"invalid argument '" + ReadableInMessage(*options.layout) +
                     "' for '--layout'\nValid arguments are: 'cards', 'letters', 'receipt'"};
  if (options.note) {
    try {
      SplitNote(*options.note);
    } catch (const std::invalid_argument& e) {
      throw UsageError{e.what()};
    }
  }
  if (!options.split) return;
  if (options.sheet) throw UsageError{"options '--sheet' and '--split' cannot be used together"};
  if (!options.users && !options.fill)
    throw UsageError{"option '--split' needs '--users' or '--fill'"};
  if (*options.split == "-" || options.split->empty())
    throw UsageError{"option '--split' makes a folder: give its name, not '" +
                     ReadableInMessage(*options.split) + "'"};
  // A file of the run inside the folder would go with the folder that the new one replaces.
  for (const auto& file : {options.output, options.plain}) {
    if (!file || *file == "-") continue;
    const std::filesystem::path parent = std::filesystem::path(*file).parent_path();
    if (SameFile(parent.empty() ? "." : parent, *options.split))
      throw UsageError{"the folder of '--split' cannot hold the run's other files"};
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
      case kLdapRdn:
        options.ldapRdn = optarg;
        break;
      case kMustChange:
        options.mustChange = true;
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
      case kFill:
        options.fill = optarg;
        break;
      case kPolicy:
        options.policy = optarg;
        break;
      case kPasswordColumn:
        options.passwordColumn = optarg;
        break;
      case kLoginColumn:
        options.loginColumn = optarg;
        break;
      case kNameColumn:
        options.nameColumn = optarg;
        break;
      case kLayout:
        options.layout = optarg;
        break;
      case kNote:
        options.note = optarg;
        break;
      case kSplit:
        options.split = optarg;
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
  CheckFillOptions(options);
  const auto exclusive = [](bool a, bool b, const char* first, const char* second) {
    if (a && b)
      throw UsageError{std::string("options '--") + first + "' and '--" + second +
                       "' cannot be used together"};
  };
  exclusive(options.bits.has_value(), options.lengthGiven, "bits", "length");
  exclusive(options.users.has_value(), options.countGiven, "users", "count");
  if (options.format && !options.users) throw UsageError{"option '--format' needs '--users'"};
  if (options.separator && !options.group) throw UsageError{"option '--separator' needs '--group'"};
  CheckHandoutOptions(options);
  const bool handouts = options.sheet || options.split;
  if (options.paper && !handouts) throw UsageError{"option '--paper' needs '--sheet'"};
  if (options.qr && !handouts) throw UsageError{"option '--qr' needs '--sheet'"};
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
  CheckMustChange(options);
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

// The words --avoid and --avoid-file keep out, or none.
std::shared_ptr<const WordFilter> AvoidOf(const Options& options) {
  if (options.avoidFile) {
    const std::string& file = *options.avoidFile;
    const std::string words = file == "-" ? ReadAvoidList(STDIN_FILENO, file) : ReadAvoidList(file);
    return WordFilter::BuiltInAnd(words, file);
  }
  return options.avoid ? WordFilter::BuiltIn() : nullptr;
}

// The fewest letters whose worst case reaches --bits with what `rules` add and `avoid` leaves.
std::int32_t LengthForBitsOption(const std::string& text, const PasswordRules& rules,
                                 const WordFilter* avoid) {
  const std::int32_t bits = StrToInt(text);
  if (bits < 1) throw Error(ErrorCategory::kBitsBelowOne, {.value = bits, .limit = 1});
  const auto length = avoid ? LengthForBits(bits, rules, *avoid) : LengthForBits(bits, rules);
  const auto mostBits = [&] {
    return avoid ? StrengthsLeft(*avoid, rules)[kPasswordLetters].strength.worstCase
                 : PasswordStrength(kPasswordLetters, rules).worstCase;
  };
  if (!length)
    throw Error(ErrorCategory::kBitsOutOfReach,
                {.value = bits, .limit = kPasswordLetters, .strength = mostBits()});
  return *length;
}

// The strength the sheet's header gives, as --entropy gives it: none for a seeded list.
std::optional<Strength> SheetStrength(const RunRequest& request, const PasswordRules& rules,
                                      const GenerationOptions& generation) {
  if (generation.seed) return std::nullopt;
  if (!generation.avoid) return PasswordStrength(request.length, rules);
  return StrengthsLeft(*generation.avoid, rules)[static_cast<std::size_t>(request.length)].strength;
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

// The passwords of the run's names, in order, each also to the sheet if there is one; the
// list itself goes nowhere.
std::vector<std::string> ComposePasswords(const RunRequest& request, GenerationOptions generation,
                                          SheetRun* sheet) {
  std::vector<std::string> passwords;
  passwords.reserve(generation.users->names.size());
  // Records of a hash format would need hashes; these are thrown away anyway.
  generation.users->format = UserListFormat::kCsv;
  generation.target = ListStream{[](std::span<const char>) {}};
  generation.eachPassword = [&](std::string_view name, std::string_view password) {
    passwords.emplace_back(password);
    if (sheet) sheet->Add(name, password);
  };
  GeneratePasswordFile(request, generation);
  return passwords;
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
  const UserList& users = *generation.users;
  std::vector<std::string> passwords = ComposePasswords(request, generation, sheet);
  // Before any hash: a card whose QR code does not fit fails the run at no cost.
  if (sheet) sheet->Make();
  const std::string hashed = HashedUserList(users, passwords, *ParseHashMethod(*options.hash),
                                            options.ldapBase.value_or(""), TerminalProgress(err));
  std::string pairs;
  if (options.plain) {
    pairs = UserListHeader(UserListFormat::kCsv);
    for (std::size_t i = 0; i < passwords.size(); ++i)
      AppendUserRecord(pairs, UserListFormat::kCsv, users.names[i], passwords[i]);
  }
  if (plainFile) {
    plainFile->Write(pairs);
    ::explicit_bzero(pairs.data(), pairs.size());
  }
  for (std::string& password : passwords) ::explicit_bzero(password.data(), password.size());
  if (hashFile) hashFile->Write(hashed);
  std::vector<AtomicFile*> inTurn;
  for (const auto& file : files) inTurn.push_back(file.get());
  CommitWithSheet(inTurn, sheet);
  // The one output on standard output, once the files are in place.
  if (!hashFile) {
    WriteAll(outFd, hashed);
  } else if (options.plain == "-") {
    WriteAll(outFd, pairs);
    ::explicit_bzero(pairs.data(), pairs.size());
  } else if (sheet && !sheet->file()) {
    WriteAll(outFd, sheet->heldSheet());
  }
}

// The strength --entropy gives for an import file's rules, with the name rule's bound for
// the person it takes most from.
std::string DescribeFillStrength(const RunRequest& request, const PasswordRules& rules,
                                 const WordFilter* avoid, const NameRuleStrength* names) {
  std::string line = DescribeStrength(request, rules, avoid);
  if (!names) return line;
  char bound[224];
  std::snprintf(bound, sizeof bound,
                "with the rule against the person's names: at least %.2f bits per password "
                "(worst case at least %.2f), a bound, for the person it takes most from "
                "(line %zu)\n",
                names->bound.shannon, names->bound.worstCase, names->line);
  return line.append(bound);
}

// --fill: the import file with a password in each empty password cell, to -o or standard
// output, and a card for each with --sheet; standard output comes after the files.
int RunFill(const Options& options, int outFd, std::ostream& err,
            const std::filesystem::path& sheetProgram) {
  PasswordRules rules = ParseRules(options);
  std::string content = ReadNames(*options.fill);
  const ImportFile file(content, *options.fill,
                        {options.passwordColumn, options.loginColumn, options.nameColumn});
  ::explicit_bzero(content.data(), content.size());
  CheckMustChange(options, file);
  const std::optional<SignInPolicy> policy =
      options.policy ? ParseSignInPolicy(*options.policy) : PolicyOf(file.system());
  const PolicyFloor floor = policy ? FloorOf(*policy) : PolicyFloor{};
  std::shared_ptr<const WordFilter> avoid = AvoidOf(options);
  if (floor.avoidWords && !avoid) avoid = WordFilter::BuiltIn();
  if (policy) rules = WithPolicy(rules, *policy);
  RunRequest request{0, 0};
  request.length = options.bits ? LengthForBitsOption(*options.bits, rules, avoid.get())
                                : StrToInt(options.length);
  if (policy) request.length = LengthUnder(*policy, request.length, options.lengthGiven);
  Validate(request, rules, EmptyPasswords::kRefused);
  if (avoid) CheckShareLeft(request.length, *avoid);
  const std::vector<ImportPerson>& people = file.toFill();

  const StrengthLeft left =
      avoid ? StrengthsLeft(*avoid, rules)[static_cast<std::size_t>(request.length)]
            : StrengthLeft{1, PasswordStrength(request.length, rules)};
  std::optional<NameRuleStrength> names;
  if (floor.nameRule)
    names = WorstNameRuleStrength(people, request.length, rules, left.strength, left.share);
  std::optional<SheetRun> sheet;
  // Each card the person's name and login; the split folder's files named from the logins.
  std::vector<std::string> shownNames;
  if (options.sheet || options.split) {
    sheet.emplace(sheetProgram.empty() ? SheetProgramBesideThisProgram() : sheetProgram,
                  SheetRequest{options.sheet.value_or(""), options.paper, options.qr,
                               names ? names->bound : left.strength, options.layout, options.note,
                               options.split, options.mustChange, /*logins=*/true});
    UserList logins;
    for (const ImportPerson& person : people) {
      logins.names.push_back(person.login);
      logins.lines.push_back(person.line);
      shownNames.push_back(person.ShownName());
    }
    sheet->CheckNames(logins, shownNames);
  }
  std::optional<AtomicFile> out;
  if (options.output && *options.output != "-") out.emplace(*options.output);
  if (options.entropy &&
      !(err << DescribeFillStrength(request, rules, avoid.get(), names ? &*names : nullptr)
            << std::flush))
    throw std::runtime_error("cannot write to standard error");

  const std::vector<SecretBytes> passwords =
      DrawImportPasswords(people, request.length, rules, avoid.get(), floor.nameRule);
  std::vector<std::string_view> views;
  for (std::size_t i = 0; i < passwords.size(); ++i) {
    views.emplace_back(passwords[i].data(), passwords[i].size());
    if (sheet) sheet->Add(shownNames[i], people[i].login, views.back());
  }
  const SecretBytes filled = file.Filled(views, options.mustChange);
  std::vector<AtomicFile*> inTurn;
  if (out) {
    out->Write(filled);
    inTurn.push_back(&*out);
  }
  if (sheet) {
    sheet->Make();
    CommitWithSheet(inTurn, &*sheet);
  } else {
    CommitInTurn(inTurn);
  }
  // Standard output last, once every file is in place.
  if (!out) WriteAll(outFd, filled);
  if (sheet && !sheet->file()) WriteAll(outFd, sheet->heldSheet());
  err << "filled " << people.size() << (people.size() == 1 ? " row" : " rows") << " ("
      << file.filledBefore() << " kept their passwords); policy: "
      << (policy ? SignInPolicyName(*policy) : std::string_view("none"))
      << (options.policy ? ""
          : policy       ? " (found from the headers)"
                         : " (no system's headers found)")
      << "\n"
      << std::flush;
  return kExitOk;
}

// Once the list is in place: how the passwords get their mark where the list carries none.
void TellMustChangeStep(const UserList& users, std::ostream& err) {
  std::string note;
  switch (MustChangeMarkOf(users.format)) {
    case MustChangeMark::kServerPolicy:
      note =
          "note: '--format ldif' writes no mark for a password to be changed: OpenLDAP marks "
          "each password that an administrator sets where the server's password policy (the "
          "ppolicy overlay) has 'pwdMustChange: TRUE'\n";
      break;
    case MustChangeMark::kCommand:
      note =
          "note: chpasswd keeps no mark for a password to be changed; once it has taken the "
          "list, this command (as root) makes each of its users change theirs at the next "
          "sign-in:\n" +
          ChageCommand(users.names) + "\n";
      break;
    case MustChangeMark::kNone:
    case MustChangeMark::kInRecords:
    case MustChangeMark::kRefused:
      return;
  }
  // A step that never reached its reader is a failed run.
  if (!(err << note << std::flush)) throw std::runtime_error("cannot write to standard error");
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
  if (options.fill) return RunFill(options, outFd, err, sheetProgram);
  const UserListFormat format = FormatOf(options);
  PasswordRules rules = ParseRules(options);
  // Active Directory's default complexity: 3 of its 5 classes, which a capital and a digit
  // give beside the letters, as a floor under what --require asks.
  const bool adFloor = format == UserListFormat::kAdLdif;
  if (adFloor) rules.upper = rules.digit = true;
  std::optional<UserList> users;
  if (options.users) {
    if (options.ldapBase) CheckLdapBase(*options.ldapBase);
    const std::string names = ReadNames(*options.users);
    users = ParseUserList(names, format);
    users->directory = {options.ldapBase.value_or(""),
                        options.ldapRdn ? (*options.ldapRdn == "cn" ? LdapRdn::kCn : LdapRdn::kUid)
                                        : DefaultRdn(format),
                        options.mustChange};
    // The people's list takes only the names a spreadsheet reads as names.
    if (options.plain) ParseUserList(names, UserListFormat::kCsv);
    constexpr auto kMostNames = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (users->names.size() > kMostNames)
      throw Error(ErrorCategory::kTooManyNames,
                  {.value = static_cast<std::int64_t>(users->names.size()), .limit = kMostNames});
  }
  const std::shared_ptr<const WordFilter> avoid = AvoidOf(options);
  RunRequest request;
  if (options.bits) {
    const std::int32_t length = LengthForBitsOption(*options.bits, rules, avoid.get());
    request = RunRequest{StrToInt(options.count), std::max(length, adFloor ? kAdLeastLetters : 0)};
  } else {
    request = ParseRunRequest(options.count, options.length);
    if (adFloor && request.length < kAdLeastLetters)
      throw UsageError{"'--format ad-ldif' needs at least " + std::to_string(kAdLeastLetters) +
                       " letters: Active Directory's default policy refuses shorter passwords"};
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
  if (options.sheet || options.split) {
    sheet.emplace(sheetProgram.empty() ? SheetProgramBesideThisProgram() : sheetProgram,
                  SheetRequest{options.sheet.value_or(""), options.paper, options.qr,
                               SheetStrength(request, rules, generation), options.layout,
                               options.note, options.split, options.mustChange, /*logins=*/false});
    if (generation.users) sheet->CheckNames(*generation.users);
    // A hashed run opens its own files and tells the sheet its cards itself.
    if (!options.hash) {
      if (toFile) list.emplace(*options.output);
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
  } else {
    GeneratePasswordFile(request, generation);
    if (sheet) {
      sheet->Make();
      std::vector<AtomicFile*> inTurn;
      if (list) inTurn.push_back(&*list);
      CommitWithSheet(inTurn, &*sheet);
      // Standard output last, once every file is in place: the sheet of `--sheet -`, or
      // the list held while a sheet file was made.
      if (!sheet->file()) WriteAll(outFd, sheet->heldSheet());
      WriteAll(outFd, printed);
    }
  }
  if (options.mustChange) TellMustChangeStep(*generation.users, err);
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
