#include "generation/detail/bounded_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "generation/error.h"

namespace lintaro::detail {

namespace {

// `Text` holds what was read and `Buffer` the bytes on their way into it.
template <class Text, class Buffer>
Text ReadInto(int fd, const std::filesystem::path& file, std::size_t limit) {
  Text content;
  Buffer buffer(65536);
  while (content.size() <= limit) {
    const std::size_t wanted = std::min(buffer.size(), limit + 1 - content.size());
    const ssize_t got = ::read(fd, buffer.data(), wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(ErrorCategory::kReadFile, {.file = file, .error = errno});
    if (got == 0) break;
    content.append(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  return content;
}

template <class Text, class Buffer>
Text ReadFileInto(const std::filesystem::path& file, std::size_t limit) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(ErrorCategory::kReadFile, {.file = file, .error = errno});
  try {
    Text content = ReadInto<Text, Buffer>(fd, file, limit);
    ::close(fd);
    return content;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace

std::string ReadAtMost(int fd, const std::filesystem::path& file, std::size_t limit) {
  return ReadInto<std::string, std::vector<char>>(fd, file, limit);
}

std::string ReadAtMost(const std::filesystem::path& file, std::size_t limit) {
  return ReadFileInto<std::string, std::vector<char>>(file, limit);
}

SecretString ReadSecretAtMost(int fd, const std::filesystem::path& file, std::size_t limit) {
  return ReadInto<SecretString, SecretBytes>(fd, file, limit);
}

SecretString ReadSecretAtMost(const std::filesystem::path& file, std::size_t limit) {
  return ReadFileInto<SecretString, SecretBytes>(file, limit);
}

}  // namespace lintaro::detail
