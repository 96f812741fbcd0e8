// The files, folders and small disks that every test suite makes and looks at; no Qt.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lintaro::fixture {

// A fresh folder under $TMPDIR, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view content);
void WriteFile(const std::filesystem::path& path, std::string_view content, unsigned mode);

// The permission bits of the entry itself (a link's own, not its target's); throws
// std::system_error when there is none.
unsigned Mode(const std::filesystem::path& path);

// The names in a folder, sorted, to prove that nothing was left behind.
std::vector<std::string> Entries(const std::filesystem::path& folder);

// A small tmpfs over a folder, so that a full or read-only disk is real; root
// alone can mount one, and for root permission bits stop no write.
class Tmpfs {
 public:
  // `options` as mount(8) takes them, such as "size=64k".
  Tmpfs(const std::filesystem::path& where, const char* options);
  ~Tmpfs();
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }
  // Why it could not be mounted.
  const std::string& error() const { return error_; }
  bool RemountReadOnly();

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string error_;
};

// The cards the stand-in sheet program was given, from the "card NAME PASSWORD" lines it
// writes: "NAME PASSWORD" lines.
std::string CardsOf(const std::string& sheet);

// A previous list, which every failed run must leave byte for byte.
inline const std::string kOldList = "oldlistx\r\nkeepmeok\r\n";

}  // namespace lintaro::fixture
