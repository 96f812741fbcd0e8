// What of a user's text must be escaped before a message shows it, and where a text too
// long to show whole is cut; each program chooses only its notation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "generation/utf8.h"

namespace lintaro {

// The most characters a message shows of one text; a longer one loses its middle.
inline constexpr std::size_t kMaxShownCharacters = 100;

enum class ShownAs {
  kItself,
  kNotUtf8,           // a byte that starts no well-formed character
  kControl,           // C0 or DEL: would end a line, move the cursor or sound a bell
  kBreaksOrReorders,  // see BreaksOrReordersText
};

// How to show the code point `c`, or -1 for a byte that is not UTF-8 (as DecodeUtf8 gives).
constexpr ShownAs ClassifyShown(std::int32_t c) {
  if (c < 0) return ShownAs::kNotUtf8;
  if (c < 0x20 || c == 0x7F) return ShownAs::kControl;
  if (BreaksOrReordersText(c)) return ShownAs::kBreaksOrReorders;
  return ShownAs::kItself;
}

// The units of a text that keep their place when it is cut: [0, headEnd) and
// [tailBegin, end), with the cut mark between.
struct MiddleCut {
  std::size_t headEnd;
  std::size_t tailBegin;
};

// Where a text whose units (code points or graphemes, as shown) take `widths`
// characters is cut to fit kMaxShownCharacters with a mark of `markWidth` between
// at most `headRoom` characters of its start and the rest of the room at its end; none
// when it fits whole. The start and the end are where a message says most.
constexpr std::optional<MiddleCut> CutToShow(std::span<const std::size_t> widths,
                                             std::size_t markWidth, std::size_t headRoom) {
  std::size_t total = 0;
  for (const std::size_t width : widths) total += width;
  if (total <= kMaxShownCharacters) return std::nullopt;
  const std::size_t tailRoom = kMaxShownCharacters - markWidth - headRoom;
  std::size_t first = 0;
  for (std::size_t used = 0; used + widths[first] <= headRoom; ++first) used += widths[first];
  std::size_t last = widths.size();
  for (std::size_t used = 0; used + widths[last - 1] <= tailRoom; --last) used += widths[last - 1];
  return MiddleCut{first, last};
}

}  // namespace lintaro
