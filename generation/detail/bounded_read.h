// Reading a whole file or stream up to a bound: an endless source (a device, a pipe that
// never ends) must not take all memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "generation/secret_bytes.h"

namespace lintaro::detail {

// What `fd` (not closed) holds, or its first `limit` + 1 bytes where it holds more, which
// tells the caller that it is over its limit without reading on. Throws Error(kReadFile)
// with the errno, naming `file`.
std::string ReadAtMost(int fd, const std::filesystem::path& file, std::size_t limit);
// The same for the file at `file`.
std::string ReadAtMost(const std::filesystem::path& file, std::size_t limit);

// The same in wiping storage, for a file that may hold passwords.
SecretString ReadSecretAtMost(int fd, const std::filesystem::path& file, std::size_t limit);
SecretString ReadSecretAtMost(const std::filesystem::path& file, std::size_t limit);

}  // namespace lintaro::detail
