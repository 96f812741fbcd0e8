// Reading the companion's command line, and the rules between its options, from the
// option table.
#include "options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "generation/handout_note.h"
#include "generation/qr_template.h"
#include "readable.h"

namespace lintaro {

namespace {

// getopt_long's value for an option: its letter, or for one without, a number past any
// letter.
constexpr int kFirstLongOnly = 256;

int ValueOf(std::size_t index) {
  const char letter = kOptionTable[index].letter;
  return letter != 0 ? letter : kFirstLongOnly + static_cast<int>(index);
}

const OptionSpec* SpecOfValue(int value) {
  for (std::size_t i = 0; i < kOptionCount; ++i)
    if (ValueOf(i) == value) return &kOptionTable[i];
  return nullptr;
}

bool TakesArgument(const OptionSpec& spec) { return !spec.argument.empty(); }

// getopt_long's table and short options, from kOptionTable.
struct GetoptTable {
  std::vector<option> longOptions;
  std::string shortOptions = ":";  // a missing argument is told apart from an unknown option

  GetoptTable() {
    for (std::size_t i = 0; i < kOptionCount; ++i) {
      const OptionSpec& spec = kOptionTable[i];
      // The names are literals, so their views end with a NUL.
      longOptions.push_back({spec.name.data(),
                             TakesArgument(spec) ? required_argument : no_argument, nullptr,
                             ValueOf(i)});
      if (spec.letter == 0) continue;
      shortOptions += spec.letter;
      if (TakesArgument(spec)) shortOptions += ':';
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
  }
};

// What getopt_long stopped at, worded as GNU tools word it. `value` is its optopt and
// `arg` the argument it was reading.
std::string OptionError(int result, int value, std::string_view arg) {
  const OptionSpec* known = SpecOfValue(value);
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
    int count = 0;
    for (const OptionSpec& spec : kOptionTable) {
      if (name.empty() || !spec.name.starts_with(name)) continue;
      candidates.append(" '--").append(spec.name).append("'");
      ++count;
    }
    if (count > 1) {
      message.append("option '").append(ReadableInMessage(arg)).append("' is ambiguous;");
      message.append(" possibilities:").append(candidates);
    } else {
      message.append("unrecognized option '").append(ReadableInMessage(arg)).append("'");
    }
  } else if (value == 0) {
    message.append("unrecognized option '").append(ReadableInMessage(arg)).append("'");
  } else if (known && !TakesArgument(*known) && spelledLong) {
    message.append("option '--").append(known->name).append("' doesn't allow an argument");
  } else {
    message.append("invalid option -- '")
        .append(ReadableInMessage(std::string(1, static_cast<char>(value))))
        .append("'");
  }
  return message;
}

// The list's format; csv when --format is not given, nullptr for a name no format has.
const FormatSpec* FormatOf(const CommandLine& line) {
  const auto name = line.Value("format");
  if (!name) return &kFormats[0];
  const auto* found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                   [&](const FormatSpec& format) { return format.name == *name; });
  return found == std::end(kFormats) ? nullptr : found;
}

constexpr bool IsOfKind(const FormatSpec& format, FormatKind kind) {
  switch (kind) {
    case FormatKind::kAny:
      return true;
    case FormatKind::kPlainOnly:
      return format.plain && !format.hashes && !format.serverHashes;
    case FormatKind::kHashesOnly:
      return format.hashes && !format.plain;
    case FormatKind::kLdapBase:
      return format.ldapBase;
    case FormatKind::kServerHashes:
      return format.serverHashes;
    case FormatKind::kNoChangeMark:
      return format.noChangeMark;
  }
  return false;
}

bool Holds(const Term& term, const CommandLine& line) {
  if (term.kind == FormatKind::kAny) return line.Has(term.option);
  const FormatSpec* format = FormatOf(line);
  return format && IsOfKind(*format, term.kind);
}

bool Holds(const std::optional<Term>& term, const CommandLine& line) {
  return term && Holds(*term, line);
}

// Whether two names lead to one file: the same path, or the same file by another name.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code errorA, errorB;
  const auto canonicalA = std::filesystem::weakly_canonical(a, errorA);
  const auto canonicalB = std::filesystem::weakly_canonical(b, errorB);
  if (!errorA && !errorB && canonicalA == canonicalB) return true;
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A FILE given that is not standard input or output.
std::optional<std::filesystem::path> NamedFile(const Term& term, const CommandLine& line) {
  const auto file = line.Value(term.option);
  if (!file || line.IsDash(term.option)) return std::nullopt;
  return std::filesystem::path(*file);
}

bool Broken(const Conflict& rule, const CommandLine& line) {
  if (!Holds(rule.when, line)) return false;
  switch (rule.relation) {
    case Relation::kNeeds:
      return !Holds(rule.what, line) && !Holds(rule.orWhat, line) && !Holds(rule.orElse, line);
    case Relation::kExcludes:
      return Holds(rule.what, line);
    case Relation::kChecked:
      return false;
    case Relation::kApart: {
      const auto a = NamedFile(rule.when, line);
      const auto b = NamedFile(*rule.what, line);
      return a && b && SameFile(*a, *b);
    }
    case Relation::kOutside: {
      const auto file = NamedFile(rule.when, line);
      const auto folder = line.Value(rule.what->option);
      if (!file || !folder) return false;
      const std::filesystem::path parent = file->parent_path();
      return SameFile(parent.empty() ? "." : parent, *folder);
    }
    case Relation::kOneReader:
      return line.IsDash(rule.when.option) && line.IsDash(rule.what->option);
  }
  return false;
}

std::string Quoted(Opt option) { return "'--" + std::string(option.spec().name) + "'"; }

// A term as the rule's object: '--name', or the formats of its kind: '--format ldif' or
// 'ad-ldif'.
std::string Quoted(const Term& term) {
  if (term.kind == FormatKind::kAny) return Quoted(term.option);
  std::vector<std::string_view> names;
  for (const FormatSpec& format : kFormats)
    if (IsOfKind(format, term.kind)) names.push_back(format.name);
  std::string quoted = "'--format " + std::string(names.front()) + "'";
  for (std::size_t i = 1; i < names.size(); ++i)
    quoted.append(i + 1 == names.size() ? " or '" : ", '").append(names[i]).append("'");
  return quoted;
}

// A rule's subject: option '--name', or '--format NAME' of the list's format.
std::string Subject(const Term& term, const CommandLine& line) {
  if (term.kind == FormatKind::kAny) return "option " + Quoted(term.option);
  return "'--format " + std::string(FormatOf(line)->name) + "'";
}

// A broken rule in words.
std::string Message(const Conflict& rule, const CommandLine& line) {
  std::string message;
  if (!rule.instead.empty()) {
    message = Subject(rule.when, line) + " " + std::string(rule.instead);
  } else if (rule.relation == Relation::kExcludes && rule.what->kind != FormatKind::kAny) {
    message = Subject(rule.when, line) + " cannot be used with " + Quoted(*rule.what);
  } else if (rule.relation == Relation::kExcludes) {
    message = "options " + Quoted(rule.when.option) + " and " + Quoted(*rule.what) +
              " cannot be used together";
  } else if (rule.relation == Relation::kApart) {
    message =
        Quoted(rule.when.option) + " and " + Quoted(rule.what->option) + " name the same file";
  } else if (rule.relation == Relation::kOutside) {
    message = "the folder of " + Quoted(rule.what->option) + " cannot hold the run's other files";
  } else if (rule.relation == Relation::kOneReader) {
    message = "options " + Quoted(rule.when.option) + " and " + Quoted(rule.what->option) +
              " cannot both read standard input";
  } else {
    message = Subject(rule.when, line) + " needs " + Quoted(*rule.what);
    if (rule.orWhat) message += (rule.orElse ? ", " : " or ") + Quoted(*rule.orWhat);
    if (rule.orElse) message += " or " + Quoted(*rule.orElse);
  }
  if (!rule.because.empty()) message.append(": ").append(rule.because);
  return message;
}

// What the tables must be for the words above to come out right.
consteval bool TablesAreSound() {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    for (std::size_t j = i + 1; j < kOptionCount; ++j) {
      const OptionSpec &a = kOptionTable[i], &b = kOptionTable[j];
      if (a.name == b.name || (a.letter != 0 && a.letter == b.letter)) return false;
    }
  }
  const auto named = [](const std::optional<Term>& term) {
    if (!term || term->kind == FormatKind::kAny) return true;
    for (const FormatSpec& format : kFormats)
      if (IsOfKind(format, term->kind)) return true;
    return false;
  };
  for (const Conflict& rule : kConflicts) {
    if (!named(rule.what) || !named(rule.orWhat) || !named(rule.orElse)) return false;
    const bool options =
        rule.when.kind == FormatKind::kAny && (!rule.what || rule.what->kind == FormatKind::kAny);
    switch (rule.relation) {
      case Relation::kNeeds:
        break;
      case Relation::kExcludes:
        if (rule.instead.empty() && rule.when.kind != FormatKind::kAny) return false;
        break;
      case Relation::kChecked:
        if (!rule.when.option.spec().check && rule.when.option.spec().choices.empty()) return false;
        break;
      case Relation::kApart:
      case Relation::kOutside:
      case Relation::kOneReader:
        if (!options || !rule.instead.empty()) return false;
        break;
    }
  }
  return true;
}
static_assert(TablesAreSound(),
              "kOptionTable names an option or letter twice, or a rule of kConflicts speaks "
              "of a kind of format that kFormats lacks, or cannot be worded");

void CheckArgument(Opt option, std::string_view argument) {
  const OptionSpec& spec = option.spec();
  if (!spec.choices.empty() &&
      std::find(spec.choices.begin(), spec.choices.end(), argument) == spec.choices.end())
    throw InvalidArgument(option, argument);
  if (spec.check) spec.check(argument);
}

// One rule for every pair of outputs: two files are never one, and standard output is for
// one of them at most. The list comes last, as it takes standard output only when no other
// output has it.
void CheckOutputs(const CommandLine& line) {
  struct Output {
    Opt option;
    std::string_view file;  // "-" for standard output
  };
  std::vector<Output> outputs;
  for (const Dash dash : {Dash::kStandardOutput, Dash::kTheList}) {
    for (std::size_t i = 0; i < kOptionCount; ++i) {
      const Opt option = Opt::At(i);
      if (option.spec().dash != dash) continue;
      if (const auto file = line.Value(option)) {
        outputs.push_back({option, *file});
      } else if (dash == Dash::kTheList) {
        outputs.push_back({option, "-"});
      }
    }
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      const Output& a = outputs[i];
      const Output& b = outputs[j];
      const std::string both = "options " + Quoted(a.option) + " and " + Quoted(b.option);
      if (a.file == "-" && b.file == "-") {
        if (!line.Has(b.option))
          throw UsageError{"option '--" + std::string(a.option.spec().name) + " -' needs '--" +
                           std::string(b.option.spec().name) + " " +
                           std::string(b.option.spec().argument) +
                           "': the list goes to standard output"};
        throw UsageError{both + " cannot both write to standard output"};
      }
      if (a.file != "-" && b.file != "-" && SameFile(a.file, b.file))
        throw UsageError{both + " name the same file"};
    }
  }
}

// Standard input has one reader at most.
void CheckInputs(const CommandLine& line) {
  std::optional<Opt> reader;
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    const Opt option = Opt::At(i);
    if (option.spec().dash != Dash::kStandardInput || !line.IsDash(option)) continue;
    if (reader)
      throw UsageError{"options " + Quoted(*reader) + " and " + Quoted(option) +
                       " cannot both read standard input"};
    reader = option;
  }
}

}  // namespace

std::optional<std::string_view> CommandLine::Value(Opt option) const {
  const auto& values = values_[option.index()];
  if (values.empty()) return std::nullopt;
  return values.back();
}

bool CommandLine::IsDash(Opt option) const {
  return option.spec().dash != Dash::kNotAFile && Value(option) == "-";
}

CommandLine ReadCommandLine(std::span<const std::string_view> args) {
  static const GetoptTable table;
  // getopt_long reorders its vector and wants NUL-terminated strings.
  std::vector<std::string> words{"lintaro-cli"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  CommandLine line;
  // From the start at every call, since tests and the fuzzer run the companion many
  // times in one process; the messages are ours, for `err`.
  optind = 0;
  opterr = 0;
  for (int result; (result = ::getopt_long(argc, argv.data(), table.shortOptions.c_str(),
                                           table.longOptions.data(), nullptr)) != -1;) {
    const OptionSpec* spec = SpecOfValue(result);
    if (!spec)
      throw UsageError{OptionError(result, optopt, argv[static_cast<std::size_t>(optind - 1)])};
    line.Add(static_cast<std::size_t>(spec - kOptionTable), optarg ? optarg : "");
  }
  if (optind < argc)
    throw UsageError{"extra operand '" +
                     ReadableInMessage(words[static_cast<std::size_t>(optind)]) + "'"};
  return line;
}

std::optional<BrokenRule> FirstBrokenRule(const CommandLine& line) {
  for (const Conflict& rule : kConflicts) {
    if (rule.relation != Relation::kChecked) {
      if (Broken(rule, line)) return BrokenRule{&rule, Message(rule, line)};
      continue;
    }
    const auto argument = line.Value(rule.when.option);
    try {
      if (argument) CheckArgument(rule.when.option, *argument);
    } catch (UsageError& refused) {
      return BrokenRule{&rule, std::move(refused.message)};
    }
  }
  return std::nullopt;
}

void CheckCommandLine(const CommandLine& line) {
  if (auto broken = FirstBrokenRule(line)) throw UsageError{std::move(broken->message)};
  CheckOutputs(line);
  CheckInputs(line);
}

const FormatSpec& ChosenFormat(const CommandLine& line) {
  const FormatSpec* format = FormatOf(line);
  if (!format) throw InvalidArgument("format", *line.Value("format"));
  return *format;
}

UsageError InvalidArgument(Opt option, std::string_view argument) {
  const OptionSpec& spec = option.spec();
  std::string message = "invalid argument '" + ReadableInMessage(argument) + "' for '--" +
                        std::string(spec.name) + "'\nValid arguments are:";
  const char* between = " '";
  for (const std::string_view choice : spec.choices) {
    message.append(between).append(choice).append("'");
    between = ", '";
  }
  return UsageError{message};
}

void CheckNoteArgument(std::string_view argument) {
  try {
    SplitNote(argument);
  } catch (const std::invalid_argument& e) {
    throw UsageError{e.what()};
  }
}

void CheckSplitArgument(std::string_view argument) {
  if (argument == "-" || argument.empty())
    throw UsageError{"option '--split' makes a folder: give its name, not '" +
                     ReadableInMessage(argument) + "'"};
}

void CheckQrArgument(std::string_view argument) {
  if (argument.empty())
    throw UsageError{"the QR template is empty; without '--qr' the cards have no QR code"};
  try {
    CheckQrTemplate(argument);
  } catch (const std::invalid_argument& e) {
    throw UsageError{e.what()};
  }
}

std::string HelpText() {
  // Where the options' help begins on each line.
  constexpr std::size_t kHelpColumn = 23;
  std::string text =
      "Usage: lintaro-cli [OPTION]...\n"
      "Make readable passwords: lower-case letters in which vowels and consonants\n"
      "alternate. Letters come from the system's secure random source.\n"
      "\n";
  for (const OptionSpec& spec : kOptionTable) {
    std::string left = spec.letter != 0 ? std::string("  -") + spec.letter + ", --" : "      --";
    left.append(spec.name);
    if (TakesArgument(spec)) left.append(" ").append(spec.argument);
    // Two spaces at least between an option and its help, or a line of its own.
    if (left.size() + 2 <= kHelpColumn) {
      left.resize(kHelpColumn, ' ');
    } else {
      left.append("\n").append(kHelpColumn, ' ');
    }
    text += left;
    for (const char c : spec.help) {
      text += c;
      if (c == '\n') text.append(kHelpColumn, ' ');
    }
    text += '\n';
  }
  text +=
      "\n"
      "COUNT, LENGTH and SEED are decimal or hexadecimal after $, x or 0x.\n"
      "A COUNT of 0 or less makes an empty list.\n"
      "\n"
      "Exit status: 0 on success, 1 if the list could not be made or written,\n"
      "2 for bad usage or a rejected number.\n";
  return text;
}

}  // namespace lintaro
