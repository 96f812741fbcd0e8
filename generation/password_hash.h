// Password hashes for accounts (libxcrypt), made in worker processes, and the lists that
// carry them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generation/generation_run.h"
#include "generation/secret_bytes.h"
#include "generation/user_list.h"

namespace lintaro {

enum class HashMethod {
  kYescrypt,     // "$y$", Debian's own cost
  kSha512crypt,  // "$6$", 500,000 rounds
  kBcrypt,       // "$2y$", cost 12: the prefix Apache's own check takes
};

// "yescrypt", "sha512crypt" or "bcrypt"; nullopt for anything else.
std::optional<HashMethod> ParseHashMethod(std::string_view text);
std::string_view HashMethodName(HashMethod method);

// How many threads hashing `count` passwords is worth on the cores this process may use:
// one a core, and no more than passwords.
int HashThreadsFor(std::size_t count);

// The crypt(3) hashes of `passwords`, in order, each with a fresh salt of the method's
// full length from the system's secure source, made by `threads` worker processes forked
// for the call (fewer where the system has no more, the calling thread alone where it
// has none), which end with it. `progress` is called on the calling thread as hashes
// complete; false from it kills the workers and throws Error(kCancelled). Throws
// Error(kHashing) where libxcrypt fails or a worker ends before its hash, kSecureSource
// where the source fails.
std::vector<std::string> HashAll(std::span<const SecretString> passwords, HashMethod method,
                                 int threads, const ProgressCallback& progress = {});

// The whole list of `names` (a format that carries hashes: kChpasswd, kHtpasswd or
// kLdif, whose records need `ldapBase` and take the RDN of `names.directory`) with the
// hash of each of `passwords`, hashed on HashThreadsFor's threads. Throws as HashAll, and
// Error(kLdapBase) for a base that CheckLdapBase refuses, before any hash.
std::string HashedUserList(const UserList& names, std::span<const SecretString> passwords,
                           HashMethod method, std::string_view ldapBase = {},
                           const ProgressCallback& progress = {});

}  // namespace lintaro
