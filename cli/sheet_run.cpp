#include "sheet_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "generation/error.h"
#include "generation/handout_note.h"
#include "readable.h"

extern char** environ;

namespace lintaro {

namespace {

std::runtime_error Failure(std::string message) { return std::runtime_error(std::move(message)); }

std::string NotInstalled(const std::filesystem::path& program) {
  return "--sheet needs the sheet program of the package 'lintaro' (not installed: " +
         ReadableInMessage(program.string()) + ")";
}

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read, write;
};

Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw Failure(std::string("cannot make a pipe for the sheet program: ") + std::strerror(errno));
  return {Descriptor(fds[0]), Descriptor(fds[1])};
}

// A write to a program that stopped reading fails with EPIPE instead of ending this one,
// whose own SIGPIPE stays for standard output.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    sigset_t pending;
    wasPending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeHeld() {
    const timespec now{};
    if (!wasPending_)
      while (::sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
      }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t previous_{};
  bool wasPending_ = false;
};

// A started program, killed and reaped if this goes before it ended.
class Spawned {
 public:
  explicit Spawned(pid_t pid) : pid_(pid) {}
  ~Spawned() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  int Wait() noexcept {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
};

std::string FirstLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  return ReadableInMessage(text);
}

std::string StrengthArgument(const Strength& strength) {
  // "%.17g" without the locale's say in the decimal point.
  std::array<char, 64> text{};
  char* end = text.data();
  for (const double figure : {strength.shannon, strength.worstCase}) {
    if (end != text.data()) *end++ = ',';
    end = std::to_chars(end, text.data() + text.size(), figure, std::chars_format::general, 17).ptr;
  }
  return std::string(text.data(), end);
}

}  // namespace

std::filesystem::path SheetProgramBesideThisProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
  if (error) throw Failure("cannot find this program's own file: " + error.message());
  return (self.parent_path() / LINTARO_SHEET_PATH).lexically_normal();
}

void RunSheetProgram(const std::filesystem::path& program, std::span<const std::string> args,
                     std::span<const char> input,
                     const std::function<void(std::span<const char>)>& output) {
  Pipe in = MakePipe(), out = MakePipe(), err = MakePipe();
  SpawnSetup setup;
  // Only the three pipes reach the program (descriptors here are close-on-exec as well).
  ::posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), 0);
  ::posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
  ::posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2);
  ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t none, pipeSignal;
  sigemptyset(&none);
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  ::posix_spawnattr_setsigdefault(&setup.attributes, &pipeSignal);
  ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (const int error = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                      argv.data(), environ);
      error != 0) {
    if (error == ENOENT) throw Failure(NotInstalled(program));
    throw Failure("cannot start the sheet program " + ReadableInMessage(program.string()) + ": " +
                  std::strerror(error));
  }
  Spawned child(pid);
  in.read.Close();
  out.write.Close();
  err.write.Close();
  ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);

  const SigpipeHeld held;
  std::string errors;
  bool inputRefused = false, wroteAny = false;
  // The PDF carries the passwords too.
  SecretBytes buffer(65536);
  for (;;) {
    std::array<pollfd, 3> watched{
        {{in.write.get(), POLLOUT, 0}, {out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}}};
    if (in.write.get() >= 0 && input.empty()) in.write.Close();
    watched[0].fd = in.write.get();
    if (out.read.get() < 0 && err.read.get() < 0) break;
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw Failure(std::string("cannot wait for the sheet program: ") + std::strerror(errno));
    }
    if (watched[0].revents != 0) {
      const ssize_t written = ::write(in.write.get(), input.data(), input.size());
      if (written >= 0) {
        input = input.subspan(static_cast<std::size_t>(written));
      } else if (errno != EINTR && errno != EAGAIN) {
        // It stopped reading; how it ended tells why.
        inputRefused = true;
        input = {};
      }
    }
    for (const int which : {1, 2}) {
      if (watched[which].revents == 0) continue;
      Descriptor& from = which == 1 ? out.read : err.read;
      const ssize_t got = ::read(from.get(), buffer.data(), buffer.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        from.Close();
      } else if (which == 1) {
        wroteAny = true;
        output(std::span<const char>(buffer.data(), static_cast<std::size_t>(got)));
      } else if (errors.size() < 4096) {
        errors.append(buffer.data(), static_cast<std::size_t>(got));
      }
    }
  }
  in.write.Close();
  const int status = child.Wait();
  if (WIFSIGNALED(status))
    throw Failure(std::string("the sheet program was ended by signal ") +
                  std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")");
  if (WEXITSTATUS(status) != 0) {
    if (!FirstLine(errors).empty()) throw Failure(FirstLine(errors));
    throw Failure("the sheet program failed with status " + std::to_string(WEXITSTATUS(status)));
  }
  if (inputRefused) throw Failure("the sheet program did not take all the cards");
  if (!wroteAny) throw Failure("the sheet program wrote no sheet");
}

namespace {

std::filesystem::path Installed(std::filesystem::path program) {
  if (::access(program.c_str(), X_OK) != 0) throw Failure(NotInstalled(program));
  return program;
}

}  // namespace

SheetRun::SheetRun(std::filesystem::path program, const SheetRequest& request)
    : program_(Installed(std::move(program))), withLogins_(request.logins) {
  if (request.split) {
    folder_.emplace(*request.split);
  } else if (request.file != "-") {
    file_.emplace(request.file);
  }
  if (request.strength) {
    args_ = {"--strength", StrengthArgument(*request.strength)};
  } else {
    args_ = {"--predictable"};
  }
  if (request.paper) args_.insert(args_.end(), {"--paper", *request.paper});
  if (request.qr) args_.insert(args_.end(), {"--qr", *request.qr});
  if (request.layout) args_.insert(args_.end(), {"--layout", *request.layout});
  if (request.note) args_.insert(args_.end(), {"--note", *request.note});
  if (request.mustChange) args_.emplace_back("--must-change");
  if (request.logins) args_.emplace_back("--logins");
}

std::size_t SheetRun::FirstBeyondCards(std::string_view records, std::size_t count) const {
  std::vector<std::string> args = args_;
  args.emplace_back("--check-names");
  std::string answer;
  RunSheetProgram(program_, args, records, [&answer](std::span<const char> bytes) {
    if (answer.size() < 64) answer.append(bytes.data(), bytes.size());
  });
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(answer.data(), answer.data() + answer.size(), number);
  if (error != std::errc() || std::string_view(end, answer.data() + answer.size()) != "\n" ||
      number > count)
    throw Failure("the sheet program did not say whether the names fit on the cards");
  return number;
}

void SheetRun::CheckNames(const UserList& users) const {
  if (withLogins_) throw std::logic_error("the names of a sheet with logins need their logins");
  std::string names;
  for (const std::string& name : users.names) names.append(name).push_back('\0');
  if (const std::size_t number = FirstBeyondCards(names, users.names.size()); number > 0)
    throw RefusedName(users, number - 1, NameFault::kTooLongForCard);
}

void SheetRun::CheckNames(const UserList& logins, std::span<const std::string> names) const {
  if (names.size() != logins.names.size()) throw std::invalid_argument("a name for each login");
  std::string records;
  for (std::size_t i = 0; i < names.size(); ++i)
    records.append(names[i]).append(1, '\0').append(logins.names[i]).push_back('\0');
  const std::size_t number = FirstBeyondCards(records, names.size());
  if (number == 0) return;
  UserList shown;
  shown.names = {CardNameLine(names[number - 1], logins.names[number - 1])};
  shown.lines = {logins.lines.at(number - 1)};
  throw RefusedName(shown, 0, NameFault::kTooLongForCard);
}

void SheetRun::Append(std::string_view field) {
  records_.insert(records_.end(), field.begin(), field.end());
  records_.push_back('\0');
}

void SheetRun::Add(std::string_view name, std::string_view password) {
  // A record of the other kind would shift every later field: a password printed as a login.
  if (withLogins_) throw std::logic_error("a card of a sheet with logins needs its login");
  if (folder_) logins_.emplace_back(name);
  Append(name);
  Append(password);
}

void SheetRun::Add(std::string_view name, std::string_view login, std::string_view password) {
  if (!withLogins_) throw std::logic_error("a card with a login needs a sheet with logins");
  if (folder_) logins_.emplace_back(login);
  Append(name);
  Append(login);
  Append(password);
}

void SheetRun::Make() {
  if (folder_) {
    MakeEach();
    return;
  }
  RunSheetProgram(program_, args_, records_, [this](std::span<const char> bytes) {
    if (file_) {
      file_->Write(bytes);
    } else {
      held_.insert(held_.end(), bytes.begin(), bytes.end());
    }
  });
  // Given back, so wiped, as soon as the sheet program has them.
  SecretBytes().swap(records_);
}

}  // namespace lintaro

namespace lintaro {

void SheetRun::MakeEach() {
  const std::vector<std::string> names = SplitFileNames(logins_, ".pdf");
  // No one: an empty folder, without asking the program for no sheet.
  if (names.empty()) return;
  std::vector<std::string> args = args_;
  args.emplace_back("--split");
  // Each PDF comes after its size on a line of its own.
  std::size_t made = 0;
  std::string size;
  std::optional<std::size_t> expected;
  SecretBytes pdf;
  RunSheetProgram(program_, args, records_, [&](std::span<const char> bytes) {
    while (!bytes.empty()) {
      if (!expected) {
        const char c = bytes.front();
        bytes = bytes.subspan(1);
        if (c != '\n') {
          if (size.size() >= 12 || c < '0' || c > '9')
            throw Failure("the sheet program did not write a PDF for each person");
          size.push_back(c);
          continue;
        }
        std::size_t value = 0;
        if (std::from_chars(size.data(), size.data() + size.size(), value).ec != std::errc() ||
            made >= names.size())
          throw Failure("the sheet program did not write a PDF for each person");
        expected = value;
        size.clear();
      }
      const std::size_t take = std::min(*expected - pdf.size(), bytes.size());
      pdf.insert(pdf.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
      bytes = bytes.subspan(take);
      if (pdf.size() == *expected) {
        folder_->Add(names[made++], pdf);
        SecretBytes().swap(pdf);
        expected.reset();
      }
    }
  });
  SecretBytes().swap(records_);
  if (made != names.size() || expected || !size.empty())
    throw Failure("the sheet program did not write a PDF for each person");
}

void CommitWithSheet(std::vector<AtomicFile*> files, SheetRun* sheet) {
  if (sheet && sheet->file()) files.push_back(sheet->file());
  SplitFolder* folder = sheet ? sheet->folder() : nullptr;
  if (folder) folder->Commit();
  try {
    CommitInTurn(files);
  } catch (...) {
    if (folder) folder->Undo();
    throw;
  }
}

}  // namespace lintaro
