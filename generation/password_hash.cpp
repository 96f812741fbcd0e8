#include "generation/password_hash.h"

#include <crypt.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>

#include "generation/detail/parallel_run.h"
#include "generation/process_guard.h"
#include "generation/secret_bytes.h"
#include "generation/secure_random.h"

namespace lintaro {

namespace {

struct MethodSetting {
  std::string_view name;
  const char* prefix;
  unsigned long cost;
  std::size_t saltBytes;  // what gives the method's longest salt
};

// yescrypt: cost 5 is what Debian's PAM and login.defs use (16 MiB a hash), and 64 bytes
// its 512-bit salt; sha512crypt takes 16 salt characters, one per byte; bcrypt 16 bytes.
constexpr std::array<MethodSetting, 3> kMethods{{
    {"yescrypt", "$y$", 5, 64},
    {"sha512crypt", "$6$", 500000, 16},
    {"bcrypt", "$2y$", 12, 16},
}};

const MethodSetting& SettingOf(HashMethod method) {
  return kMethods[static_cast<std::size_t>(method)];
}

// One hash as a worker hands it over: `error` 0 and the hash, or the errno of the call
// that failed and the category of its error.
struct HashReply {
  ErrorCategory category = ErrorCategory::kHashing;
  int error = 0;
  std::array<char, CRYPT_OUTPUT_SIZE> hash{};
};

// Hashes `password` into `reply` with a fresh salt of the method's full length from the
// system's secure source. System calls and libxcrypt alone, which allocates nothing for
// these methods: it runs in worker processes forked from a process that may have threads.
void HashInto(HashMethod method, const char* password, crypt_data& data,
              HashReply& reply) noexcept {
  const MethodSetting& setting = SettingOf(method);
  reply = {};
  std::array<std::uint8_t, 64> salt{};
  const auto saltBytes = std::span(salt).first(setting.saltBytes);
  if (const int error = TryReadSystemEntropy(saltBytes); error != 0) {
    reply = {.category = ErrorCategory::kSecureSource, .error = error};
    return;
  }
  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> prefix{};
  errno = 0;
  const char* made = ::crypt_gensalt_rn(
      setting.prefix, setting.cost, reinterpret_cast<const char*>(salt.data()),
      static_cast<int>(saltBytes.size()), prefix.data(), static_cast<int>(prefix.size()));
  WipeBytes(salt.data(), salt.size());
  const char* hash =
      made == nullptr ? nullptr : ::crypt_rn(password, prefix.data(), &data, sizeof data);
  // A failure gives NULL or, as libxcrypt may, a text that starts with '*'.
  if (hash == nullptr || hash[0] == '*' || std::strlen(hash) >= reply.hash.size()) {
    reply.error = errno != 0 ? errno : EINVAL;
    return;
  }
  std::strcpy(reply.hash.data(), hash);
}

// The passwords as crypt_rn takes them, each ended by a NUL, side by side in one wiped
// buffer that the worker processes read without allocating.
class Phrases {
 public:
  explicit Phrases(std::span<const SecretString> passwords) {
    std::size_t bytes = 0;
    for (const SecretString& password : passwords) bytes += password.size() + 1;
    text_.reserve(bytes);
    starts_.reserve(passwords.size());
    for (const SecretString& password : passwords) {
      starts_.push_back(text_.size());
      text_.insert(text_.end(), password.begin(), password.end());
      text_.push_back('\0');
    }
  }

  std::size_t size() const noexcept { return starts_.size(); }
  const char* operator[](std::size_t index) const noexcept { return text_.data() + starts_[index]; }

 private:
  SecretBytes text_;
  std::vector<std::size_t> starts_;
};

std::string HashOf(const HashReply& reply) {
  if (reply.error != 0) throw Error(reply.category, {.error = reply.error});
  return reply.hash.data();
}

// What a worker process does until its socket closes: hash the password of each index
// it is sent and send the reply back. It holds the parent's memory as it was at the fork
// (the passwords among it), so only indexes travel, and it ends with the parent.
[[noreturn]] void ServeHashes(int socket, pid_t parent, const Phrases& passwords,
                              HashMethod method) noexcept {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);
  // A dump would hold passwords; the parent's signal handlers are not this process's to
  // run, and the terminal's signals go to the parent alone, whose end ends this one.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_DFL &&
        current.sa_handler != SIG_IGN)
      ::signal(number, SIG_DFL);
  }
  sigset_t unblocked;
  sigemptyset(&unblocked);
  ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  ::setpgid(0, 0);
  // Of the parent's files only the standard streams stay open: a worker that held another
  // one's socket would keep that one from seeing it close at the end.
  constexpr int kSocket = 3;
  if (socket != kSocket && ::dup2(socket, kSocket) != kSocket) ::_exit(1);
  if (::close_range(kSocket + 1, ~0U, 0) != 0)
    for (long fd = kSocket + 1; fd < ::sysconf(_SC_OPEN_MAX); ++fd) ::close(static_cast<int>(fd));

  crypt_data data{};
  HashReply reply;
  for (;;) {
    std::uint64_t index = 0;
    const ssize_t got = ::recv(kSocket, &index, sizeof index, 0);
    if (got != sizeof index || index >= passwords.size()) break;
    HashInto(method, passwords[index], data, reply);
    if (::send(kSocket, &reply, sizeof reply, MSG_NOSIGNAL) != sizeof reply) break;
  }
  WipeBytes(&data, sizeof data);
  WipeBytes(&reply, sizeof reply);
  ::_exit(0);
}

// The worker processes of one HashAll call. In a process of its own each hash maps and
// drops its memory (16 MiB for yescrypt) without the other workers waiting on the
// process's lock of its mappings and their cores flushing their TLBs, as threads of one
// process must. Every worker is gone when this goes: killed mid-hash after a failure or
// a cancel, and reaped.
class HashWorkers {
 public:
  // Starts up to `wanted` workers; fewer, or none, where the system has no more.
  HashWorkers(const Phrases& passwords, HashMethod method, std::size_t wanted)
      : passwords_(passwords) {
    workers_.reserve(wanted);
    while (workers_.size() < wanted) {
      std::array<int, 2> ends{};
      if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) break;
      const pid_t parent = ::getpid();
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(ends[0]);
        ServeHashes(ends[1], parent, passwords, method);
      }
      ::close(ends[1]);
      if (pid < 0) {
        ::close(ends[0]);
        break;
      }
      workers_.push_back({.pid = pid, .socket = ends[0]});
    }
  }

  ~HashWorkers() {
    for (Worker& worker : workers_) {
      ::close(worker.socket);
      // An idle worker ends as its socket closes; one still hashing is no longer needed.
      if (worker.busy) ::kill(worker.pid, SIGKILL);
      Reap(worker);
    }
  }

  HashWorkers(const HashWorkers&) = delete;
  HashWorkers& operator=(const HashWorkers&) = delete;

  bool empty() const { return workers_.empty(); }

  // The hashes, in order, each password handed to the next free worker; calls `progress`
  // after each new hash, and throws kCancelled where it says stop, kHashing where a
  // worker ended before its hash, and what a worker's hash failed with.
  std::vector<std::string> Run(const ProgressCallback& progress) {
    std::vector<std::string> hashes(passwords_.size());
    std::size_t next = 0;
    std::size_t done = 0;
    for (Worker& worker : workers_)
      if (next < passwords_.size()) Give(worker, next++);
    std::vector<pollfd> ready;
    std::vector<Worker*> polled;
    while (done < passwords_.size()) {
      ready.clear();
      polled.clear();
      for (Worker& worker : workers_) {
        if (!worker.busy) continue;
        ready.push_back({.fd = worker.socket, .events = POLLIN, .revents = 0});
        polled.push_back(&worker);
      }
      if (::poll(ready.data(), ready.size(), -1) < 0) {
        if (errno == EINTR) continue;
        throw Error(ErrorCategory::kHashing, {.error = errno});
      }
      for (std::size_t i = 0; i < ready.size(); ++i) {
        if (ready[i].revents == 0) continue;
        Worker& worker = *polled[i];
        HashReply reply;
        ssize_t got;
        while ((got = ::read(worker.socket, &reply, sizeof reply)) < 0 && errno == EINTR) {
        }
        if (got != sizeof reply) Ended(worker);
        worker.busy = false;
        hashes[worker.index] = HashOf(reply);
        ++done;
        if (next < passwords_.size()) Give(worker, next++);
      }
      if (progress && !progress(done, passwords_.size())) throw Error(ErrorCategory::kCancelled);
    }
    return hashes;
  }

 private:
  struct Worker {
    pid_t pid = -1;  // -1 once reaped
    int socket = -1;
    std::uint64_t index = 0;  // the password it hashes, while busy
    bool busy = false;
  };

  void Give(Worker& worker, std::uint64_t index) {
    worker.index = index;
    worker.busy = true;
    ssize_t sent;
    while ((sent = ::send(worker.socket, &index, sizeof index, MSG_NOSIGNAL)) < 0 &&
           errno == EINTR) {
    }
    if (sent != sizeof index) Ended(worker);
  }

  // The worker's socket closed on its side: it ended, and how it ended is the error.
  [[noreturn]] static void Ended(Worker& worker) {
    const int status = Reap(worker);
    throw Error(ErrorCategory::kHashing, {.value = WIFSIGNALED(status) ? WTERMSIG(status) : -1});
  }

  static int Reap(Worker& worker) noexcept {
    int status = 0;
    if (worker.pid > 0) {
      while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    // Its number may be another process's from now on.
    worker.pid = -1;
    worker.busy = false;
    return status;
  }

  const Phrases& passwords_;
  std::vector<Worker> workers_;
};

// The hashes on the calling thread alone, for a system that gives no worker process.
std::vector<std::string> HashHere(const Phrases& passwords, HashMethod method,
                                  const ProgressCallback& progress) {
  const auto data = std::make_unique<crypt_data>();
  HashReply reply;
  std::vector<std::string> hashes;
  hashes.reserve(passwords.size());
  for (std::size_t index = 0; index < passwords.size(); ++index) {
    HashInto(method, passwords[index], *data, reply);
    hashes.push_back(HashOf(reply));
    if (progress && !progress(hashes.size(), passwords.size()))
      throw Error(ErrorCategory::kCancelled);
  }
  WipeBytes(data.get(), sizeof *data);
  return hashes;
}

}  // namespace

std::optional<HashMethod> ParseHashMethod(std::string_view text) {
  for (std::size_t i = 0; i < kMethods.size(); ++i)
    if (kMethods[i].name == text) return static_cast<HashMethod>(i);
  return std::nullopt;
}

std::string_view HashMethodName(HashMethod method) { return SettingOf(method).name; }

int HashThreadsFor(std::size_t count) {
  // Measured (bench/hash_bench.cpp): yescrypt's hashes slow each other down as they
  // share memory, down to about half speed on 15 cores, yet no smaller count was
  // reliably faster; the other methods scale with the cores.
  const auto cores = static_cast<std::size_t>(detail::UsableCores());
  return static_cast<int>(std::clamp<std::size_t>(count, 1, cores));
}

std::vector<std::string> HashAll(std::span<const SecretString> passwords, HashMethod method,
                                 int threads, const ProgressCallback& progress) {
  if (passwords.empty()) return {};
  const auto wanted =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1, passwords.size());
  const Phrases phrases(passwords);
  HashWorkers workers(phrases, method, wanted);
  if (workers.empty()) return HashHere(phrases, method, progress);
  return workers.Run(progress);
}

std::string HashedUserList(const UserList& names, std::span<const SecretString> passwords,
                           HashMethod method, std::string_view ldapBase,
                           const ProgressCallback& progress) {
  if (!CarriesHashes(names.format) || names.names.size() != passwords.size())
    throw std::invalid_argument("a hashed list needs a hash format and a password for each name");
  if (names.format == UserListFormat::kLdif) CheckLdapBase(ldapBase);
  const std::vector<std::string> hashes =
      HashAll(passwords, method, HashThreadsFor(passwords.size()), progress);
  std::string list(UserListHeader(names.format));
  for (std::size_t i = 0; i < hashes.size(); ++i)
    AppendHashRecord(list, names.format, names.names[i], hashes[i], ldapBase, names.directory.rdn);
  return list;
}

}  // namespace lintaro
