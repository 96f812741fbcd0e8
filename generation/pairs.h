// A password for each name of a list: the one way the companion and the window make such
// pairs, and the lists of them they write.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "generation/avoid_words.h"
#include "generation/decorations.h"
#include "generation/generation_run.h"
#include "generation/secret_bytes.h"
#include "generation/user_list.h"

namespace lintaro {

struct PairsRequest {
  std::int32_t length = 10;
  PasswordRules rules{};
  // Passwords whose letters hold one of its words are drawn again whole.
  std::shared_ptr<const WordFilter> avoid{};
  // A reproducible, predictable list; without it the secure source is used.
  std::optional<std::uint32_t> seed{};
};

struct Pairs {
  UserList users;                       // the names, as they were given
  std::vector<SecretString> passwords;  // one for each name, in order
  // Of each password, over those `avoid` leaves where the request gives it.
  Strength strength;
};

// A password for each of `users`' names, in order, from the draws that a list of these
// names (GenerationOptions::users) takes: the same pairs for the same seed. Checks the
// request first as Validate does for a program that refuses empty passwords, and the share
// `avoid` leaves (CheckShareLeft); `progress` is told after every few passwords, and false
// from it ends the run with Error(kCancelled). Throws Error as those checks do.
Pairs MakePairs(UserList users, const PairsRequest& request, const ProgressCallback& progress = {});

// Hands `pairs` to `sink` as a list in `format` (kCsv, kChpasswd or kAdLdif, whose records
// are those of `directory`), header and line ends included, a block of about
// kOutputBlockBytes at a time; each block is wiped once taken.
void WriteUserList(const Pairs& pairs, UserListFormat format,
                   const std::function<void(std::span<const char>)>& sink,
                   const DirectoryRecords& directory = {});

// The same list whole, as the people's copy of a hashed list is held until its turn.
SecretString UserListText(const Pairs& pairs, UserListFormat format);

}  // namespace lintaro
