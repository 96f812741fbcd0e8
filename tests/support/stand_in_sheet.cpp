// Stands in for the sheet program in the companion's tests, which build no Qt: it refuses
// a descriptor left open beyond the standard three and a record without its two NUL
// ends, and writes its arguments and each card as text, so that tests see what it was
// given. LINTARO_STAND_IN chooses a failure: "fail" (two lines on standard error,
// status 1), "signal" (ends by SIGKILL), "close" (stops reading at once and writes a
// sheet's first line), "silent" (writes nothing). With --split it writes a PDF of each
// card, after its size. With --check-names it answers as the
// real one does, taking a name of more than 64 bytes for one that a card cannot show.
// With --logins each record has a login after the name, written after the name (and with
// --check-names counted with it).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

int Refuse(const std::string& why) {
  std::cerr << why << '\n';
  return 1;
}

// Only the three standard streams (and the listing's own descriptor) may be open.
std::string OpenDescriptors() {
  std::string extra;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return extra;
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == "0" || name == "1" || name == "2" ||
        name == std::to_string(own))
      continue;
    extra.append(" ").append(name);
  }
  ::closedir(folder);
  return extra;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = std::getenv("LINTARO_STAND_IN");
  const std::string_view failure = mode ? mode : "";
  if (const std::string extra = OpenDescriptors(); !extra.empty())
    return Refuse("descriptors left open:" + extra);
  if (failure == "close") {
    ::close(0);
    std::cout << "%PDF-stand-in\n";
    return 0;
  }
  const std::string input(std::istreambuf_iterator<char>(std::cin), {});
  if (failure == "fail") return Refuse("the stand-in refuses\nsecond line");
  if (failure == "signal") std::raise(SIGKILL);
  if (failure == "silent") return 0;
  const auto given = [&](std::string_view option) {
    return std::find(argv + 1, argv + argc, option) != argv + argc;
  };
  // The fields of a record: a name, a login with --logins, and a password but for the check.
  const bool logins = given("--logins");
  const bool check = given("--check-names");
  const std::size_t fields = (logins ? 2 : 1) + (check ? 0 : 1);
  // The record at the start of `rest` taken off it, its fields joined by blanks.
  const auto take = [fields](std::string_view& rest, std::string& record) {
    for (std::size_t i = 0; i < fields; ++i) {
      const auto end = rest.find('\0');
      if (end == std::string_view::npos) return false;
      if (i > 0) record.push_back(' ');
      record.append(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    return true;
  };
  if (check) {
    std::size_t number = 0;
    for (std::string_view rest = input; !rest.empty();) {
      ++number;
      std::string name;
      if (!take(rest, name)) return Refuse("a name without its end");
      if (name.size() > 64) {
        std::cout << number << '\n';
        return 0;
      }
    }
    std::cout << "0\n";
    return 0;
  }
  std::string args;
  for (int i = 1; i < argc; ++i) args.append("arg ").append(argv[i]).append("\n");
  const bool split = given("--split");
  // LINTARO_STAND_IN=slow: with --split, a second's pause after each card's PDF, so that
  // a test can end the run in the middle.
  const bool pause = failure == "slow";
  std::string out = "%PDF-stand-in\n" + args;
  std::string_view rest = input;
  while (!rest.empty()) {
    std::string card = "card ";
    if (!take(rest, card)) return Refuse("a record without its end");
    card.push_back('\n');
    if (!split) {
      out += card;
      continue;
    }
    // With --split, a PDF of its own for each card, after its size.
    const std::string pdf = "%PDF-stand-in\n" + args + card + "%%EOF\n";
    std::cout << pdf.size() << '\n' << pdf << std::flush;
    if (pause) ::sleep(1);
  }
  if (split) return std::cout.flush() ? 0 : 1;
  std::cout << out << "%%EOF\n";
  return std::cout.flush() ? 0 : 1;
}
