// User text as the companion's messages show it on a terminal.
#pragma once

#include <string>
#include <string_view>

#include "generation/shown_text.h"

namespace lintaro {

// `text` made safe to print: control characters, bytes that are not UTF-8 and
// characters that break or reorder lines become visible escapes (\n, \x1b, \u202E),
// a backslash is doubled, and a text longer than kMaxShownCharacters keeps its start
// and its end around "...". No message can be forged with it.
std::string ReadableInMessage(std::string_view text);

}  // namespace lintaro
