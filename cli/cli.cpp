#include "cli.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "composer.h"
#include "conversion.h"
#include "generation_run.h"
#include "list_file.h"
#include "readable.h"
#include "version.h"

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
    "      --seed SEED      make the reproducible list of SEED (0 to 4294967295);\n"
    "                       PREDICTABLE: anyone who knows or guesses SEED has every\n"
    "                       password, so never use it for real secrets\n"
    "      --entropy        also print to standard error the strength in bits of\n"
    "                       a password of LENGTH letters (all have the same), or\n"
    "                       with --seed, that the list is predictable\n"
    "  -h, --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "COUNT, LENGTH and SEED are decimal or hexadecimal after $, x or 0x.\n"
    "A COUNT of 0 or less makes an empty list.\n"
    "\n"
    "Exit status: 0 on success, 1 if the list could not be made or written,\n"
    "2 for bad usage or a rejected number.\n";

constexpr std::string_view kVersion = "lintaro-cli " LINTARO_VERSION "\n";

struct UsageError {
  std::string message;
};

// A number that parses but that the companion does not take.
struct RejectedNumber {
  std::string message;
};

struct BrokenPipe {};

// Copies: getopt_long hands out pointers into its own vector.
struct Options {
  std::string count = "1";
  std::string length = "10";
  std::optional<std::string> output;
  std::optional<std::string> seed;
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
enum LongOnly : int { kSeed = 256, kEntropy, kShowVersion };

constexpr option kLongOptions[] = {
    {"count", required_argument, nullptr, 'n'},      {"length", required_argument, nullptr, 'l'},
    {"output", required_argument, nullptr, 'o'},     {"seed", required_argument, nullptr, kSeed},
    {"entropy", no_argument, nullptr, kEntropy},     {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kShowVersion}, {nullptr, 0, nullptr, 0}};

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
    message.append("option requires an argument -- '").append(1, static_cast<char>(value));
    message.append("'");
  } else if (value == 0) {
    message.append("unrecognized option '").append(ReadableInMessage(arg)).append("'");
  } else if (known && known->has_arg == no_argument && spelledLong) {
    message.append("option '--").append(known->name).append("' doesn't allow an argument");
  } else {
    message.append("invalid option -- '").append(1, static_cast<char>(value)).append("'");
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
        break;
      case 'l':
        options.length = optarg;
        break;
      case 'o':
        options.output = optarg;
        break;
      case kSeed:
        options.seed = optarg;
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
  return options;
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
  const RunRequest request = ParseRunRequest(options.count, options.length);
  // A password of no letters is none (the window keeps its 0 as it always did).
  if (request.length < 1) throw RejectedNumber{"the length must be at least 1 letter"};
  GenerationOptions generation;
  if (options.seed) generation.seed = StrToUInt32(*options.seed);
  if (options.output) {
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
      char bits[32];
      std::snprintf(bits, sizeof bits, "%.2f", PasswordEntropyBits(request.length));
      line.append(bits).append(" bits per password (every password of this length has the same)\n");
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

}  // namespace

int RunCli(std::span<const std::string_view> args, int outFd, std::ostream& err) {
  try {
    return Run(args, outFd, err);
  } catch (const BrokenPipe&) {
    return kExitBrokenPipe;
  } catch (const UsageError& e) {
    return Fails(err, kExitUsage, e.message + "\nTry 'lintaro-cli --help' for more information.");
  } catch (const RejectedNumber& e) {
    return Fails(err, kExitUsage, e.message);
  } catch (const ConversionError& e) {
    return Fails(err, kExitUsage, ConversionError::Describe(ReadableInMessage(e.text())));
  } catch (const LengthError& e) {
    return Fails(err, kExitUsage, e.what());
  } catch (const FileError& e) {
    return Fails(err, kExitFailure, e.Describe(ReadableInMessage));
  } catch (const std::bad_alloc&) {
    return Fails(err, kExitFailure, "out of memory");
  } catch (const std::exception& e) {
    // The core describes its other failures in English, the companion's language.
    return Fails(err, kExitFailure, e.what());
  }
}

}  // namespace lintaro
