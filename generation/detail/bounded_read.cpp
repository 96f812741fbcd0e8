#include "generation/detail/bounded_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "generation/error.h"

namespace lintaro::detail {

std::string ReadAtMost(int fd, const std::filesystem::path& file, std::size_t limit) {
  std::string content;
  std::vector<char> buffer(65536);
  while (content.size() <= limit) {
    const std::size_t wanted = std::min(buffer.size(), limit + 1 - content.size());
    const ssize_t got = ::read(fd, buffer.data(), wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(ErrorCategory::kReadFile, {.file = file, .error = errno});
    if (got == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return content;
}

std::string ReadAtMost(const std::filesystem::path& file, std::size_t limit) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(ErrorCategory::kReadFile, {.file = file, .error = errno});
  try {
    std::string content = ReadAtMost(fd, file, limit);
    ::close(fd);
    return content;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace lintaro::detail
