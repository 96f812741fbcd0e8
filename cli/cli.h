#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string_view>

namespace lintaro {

// Exit statuses of the companion.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;            // the list could not be made or written
inline constexpr int kExitUsage = 2;              // bad usage or a rejected number
inline constexpr int kExitBrokenPipe = 128 + 13;  // the reader closed standard output

// Runs the companion on `args` (without the program name). Passwords and
// --help/--version go to `outFd`; errors and --entropy to `err`. `sheetProgram` makes
// the --sheet PDF; empty, the one beside this program's own file.
int RunCli(std::span<const std::string_view> args, int outFd, std::ostream& err,
           const std::filesystem::path& sheetProgram = {});

}  // namespace lintaro
