/*
 * Splits a note's text at each backslash followed by n and refuses it unless its lines, characters
 * and length keep the limits, with the reason as a std::invalid_argument; also joins a person's
 * name and login into one line.
 */
#include "generation/handout_note.h"

#include <stdexcept>

#include "generation/utf8.h"

namespace lintaro {

namespace {

[[noreturn]] void Refuse(const char* reason) { throw std::invalid_argument(reason); }

}  // namespace

void CheckNoteLines(std::span<const std::string> lines) {
  // SplitNote turns an empty text into one empty line, so both forms of emptiness meet here.
  if (lines.empty() || (lines.size() == 1 && lines.front().empty()))
    Refuse("the note is empty; without '--note' the sheet has none");
  if (lines.size() > kMostNoteLines)
    Refuse("the note has more than 3 lines (separate them with \\n)");
  std::size_t characters = 0;
  for (const std::string& line : lines) {
    for (std::size_t i = 0; i < line.size();) {
      const auto [c, length] = DecodeUtf8(std::string_view(line).substr(i));
      if (c < 0) Refuse("the note is not UTF-8 text");
      // A real line break would give the paper a line the count does not know of.
      if (c < 0x20 || c == 0x7F || BreaksOrReordersText(c))
        Refuse(
            "the note has a line break or another control character; separate its lines "
            "with \\n");
      // Code points are counted over all lines together, without the separators, so a letter of
      // two bytes counts once.
      ++characters;
      i += length;
    }
  }
  if (characters > kMostNoteCharacters) Refuse("the note has more than 300 characters");
}

std::vector<std::string> SplitNote(std::string_view text) {
  std::vector<std::string> lines;
  for (;;) {
    // Without a further separator the result is npos, and substr then takes the whole rest as the
    // last line.
    const std::size_t end = text.find("\\n");
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  CheckNoteLines(lines);
  return lines;
}

std::string CardNameLine(std::string_view name, std::string_view login) {
  if (login.empty() || login == name) return std::string(name);
  if (name.empty()) return std::string(login);
  std::string line(name);
  return line.append(" (").append(login).append(")");
}

}  // namespace lintaro
