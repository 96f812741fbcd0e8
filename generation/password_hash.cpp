#include "generation/password_hash.h"

#include <crypt.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "generation/detail/parallel_run.h"
#include "generation/process_guard.h"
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

[[noreturn]] void ThrowHashing() {
  throw Error(ErrorCategory::kHashing, {.error = errno != 0 ? errno : EINVAL});
}

// One thread's libxcrypt state, large (32 KiB) and holding what the last hash worked on
// until it is cleared.
class CryptState {
 public:
  CryptState() : data_(std::make_unique<crypt_data>()) {}
  ~CryptState() { WipeBytes(data_.get(), sizeof *data_); }
  CryptState(const CryptState&) = delete;
  CryptState& operator=(const CryptState&) = delete;

  std::string Hash(HashMethod method, std::string_view password) {
    const MethodSetting& setting = SettingOf(method);
    std::array<std::uint8_t, 64> salt{};
    const auto saltBytes = std::span(salt).first(setting.saltBytes);
    ReadSystemEntropy(saltBytes);
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> prefix{};
    errno = 0;
    const char* made = ::crypt_gensalt_rn(
        setting.prefix, setting.cost, reinterpret_cast<const char*>(salt.data()),
        static_cast<int>(saltBytes.size()), prefix.data(), static_cast<int>(prefix.size()));
    WipeBytes(salt.data(), salt.size());
    if (made == nullptr) ThrowHashing();
    // crypt_rn takes a NUL-terminated phrase.
    SecretBytes phrase(password.begin(), password.end());
    phrase.push_back('\0');
    errno = 0;
    const char* hash = ::crypt_rn(phrase.data(), prefix.data(), data_.get(), sizeof *data_);
    // A failure gives NULL or, as libxcrypt may, a text that starts with '*'.
    if (hash == nullptr || hash[0] == '*') ThrowHashing();
    return hash;
  }

 private:
  std::unique_ptr<crypt_data> data_;
};

// The workers of one HashAll call: each takes the next password, and the calling thread
// watches their count.
class HashRun {
 public:
  HashRun(std::span<const SecretString> passwords, HashMethod method)
      : passwords_(passwords), method_(method), hashes_(passwords.size()) {}

  void Work() noexcept {
    try {
      CryptState state;
      for (std::size_t index; (index = next_.fetch_add(1)) < passwords_.size() && !stopped_;) {
        hashes_[index] = state.Hash(method_, passwords_[index]);
        const std::lock_guard lock(mutex_);
        ++done_;
        changed_.notify_one();
      }
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      stopped_ = true;
      changed_.notify_one();
    }
  }

  void Stop() { stopped_ = true; }

  // Calls `progress` with each new count until every hash is done; throws what a worker
  // threw, or kCancelled.
  void Watch(const ProgressCallback& progress) {
    std::uint64_t reported = 0;
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return done_ != reported || failure_; });
      if (failure_) std::rethrow_exception(failure_);
      reported = done_;
      lock.unlock();
      if (progress && !progress(reported, passwords_.size())) {
        Stop();
        throw Error(ErrorCategory::kCancelled);
      }
      if (reported == passwords_.size()) return;
    }
  }

  std::vector<std::string>& hashes() { return hashes_; }

 private:
  std::span<const SecretString> passwords_;
  HashMethod method_;
  std::vector<std::string> hashes_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t done_ = 0;
  std::exception_ptr failure_;
};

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
  HashRun run(passwords, method);
  std::vector<std::jthread> workers;
  const auto wanted =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1, passwords.size());
  try {
    // Only a thread that can hold them back while files are put in place gets them.
    const EndingSignalsHeld held;
    for (std::size_t i = 0; i < wanted; ++i) workers.emplace_back([&run] { run.Work(); });
  } catch (const std::system_error&) {
    // Out of threads: those that started carry on, or this one hashes alone.
    if (workers.empty()) run.Work();
  }
  try {
    run.Watch(progress);
  } catch (...) {
    run.Stop();
    throw;  // the workers are joined as `workers` goes
  }
  return std::move(run.hashes());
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
    AppendHashRecord(list, names.format, names.names[i], hashes[i], ldapBase);
  return list;
}

}  // namespace lintaro
