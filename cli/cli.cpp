#include "cli.h"

#include <fcntl.h>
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
#include "generation/import_file.h"
#include "generation/list_file.h"
#include "generation/must_change.h"
#include "generation/pairs.h"
#include "generation/password_hash.h"
#include "generation/secret_bytes.h"
#include "generation/sign_in_policy.h"
#include "generation/user_list.h"
#include "generation/version.h"
#include "options.h"
#include "readable.h"
#include "sheet_run.h"

namespace lintaro {

namespace {

constexpr std::string_view kVersion = "lintaro-cli " LINTARO_VERSION "\n";

// The reader of standard output went away: the companion ends silently, as a pipeline expects.
struct BrokenPipe {};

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
      throw InvalidArgument("require", word);
    }
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

PasswordRules ParseRules(const CommandLine& line) {
  PasswordRules rules;
  // Repeated lists add up.
  for (const std::string& list : line.Values("require")) ParseRequire(list, rules);
  if (const auto groupText = line.Value("group")) {
    const std::int32_t group = StrToInt(*groupText);
    if (group < 1) throw Error(ErrorCategory::kGroupBelowOne, {.value = group, .limit = 1});
    rules.group = std::min(group, kPasswordLetters);
  }
  if (const auto separator = line.Value("separator")) {
    // One character that cannot be taken for a letter or digit of the password.
    if (separator->size() != 1 || (*separator)[0] <= ' ' || (*separator)[0] > '~' ||
        std::isalnum(static_cast<unsigned char>((*separator)[0])))
      throw UsageError{"the separator must be one printable character, not a letter or digit"};
    rules.separator = (*separator)[0];
  }
  return rules;
}

// The FILE an option names; none where it is not given or names standard input or output.
std::optional<std::filesystem::path> FileOf(const CommandLine& line, Opt option) {
  const auto file = line.Value(option);
  if (!file || line.IsDash(option)) return std::nullopt;
  return std::filesystem::path(*file);
}

// An option's argument, kept beyond the command line.
std::optional<std::string> Copied(const CommandLine& line, Opt option) {
  const auto value = line.Value(option);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// A names file, or standard input for "-".
std::string ReadNames(const CommandLine& line, Opt option) {
  const std::string file(*line.Value(option));
  return line.IsDash(option) ? ReadNameList(STDIN_FILENO, file) : ReadNameList(file);
}

// The fewest letters whose worst case reaches --bits with what `rules` add and `avoid` leaves.
std::int32_t LengthForBitsOption(std::string_view text, const PasswordRules& rules,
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
void RunHashed(const CommandLine& line, const RunRequest& request,
               const GenerationOptions& generation, SheetRun* sheet, int outFd, std::ostream& err) {
  std::vector<std::unique_ptr<AtomicFile>> files;
  AtomicFile* plainFile = nullptr;
  AtomicFile* hashFile = nullptr;
  if (const auto file = FileOf(line, "plain"))
    plainFile = files.emplace_back(std::make_unique<AtomicFile>(*file)).get();
  if (const auto file = FileOf(line, "output"))
    hashFile = files.emplace_back(std::make_unique<AtomicFile>(*file)).get();
  const Pairs pairs = MakeRunPairs(request, generation, sheet);
  // Before any hash: a card whose QR code does not fit fails the run at no cost.
  if (sheet) sheet->Make();
  const std::string hashed =
      HashedUserList(pairs.users, pairs.passwords, *ParseHashMethod(*line.Value("hash")),
                     std::string(line.Value("ldap-base").value_or("")), TerminalProgress(err));
  SecretString people;
  if (line.Has("plain")) people = UserListText(pairs, UserListFormat::kCsv);
  if (plainFile) plainFile->Write(people);
  if (hashFile) hashFile->Write(hashed);
  std::vector<AtomicFile*> inTurn;
  for (const auto& file : files) inTurn.push_back(file.get());
  CommitWithSheet(inTurn, sheet);
  // The one output on standard output, once the files are in place.
  if (!hashFile) {
    WriteAll(outFd, hashed);
  } else if (line.IsDash("plain")) {
    WriteAll(outFd, people);
  } else if (sheet && !sheet->file()) {
    WriteAll(outFd, sheet->heldSheet());
  }
}

// The run's names, in the format they are written in, with what its records say of each.
std::optional<UserList> ReadUsers(const CommandLine& line, const FormatSpec& format) {
  if (!line.Has("users")) return std::nullopt;
  const auto base = line.Value("ldap-base");
  if (base) CheckLdapBase(*base);
  const std::string names = ReadNames(line, "users");
  UserList users = ParseUserList(names, format.list);
  const auto rdn = line.Value("ldap-rdn");
  users.directory = {std::string(base.value_or("")),
                     rdn ? (*rdn == "cn" ? LdapRdn::kCn : LdapRdn::kUid) : DefaultRdn(format.list),
                     line.Has("must-change")};
  // The people's list takes only the names a spreadsheet reads as names.
  if (line.Has("plain")) ParseUserList(names, UserListFormat::kCsv);
  constexpr auto kMostNames = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  if (users.names.size() > kMostNames)
    throw Error(ErrorCategory::kTooManyNames,
                {.value = static_cast<std::int64_t>(users.names.size()), .limit = kMostNames});
  return users;
}

std::shared_ptr<const WordFilter> AvoidFilter(const CommandLine& line) {
  if (const auto file = line.Value("avoid-file")) {
    const std::string words =
        line.IsDash("avoid-file") ? ReadAvoidList(STDIN_FILENO, *file) : ReadAvoidList(*file);
    return WordFilter::BuiltInAnd(words, *file);
  }
  if (line.Has("avoid")) return WordFilter::BuiltIn();
  return nullptr;
}

// How many passwords of how many letters, checked against the rules and the word filter.
// `adFloor`: Active Directory's least length under it.
RunRequest MakeRequest(const CommandLine& line, const GenerationOptions& generation, bool adFloor) {
  const PasswordRules& rules = generation.rules;
  const WordFilter* avoid = generation.avoid.get();
  const std::string_view count = line.Value("count").value_or("1");
  RunRequest request;
  if (const auto bits = line.Value("bits")) {
    const std::int32_t length = LengthForBitsOption(*bits, rules, avoid);
    request = RunRequest{StrToInt(count), std::max(length, adFloor ? kAdLeastLetters : 0)};
  } else {
    request = ParseRunRequest(count, line.Value("length").value_or("10"));
    if (adFloor && request.length < kAdLeastLetters)
      throw UsageError{"'--format ad-ldif' needs at least " + std::to_string(kAdLeastLetters) +
                       " letters: Active Directory's default policy refuses shorter passwords"};
  }
  if (generation.users) request.count = static_cast<std::int32_t>(generation.users->names.size());
  // A password of no letters is none (the window keeps its 0 as it always did).
  Validate(request, rules, EmptyPasswords::kRefused);
  if (avoid) CheckShareLeft(request.length, *avoid);
  return request;
}

// What the sheet's program is asked for, beside the cards.
SheetRequest HandoutRequest(const CommandLine& line, std::optional<Strength> strength,
                            bool logins) {
  const auto split = line.Value("split");
  return SheetRequest{std::string(line.Value("sheet").value_or("")),
                      Copied(line, "paper"),
                      Copied(line, "qr"),
                      strength,
                      Copied(line, "layout"),
                      Copied(line, "note"),
                      split ? std::optional<std::filesystem::path>(*split) : std::nullopt,
                      /*mustChange=*/line.Has("must-change"),
                      logins};
}

std::filesystem::path SheetProgram(const std::filesystem::path& given) {
  return given.empty() ? SheetProgramBesideThisProgram() : given;
}

// Before any work: the sheet program must be there, and its file open, to take the run.
void MakeSheet(const CommandLine& line, const RunRequest& request,
               const GenerationOptions& generation, const std::filesystem::path& sheetProgram,
               std::optional<SheetRun>& sheet) {
  if (!line.Has("sheet") && !line.Has("split")) return;
  sheet.emplace(SheetProgram(sheetProgram),
                HandoutRequest(line, SheetStrength(request, generation.rules, generation),
                               /*logins=*/false));
  if (generation.users) sheet->CheckNames(*generation.users);
}

// --entropy's line on standard error.
void TellStrength(const CommandLine& line, const RunRequest& request,
                  const GenerationOptions& generation, std::ostream& err) {
  std::string text;
  if (generation.seed) {
    // The seed decides the whole list, so the letters add nothing to it.
    text =
        "a seeded list is predictable: at most 32 bits for the whole list, "
        "and none against anyone who knows the seed\n";
  } else {
    text = DescribeStrength(request, generation.rules, generation.avoid.get());
  }
  // A hash list is open to offline guessing at the attacker's pace: length counts most.
  if (line.Has("hash") && request.length < kAdvisedHashedLetters) {
    text += "note: a hash list invites offline guessing, where length matters most: ";
    text += std::to_string(kAdvisedHashedLetters) + " letters or more are advised\n";
  }
  // A strength that never reached its reader is a failed run.
  if (!(err << text << std::flush)) throw std::runtime_error("cannot write to standard error");
}

// The list to -o FILE or standard output, and the sheet. Beside a sheet, the list waits
// until the sheet is in place: a list printed could not be taken back.
void RunPlain(const CommandLine& line, const RunRequest& request, GenerationOptions& generation,
              SheetRun* sheet, int outFd, std::ostream& err) {
  const auto output = FileOf(line, "output");
  std::optional<AtomicFile> list;
  SecretBytes printed;
  if (sheet) {
    if (output) list.emplace(*output);
    // A run of pairs tells the sheet its cards itself.
    if (!generation.users)
      generation.eachPassword = [&](auto name, auto password) { sheet->Add(name, password); };
  }
  if (list) {
    generation.target =
        ListStream{[&](std::span<const char> bytes) { list->Write(bytes); }, kFileLineEnd};
  } else if (output) {
    generation.target = *output;
  } else if (sheet) {
    generation.target = ListStream{[&printed](std::span<const char> bytes) {
      printed.insert(printed.end(), bytes.begin(), bytes.end());
    }};
  } else {
    generation.target =
        ListStream{[outFd](std::span<const char> bytes) { WriteAll(outFd, bytes); }};
  }
  if (line.Has("entropy")) TellStrength(line, request, generation, err);
  if (generation.users) {
    // Opened before any work, as a run opens its list file.
    if (output && !list) list.emplace(*output);
    const Pairs pairs = MakeRunPairs(request, generation, sheet);
    if (list) {
      WriteUserList(
          pairs, pairs.users.format, [&](std::span<const char> bytes) { list->Write(bytes); },
          pairs.users.directory);
    } else {
      WriteUserList(pairs, pairs.users.format, std::get<ListStream>(generation.target).write,
                    pairs.users.directory);
    }
  } else {
    GeneratePasswordFile(request, generation);
  }
  if (!sheet) {
    if (list) list->Commit();
    return;
  }
  sheet->Make();
  std::vector<AtomicFile*> inTurn;
  if (list) inTurn.push_back(&*list);
  CommitWithSheet(inTurn, sheet);
  // Standard output last, once every file is in place: the sheet of `--sheet -`, or
  // the list held while a sheet file was made.
  if (!sheet->file()) WriteAll(outFd, sheet->heldSheet());
  WriteAll(outFd, printed);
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

// An import file's system is known once it is read; each refusal names the system's own
// way to the mark where it has one.
void CheckMustChange(const CommandLine& line, const ImportFile& file) {
  if (!line.Has("must-change")) return;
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
int RunFill(const CommandLine& line, int outFd, std::ostream& err,
            const std::filesystem::path& sheetProgram) {
  PasswordRules rules = ParseRules(line);
  const auto fillName = line.Value("fill");
  const std::filesystem::path fillFile(*fillName);
  // The rows filled before hold passwords.
  const SecretString content =
      line.IsDash("fill") ? ReadSecretList(STDIN_FILENO, fillFile) : ReadSecretList(fillFile);
  const ImportFile file(
      content, fillFile,
      {Copied(line, "password-column"), Copied(line, "login-column"), Copied(line, "name-column")});
  CheckMustChange(line, file);
  const auto policyName = line.Value("policy");
  const std::optional<SignInPolicy> policy =
      policyName ? ParseSignInPolicy(*policyName) : PolicyOf(file.system());
  const PolicyFloor floor = policy ? FloorOf(*policy) : PolicyFloor{};
  std::shared_ptr<const WordFilter> avoid = AvoidFilter(line);
  if (floor.avoidWords && !avoid) avoid = WordFilter::BuiltIn();
  if (policy) rules = WithPolicy(rules, *policy);
  RunRequest request{0, 0};
  const auto bits = line.Value("bits");
  request.length = bits ? LengthForBitsOption(*bits, rules, avoid.get())
                        : StrToInt(line.Value("length").value_or("10"));
  if (policy) request.length = LengthUnder(*policy, request.length, line.Has("length"));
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
  if (line.Has("sheet") || line.Has("split")) {
    sheet.emplace(SheetProgram(sheetProgram),
                  HandoutRequest(line, names ? names->bound : left.strength, /*logins=*/true));
    UserList logins;
    for (const ImportPerson& person : people) {
      logins.names.push_back(person.login);
      logins.lines.push_back(person.line);
      shownNames.push_back(person.ShownName());
    }
    sheet->CheckNames(logins, shownNames);
  }
  std::optional<AtomicFile> out;
  if (const auto output = FileOf(line, "output")) out.emplace(*output);
  if (line.Has("entropy") &&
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
  const SecretBytes filled = file.Filled(views, line.Has("must-change"));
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
      << (policyName ? ""
          : policy   ? " (found from the headers)"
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
  const CommandLine line = ReadCommandLine(args);
  CheckCommandLine(line);
  if (line.Has("help")) {
    WriteAll(outFd, HelpText());
    return kExitOk;
  }
  if (line.Has("version")) {
    WriteAll(outFd, kVersion);
    return kExitOk;
  }
  if (line.Has("fill")) return RunFill(line, outFd, err, sheetProgram);
  const FormatSpec& format = ChosenFormat(line);
  GenerationOptions generation;
  generation.rules = ParseRules(line);
  // Active Directory's default complexity: 3 of its 5 classes, which a capital and a digit
  // give beside the letters, as a floor under what --require asks.
  if (format.serverHashes) generation.rules.upper = generation.rules.digit = true;
  generation.users = ReadUsers(line, format);
  generation.avoid = AvoidFilter(line);
  const RunRequest request = MakeRequest(line, generation, format.serverHashes);
  if (const auto seed = line.Value("seed")) generation.seed = StrToUInt32(*seed);
  std::optional<SheetRun> sheet;
  MakeSheet(line, request, generation, sheetProgram, sheet);
  SheetRun* const sheetOrNone = sheet ? &*sheet : nullptr;
  if (!line.Has("hash")) {
    RunPlain(line, request, generation, sheetOrNone, outFd, err);
  } else {
    if (line.Has("entropy")) TellStrength(line, request, generation, err);
    RunHashed(line, request, generation, sheetOrNone, outFd, err);
  }
  if (line.Has("must-change")) TellMustChangeStep(*generation.users, err);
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
