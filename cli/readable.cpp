#include "readable.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "generation/shown_text.h"

namespace lintaro {

namespace {

// One character as the message shows it, in the escapes of C and the shell; an escape
// counts for as many columns as it has characters, anything else for one.
std::string Show(std::string_view character, std::int32_t c) {
  char escape[16];
  switch (ClassifyShown(c)) {
    case ShownAs::kNotUtf8:
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(character[0]));
      return escape;
    case ShownAs::kControl:
      if (c == '\n') return "\\n";
      if (c == '\t') return "\\t";
      if (c == '\r') return "\\r";
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
      return escape;
    case ShownAs::kBreaksOrReorders:
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      return escape;
    case ShownAs::kItself:
      break;
  }
  // A backslash of the text itself must not pass for the start of an escape.
  if (c == '\\') return "\\\\";
  return std::string(character);
}

}  // namespace

std::string ReadableInMessage(std::string_view text) {
  std::vector<std::string> shown;
  std::vector<std::size_t> widths;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = DecodeUtf8(text.substr(i));
    const std::string_view character = text.substr(i, length);
    shown.push_back(Show(character, c));
    widths.push_back(shown.back() == character ? 1 : shown.back().size());
    i += length;
  }
  std::string result;
  constexpr std::string_view kCut = "...";
  const auto cut = CutToShow(widths, kCut.size(), (kMaxShownCharacters - kCut.size()) / 2);
  if (!cut) {
    for (const auto& character : shown) result += character;
    return result;
  }
  for (std::size_t i = 0; i < cut->headEnd; ++i) result += shown[i];
  result += kCut;
  for (std::size_t i = cut->tailBegin; i < shown.size(); ++i) result += shown[i];
  return result;
}

}  // namespace lintaro
