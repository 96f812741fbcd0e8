#include "cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "composer.h"
#include "conversion.h"
#include "generation_run.h"
#include "secure_random.h"

namespace lintaro {

namespace {

constexpr std::string_view kHelp =
    "Usage: lintaro-cli [OPTION]...\n"
    "Make readable passwords: lower-case letters in which vowels and consonants\n"
    "alternate. Letters come from the system's secure random source.\n"
    "\n"
    "  -n, --count COUNT    how many passwords to make (default 1)\n"
    "  -l, --length LENGTH  letters in each password, at most 30 (default 10)\n"
    "  -o, --output FILE    replace FILE with the list (CRLF line ends, owner-only\n"
    "                       permissions), instead of printing it one per line\n"
    "      --seed SEED      make the reproducible list of SEED (0 to 4294967295);\n"
    "                       PREDICTABLE: anyone who knows or guesses SEED has every\n"
    "                       password, so never use it for real secrets\n"
    "      --entropy        also print the strength of each password in bits to\n"
    "                       standard error\n"
    "  -h, --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "COUNT, LENGTH and SEED are decimal or hexadecimal after $, x or 0x.\n"
    "A COUNT of 0 or less makes an empty list.\n"
    "\n"
    "Exit status: 0 on success, 1 if the list could not be made or written,\n"
    "2 for bad usage or a rejected number.\n";

constexpr std::string_view kVersion = "lintaro-cli 1.0\n";

struct UsageError {
  std::string message;
};

struct BrokenPipe {};

struct Options {
  std::string_view count = "1";
  std::string_view length = "10";
  std::optional<std::string_view> output;
  std::optional<std::string_view> seed;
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

Options ParseOptions(std::span<const std::string_view> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string_view> attached;
    if (arg.starts_with("--")) {
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        attached = arg.substr(eq + 1);
      }
    } else if (arg.size() > 2 && arg[0] == '-') {
      name = arg.substr(0, 2);
      attached = arg.substr(2);
    }

    auto value = [&]() -> std::string_view {
      if (attached) return *attached;
      if (i + 1 == args.size())
        throw UsageError{"option '" + std::string(name) + "' requires an argument"};
      return args[++i];
    };
    auto flag = [&](bool& target) {
      if (attached) throw UsageError{"option '" + std::string(name) + "' takes no argument"};
      target = true;
    };

    if (name == "-n" || name == "--count") {
      options.count = value();
    } else if (name == "-l" || name == "--length") {
      options.length = value();
    } else if (name == "-o" || name == "--output") {
      options.output = value();
    } else if (name == "--seed") {
      options.seed = value();
    } else if (name == "--entropy") {
      flag(options.entropy);
    } else if (name == "-h" || name == "--help") {
      flag(options.help);
    } else if (name == "--version") {
      flag(options.version);
    } else if (arg.starts_with("-") && arg != "-") {
      throw UsageError{"unrecognized option '" + std::string(arg) + "'"};
    } else {
      throw UsageError{"unexpected argument '" + std::string(arg) + "'"};
    }
  }
  return options;
}

template <LetterSource S>
void Produce(S& source, const RunRequest& request, const Options& options, int outFd) {
  if (options.output) {
    WritePasswordFile(source, request, std::string(*options.output));
  } else {
    ComposePasswordList(source, request, "\n",
                        [&](std::span<const char> bytes) { WriteAll(outFd, bytes); });
  }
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
  const std::optional<std::uint32_t> seed =
      options.seed ? std::optional(StrToUInt32(*options.seed)) : std::nullopt;
  if (options.entropy) {
    char line[64];
    std::snprintf(line, sizeof line, "%.2f bits per password\n",
                  PasswordEntropyBits(request.length));
    err << line << std::flush;
  }
  if (seed) {
    PasswordRandom source(*seed);
    Produce(source, request, options, outFd);
  } else {
    SecureRandom source;
    Produce(source, request, options, outFd);
  }
  return kExitOk;
}

}  // namespace

int RunCli(std::span<const std::string_view> args, int outFd, std::ostream& err) {
  try {
    return Run(args, outFd, err);
  } catch (const BrokenPipe&) {
    return kExitBrokenPipe;
  } catch (const UsageError& e) {
    err << "lintaro-cli: " << e.message << "\nTry 'lintaro-cli --help' for more information.\n";
    return kExitUsage;
  } catch (const ConversionError& e) {
    err << "lintaro-cli: " << e.what() << '\n';
    return kExitUsage;
  } catch (const LengthError& e) {
    err << "lintaro-cli: " << e.what() << '\n';
    return kExitUsage;
  } catch (const std::exception& e) {
    err << "lintaro-cli: " << e.what() << '\n';
    return kExitFailure;
  }
}

}  // namespace lintaro
