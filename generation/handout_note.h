// The note printed on every card, letter and voucher, for whoever has the paper alone:
// where to sign in, the network's name; and the one name line of a card.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lintaro {

inline constexpr std::size_t kMostNoteLines = 3;
inline constexpr std::size_t kMostNoteCharacters = 300;

// Throws std::invalid_argument, the reason in English, for a note that is empty, is not
// UTF-8, holds a line break or another control character, has more than kMostNoteLines
// lines or more than kMostNoteCharacters characters in all.
void CheckNoteLines(std::span<const std::string> lines);

// The lines of a note as a command line gives it, separated by the two characters "\n"
// (a backslash and n); throws as CheckNoteLines.
std::vector<std::string> SplitNote(std::string_view text);

// What a card's one name line shows of a person: "NAME (LOGIN)" where both are given and
// differ, else the one given. The companion names it in a refusal as the card would show it.
std::string CardNameLine(std::string_view name, std::string_view login);

}  // namespace lintaro
