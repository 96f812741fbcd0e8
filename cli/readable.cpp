#include "readable.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "utf8.h"

namespace lintaro {

namespace {

// One character as the message shows it, and how many columns that counts for.
struct Shown {
  std::string text;
  std::size_t width;
};

Shown Show(std::string_view character, std::int32_t c) {
  char escape[16];
  if (c < 0) {
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(character[0]));
  } else if (c == '\\') {
    return {"\\\\", 2};
  } else if (c == '\n') {
    return {"\\n", 2};
  } else if (c == '\t') {
    return {"\\t", 2};
  } else if (c == '\r') {
    return {"\\r", 2};
  } else if (c < 0x20 || c == 0x7F) {
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
  } else if (BreaksOrReordersText(c)) {
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
  } else {
    return {std::string(character), 1};
  }
  const std::string text(escape);
  return {text, text.size()};
}

}  // namespace

std::string ReadableInMessage(std::string_view text) {
  std::vector<Shown> shown;
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = DecodeUtf8(text.substr(i));
    shown.push_back(Show(text.substr(i, length), c));
    width += shown.back().width;
    i += length;
  }
  std::string result;
  if (width <= kMaxShownCharacters) {
    for (const auto& character : shown) result += character.text;
    return result;
  }
  // The start and the end are where a name or a number says most.
  constexpr std::string_view kCut = "...";
  const std::size_t headRoom = (kMaxShownCharacters - kCut.size()) / 2;
  const std::size_t tailRoom = kMaxShownCharacters - kCut.size() - headRoom;
  std::size_t first = 0;
  for (std::size_t used = 0; used + shown[first].width <= headRoom; ++first)
    used += shown[first].width;
  std::size_t last = shown.size();
  for (std::size_t used = 0; used + shown[last - 1].width <= tailRoom; --last)
    used += shown[last - 1].width;
  for (std::size_t i = 0; i < first; ++i) result += shown[i].text;
  result += kCut;
  for (std::size_t i = last; i < shown.size(); ++i) result += shown[i].text;
  return result;
}

}  // namespace lintaro
