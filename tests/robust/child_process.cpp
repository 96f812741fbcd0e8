#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace lintaro::robust {

namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Child::Child(const Launch& launch) {
  errFd_ = ::memfd_create("child-stderr", MFD_CLOEXEC);
  if (errFd_ < 0) ThrowErrno("memfd_create");

  std::vector<std::string> env;
  std::string asanOptions;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (text.starts_with("LD_PRELOAD=") || text.starts_with("LINTARO_FAULTS=")) continue;
    if (text.starts_with("ASAN_OPTIONS=")) {
      asanOptions = std::string(text.substr(13));
      continue;
    }
    env.emplace_back(text);
  }
  if (!launch.faults.empty()) {
    std::string preload = std::string("LD_PRELOAD=") + LINTARO_FAULTS_LIB;
    if (launch.faults.find("no-memory") != std::string::npos ||
        launch.faults.find("little-memory") != std::string::npos)
      preload += std::string(":") + LINTARO_MEMORY_FAULTS_LIB;
    env.push_back(preload);
    env.push_back("LINTARO_FAULTS=" + launch.faults);
    // A sanitizer build's runtime would otherwise insist on coming first.
    asanOptions += (asanOptions.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  }
  if (!asanOptions.empty()) env.push_back("ASAN_OPTIONS=" + asanOptions);

  std::vector<std::string> args{launch.program};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv, envp;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) ThrowErrno("fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    const int out = launch.stdoutFd >= 0 ? launch.stdoutFd : ::open("/dev/null", O_WRONLY);
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(errFd_, 2) < 0) ::_exit(126);
    for (const auto& [resource, value] :
         {std::pair{RLIMIT_FSIZE, launch.fileSizeLimit}, std::pair{RLIMIT_AS, launch.memoryLimit},
          std::pair{RLIMIT_STACK, launch.stackLimit}}) {
      const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
      if (value >= 0 && ::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
    if (launch.allowCore) {
      const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_CORE, &unlimited) != 0) ::_exit(126);
    }
    if (launch.uid >= 0) {
      const auto id = static_cast<uid_t>(launch.uid);
      if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(126);
    }
    if (!launch.folder.empty() && ::chdir(launch.folder.c_str()) != 0) ::_exit(126);
    ::signal(SIGPIPE, launch.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

Child::~Child() {
  if (pid_ > 0) {
    Kill();
    Wait();
  }
  if (errFd_ >= 0) ::close(errFd_);
}

void Child::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int Child::Wait(double limitSeconds) {
  if (pid_ <= 0) return status_;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) ThrowErrno("waitpid");
    if (std::chrono::steady_clock::now() > deadline) {
      timedOut_ = true;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
  return status_;
}

std::string Child::Stderr() const {
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(errFd_, buffer, sizeof buffer, offset);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  return text;
}

Outcome RunToEnd(const Launch& launch) {
  Child child(launch);
  Outcome outcome;
  outcome.status = child.Wait();
  outcome.err = child.Stderr();
  return outcome;
}

bool IsCompleteList(std::string_view content, long long count, int length) {
  const auto lineBytes = static_cast<std::size_t>(length) + 2;
  if (content.size() != static_cast<std::size_t>(count) * lineBytes) return false;
  for (std::size_t line = 0; line < content.size(); line += lineBytes) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(length); ++i) {
      const char c = content[line + i];
      if (c < 'a' || c > 'z') return false;
    }
    if (content[line + lineBytes - 2] != '\r' || content[line + lineBytes - 1] != '\n')
      return false;
  }
  return true;
}

bool IsTemporaryOf(std::string_view entry, std::string_view name) {
  // Appended piece by piece: GCC 12 at -O3 misreads the operator+ chain as overlapping copies.
  std::string prefix;
  prefix.reserve(name.size() + 2);
  prefix.append(".").append(name).append(".");
  if (!entry.starts_with(prefix) || !entry.ends_with(".tmp")) return false;
  const auto suffix = entry.substr(prefix.size(), entry.size() - prefix.size() - 4);
  return suffix.size() == 12 &&
         suffix.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

}  // namespace lintaro::robust
