// The companion's options in one table, from which getopt_long's table, --help and the
// rules between options all come.
//
// How to add an option:
//   1. Its entry in kOptionTable, where --help lists it: the long name, the letter (none:
//      0), the argument's name in --help (empty: it takes none), what "-" means for it,
//      the arguments it takes if they are a fixed list, and its help, one line of the
//      help's right column a line.
//   2. What it needs and excludes: rows of kConflicts, e.g. Needs("policy", "fill"). The
//      rows are checked in order, the first broken one is the error, and its message comes
//      from the row ("option '--policy' needs '--fill'"). A fixed list or `check` of its
//      argument is checked where a Checked row puts it; without one, its effect refuses
//      what it cannot take with InvalidArgument. Apart, Outside and OneReader rows say
//      which FILEs must differ where the general rules below do not reach.
//   3. Its effect, in cli.cpp: line.Has("policy"), line.Value("policy"); a misspelt name
//      does not compile.
// A FILE needs no rule for "-": standard input has one reader at most, standard output
// one writer (the list without -o included), and two outputs never name one file.
// A new --format is a row of kFormats; what it carries decides its rules with --hash.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generation/user_list.h"

namespace lintaro {

// The command line itself is wrong: worded where it is read, as GNU tools word it.
struct UsageError {
  std::string message;
};

// What "-" means as an option's argument.
enum class Dash {
  kNotAFile,        // nothing of its own: "-" is a value like any other
  kStandardInput,   // a FILE read: standard input
  kStandardOutput,  // a FILE written: standard output
  kTheList,         // the list's FILE: standard output, as it is without the option
};

struct OptionSpec {
  std::string_view name;           // the long name, without "--"
  char letter = 0;                 // the short name; 0 for none
  std::string_view argument = {};  // its name in --help; empty for an option without one
  Dash dash = Dash::kNotAFile;
  // The only arguments it takes, in the order a refusal lists them; empty for any.
  std::span<const std::string_view> choices = {};
  // Throws UsageError for an argument it cannot take; run where kConflicts says.
  void (*check)(std::string_view argument) = nullptr;
  std::string_view help = {};  // --help's right column, one line of it a line
};

// How a list of user names is written, and what it carries.
struct FormatSpec {
  std::string_view name;
  UserListFormat list;
  bool plain = false;     // the passwords themselves
  bool hashes = false;    // with --hash, the passwords' hashes
  bool ldapBase = false;  // its records name each user under --ldap-base
  // The server hashes the passwords itself, under Active Directory's complexity floor.
  bool serverHashes = false;
  // Its readers keep no mark for a password to be changed (MustChangeMark::kRefused).
  bool noChangeMark = false;
};

// clang-format off
inline constexpr FormatSpec kFormats[] = {
    // The first is the default.
    {.name = "csv", .list = UserListFormat::kCsv, .plain = true},
    {.name = "chpasswd", .list = UserListFormat::kChpasswd, .plain = true, .hashes = true},
    {.name = "htpasswd", .list = UserListFormat::kHtpasswd, .hashes = true, .noChangeMark = true},
    {.name = "ldif", .list = UserListFormat::kLdif, .hashes = true, .ldapBase = true},
    {.name = "ad-ldif", .list = UserListFormat::kAdLdif, .plain = true, .ldapBase = true,
     .serverHashes = true},
};
// clang-format on

inline constexpr auto kFormatNames = [] {
  std::array<std::string_view, std::size(kFormats)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kFormats[i].name;
  return names;
}();
inline constexpr std::string_view kHashNames[] = {"yescrypt", "sha512crypt", "bcrypt"};
inline constexpr std::string_view kPaperNames[] = {"a4", "letter"};
inline constexpr std::string_view kRequireNames[] = {"upper", "digit", "symbol"};
inline constexpr std::string_view kRdnNames[] = {"cn", "uid"};
inline constexpr std::string_view kLayoutNames[] = {"cards", "letters", "receipt"};
// ParseSignInPolicy's names, in the order a refusal lists them.
inline constexpr std::string_view kPolicyNames[] = {"google", "entra", "moodle",
                                                    "canvas", "ad",    "nist"};

// --qr: a template the cards can use, refused now, before a list on standard output is
// begun that could not be taken back.
void CheckQrArgument(std::string_view argument);
// --note: the lines a sheet can print (SplitNote).
void CheckNoteArgument(std::string_view argument);
// --split: a folder's name, never standard output.
void CheckSplitArgument(std::string_view argument);

// clang-format off
inline constexpr OptionSpec kOptionTable[] = {
    {.name = "count", .letter = 'n', .argument = "COUNT",
     .help = "how many passwords to make (default 1)"},
    {.name = "length", .letter = 'l', .argument = "LENGTH",
     .help = "letters in each password, 1 to 30 (default 10)"},
    {.name = "output", .letter = 'o', .argument = "FILE", .dash = Dash::kTheList,
     .help = "replace FILE with the list (CRLF line ends, owner-only\n"
             "permissions), instead of printing it one per line\n"
             "(- for standard output)"},
    {.name = "seed", .argument = "SEED",
     .help = "make the reproducible list of SEED (0 to 4294967295);\n"
             "PREDICTABLE: anyone who knows or guesses SEED has every\n"
             "password, so never use it for real secrets"},
    {.name = "bits", .argument = "BITS",
     .help = "the shortest LENGTH whose worst-case strength reaches\n"
             "BITS (with what --require adds); not with -l;\n"
             "e.g. --bits 64"},
    {.name = "require", .argument = "LIST", .choices = kRequireNames,
     .help = "give each password what LIST names, a comma list of:\n"
             "upper (one capital, never I or O), digit (one of 2-9),\n"
             "symbol (one of % + - . @ _); e.g. --require upper,digit\n"
             "(repeated lists add up)"},
    {.name = "group", .argument = "N",
     .help = "write the letters in groups of N, e.g. --group 5"},
    {.name = "separator", .argument = "C",
     .help = "join the groups with C (default -), e.g. --separator ."},
    {.name = "users", .argument = "FILE", .dash = Dash::kStandardInput,
     .help = "a password for each user name in FILE, one a line\n"
             "(- for standard input); not with -n"},
    {.name = "format", .argument = "FORMAT", .choices = kFormatNames,
     .help = "how --users pairs are written: csv (user,password with\n"
             "a header and CRLF, the default) or chpasswd\n"
             "(user:password, LF), e.g. --users names.txt\n"
             "--format chpasswd --require upper,digit | chpasswd;\n"
             "or ad-ldif (a unicodePwd change for each CN under DN,\n"
             "for Active Directory and Samba AD, which hash the\n"
             "passwords themselves; implies --require upper,digit\n"
             "and 7 letters or more);\n"
             "with --hash: chpasswd (user:hash, for chpasswd -e),\n"
             "htpasswd (user:hash, LF, for Apache and nginx) or\n"
             "ldif (a userPassword change for each uid under DN)"},
    {.name = "hash", .argument = "METHOD", .choices = kHashNames,
     .help = "write password hashes instead of the passwords, with\n"
             "METHOD yescrypt, sha512crypt or bcrypt (the one that\n"
             "web servers check on every system, not only Linux);\n"
             "needs --users, a FORMAT other than csv, and --plain\n"
             "or --sheet, e.g. --users names.txt --hash yescrypt\n"
             "--format chpasswd --plain cards.csv | chpasswd -e"},
    {.name = "plain", .argument = "FILE", .dash = Dash::kStandardOutput,
     .help = "with --hash, also replace FILE with the passwords as a\n"
             "user,password list (csv), for the people (- for\n"
             "standard output, then after the files, with -o FILE)"},
    {.name = "ldap-base", .argument = "DN",
     .help = "the base of the entries of --format ldif or ad-ldif, e.g.\n"
             "--ldap-base ou=people,dc=example,dc=org"},
    {.name = "ldap-rdn", .argument = "RDN", .choices = kRdnNames,
     .help = "how each name is an entry under DN: uid (uid=NAME, the\n"
             "default of ldif) or cn (CN=NAME, the default of ad-ldif)"},
    {.name = "must-change",
     .help = "the passwords are to be changed at the first sign-in:\n"
             "the cards say so, ad-ldif sets pwdLastSet 0, and for\n"
             "ldif and chpasswd standard error says how the server\n"
             "marks them; --fill of a Google file sets its Change\n"
             "Password at Next Sign-In; htpasswd and the files of\n"
             "Entra, Moodle and Canvas have no such mark (refused)"},
    {.name = "avoid",
     .help = "draw again any password whose letters hold a word of the\n"
             "built-in list of obscene, sexual and hateful words\n"
             "(share/lintaro/avoid-words.txt), so that every other\n"
             "keeps its relative chance"},
    {.name = "avoid-file", .argument = "FILE", .dash = Dash::kStandardInput,
     .help = "avoid the words of FILE too (one a line, # comments;\n"
             "implies --avoid); the words must leave at least half\n"
             "of the passwords of the length"},
    {.name = "entropy",
     .help = "also print to standard error the strength in bits of\n"
             "a password, on average and in the worst case (the most\n"
             "likely password), or with --seed, that the list is\n"
             "predictable; with --hash, a note below 15 letters"},
    {.name = "sheet", .argument = "FILE", .dash = Dash::kStandardOutput,
     .help = "also replace FILE with the sheet of the same passwords,\n"
             "a PDF of cards to print (with --users, each with its\n"
             "name), put in place right after the list (- for\n"
             "standard output, then after the files, with -o FILE);\n"
             "needs the sheet program of the package lintaro"},
    {.name = "paper", .argument = "PAPER", .choices = kPaperNames,
     .help = "the sheet's paper, a4 or letter (default: the locale's)"},
    {.name = "qr", .argument = "TEMPLATE", .check = CheckQrArgument,
     .help = "a QR code on each card of TEMPLATE with {user} and\n"
             "{password} replaced, e.g. --qr '{user}:{password}'"},
    {.name = "layout", .argument = "LAYOUT", .choices = kLayoutNames,
     .help = "how the sheet sets the passwords: cards (the default),\n"
             "letters (a page for each person, to take home: the\n"
             "date, name, password, note, QR code and strength) or\n"
             "receipt (a voucher a page, 80 mm wide, for a receipt\n"
             "printer)"},
    {.name = "note", .argument = "TEXT", .check = CheckNoteArgument,
     .help = "print TEXT under every password of the sheet: up to 3\n"
             "lines separated by \\n, 300 characters in all, e.g.\n"
             "--note 'Sign in at https://school.example'"},
    {.name = "split", .argument = "DIR", .check = CheckSplitArgument,
     .help = "with --users or --fill, in place of --sheet: make the\n"
             "folder DIR (new or empty) with a PDF for each person,\n"
             "named from the login, put in place whole after the list"},
    {.name = "fill", .argument = "FILE", .dash = Dash::kStandardInput,
     .help = "write FILE, the import file (CSV) of Google Workspace,\n"
             "Microsoft Entra ID, Moodle or Canvas, to -o or standard\n"
             "output with a password in every empty password cell\n"
             "and every other byte as it was (- for standard input);\n"
             "with --sheet, a card with the login for each password\n"
             "filled in; not with -n, --users, --format, --hash or\n"
             "--seed"},
    {.name = "policy", .argument = "POLICY", .choices = kPolicyNames,
     .help = "with --fill, the rules that the system takes passwords\n"
             "by, added to what --require and -l give: google,\n"
             "canvas (8 letters), entra (8, upper,digit), moodle (8,\n"
             "upper,digit,symbol), ad (7, upper,digit, none holding\n"
             "the login or a part of the name) or nist (15, --avoid);\n"
             "by default the system whose headers FILE has"},
    {.name = "password-column", .argument = "NAME",
     .help = "the header of the passwords in FILE, if not a system's"},
    {.name = "login-column", .argument = "NAME",
     .help = "the header of the logins, for the cards and twins"},
    {.name = "name-column", .argument = "NAME",
     .help = "the header of the people's whole names"},
    {.name = "help", .letter = 'h',
     .help = "display this help and exit"},
    {.name = "version",
     .help = "output version information and exit"},
};
// clang-format on

inline constexpr std::size_t kOptionCount = std::size(kOptionTable);

// An option, named by its long name: "bits". The name is looked up as the program is
// compiled, so a name that is not in kOptionTable fails the build.
class Opt {
 public:
  template <std::size_t N>
  consteval Opt(const char (&name)[N]) : index_(IndexOf(name)) {}  // NOLINT: implicit
  // The option of kOptionTable[index], for what goes over the whole table.
  static constexpr Opt At(std::size_t index) { return Opt(index, 0); }
  constexpr std::size_t index() const { return index_; }
  constexpr const OptionSpec& spec() const { return kOptionTable[index_]; }
  constexpr bool operator==(const Opt&) const = default;

 private:
  constexpr Opt(std::size_t index, int) : index_(index) {}
  static consteval std::size_t IndexOf(std::string_view name) {
    for (std::size_t i = 0; i < kOptionCount; ++i)
      if (kOptionTable[i].name == name) return i;
    throw "no option of this name in kOptionTable";
  }
  std::size_t index_;
};

// What a rule speaks of: an option given or, with a kind, the list's format being of that
// kind (csv when --format is not given; none for a name that no format has, which is
// refused once the list is made).
enum class FormatKind { kAny, kPlainOnly, kHashesOnly, kLdapBase, kServerHashes, kNoChangeMark };
struct Term {
  template <std::size_t N>
  consteval Term(const char (&name)[N]) : option(name) {}  // NOLINT: implicit
  consteval explicit Term(FormatKind formatKind) : option("format"), kind(formatKind) {}
  Opt option;
  FormatKind kind = FormatKind::kAny;
};

enum class Relation {
  kNeeds,      // `when` holds only with `what`, `orWhat` or `orElse`
  kExcludes,   // `when` holds only without `what`
  kChecked,    // the argument of `when` is checked here, by its `choices` or `check`
  kApart,      // the FILEs of `when` and `what` are not one file
  kOutside,    // the FILE of `when` is not in the folder of `what`
  kOneReader,  // `when` and `what` do not both read standard input
};

struct Conflict {
  Term when;
  Relation relation;
  std::optional<Term> what;
  std::optional<Term> orWhat = std::nullopt;
  std::optional<Term> orElse = std::nullopt;
  // Why, said after the usual words and a colon.
  std::string_view because = {};
  // Said after `when` instead of the usual words.
  std::string_view instead = {};

  constexpr Conflict Because(std::string_view why) const {
    Conflict c = *this;
    c.because = why;
    return c;
  }
  constexpr Conflict Instead(std::string_view words) const {
    Conflict c = *this;
    c.instead = words;
    return c;
  }
};

constexpr Conflict Needs(Term when, Term what, std::optional<Term> orWhat = std::nullopt,
                         std::optional<Term> orElse = std::nullopt) {
  return {when, Relation::kNeeds, what, orWhat, orElse};
}
constexpr Conflict Excludes(Term when, Term what) { return {when, Relation::kExcludes, what}; }
constexpr Conflict Checked(Term when) { return {when, Relation::kChecked, std::nullopt}; }
constexpr Conflict Apart(Term when, Term what) { return {when, Relation::kApart, what}; }
constexpr Conflict Outside(Term when, Term what) { return {when, Relation::kOutside, what}; }
constexpr Conflict OneReader(Term when, Term what) { return {when, Relation::kOneReader, what}; }

// The rules between options, in the order they are told: the first broken one is the
// error. "option '--a' needs '--b'", "options '--a' and '--b' cannot be used together".
inline constexpr Conflict kConflicts[] = {
    // An import file's run takes options of its own and not those of a list of names.
    Needs("policy", "fill"),
    Needs("password-column", "fill"),
    Needs("login-column", "fill"),
    Needs("name-column", "fill"),
    Excludes("fill", "hash"),
    Excludes("fill", "users"),
    Excludes("fill", "count"),
    Excludes("fill", "format"),
    Excludes("fill", "seed"),
    Excludes("fill", "plain"),
    Excludes("fill", "ldap-base"),
    Checked("policy"),
    OneReader("fill", "avoid-file"),
    // A sheet in place of the import file would lose the file it was read from.
    Apart("sheet", "fill"),
    Excludes("bits", "length"),
    Excludes("users", "count"),
    Needs("format", "users"),
    Needs("separator", "group"),
    Needs("layout", "sheet", Term("split")),
    Needs("note", "sheet", Term("split")),
    Checked("layout"),
    Checked("note"),
    Excludes("sheet", "split"),
    Needs("split", "users", Term("fill")),
    Checked("split"),
    // A file of the run inside the folder would go with the folder that the new one replaces.
    Outside("output", "split"),
    Outside("plain", "split"),
    Needs("paper", "sheet", Term("split")).Instead("needs '--sheet'"),
    Needs("qr", "sheet", Term("split")).Instead("needs '--sheet'"),
    Checked("paper"),
    Checked("qr"),
    Needs("ldap-base", Term(FormatKind::kLdapBase)),
    Needs("ldap-rdn", Term(FormatKind::kLdapBase)),
    Checked("ldap-rdn"),
    Needs(Term(FormatKind::kLdapBase), "ldap-base"),
    Excludes(Term(FormatKind::kServerHashes), "hash")
        .Instead("carries the passwords themselves, since Active Directory makes its own "
                 "hashes: it cannot be used with '--hash'"),
    Needs("plain", "hash"),
    Needs(Term(FormatKind::kHashesOnly), "hash").Instead("carries hashes only: it needs '--hash'"),
    Checked("hash"),
    Needs("hash", "users"),
    Excludes(Term(FormatKind::kPlainOnly), "hash")
        .Instead("carries plain pairs only: with '--hash' give '--format chpasswd', 'htpasswd' "
                 "or 'ldif'"),
    Excludes("seed", "hash").Because("hashes of predictable passwords protect nothing"),
    Needs("hash", "plain", Term("sheet"), Term("split"))
        .Instead("needs '--plain' or '--sheet'")
        .Because("no one would know the passwords"),
    Needs("must-change", "users", Term("fill")),
    Excludes("must-change", Term(FormatKind::kNoChangeMark))
        .Because("Apache and nginx keep no mark for a password to be changed"),
};

// The options of one command line, each as often as it was given, as typed.
class CommandLine {
 public:
  bool Has(Opt option) const { return !values_[option.index()].empty(); }
  // The last one given.
  std::optional<std::string_view> Value(Opt option) const;
  std::span<const std::string> Values(Opt option) const { return values_[option.index()]; }
  // Given as "-" where that is standard input or output.
  bool IsDash(Opt option) const;
  void Add(std::size_t index, std::string value) { values_[index].push_back(std::move(value)); }

 private:
  std::array<std::vector<std::string>, kOptionCount> values_;
};

// The arguments (without the program's name) as getopt_long reads them. Throws UsageError
// for an option it does not know, a missing or extra argument, or an operand.
CommandLine ReadCommandLine(std::span<const std::string_view> args);

struct BrokenRule {
  const Conflict* rule;
  std::string message;
};

// The first row of kConflicts that `line` breaks, and its message; none if it breaks none.
std::optional<BrokenRule> FirstBrokenRule(const CommandLine& line);

// Throws UsageError for the first broken rule of kConflicts, then for two outputs on one
// file or on standard output, and two options reading standard input.
void CheckCommandLine(const CommandLine& line);

// The list's format, csv when --format is not given; throws UsageError for a name that no
// format has.
const FormatSpec& ChosenFormat(const CommandLine& line);

// "invalid argument 'x' for '--name'" with the arguments `option` takes.
UsageError InvalidArgument(Opt option, std::string_view argument);

std::string HelpText();

}  // namespace lintaro
