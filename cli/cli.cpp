#include "cli.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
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
#include "generation/user_list.h"
#include "generation/version.h"
#include "readable.h"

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
    "                       --format chpasswd --require upper,digit | chpasswd\n"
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
    "                       predictable\n"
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
  bool avoid = false;
  std::optional<std::string> avoidFile;
  bool entropy = false;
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
    {"avoid", no_argument, nullptr, kAvoid},
    {"avoid-file", required_argument, nullptr, kAvoidFile},
    {"entropy", no_argument, nullptr, kEntropy},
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

// The whole of a names file (or standard input), within a bound: an endless
// source must not take all memory.
std::string ReadNames(const std::string& file) {
  constexpr std::size_t kLimit = 64u << 20;
  const int fd = file == "-" ? 0 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(ErrorCategory::kReadFile, {.file = file, .error = errno});
  std::string content;
  std::vector<char> buffer(65536);
  std::optional<Error> failure;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = Error(ErrorCategory::kReadFile, {.file = file, .error = errno});
    } else if (content.size() + static_cast<std::size_t>(got) > kLimit) {
      failure = Error(ErrorCategory::kNamesTooLarge, {.file = file, .limit = kLimit});
    }
    if (got <= 0 || failure) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  if (fd != 0) ::close(fd);
  if (failure) throw *failure;
  return content;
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

int Run(std::span<const std::string_view> args, int outFd, std::ostream& err) {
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
    } else if (options.format && *options.format != "csv") {
      throw UsageError{"invalid argument '" + ReadableInMessage(*options.format) +
                       "' for '--format'\nValid arguments are: 'csv', 'chpasswd'"};
    }
    users = ParseUserList(ReadNames(*options.users), format);
    constexpr auto kMostNames = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (users->names.size() > kMostNames)
      throw Error(ErrorCategory::kTooManyNames,
                  {.value = static_cast<std::int64_t>(users->names.size()), .limit = kMostNames});
  }
  std::shared_ptr<const WordFilter> avoid;
  if (options.avoidFile) {
    avoid = WordFilter::BuiltInAnd(ReadNames(*options.avoidFile), *options.avoidFile);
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
  // "-" is standard output, as it is standard input for --users.
  if (options.output && *options.output != "-") {
    generation.target = std::filesystem::path(*options.output);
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
    // A strength that never reached its reader is a failed run.
    if (!(err << line << std::flush)) throw std::runtime_error("cannot write to standard error");
  }
  GeneratePasswordFile(request, generation);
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

}  // namespace

int RunCli(std::span<const std::string_view> args, int outFd, std::ostream& err) {
  try {
    return Run(args, outFd, err);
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
