#include "generation/password_hash.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "error_category.h"
#include "generation/detail/parallel_run.h"
#include "generation/list_file.h"
#include "test_support.h"

namespace lintaro {
namespace {

using fixture::CategoryOf;

bool Verifies(std::string_view password, const std::string& hash) {
  auto data = std::make_unique<crypt_data>();
  const char* again =
      ::crypt_rn(std::string(password).c_str(), hash.c_str(), data.get(), sizeof *data);
  return again != nullptr && hash == again;
}

// The processes this one started that have not been reaped.
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...", where comm may hold anything, a ')' too.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) children.push_back(std::stoi(name));
  }
  return children;
}

bool NoChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// The setting before the salt, and the salt's length in characters.
struct MethodCase {
  HashMethod method;
  std::string_view setting;
  std::size_t saltChars;
};

TEST(PasswordHashTest, EachMethodAtItsCostWithItsLongestSaltAndDistinctSalts) {
  for (const MethodCase& c : {MethodCase{HashMethod::kYescrypt, "$y$j9T$", 86},
                              MethodCase{HashMethod::kSha512crypt, "$6$rounds=500000$", 16},
                              MethodCase{HashMethod::kBcrypt, "$2y$12$", 22}}) {
    SCOPED_TRACE(std::string(HashMethodName(c.method)));
    EXPECT_EQ(ParseHashMethod(HashMethodName(c.method)), c.method);
    // The same password on several threads: every salt is its own.
    const std::vector<SecretString> passwords(3, "Vekabo7dunu");
    const std::vector<std::string> hashes = HashAll(passwords, c.method, 3);
    ASSERT_EQ(hashes.size(), passwords.size());
    std::set<std::string> salts;
    for (const std::string& hash : hashes) {
      ASSERT_TRUE(hash.starts_with(c.setting)) << hash;
      const std::string_view rest = std::string_view(hash).substr(c.setting.size());
      // bcrypt's salt runs straight into its hash; the others end it with '$'.
      const std::size_t end = c.method == HashMethod::kBcrypt ? c.saltChars : rest.find('$');
      EXPECT_EQ(end, c.saltChars) << hash;
      salts.emplace(rest.substr(0, c.saltChars));
      EXPECT_TRUE(Verifies(passwords[0], hash)) << hash;
    }
    EXPECT_FALSE(Verifies("Vekabo7dunv", hashes[0]));
    EXPECT_EQ(salts.size(), hashes.size());
  }
  EXPECT_EQ(ParseHashMethod("md5crypt"), std::nullopt);
  EXPECT_EQ(ParseHashMethod("Yescrypt"), std::nullopt);
}

TEST(PasswordHashTest, ProgressCountsUpToTheTotalAndStopsTheRun) {
  const std::vector<SecretString> passwords = {"abaci", "bodeg", "cufah", "dogej", "ezuki"};
  std::vector<std::uint64_t> seen;
  const auto hashes = HashAll(passwords, HashMethod::kYescrypt, 2, [&](auto done, auto total) {
    EXPECT_EQ(total, passwords.size());
    seen.push_back(done);
    return true;
  });
  for (std::size_t i = 0; i < passwords.size(); ++i) EXPECT_TRUE(Verifies(passwords[i], hashes[i]));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), passwords.size());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(NoChildLeft());
  // Stopped with every worker busy: none of them is left, running or unreaped.
  EXPECT_EQ(CategoryOf([&] {
              HashAll(passwords, HashMethod::kYescrypt, 2, [](auto, auto) { return false; });
            }),
            ErrorCategory::kCancelled);
  EXPECT_TRUE(NoChildLeft());
  EXPECT_TRUE(HashAll({}, HashMethod::kBcrypt, 4).empty());
}

TEST(PasswordHashTest, AWorkerKilledMidRunFailsItWithTheSignalAndLeavesNoWorker) {
  const std::vector<SecretString> passwords(12, "Vekabo7dunu");
  std::vector<pid_t> killed;
  try {
    // At the first hash every worker has a password; one of them is killed.
    HashAll(passwords, HashMethod::kYescrypt, 3, [&](auto, auto) {
      if (killed.empty()) {
        killed = Children();
        EXPECT_EQ(killed.size(), 3u);
        if (!killed.empty()) ::kill(killed.front(), SIGKILL);
      }
      return true;
    });
    ADD_FAILURE() << "the run went on without its worker";
  } catch (const Error& error) {
    EXPECT_EQ(error.category(), ErrorCategory::kHashing);
    EXPECT_EQ(error.data().value, SIGKILL);
    EXPECT_STREQ(error.what(),
                 "cannot hash a password: a hashing process was ended by signal 9 (Killed)");
  }
  EXPECT_TRUE(NoChildLeft());
}

TEST(PasswordHashTest, ThreadsNeverExceedTheCoresOrThePasswords) {
  EXPECT_EQ(HashThreadsFor(1), 1);
  EXPECT_EQ(HashThreadsFor(0), 1);
  EXPECT_LE(HashThreadsFor(1000), detail::UsableCores());
}

TEST(LdifTest, BaseIsADistinguishedNameAndNothingMore) {
  for (const char* good : {"dc=example,dc=org", "ou=people,dc=example,dc=org", "cn=a+sn=b,o=x",
                           "2.5.4.3=x", "o=Caf\u00E9", "ou=a\\,b,o=x", "ou=\\#1,o=x",
                           "cn=\\20lead,o=x", "ou=#04024869,o=x", "ou=,o=x", "o=a=b"}) {
    SCOPED_TRACE(good);
    EXPECT_EQ(CategoryOf([&] { CheckLdapBase(good); }), std::nullopt);
  }
  for (const char* bad : {"",
                          "dc=x\ndn: uid=root,dc=x",
                          "dc=x\r",
                          "dc=x\x7f",
                          "dc=x\xc2\x85",
                          "dc=\u2028x",
                          "dc=x\xff",
                          "dc=x,",
                          ",dc=x",
                          "dc",
                          "=x",
                          "dc=x, dc=y",
                          "dc=x;dc=y",
                          "cn= lead",
                          "cn=trail ",
                          "cn=#xyz",
                          "cn=a\"b",
                          "cn=a<b",
                          "cn=a\\",
                          "cn=a\\q",
                          "1.=x",
                          "01.2=x",
                          "-a=x",
                          "cn=#"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(CategoryOf([&] { CheckLdapBase(bad); }), ErrorCategory::kLdapBase);
  }
}

TEST(LdifTest, RecordsEscapeTheUidAndEncodeWhatIsNotSafe) {
  struct Case {
    std::string_view name;
    std::string_view dnLine;
  };
  for (const Case& c : {
           Case{"alice", "dn: uid=alice,ou=people,dc=example,dc=org"},
           Case{"lee, ann", "dn: uid=lee\\, ann,ou=people,dc=example,dc=org"},
           Case{"#ops+a;b<c>\"d\\e",
                "dn: uid=\\#ops\\+a\\;b\\<c\\>\\\"d\\\\e,ou=people,dc=example,dc=org"},
           Case{"a b ", "dn: uid=a b\\ ,ou=people,dc=example,dc=org"},
           // "uid=zoë,ou=people,dc=example,dc=org" in base64.
           Case{"zo\u00EB", "dn:: dWlkPXpvw6ssb3U9cGVvcGxlLGRjPWV4YW1wbGUsZGM9b3Jn"},
       }) {
    std::string record;
    AppendHashRecord(record, UserListFormat::kLdif, c.name, "$y$j9T$salt$hash",
                     "ou=people,dc=example,dc=org");
    std::string expected = "\n";
    expected.append(c.dnLine).append(
        "\nchangetype: modify\nreplace: userPassword\n"
        "userPassword: {CRYPT}$y$j9T$salt$hash\n-\n");
    EXPECT_EQ(record, expected);
  }
  std::string lines;
  AppendHashRecord(lines, UserListFormat::kHtpasswd, "zo\u00EB", "$2y$12$x");
  AppendHashRecord(lines, UserListFormat::kChpasswd, "bob", "$6$x");
  EXPECT_EQ(lines, "zo\u00EB:$2y$12$x\nbob:$6$x\n");
}

TEST(LdifTest, HashedListNeedsItsBaseBeforeAnyHash) {
  const UserList users{UserListFormat::kLdif, {"alice"}};
  const std::vector<SecretString> passwords = {"abaci"};
  EXPECT_EQ(CategoryOf([&] {
              HashedUserList(users, passwords, HashMethod::kBcrypt, "dc=x\n\ndn: cn=admin",
                             [](auto, auto) -> bool { throw std::logic_error("hashed"); });
            }),
            ErrorCategory::kLdapBase);
  const std::string list = HashedUserList(users, passwords, HashMethod::kYescrypt, "dc=x");
  EXPECT_TRUE(list.starts_with("version: 1\n\ndn: uid=alice,dc=x\n")) << list;
}

TEST(CommitInTurnTest, AFailingFileGivesTheOthersTheirOldFilesBack) {
  fixture::TempDir dir;
  fixture::WriteFile(dir / "a.csv", "old a\n", 0600);
  for (const bool aExisted : {true, false}) {
    if (!aExisted) std::filesystem::remove(dir / "a.csv");
    AtomicFile a(dir / "a.csv");
    AtomicFile b(dir / "b.txt");
    a.Write(std::string_view("new a\n"));
    b.Write(std::string_view("new b\n"));
    // Something other than a file takes b's name while the run works.
    std::filesystem::create_directory(dir / "b.txt");
    AtomicFile* files[] = {&a, &b};
    EXPECT_EQ(CategoryOf([&] { CommitInTurn(files); }), ErrorCategory::kNotRegularFile);
    if (aExisted) {
      EXPECT_EQ(fixture::ReadFile(dir / "a.csv"), "old a\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "a.csv"));
    }
    std::filesystem::remove(dir / "b.txt");
    EXPECT_EQ(fixture::Entries(dir.path()),
              aExisted ? std::vector<std::string>{"a.csv"} : std::vector<std::string>{});
  }
  AtomicFile a(dir / "a.csv");
  AtomicFile b(dir / "b.txt");
  a.Write(std::string_view("new a\n"));
  b.Write(std::string_view("new b\n"));
  AtomicFile* files[] = {&a, &b};
  CommitInTurn(files);
  EXPECT_EQ(fixture::ReadFile(dir / "a.csv"), "new a\n");
  EXPECT_EQ(fixture::ReadFile(dir / "b.txt"), "new b\n");
  EXPECT_EQ(fixture::Entries(dir.path()), (std::vector<std::string>{"a.csv", "b.txt"}));
}

}  // namespace
}  // namespace lintaro
