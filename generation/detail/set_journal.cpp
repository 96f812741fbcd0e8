#include "generation/detail/set_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <utility>

#include "generation/error.h"
#include "generation/secure_random.h"

namespace lintaro::detail {

namespace {

constexpr std::string_view kHeader = "lintaro set journal 1\n";
constexpr std::string_view kEnd = "end\n";
constexpr std::string_view kJournalPrefix = ".lintaro-set.";
constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::size_t kHexDigits = 12;
// A journal names a few files; anything larger is no journal of this program.
constexpr off_t kLargestJournal = 1 << 20;

bool IsHex(std::string_view text) {
  return text.size() == kHexDigits &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A name within a folder, not a path: what a journal may name for a repair to touch.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

bool IsSetName(std::string_view name) {
  return IsPlainName(name) && name.size() > kHexDigits + 6 && name.front() == '.' &&
         name.ends_with(".set") && IsHex(name.substr(name.size() - 4 - kHexDigits, kHexDigits));
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// What stands at a name: nothing, or a file with its identity.
struct Look {
  bool exists = false;
  std::uint64_t device = 0, inode = 0, size = 0;
};

Look LookAt(int dirFd, const std::string& name) {
  struct stat st {};
  if (name.empty() || ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size)};
}

// One member of a set being repaired: its folder and what stands at its three names.
struct Place {
  const SetMember& member;
  Descriptor folder;
  bool readable = true;  // a folder that may be written but not read cannot be synced
  Look target, set, previous;

  bool NewAtTarget() const {
    return target.exists && target.device == member.device && target.inode == member.inode;
  }
  bool NewAtSetName() const {
    return set.exists && set.device == member.device && set.inode == member.inode &&
           set.size == member.size;
  }
  // A file that a later writer put at the name after the run ended, which stays.
  bool LaterFileAtTarget() const {
    return target.exists && !NewAtTarget() && !(member.hadOld && target.inode == member.oldInode);
  }
};

// The repair of one set; records the first call that fails.
class Repair {
 public:
  explicit Repair(InterruptedSet& outcome) : outcome_(outcome) {}

  void Rename(const Place& place, const std::string& from) {
    if (::renameat(place.folder.get(), from.c_str(), place.folder.get(),
                   place.member.name.c_str()) != 0)
      Failed(place);
  }
  void Remove(const Place& place, const std::string& name) {
    if (::unlinkat(place.folder.get(), name.c_str(), 0) != 0 && errno != ENOENT) Failed(place);
  }
  void Sync(const Place& place) {
    if (place.readable && ::fsync(place.folder.get()) != 0) Failed(place);
  }
  void Failed(const Place& place) {
    if (outcome_.error != 0) return;
    outcome_.error = errno != 0 ? errno : EIO;
    outcome_.failed = std::filesystem::path(place.member.folder) / place.member.name;
  }
  bool failed() const { return outcome_.error != 0; }

 private:
  InterruptedSet& outcome_;
};

void Complete(std::vector<Place>& places, Repair& repair) {
  for (const Place& place : places)
    if (!place.NewAtTarget() && !place.LaterFileAtTarget())
      repair.Rename(place, place.member.setName);
  for (const Place& place : places) repair.Sync(place);
  // What is left under the set's names is the old files.
  for (const Place& place : places) {
    repair.Remove(place, place.member.setName);
    repair.Remove(place, place.member.previousName);
    repair.Sync(place);
  }
}

void Restore(std::vector<Place>& places, Repair& repair) {
  for (const Place& place : places) {
    if (place.NewAtTarget()) {
      if (place.set.exists) {
        // Exchanged: the old file holds the set's name.
        repair.Rename(place, place.member.setName);
      } else if (place.previous.exists) {
        repair.Rename(place, place.member.previousName);
      } else if (!place.member.hadOld) {
        repair.Remove(place, place.member.name);
      } else {
        errno = ENOENT;
        repair.Failed(place);
      }
      continue;
    }
    if (place.NewAtSetName()) repair.Remove(place, place.member.setName);
    if (place.previous.exists) {
      if (place.target.exists) {
        repair.Remove(place, place.member.previousName);
      } else {
        repair.Rename(place, place.member.previousName);
      }
    }
  }
  for (const Place& place : places) repair.Sync(place);
}

// Finishes or undoes one dead run's set; true where its journal may go.
bool RepairSet(const std::vector<SetMember>& members, InterruptedSet& outcome) {
  for (const SetMember& member : members)
    outcome.files.push_back(std::filesystem::path(member.folder) / member.name);
  Repair repair(outcome);
  std::vector<Place> places;
  places.reserve(members.size());
  for (const SetMember& member : members) {
    Place& place = places.emplace_back(Place{member, Descriptor(), true, {}, {}, {}});
    place.folder = Descriptor(::open(member.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (place.folder.get() < 0 && errno == EACCES) {
      place.folder = Descriptor(::open(member.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      place.readable = false;
    }
    if (place.folder.get() < 0) {
      repair.Failed(place);
      return false;
    }
    place.target = LookAt(place.folder.get(), member.name);
    place.set = LookAt(place.folder.get(), member.setName);
    place.previous = LookAt(place.folder.get(), member.previousName);
  }
  // Every new file was synced before the journal was; each that still has a name is whole.
  outcome.completed = true;
  for (const Place& place : places)
    if (!place.NewAtTarget() && !place.NewAtSetName()) outcome.completed = false;
  if (outcome.completed) {
    Complete(places, repair);
  } else {
    Restore(places, repair);
  }
  return !repair.failed();
}

std::optional<std::uint64_t> NumberOf(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

// The next field, up to its NUL; none where the text ends first.
std::optional<std::string_view> NextField(std::string_view& text) {
  const std::size_t end = text.find('\0');
  if (end == std::string_view::npos) return {};
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end + 1);
  return field;
}

}  // namespace

std::string RandomHexDigits() {
  std::array<std::uint8_t, kHexDigits / 2> bytes{};
  ReadSystemEntropy(bytes);
  std::string digits;
  for (const auto byte : bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    digits += kDigits[byte >> 4];
    digits += kDigits[byte & 15];
  }
  return digits;
}

std::string SetNameOf(std::string_view prefix) {
  std::string name = ".";
  name.append(prefix).append(".").append(RandomHexDigits()).append(".set");
  return name;
}

std::string JournalText(std::span<const SetMember> members) {
  std::string text(kHeader);
  for (const SetMember& member : members) {
    for (const std::string_view field :
         {std::string_view(member.folder), std::string_view(member.name),
          std::string_view(member.setName), std::string_view(member.previousName)})
      text.append(field).push_back('\0');
    for (const std::uint64_t number : {member.device, member.inode, member.size,
                                       static_cast<std::uint64_t>(member.hadOld), member.oldInode})
      text.append(std::to_string(number)).push_back('\0');
  }
  text.append(kEnd);
  return text;
}

std::optional<std::vector<SetMember>> ParseJournal(std::string_view text) {
  if (!text.starts_with(kHeader)) return {};
  text.remove_prefix(kHeader.size());
  std::vector<SetMember> members;
  while (text != kEnd) {
    SetMember member;
    std::array<std::optional<std::string_view>, 9> fields;
    for (auto& field : fields) field = NextField(text);
    for (const auto& field : fields)
      if (!field) return {};
    member.folder = *fields[0];
    member.name = *fields[1];
    member.setName = *fields[2];
    member.previousName = *fields[3];
    const auto device = NumberOf(*fields[4]), inode = NumberOf(*fields[5]),
               size = NumberOf(*fields[6]), hadOld = NumberOf(*fields[7]),
               oldInode = NumberOf(*fields[8]);
    if (!device || !inode || !size || !hadOld || *hadOld > 1 || !oldInode ||
        !member.folder.starts_with('/') || !IsPlainName(member.name) ||
        !IsSetName(member.setName) || !IsSetName(member.previousName))
      return {};
    member.device = *device;
    member.inode = *inode;
    member.size = *size;
    member.hadOld = *hadOld == 1;
    member.oldInode = *oldInode;
    members.push_back(std::move(member));
  }
  if (members.empty()) return {};
  return members;
}

bool IsJournalName(std::string_view entry) {
  return entry.size() == kJournalPrefix.size() + kHexDigits + kJournalSuffix.size() &&
         entry.starts_with(kJournalPrefix) && entry.ends_with(kJournalSuffix) &&
         IsHex(entry.substr(kJournalPrefix.size(), kHexDigits));
}

SetJournal::SetJournal(int dirFd, bool canSync, std::span<const SetMember> members,
                       const std::filesystem::path& file)
    : dirFd_(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0)), canSync_(canSync) {
  const auto fail = [&](int error) {
    if (fd_ >= 0) {
      ::unlinkat(dirFd_, name_.c_str(), 0);
      ::close(fd_);
    }
    if (dirFd_ >= 0) ::close(dirFd_);
    throw Error(ErrorCategory::kWriteFile, {.file = file, .error = error});
  };
  if (dirFd_ < 0) fail(errno);
  constexpr int kAttempts = 100;
  for (int attempt = 0; fd_ < 0 && attempt < kAttempts; ++attempt) {
    name_ = std::string(kJournalPrefix).append(RandomHexDigits()).append(kJournalSuffix);
    fd_ =
        ::openat(dirFd_, name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno != EEXIST) fail(errno);
  }
  if (fd_ < 0) fail(EEXIST);
  // Held while this run lives: a later run repairs only a journal nobody holds.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  const std::string text = JournalText(members);
  for (std::string_view rest = text; !rest.empty();) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail(written == 0 ? ENOSPC : errno);
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd_) != 0 || (canSync_ ? ::fsync(dirFd_) : ::syncfs(fd_)) != 0) fail(errno);
}

SetJournal::~SetJournal() {
  if (!kept_) ::unlinkat(dirFd_, name_.c_str(), 0);
  if (canSync_) {
    ::fsync(dirFd_);
  } else {
    ::syncfs(fd_);
  }
  ::close(fd_);
  ::close(dirFd_);
}

std::vector<InterruptedSet> RepairInterruptedSets(int dirFd,
                                                  std::span<const std::string> journals) {
  std::vector<InterruptedSet> repaired;
  for (const std::string& name : journals) {
    const Descriptor journal(
        ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (journal.get() < 0 || ::fstat(journal.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || st.st_size > kLargestJournal ||
        ::flock(journal.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (::pread(journal.get(), text.data(), text.size(), 0) != st.st_size) continue;
    // Another program's file of the same name is left alone.
    if (!text.starts_with(kHeader) && !kHeader.starts_with(text)) continue;
    const auto members = ParseJournal(text);
    InterruptedSet outcome;
    // One cut short was being written when its run ended: no file had been renamed yet.
    if (members && !RepairSet(*members, outcome)) {
      repaired.push_back(std::move(outcome));
      continue;
    }
    ::unlinkat(dirFd, name.c_str(), 0);
    ::fsync(dirFd);
    if (members) repaired.push_back(std::move(outcome));
  }
  return repaired;
}

}  // namespace lintaro::detail
