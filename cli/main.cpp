#include <csignal>
#include <iostream>
#include <string_view>
#include <vector>

#include "cli.h"
#include "generation/process_guard.h"

int main(int argc, char** argv) {
  lintaro::GuardProcess("lintaro-cli");
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const int status = lintaro::RunCli(args, 1, std::cerr);
  if (status == lintaro::kExitBrokenPipe) {
    // End as a pipeline expects of a writer whose reader went away: by SIGPIPE, silently.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  return status;
}
