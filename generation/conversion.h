// The strict conversion of a typed whole number.
#pragma once

#include <cstdint>
#include <string_view>

#include "generation/error.h"

namespace lintaro {

// Strict conversion: leading spaces, optional sign, then decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X", and nothing after them.
// Decimal must fit a signed 32-bit integer; hexadecimal is read as 32 bits. A text that
// is none of these throws Error(kNotANumber) with the text as typed.
std::int32_t StrToInt(std::string_view text);

// The same forms, for a value in 0..4294967295 (a generator seed).
std::uint32_t StrToUInt32(std::string_view text);

}  // namespace lintaro
