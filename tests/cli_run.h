// The companion run in-process as a test calls it: its status, standard output and errors.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"

namespace lintaro {

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Standard output goes to a memory file, so that a run's bytes come back as written.
inline Result RunCapturing(std::vector<std::string> args,
                           const std::filesystem::path& sheetProgram = {}) {
  const int fd = ::memfd_create("out", 0);
  std::vector<std::string_view> views(args.begin(), args.end());
  std::ostringstream err;
  Result result{RunCli(views, fd, err, sheetProgram), {}, err.str()};
  const off_t size = ::lseek(fd, 0, SEEK_END);
  result.out.resize(static_cast<std::size_t>(size));
  if (size > 0 && ::pread(fd, result.out.data(), result.out.size(), 0) != size) ADD_FAILURE();
  ::close(fd);
  return result;
}

}  // namespace lintaro
