// The companion's argument handling, in-process, on arbitrary argument vectors.
//
// Input: one byte choosing standard output (bit 0: a pipe whose reader is gone,
// otherwise a regular file), then the arguments separated by NUL bytes.
//
// Containment: the process works in a temporary folder of its own (so the
// corpus and artifact paths given to libFuzzer must be absolute), and every "/"
// in an argument becomes "_", so a FILE can only name an entry of that folder.
// Standard input is /dev/null, for "--users -".
// Bound: during a run no file may grow past kFileLimit bytes (RLIMIT_FSIZE, with
// SIGXFSZ ignored), so "-n 2147483647" is still run, in full, to the point where
// its write fails; the error path it then takes is checked like any other.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"

namespace {

constexpr rlim_t kFileLimit = 64 * 1024;
constexpr std::size_t kMaxArgs = 16;

std::filesystem::path workFolder;
std::filesystem::path outputFolder;
int stdoutFile = -1;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "cli_fuzz: %s\n", what);
  std::abort();
}

std::filesystem::path MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lintaro-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed");
  return pattern;
}

void RemoveTempFolders() {
  std::error_code ignored;
  std::filesystem::remove_all(workFolder, ignored);
  std::filesystem::remove_all(outputFolder, ignored);
}

std::vector<std::string> Entries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(workFolder))
    names.push_back(entry.path().filename().string());
  return names;
}

// Whole lines with no control character but their ends: a plain list, or with the
// newer options decorated passwords and user records.
bool IsList(std::string_view content) {
  for (std::size_t i = 0; i < content.size(); ++i) {
    const auto c = static_cast<unsigned char>(content[i]);
    if (c == '\r' && (i + 1 == content.size() || content[i + 1] != '\n')) return false;
    if (c < 0x20 && c != '\r' && c != '\n') return false;
    if (c == 0x7F) return false;
  }
  return content.empty() || content.back() == '\n';
}

std::string ReadAll(const std::string& name) {
  std::string content;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot read the list");
  char buffer[8192];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
    content.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return content;
}

// Done at the first input, not at initialisation: a libFuzzer parent that only
// starts jobs stays where it was, and so do the jobs' logs.
void SetUp() {
  workFolder = MakeTempFolder();
  outputFolder = MakeTempFolder();
  std::atexit(RemoveTempFolders);
  if (::chdir(workFolder.c_str()) != 0) Fail("chdir failed");
  // "--users -" reads standard input, which must end at once, not wait for a terminal.
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing < 0 || ::dup2(nothing, 0) < 0) Fail("cannot read standard input from /dev/null");
  ::close(nothing);
  stdoutFile =
      ::open((outputFolder / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (stdoutFile < 0) Fail("cannot open the standard output file");
  // libFuzzer's own handlers are installed after initialisation.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (SetUp(), true);
  (void)ready;
  if (size == 0) return 0;
  const bool closedPipe = (data[0] & 1) != 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (char& c : text) c = c == '/' ? '_' : c;
  std::vector<std::string_view> args;
  for (std::size_t start = 0; start <= text.size() && args.size() < kMaxArgs;) {
    const auto end = std::min(text.find('\0', start), text.size());
    args.push_back(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  if (text.empty()) args.clear();

  int outFd = stdoutFile;
  int pipeFds[2] = {-1, -1};
  if (closedPipe) {
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) Fail("pipe failed");
    ::close(pipeFds[0]);
    outFd = pipeFds[1];
  } else if (::ftruncate(stdoutFile, 0) != 0 || ::lseek(stdoutFile, 0, SEEK_SET) != 0) {
    Fail("cannot empty the standard output file");
  }

  // The cap holds only for the run, so that libFuzzer's own logs are not cut short.
  rlimit previous{};
  if (::getrlimit(RLIMIT_FSIZE, &previous) != 0) Fail("cannot read the file size limit");
  const rlimit cap{std::min(kFileLimit, previous.rlim_cur), previous.rlim_max};
  if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) Fail("cannot cap the file size");
  std::ostringstream err;
  const int status = lintaro::RunCli(args, outFd, err);
  if (::setrlimit(RLIMIT_FSIZE, &previous) != 0) Fail("cannot lift the file size cap");
  if (closedPipe) ::close(pipeFds[1]);

  const std::string message = err.str();
  if (status != 0 && status != 1 && status != 2 && status != lintaro::kExitBrokenPipe)
    Fail("unknown exit status");
  if (status == lintaro::kExitBrokenPipe && !closedPipe) Fail("broken pipe without a pipe");
  if ((status == 1 || status == 2) &&
      (message.find("lintaro-cli: ") == std::string::npos || !message.ends_with('\n')))
    Fail("a failure without its message");

  // A failed run leaves nothing; a successful one at most the complete list.
  const auto entries = Entries();
  if (status != 0 && !entries.empty()) Fail("a failed run left a file behind");
  if (entries.size() > 1) Fail("more than one file after a run");
  for (const auto& name : entries) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600)
      Fail("the list is not an owner-only regular file");
    if (!IsList(ReadAll(name))) Fail("the list is not complete lines");
    if (::unlink(name.c_str()) != 0) Fail("cannot remove the list");
  }
  return 0;
}
